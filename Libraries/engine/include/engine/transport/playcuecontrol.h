#pragma once
// The transport and cue control of a track deck: the play/pause, pause,
// stutter and CUE buttons with their lights, the cue position, the song
// position input, the played mark and next/previous track. Presses become
// events of the deck's transport state machine, which acts back through
// PlayCueControlFSMAccess; the deck's play and stop events and hot-cue state
// come back here.
//
// Control logic runs on the main thread. A press made on another thread (a
// MIDI handler) is posted there by the machine holder and runs in its turn;
// a press made from inside a firing on the main thread is dropped.

#include "engine/transport/playcuecontrolfsmaccess.h"
#include "playback/transport/playcuecontrolinjection.h"
#include "engine/transport/playpausecuestuttermachineholder.h"
#include "engine/transport/transportlights.h"

#include "library/track/itrackdata.h"
#include "state/property.h"

#include "ulvo/ownthreaddeleter.h"
#include "ulvo/refcounted.h"

#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class BeatGrid;
class DeckSyncControl;
class EnginePreferences;
class RefcountedStateNode;
class StateMap;
class TransportAutoPlay;
class TransportTrackControl;
class TransportTrackDeck;
namespace CueEvents
{
class RequestCue;
class TriggerQuickCue;
class StateChanged;
} // namespace CueEvents
namespace PlaybackEvents
{
class Play;
class Stop;
class StopImmediately;
} // namespace PlaybackEvents
namespace TrackDeckEvents
{
class Load;
class UnLoad;
} // namespace TrackDeckEvents

// Lets a next/previous-track press through only while auto play can act on
// it: not while auto play waits for a load on this deck.
class TrackSkipFilter : public Property::Filter
{
public:
    TrackSkipFilter(const ulvo::refptr<TransportAutoPlay>& autoPlay, int deckIndex);
    ~TrackSkipFilter() override;
    bool checkStateOperation(StateChannel::MessageType type, const State& state) override;

private:
    ulvo::weakptr<TransportAutoPlay> m_autoPlay;
    const int m_deckIndex;
};

// The play-state codes the track deck is told.
enum class TransportPlayState : int {
    Stopped = 0,
    StoppedImmediately = 1,
    PausedInSlipMode = 2,
    Cueing = 3,
    Playing = 4,
};

class PlayCueControl : public PlayCueControlInjection, public PlayCueControlFSMAccess, public Property::Observer
{
public:
    // Properties sit in `node` (the track deck's node, "/Engine/Deck%1/Track");
    // when it is the track deck control, the control is told of stops and
    // asked for slip mode and the grid. The locks and the hot cues follow
    // `preferences`.
    PlayCueControl(RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences,
        unsigned int deckIndex, ulvo::refptr<TransportTrackDeck> deck, ulvo::refptr<TransportAutoPlay> autoPlay);
    ~PlayCueControl() override;
    PlayCueControl(const PlayCueControl&) = delete;
    PlayCueControl& operator=(const PlayCueControl&) = delete;

    // Property::Observer: the inputs (on the thread that changed them).
    void stateChanged(Property* property) override;

    // Idle thread, from the track deck control.
    void reachedEndOfFile();
    void beatChanged(double beat, double tempo);
    void setScratching(bool scratching);
    void reconnectTrackData(const ulvo::refptr<ITrackData>& track);
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    void setDefaultCuePointIfNeeded();
    // The beat grid was reset: even a hand-set cue point moves to the first downbeat.
    void onBeatDataReset();
    // The loop control sets the cue point at a beat.
    void moveCuePointTo(double beatPosition);
    void checkAndDisableSlicerMode();
    // A failed load: the state machine unloads, auto play forgets the load
    // of `path` it waits for and, when `advanceAutoPlay`, moves on.
    void abortingFileLoading(const QString& path, bool advanceAutoPlay = true);
    void setDeckSyncControl(const ulvo::refptr<DeckSyncControl>& control);
    void idle();

