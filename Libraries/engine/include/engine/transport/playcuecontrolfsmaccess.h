#pragma once
// What the transport state machine of a deck may ask of, and do to, its deck.
// The machine holds no track data, position or timing of its own: it decides,
// and the implementation (the deck's play/cue control) carries the decisions
// out. Every operation is called on the thread that fired the event.

class PlayCueControlFSMAccess
{
public:
    virtual ~PlayCueControlFSMAccess() = default;

    // The deck's 0-based index; shown plus one in the machine's debug lines.
    virtual int deckIndex() const = 0;

    // Playback. `started` is true only when a hot-cue preview has already
    // sent its trigger to the deck, so no play request is to be scheduled.
    virtual void startPlayback(bool started) = 0;
    virtual void startPlaybackAndSwitchToTempoSync(bool started) = 0;
    virtual void stopPlayback(bool immediately) = 0;

    // Jumps.
    virtual void jumpToBeginning() = 0;
    virtual void jumpToCuePosition(bool stutter) = 0;
    virtual void jumpToCuePositionAndUpdateSync() = 0;
    virtual void jumpToCuePositionAndPause() = 0;
    virtual void jumpToCuePositionAndPlay() = 0;
    virtual void jumpToQuickCuePositionAndPause(int index, double positionInBeats) = 0;
    virtual void jumpToQuickCuePosition(int index, double positionInBeats) = 0;
    virtual void quickCueUp(int index, double positionInBeats) = 0;
    virtual void cuePositionFromCurrentPosition() = 0;

    // Buttons and lights.
    virtual void setAllButtonsEnabled(bool enabled) = 0;
    virtual void disableAllLEDs() = 0;
    virtual void setPlayStutterLEDEnabled(bool enabled) = 0;
    virtual void setPauseLEDEnabled(bool enabled) = 0;
    virtual void setPlayingLEDsEnabled(bool enabled) = 0;
    virtual void setCueLEDEnabled(bool enabled) = 0;
    virtual void setCueLEDFlashing(bool flashing) = 0;

    // Called right before every action that starts playback.
    virtual void requestAutoMasterIfApplicable() = 0;
    // After analysis: to the cue point (true) or to the start of the track.
    virtual bool shallJumpToCuePositionAfterAnalysis() const = 0;
    virtual bool isPlaying() const = 0;
    // A track load is in progress.
    virtual bool isLoading() const = 0;
    virtual void onQuickCuePressed(int index, double positionInBeats) = 0;
    virtual void onQuickCueReleased(int index, double positionInBeats) = 0;
    virtual bool isScratching() = 0;
    // True only while a hot-cue press or release fired during playback is
    // processed: playing then neither restarts nor logs a stop.
    virtual bool isQuickCueWhilePlaying() const = 0;
};
