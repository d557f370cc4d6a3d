#pragma once
// The loops of a track deck. Today it follows the loaded track and whether it
// is analysed, and listens to the stacks of decks that hold the same track;
// loop buttons, saved loops and their events join it later.

#include "engine/deck/position/stacklisteners.h"

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

class RefcountedStateNode;
class StateMap;
class TrackDeck;

class LoopControl : public ulvo::refcounted, public OtherStackListener
{
public:
    LoopControl(RefcountedStateNode* node, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck);
    ~LoopControl() override;

    // Idle thread.
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    void setSongAnalyzed(bool analyzed);
    void updateAvailability();
    void prepareExit();
    // Whether the deck's loop state lets it take part in sync.
    bool canBeSynchronized() const;

    OtherStackListener* otherStackListener() noexcept { return this; }
    bool songAnalyzed() const noexcept { return m_songAnalyzed; }
    ulvo::refptr<ITrackData> trackData() const { return m_track; }

private:
    const ulvo::refptr<TrackDeck> m_deck;
    ulvo::refptr<ITrackData> m_track;
    bool m_songAnalyzed = false;
};