    // Queries (any thread; the machine's published state).
    bool isPlaying() const override;
    bool isLoading() const override;
    bool isPrimed() const;
    bool songLoaded() const;
    bool isEnteringPlayState() const { return m_machine.isEnteringPlayState(); }
    bool isEnteringPauseState() const { return m_machine.isEnteringPauseState(); }
    PlayPauseCueStutterMachine::StateId currentState() const { return m_machine.currentState(); }
    // The last play-state code handed to the deck.
    int lastPlayState() const noexcept { return m_lastPlayState.load(std::memory_order_acquire); }
    bool buttonsEnabled() const noexcept { return m_buttonsEnabled; }
    bool isScratching() override { return m_scratching; }
    double lastBeat() const noexcept { return m_lastBeat; }
    ulvo::refptr<ITrackData> trackData() const { return m_track; }
    // The main cue point in samples (0 without a track or cue data) and in beats.
    double cuePosition() const;
    double cueBeat() const;
    bool playingOrQuickCueHeld() const noexcept { return m_playingOrQuickCueHeld.load(std::memory_order_acquire); }
    // Presses from other threads refused so far, and how many threads wait
    // for the posted presses to stop in a teardown (tests).
    std::uint64_t refusedPresses() const noexcept { return m_machine.refusedPostedEvents(); }
    int threadsWaitingToStopPresses() const { return m_machine.threadsWaitingToStopPostedEvents(); }

    // Hot cues pressed and released on the hot-cue pads.
    void quickCuePressed(int index, double positionInBeats);
    void quickCueReleased(int index, double positionInBeats);

    // State transfer (main thread).
    std::string serializeStateMachine() const { return m_machine.serialize(); }
    [[nodiscard]] bool deserializeStateMachine(const std::string& text) { return m_machine.deserialize(text); }

    // PlayCueControlInjection.
    void schedulePauseForIdleCall() override;

    // PlayCueControlFSMAccess.
    int deckIndex() const override { return static_cast<int>(m_deckIndex); }
    void startPlayback(bool started) override;
    void startPlaybackAndSwitchToTempoSync(bool started) override;
    void stopPlayback(bool immediately) override;
    void jumpToBeginning() override;
    void jumpToCuePosition(bool stutter) override;
    void jumpToCuePositionAndUpdateSync() override;
    void jumpToCuePositionAndPause() override;
    void jumpToCuePositionAndPlay() override;
    void jumpToQuickCuePositionAndPause(int index, double positionInBeats) override;
    void jumpToQuickCuePosition(int index, double positionInBeats) override;
    void quickCueUp(int index, double positionInBeats) override;
    void cuePositionFromCurrentPosition() override;
    void setAllButtonsEnabled(bool enabled) override;
    void disableAllLEDs() override;
    void setPlayStutterLEDEnabled(bool enabled) override;
    void setPauseLEDEnabled(bool enabled) override;
    void setPlayingLEDsEnabled(bool enabled) override;
    void setCueLEDEnabled(bool enabled) override;
    void setCueLEDFlashing(bool flashing) override;
    void requestAutoMasterIfApplicable() override;
    bool shallJumpToCuePositionAfterAnalysis() const override;
    void onQuickCuePressed(int index, double positionInBeats) override;
    void onQuickCueReleased(int index, double positionInBeats) override;
    bool isQuickCueWhilePlaying() const override { return m_isQuickCueWhilePlaying; }

    // Used by the machine's operations and by next/previous track.
    void pause();
    void play();
    bool setForwardDirection();
    bool stillAtTheBeginning() const;
    void updatePlayState();

    // Fires `event` into the machine, then updates the play state.
    template <class Event> bool processEventOnStateMachine(const Event& event)
    {
        return m_machine.fire(event, [this] { afterEvent(); });
    }

private:
    void registerProperties(const EnginePreferences& preferences);
    void subscribeEvents();
    void unsubscribeEvents();
    void afterEvent();
    ulvo::weakptr<PlayCueControl> weakSelf() { return ulvo::weakptr<PlayCueControl>(this); }

    void onPlayPause();
    void onCueAction();
    void onSetCuePoint();
    void onPlayStutter();
    void onPauseButton();
    void onSetSongPos();
    void onNextTrack();
    void onPrevTrack();
    void onPlayedTimerTimeout();

    // Deck events.
    void onRequestedCue(CueEvents::RequestCue* e);
    void onTriggeredQuickCue(CueEvents::TriggerQuickCue* e);
    void onPlay(PlaybackEvents::Play* e);
    void onStop(PlaybackEvents::Stop* e);
    void onStopImmediately(PlaybackEvents::StopImmediately* e);
    void onTrackUnloaded(TrackDeckEvents::UnLoad* e);
    void onTrackLoaded(TrackDeckEvents::Load* e);
    void onQuickCueStateChanged(CueEvents::StateChanged* e);
    void stopped();
    void onTrackDataDetectionFinished();
    void onCueDataChanged(int deckIndex);
    void disconnectCueData();
    void setCuePosition(double samplePosition, bool setManually);
    void setCuePositionProperty(double samplePosition);
    ulvo::refptr<BeatGrid> deckBeatGrid() const;
    void setPlayingOrQuickCueHeld(bool value);

