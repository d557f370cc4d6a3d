#pragma once
// What sync asks of a deck's track deck control: whether its transport
// plays or it scratches, whether its track can be synced, its pitch fader,
// key and tap tempo, and its track deck's audio side. The track deck control
// implements it. Main thread.

#include "ulvo/refcounted.h"

class DeckSyncControl;
class SpeedSliderControl;
class SyncTrackDeck;

class SyncTrackControl : public virtual ulvo::Irefcounted
{
public:
    // The deck's sync control, handed out by the sync root.
    virtual void setDeckSyncControl(ulvo::refptr<DeckSyncControl> control) = 0;
    // Whether the deck's transport plays (false without one).
    virtual bool transportIsPlaying() const = 0;
    virtual bool isScratching() const noexcept = 0;
    // Whether the loaded track and the deck's loop let the deck be synced.
    virtual bool canBeSynchronized() const = 0;
    // Whether the loaded track's beats are known.
    virtual bool songAnalyzed() const = 0;
    // The track deck's pitch fader.
    virtual ulvo::refptr<SpeedSliderControl> speedSliderControl() const = 0;
    // The original key's number counted from 1, 0 while none is known;
    // `keyMode` 1 major, 2 minor, 0 none.
    virtual int getKeyInfo(int& keyMode, double& pitchRatio) const = 0;
    // Whether the tap tempo may be edited; nothing without a beat-grid control.
    virtual void setTapTempoEditable(bool editable) = 0;
    virtual void requestPhaseResetToNextPlaybackPosition() = 0;
    // Whether another device on the network plays synced, for the deck's sync stage.
    virtual void setIsAnyOtherDeviceSyncedAndPlaying(bool value) = 0;
    // The track deck's audio side.
    virtual ulvo::refptr<SyncTrackDeck> syncTrackDeck() const = 0;

protected:
    ~SyncTrackControl() override = default;
};
