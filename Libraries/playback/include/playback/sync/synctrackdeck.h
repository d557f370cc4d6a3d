#pragma once
// What sync asks of a track deck's audio side: its place in the sync
// groups, its beats, its event queue and the sync state handed to it. The
// track deck implements it. Idle thread unless noted.

#include "playback/sync/syncdefinitions.h"

#include "ulvo/refcounted.h"

class DeckSyncControlInjection;
class EventManager;
namespace ulvo
{
class Syncable;
}

class SyncTrackDeck : public virtual ulvo::Irefcounted
{
public:
    // The deck as a member of the sync groups.
    virtual ulvo::Syncable& syncable() noexcept = 0;
    // The queue of events to the deck's audio side.
    virtual EventManager* eventManager() const noexcept = 0;
    // Any thread; the audio thread's values, possibly a block old.
    virtual double beatToSyncTo() const noexcept = 0;
    virtual double getCurrentBeat() const noexcept = 0;
    // Whether the active loop suits the sync mode (any mode without one).
    virtual bool isCurrentLoopLengthValidForSyncMode(ulvo::SyncDefinitions::Mode mode) const = 0;
    // Queued for the audio side; false when not queued.
    virtual bool setDeckSyncControlInjection(ulvo::refptr<DeckSyncControlInjection> injection) = 0;
    virtual bool setAnyOtherSyncedDeckPlaying(bool playing) = 0;
    virtual bool requestPhaseResetToCurrentPosition() = 0;

protected:
    ~SyncTrackDeck() override = default;
};