    // The track deck control's sync control (null without one).
    ulvo::refptr<DeckSyncControl> deckSyncControl() const;
    // After a start from the cue point: lead, or follow in tempo only.
    void updateSync();
    // The effect sync and the other decks hear that this deck starts or stops.
    static void tellSyncOfPlayChange(const ulvo::refptr<DeckSyncControl>& sync);
    bool slipModeOn() const;
    double beatOfSample(double sample) const;
    void jumpTo(double beat, int preBufferPurpose);
    void setPlayStateCode(int code);

    RefcountedStateNode* const m_node;
    StateMap* const m_map;
    TransportTrackControl* const m_trackDeckControl;
    const unsigned int m_deckIndex;
    const ulvo::refptr<TransportTrackDeck> m_deck;

    ulvo::refptr<Property> m_pPlayPause;
    ulvo::refptr<Property> m_pPlayPauseLED;
    ulvo::refptr<Property> m_pPlayStutter;
    ulvo::refptr<Property> m_pPlayStutterLED;
    ulvo::refptr<Property> m_pPause;
    ulvo::refptr<Property> m_pPauseLED;
    ulvo::refptr<Property> m_pCueAction;
    ulvo::refptr<Property> m_pCueLED;
    ulvo::refptr<Property> m_pSetCuePoint;
    ulvo::refptr<Property> m_pSync;
    ulvo::refptr<Property> m_pSyncLED;
    ulvo::refptr<Property> m_pCuePosition;
    ulvo::refptr<Property> m_pSetSongPosition;
    ulvo::refptr<Property> m_pSlipModeActive;
    ulvo::refptr<Property> m_pPlayPosition;
    ulvo::refptr<Property> m_pTrackWasPlayed;
    ulvo::refptr<Property> m_pNextTrack;
    ulvo::refptr<Property> m_pPreviousTrack;
    ulvo::refptr<Property> m_pDirection;
    ulvo::refptr<Property> m_pSongLoading;
    ulvo::refptr<Property> m_pLoadButtonPressed;
    ulvo::refptr<Property> m_pLockPlayingDeck;
    ulvo::refptr<Property> m_pPausedHotCueBehaviour;
    ulvo::refptr<Property> m_pDefaultPlayBackPosition;
    ulvo::refptr<TrackSkipFilter> m_trackSkipFilter;
    std::unique_ptr<PlayPauseCueStutterMachine::TransportLights> m_lights;

    double m_sampleRate = 44100.0;
    std::uint64_t m_trackLengthInSamples = 0;
    ulvo::weakptr<TransportAutoPlay> m_autoPlay;
    ulvo::weakptr<DeckSyncControl> m_deckSync;
    ulvo::refptr<ITrackData> m_track;
    // Receives the track data's and cue data's signals and the played timer's
    // timeout on the main thread; a queued call already on its way when the
    // control goes finds it gone through its weak reference.
    ulvo::OwnThreadPtr<QObject> m_signalContext;
    QMetaObject::Connection m_detectionConnection;
    QMetaObject::Connection m_cueChangedConnection;
    QMetaObject::Connection m_cueRemoteConnection;

    PlayPauseCueStutterMachine::MachineHolder m_machine;
    bool m_constructed = false;
    bool m_pauseInIdleRequested = false;
    bool m_scratching = false;
    // Written on the idle side, read by the audio-side hot-cue handler.
    std::atomic<bool> m_playing { false };
    // Written by the audio thread's hot-cue handler, read anywhere.
    std::atomic<bool> m_quickCueHeld { false };
    std::atomic<bool> m_playingOrQuickCueHeld { false };
    // Mirrors of the two settings the audio-side handler reads.
    std::atomic<bool> m_pausedHotCueBehaviourOn { false };
    std::atomic<bool> m_slipModeOn { false };
    bool m_isQuickCueWhilePlaying = false;
    bool m_buttonsEnabled = false;
    double m_lastBeat = 0.0;
    ulvo::OwnThreadPtr<QTimer> m_playedTimer;
    std::atomic<int> m_lastPlayState { 0 };
};
