#pragma once
// The control of one track deck, the state node "Track" under its deck's node
// ("/Engine/Deck%1/Track/", %1 the deck index + 1). It owns the deck's audio
// side (TrackDeck), its load worker thread and the deck's child controls,
// publishes the loaded track and the deck's state as properties, turns
// property changes into commands (stateChanged), and listens to the events
// of the deck's position modifier stack.
//
// Threads: everything runs on the main (idle) thread, except
// onSlipModePauseChanged (audio thread, one flag) and the load worker's jobs
// (its own thread; their answers come back queued). Load steps run in order
// on the main thread.

#include "engine/deck/deck.h"
#include "playback/deck/nextstretcher.h"
#include "engine/deck/scratchreceiver.h"
#include "engine/deck/trackdeckcontrolloadworker.h"
#include "playback/deck/trackdeckinterfaces.h"
#include "playback/deck/trackdecksettings.h"
#include "engine/deck/trackdetectionholds.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/sync/synctrackcontrol.h"
#include "engine/transport/transporttrackcontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/syncevents.h"
#include "playback/deck/position/playdirection.h"

#include "library/track/itrackdata.h"
#include "state/property.h"

#include "ulvo/key.h"
#include "ulvo/refcounted.h"
#include "ulvo/taskqueue.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AutoPlayControl;
class IntegerTranslator;
class NormalizedFloatTranslator;
class StringTranslator;
class TwoStateTranslator;
class BeatGridControl;
class BeatJumpControl;
class DeckControl;
class DeckSyncControl;
class DeckTypeChecker;
class ITrackDataFactory;
class LockFreeRingBuffer;
class LoopControl;
class LoopRollControl;
class MixerChannelControl;
class PlayCueControl;
class QuickCueControl;
class SlicerControl;
class SpeedSliderControl;
class StateMap;
class TimeDisplayControl;
class TrackDeck;
class TrackDeckSubMixControl;
class ulvoDeviceManager;
namespace TrackDeckKey
{
struct DisplayState;
}
class VantorTimer;
namespace TrackDeckEvents
{
class Load;
class UnLoad;
} // namespace TrackDeckEvents

class TrackDeckControl : public QObject,
                         public Deck,
                         public virtual TrackDeckControlInjection,
                         public ScratchReceiver,
                         public SyncTrackControl,
                         public TransportTrackControl
{
    Q_OBJECT

public:
    using PreparationError = TrackDeckControlLoadWorker::PreparationError;
    using ReaderPreparationInfo = TrackDeckControlLoadWorker::ReaderPreparationInfo;
    using TrackDeckLoadInfo = TrackDeckControlLoadWorker::TrackDeckLoadInfo;

    static constexpr int kReaderCreationTimeoutInMilliseconds = 30000;
    static constexpr const char* kNodeName = "Track";
    static constexpr const char* kAlbumArtPlaceholder = "qrc:/AlbumArtPlaceholder.png";
    static constexpr const char* kAlbumArtProviderPrefix = "image://vantor/";
    static constexpr std::size_t kPositionRingEntries = 3600;

    // Main thread. `parent` is the deck host's deck node; the deck index is
    // 0-based; the track deck is built with `settings`; the deck and its
    // controls follow `preferences`.
    TrackDeckControl(ulvo::refptr<ITrackDataFactory> factory, RefcountedStateNode* parent, unsigned int deckIndex,
        StateMap* map, const EnginePreferences& preferences, VantorTimer* timer,
        ulvo::refptr<SpeedSliderControl> speedSlider, ulvo::refptr<MixerChannelControl> mixerChannel,
        ulvo::refptr<AutoPlayControl> autoPlay, ulvoDeviceManager* devices, TrackDeckSettings settings = {});
    ~TrackDeckControl() override;
    TrackDeckControl(const TrackDeckControl&) = delete;
    TrackDeckControl& operator=(const TrackDeckControl&) = delete;

    // --- Property::Observer: the change dispatch ---
    void stateChanged(Property* property) override;

    // --- Deck ---
    bool activeStateChanged(bool active) override;
    bool somethingLoaded() const override;
    bool isPlaying() const override;
    double currentTempo() const override;
    void setCurrentTempo(double bpm) override;
    void tempoChanged(double bpm) override;
    DeckBeatInfo beatInfo() const override;
    bool slipModePlaying() const override;

    // --- TrackDeckControlInjection ---
    ulvo::refptr<PlayCueControlInjection> playCueControlInjection() const override;

    // --- ScratchReceiver ---
    void setControlAudioInterface(ScratchControlAudioInterface* audioInterface) override;
    void startScratching() override;
    void sendScratchAngleData(double* angles, unsigned int count) override;
    void stopScratching() override;
    void startRampUp() override;
    void stopRampUp() override;
    void startRampDown() override;
    void stopRampDown() override;
    void startNudging() override;
    void stopNudging() override;
    void nudge(double factor) override;
    void stopPausedMove() override;
    void startPausedMove() override;
    void stopPhaseMove() override;
    void startPhaseMove() override;
    double phaseMove(double step) override;

    // --- Construction helpers ---
    void setRampDownTimeProperty();
    void registerPrivateProperties();
    // The ramp-down time this deck follows (for the configuration given).
    static EnginePreference rampDownTimePreference(StateMap* map, unsigned int deckIndex);

    // --- Stack-event handlers (idle side unless noted) ---
    void onEndOfFileEvent(StackEvents::ReachedEndEvent* e);
    void onBeatChanged(StackEvents::BeatChanged* e);
    void onInSlipModeActionChanged(SlipModeEvents::InActionChanged* e);
    void onSlipModeBeatChanged(SlipModeEvents::BeatChanged* e);
    void onSlipModeActiveChanged(SlipModeEvents::ActiveChangeEvent* e);
    void onBeatGridUpdated(BeatGridEvents::BeatGridUpdated* e);
    void onScratchStart(ScratchEvents::Start* e);
    void onScratchStop(ScratchEvents::Stop* e);
    void onKeyLockActiveEvent(TimeStretchingEvents::KeyLockActive* e);
    void onTrackLoaded(TrackDeckEvents::Load* e);
    void onTrackUnLoaded(TrackDeckEvents::UnLoad* e);
    // Audio thread: stores the slip-mode playing flag only.
    void onSlipModePauseChanged(SlipModeEvents::SlipModePause* e);
    void onDeferredSyncEnable(SyncEvents::DeferredSyncEnable* e);

    // --- Accessors and deck interface ---
    bool slipModeTurnedOn() const override;
    void setSlipModeTurnedOn(bool on);
    // Whether setSlipModeTurnedOn(on) would change nothing: the property and
    // the audio side's slip mode both show `on`.
    bool slipModeHolds(bool on) const;
    bool slipModeActive() const;
    bool inSlipModeAction() const;
    int slipModePosition() const;
    void setSlipModePosition(int position);
    ulvo::refptr<DeckSyncControl> deckSyncControl() const override;
    ulvo::refptr<LoopControl> loopControl() const;
    ulvo::refptr<TimeDisplayControl> timeDisplayControl() const;
    unsigned int deckIndex() const noexcept { return m_deckIndex; }
    QString trackName() const;
    // trackName() == path, read without building the name where it can.
    bool hasTrackName(const QString& path) const;
    void setTrackName(const QString& path);
    // Main thread: whether `path` has finished loading here, the child
    // controls holding it.
    bool hasFinishedLoading(const QString& path) const;
    // Main thread: the path that has finished loading here; empty while none has.
    QString finishedTrackPath() const;
    // Main thread: `then` runs once `path` has finished loading here (after
    // the child controls took it). A later call replaces it; a failed load,
    // an unload (other than the old track's on the hand-over to `path`) or
    // another track drops it.
    void callWhenTrackLoaded(const QString& path, std::function<void()> then);
    // Main thread: whether sync comes back on once the loaded track's grid
    // arrives (set by an unload from the deck's sync at that moment).
    bool syncReturnsWithGrid() const noexcept { return m_syncWasEnabled; }
    void setSyncReturnsWithGrid(bool on) noexcept { m_syncWasEnabled = on; }
    bool isScratching() const noexcept override { return m_scratching; }
    bool canBeSynchronized() const override;
    void setAllTrackDecks(std::vector<ulvo::refptr<DeckControl>> decks);
    void publishFileLoadedToChildControls(const ulvo::refptr<ITrackData>& track);
    void updatePlayPosition(StackEvents::BeatChanged* e);

    // --- Commands ---
    bool propertyChangeAlwaysAllowed(Property* property) const;
    // stateChanged's work, on the main thread, with the switch state the
    // writer left (`pressed`).
    void dispatchStateChange(Property* property, bool pressed);
    void onNudgeButton(ulvoDj::PlayDirection direction, bool pressed);
    void onTrackNameChanged();
    void onUnload(bool pressed);
    void setDirection(ulvoDj::PlayDirection direction);
    void setBleep(const bool& on);
    void updateRampDownTime();
    void updateMotorizedPlatterState();
    void onQuit(bool pressed);
    void setAutoPlayControl(ulvo::refptr<AutoPlayControl> autoPlay);

    // --- Key display and key lock ---
    void calcCurrentKey();
    QString getKeyStringFromPitch(double pitch, double& cents) const;
    int getNormalizedKeyIndexFromPitch(double pitch, double& cents) const;
    // The original key's number counted from 1 (tonic semitone + 1, so C is
    // 1), 0 while no key is known; `keyMode` 1 major, 2 minor, 0 none.
    int getKeyInfo(int& keyMode, double& pitchRatio) const override;
    int getBaseKeyIndex() const;
    void sendKeyLockActiveEvent(bool on);
    void onKeyLock();
    void onTuneChanged();
    void internallySetOriginalKey(const QString& key);
    void internallySetSetOriginalKey(const QString& key);

    // --- Loading and unloading ---
    void handleFailedPreparation(PreparationError code);
    void rejectTrackNameChange();
    // The load of `request` failed on the deck.
    void abortingFileLoading(const ulvo::refptr<ITrackData>& track, std::uint64_t request);
    void onTrackDataLoaded(const QString& path, ulvo::refptr<ITrackData> track, std::uint64_t request);
    void connectTrackData();
    void disconnectTrackData();
    void propagateBeatDataOnLoading(const ulvo::refptr<ITrackData>& track);
    void setSongAnalyzed(bool analyzed);
    bool songAnalyzed() const override;
    void linkDecksIfNeeded(const ulvo::refptr<ITrackData>& track);
    void unLinkDecks();
    void registerForOtherDecks();
    void unregisterFromOtherDecks();
    // Calls visit for every other deck whose control holds a track deck.
    void forEachOtherTrackDeck(const std::function<void(DeckControl&, TrackDeckControl&)>& visit);
    void publishFileUnloadedToChildControls();
    void showBrowseView(bool show);
    // Main thread, from the deck host's idle work.
    void idle();
    void performPhaseMoveInIdle();
    void prepareExit();
    void setDeckSyncControl(ulvo::refptr<DeckSyncControl> control) override;
    void onStop() override;
    void requestPhaseResetToNextPlaybackPosition() override;
    void setIsAnyOtherDeviceSyncedAndPlaying(bool value) override;
    bool isMotorizedPlatterActive() const;
    bool keyLockState() const;
    void setKeyLockState(bool on);
    // Whether setKeyLockState(on) would change nothing: the key lock and
    // what its change brings (key offset 0, the audio side's key lock, the
    // key-by-cent buttons' editability, the tune at its default and the
    // deck's pitch at it) hold.
    bool keyLockStateHolds(bool on) const;
    // A track deck keeps its speed across loads.
    bool resetOnDeckLoad() const { return false; }
    // The current track data, without a new reference (null when empty).
    ITrackData* trackData() const { return m_trackData.get(); }
    ulvo::refptr<TrackDeck> trackDeck() const;
    ulvo::refptr<SpeedSliderControl> speedSliderControl() const override;
    ulvo::refptr<PlayCueControl> playCueControl() const;
    // SyncTrackControl: the transport's play state, the grid's tap tempo and the audio side.
    bool transportIsPlaying() const override;
    void setTapTempoEditable(bool editable) override;
    ulvo::refptr<SyncTrackDeck> syncTrackDeck() const override;
    // The deck's queue of load steps; the deck host queues its loads on it too.
    ulvo::TaskQueue& taskQueue() const { return *m_taskQueue; }
    ulvo::refptr<QuickCueControl> quickCueControl() const;
    ulvo::refptr<BeatGridControl> beatGridControl() const;
    // TransportTrackControl: the beat-grid control's current grid.
    ulvo::refptr<BeatGrid> beatGrid() const override;
    ulvo::refptr<LoopRollControl> loopRollControl() const;
    ulvo::refptr<SlicerControl> slicerControl() const;
    ulvo::refptr<TrackDeckSubMixControl> subMixControl() const;
    ulvo::refptr<BeatJumpControl> beatJumpControl() const;
    // Runs `call` later on the main thread, through the engine's idle queue
    // when there is an engine (any thread). `call` keeps alive what it uses.
    void callOnMainThread(std::function<void()> call);

    // Tests: the reader timer's limit (the shipped 30000 ms otherwise).
    void setReaderCreationTimeoutForTesting(int milliseconds);
    bool readerCreationTimerActive() const { return m_readerCreationTimer.isActive(); }
    // Tests: the load worker (to hold its thread between two jobs).
    TrackDeckControlLoadWorker* loadWorkerForTesting() const noexcept { return m_loadWorker.get(); }
    // The number of the latest load asked for through TrackName.
    std::uint64_t newestRequestForTesting() const noexcept { return m_newestRequest; }
    bool isTrackLoaded() const noexcept { return m_trackLoaded; }
    const QString& loadedTrackPath() const noexcept { return m_loadedTrackPath; }
    // The track the last load published on the deck (null when none): the
    // one on the deck, also while a newer one is loading.
    ITrackData* publishedTrack() const noexcept { return m_publishedTrack.get(); }
    // A registered property of the node by name (null when none).
    ulvo::refptr<Property> trackProperty(const std::string& name) const;

public slots:
    void onFinishedReaderCreation(ulvo::refptr<TrackDeckControlLoadWorker::ReaderPreparationInfo> info);
    void onFinishedLoadTrackToTrackDeck(ulvo::refptr<TrackDeckControlLoadWorker::TrackDeckLoadInfo> info);
    void onRejectedLoadTrackToTrackDeck(ulvo::refptr<TrackDeckControlLoadWorker::TrackDeckLoadInfo> info);
    void onTrackDataChanged();
    void onBeatDetectionStarted();
    void onTrackDataDetectionStopped();
    void onTrackDataDetectionFinished(double bpm);
    void onTrackDataDetectionError();
    // A job stored a new grid for the track on the deck.
    void onStoredBeatGridTaken();

private:
    // Idle: asks the load worker to prepare the deck's next load whenever
    // the stretcher it takes changed since the last time (once at first, so
    // that also the first load finds its threads and stretcher made).
    void requestNextLoadAheadWhenChanged();
    // One step of the load flow: pushed on the task queue, run in order on
    // the main thread.
    void pushStep(std::function<void()> step);
    // A publishing step of a load: dropped when an unload came after
    // `unloads` was taken.
    void pushPublishingStep(std::uint64_t unloads, std::function<void()> step);
    void runStepOnMainThread(std::function<void()> step);
    // Runs the call waiting for a load when its track is the one loaded (and
    // drops it otherwise).
    void runAfterLoad();
    // The call waiting for a load, and the path it waits for, are dropped.
    void dropCallAfterLoad();
    bool isOnMainThread() const;
    // The reader of a new TrackName is asked for once the write's
    // notifications are through (on the next turn of this thread's event
    // loop), for the latest name only; a request whose name TrackName no
    // longer holds (an unload clears it) or that the deck dropped meanwhile
    // (refused name, failed load of that name) is not sent.
    void postReaderRequest(const QString& path);
    void sendPendingReaderRequest();
    void dropPendingReaderRequest();
    // Whether the path's extension is one of "/Client/SupportedFileTypes" (any case).
    bool isSupportedFileType(const QString& path) const;
    void registerTrackProperties();
    void holdOutsideProperties();
    void subscribeEvents();
    void unsubscribeEvents();
    void onReaderCreationTimeout();
    // Whether emptying the track's properties leaves the shown file name
    // (a newer request's, still loading).
    enum class FileNameChoice { Clear, Keep };
    // Empties the track's name, art, key and rating properties.
    void clearTrackProperties(FileNameChoice fileName = FileNameChoice::Clear);
    // Drops the control's hold on a track not on the deck: its signals, its
    // analysis lock, and m_trackData when it is that one (then true). A track
    // on the deck is left to its unload.
    bool letGoOfTrack(const ulvo::refptr<ITrackData>& track);
    // Lets go of a track whose load was dropped (as above; its properties too
    // when it was the current one).
    void releaseStaleTrack(const ulvo::refptr<ITrackData>& track);

    // --- Fields, in the order of the deck control's table ---
    const EnginePreferences m_preferences;
    const unsigned int m_deckIndex;
    VantorTimer* const m_timer;
    ulvo::refptr<TrackDeck> m_trackDeck;
    ulvo::refptr<BeatGridControl> m_beatGridControl;
    const ulvo::refptr<SpeedSliderControl> m_speedSliderControl;
    ulvo::refptr<QuickCueControl> m_quickCueControl;
    ulvo::refptr<LoopControl> m_loopControl;
    ulvo::refptr<BeatJumpControl> m_beatJumpControl;
    ulvo::refptr<LoopRollControl> m_loopRollControl;
    ulvo::refptr<TimeDisplayControl> m_timeDisplayControl;
    ulvo::weakptr<MixerChannelControl> m_mixerChannelControl;
    ulvo::weakptr<DeckSyncControl> m_deckSyncControl;
    ulvo::refptr<TrackDeckSubMixControl> m_subMixControl;
    ulvo::refptr<SlicerControl> m_slicerControl;
    ulvo::refptr<PlayCueControl> m_playCueControl;
    double m_trackSampleRate = 44100.0;
    std::int32_t m_trackLengthInSamples = 0;
    bool m_keyLockActive = true;
    QString m_loadedTrackPath;
    bool m_ignoreTrackNameChange = false;
    // The TrackName whose reader is still to be asked for, and whether the
    // call that asks is already posted.
    QString m_pendingReaderPath;
    bool m_readerRequestPending = false;
    bool m_readerRequestPosted = false;
    // The track the child controls were last handed, until the next load.
    QString m_handedOverPath;
    QString m_afterLoadPath;
    std::function<void()> m_afterLoad;
    double m_pendingPhaseMove = 0.0;
    const ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    ulvo::refptr<ITrackData> m_trackData;
    ulvo::refptr<ITrackData> m_trackDataToUnload;
    // The tracks this deck keeps from analysis (other decks may hold them too).
    TrackDetectionHolds m_detectionHolds;
    // A failed load let go of the control's track: the next unload still
    // unloads the deck and tells about it.
    bool m_deckUnloadOwed = false;
    QStringList m_supportedFileTypes;
    bool m_syncWasEnabled = false;
    double m_lastKeyPitchRatio = -99.0;
    double m_trackTempo = 120.0;
    float m_keyOffset = 0.0f;
    std::int32_t m_cachedKeyIndex = -1;
    std::int32_t m_baseKeyNumber = 0;
    std::int32_t m_keyMode = 0;
    double m_tempoPitchRatio = 1.0;
    bool m_isManualKeyMaster = false;
    bool m_wasTrackDeck = true;
    ulvo::refptr<DeckTypeChecker> m_deckTypeChecker;
    std::vector<ulvo::weakptr<DeckControl>> m_otherDecks;
    bool m_scratching = false;
    bool m_slipModeActive = false;
    std::atomic<bool> m_slipModePlaying { false };
    bool m_trackLoaded = false;
    ulvo::weakptr<AutoPlayControl> m_autoPlayControl;
    QTimer m_readerCreationTimer;
    unsigned int m_numberOfDecks = 0;
    std::unique_ptr<TrackDeckControlLoadWorker> m_loadWorker;
    NextStretcher m_stretcherAheadAsked;
    std::unique_ptr<ulvo::TaskQueue> m_taskQueue;
    ulvoDeviceManager* const m_deviceManager;

    // Key display (beside the fields above).
    bool m_keyRefresh = false;
    bool m_originalKeyGuard = false;
    bool m_setOriginalKeyGuard = false;
    // Commands.
    bool m_lastPlayedStamped = false;
    // Deck loads asked for; a dropped answer of the latest one may unload.
    std::uint64_t m_deckLoadSequence = 0;
    // The track the last load published on the deck, until it is unloaded:
    // what a hand-over releases, and what Quit and a grid save save.
    ulvo::refptr<ITrackData> m_publishedTrack;
    // Unloads so far; a load's publishing steps queued before one are dropped.
    std::uint64_t m_unloads = 0;
    // Reader answers for the current TrackName; a reader timeout whose
    // request was answered meanwhile is dropped.
    std::uint64_t m_readerAnswers = 0;
    // Loads asked for through TrackName; the latest one owns the reader
    // timer and SongLoading, and a failure of an older one leaves them be.
    std::uint64_t m_newestRequest = 0;

    // --- Commands and key display: the handlers stateChanged dispatches to ---
    [[nodiscard]] bool scheduleForAudio(std::unique_ptr<Event> e);
    // The unload itself, once Unload was pressed (main thread).
    void unloadTrack();
    void onKeyLockChanged();
    void onKeyButton(Property* button);
    void onTrackWasPlayed(bool on);
    void onSeek(bool forward, bool pressed);
    // TrackNetworkPath for a loaded path (the path itself for a "net:" path
    // or without a network id).
    QString networkPathOf(const QString& path) const;
    // Whether m_trackData is the track the deck finished loading (not a newer
    // one whose load is still in its steps).
    bool holdsLoadedTrack() const;
    // Edits of the loaded track reach its library data only while it is the
    // track TrackName names.
    bool mayWriteBack() const;
    void writeBackRating(int rating);
    void writeBackSong(const QString& song);
    void writeBackKey(int key);
    void updateQuantization();
    Key::Format keyFormat() const;
    void onOriginalKeyChanged();
    void onSetOriginalKeyChanged();
    void onKeyDisplayModeChanged();
    // The key properties and fields of an empty deck (the unload's reset).
    void resetKeyDisplay();
    TrackDeckKey::DisplayState keyDisplayState() const;
    void storeKeyDisplayState(const TrackDeckKey::DisplayState& state);

    // --- The node's properties ---
    ulvo::refptr<Property> m_pSlipMode;
    ulvo::refptr<Property> m_pSlipModeActive;
    ulvo::refptr<Property> m_pSlipModePosition;
    ulvo::refptr<Property> m_pButtonFlashState;
    ulvo::refptr<Property> m_pShowFileLoadError;
    ulvo::refptr<Property> m_pTrackLength;
    ulvo::refptr<Property> m_pTrackLengthFormatted;
    ulvo::refptr<Property> m_pTrackName;
    ulvo::refptr<Property> m_pTrackLoadSource;
    ulvo::refptr<Property> m_pTrackNetworkPath;
    ulvo::refptr<Property> m_pArtistName;
    ulvo::refptr<Property> m_pSongName;
    ulvo::refptr<Property> m_pGenre;
    ulvo::refptr<Property> m_pAlbumArtPath;
    ulvo::refptr<Property> m_pFileName;
    ulvo::refptr<Property> m_pBrightwhirlGuid;
    ulvo::refptr<Property> m_pSampleRate;
    ulvo::refptr<Property> m_pMetaDataBPM;
    ulvo::refptr<Property> m_pLoadTrackToDeck;
    ulvo::refptr<Property> m_pUnload;
    ulvo::refptr<Property> m_pIsStemLoaded;
    ulvo::refptr<Property> m_pShowMultiChannelMixer;
    ulvo::refptr<Property> m_pTimeViewMode;
    ulvo::refptr<Property> m_pBarViewMode;
    ulvo::refptr<Property> m_pNudgeForward;
    ulvo::refptr<Property> m_pNudgeBackward;
    ulvo::refptr<Property> m_pShowClock;
    ulvo::refptr<Property> m_pClockAngle;
    ulvo::refptr<Property> m_pTrackPosition;
    ulvo::refptr<Property> m_pKeyLock;
    ulvo::refptr<Property> m_pIgnoreNextKeyLockEvent;
    ulvo::refptr<Property> m_pTrackHasAnchors;
    ulvo::refptr<Property> m_pAddAnchorAtNowLine;
    ulvo::refptr<Property> m_pTune;
    ulvo::refptr<Property> m_pIncrementKey;
    ulvo::refptr<Property> m_pIncrementKeyByCent;
    ulvo::refptr<Property> m_pDecrementKey;
    ulvo::refptr<Property> m_pDecrementKeyByCent;
    ulvo::refptr<Property> m_pKeyIsPitchedUp;
    ulvo::refptr<Property> m_pKeyIsPitchedDown;
    ulvo::refptr<Property> m_pKeyReset;
    ulvo::refptr<Property> m_pKeyResetDecimal;
    ulvo::refptr<Property> m_pCurrentKey;
    ulvo::refptr<Property> m_pOriginalKey;
    ulvo::refptr<Property> m_pSetOriginalKey;
    ulvo::refptr<Property> m_pNextKey;
    ulvo::refptr<Property> m_pPrevKey;
    ulvo::refptr<Property> m_pKeyOffset;
    // The translators of the properties a deck copy reads and writes, as
    // registered: used while the property still holds them, so that each
    // access is not a fresh look-up (one that replaced its translator is
    // looked up as before).
    struct HeldTranslators {
        ulvo::refptr<TwoStateTranslator> slipMode;
        ulvo::refptr<IntegerTranslator> slipModePosition;
        ulvo::refptr<StringTranslator> trackName;
        ulvo::refptr<TwoStateTranslator> keyLock;
        ulvo::refptr<TwoStateTranslator> ignoreNextKeyLockEvent;
        ulvo::refptr<TwoStateTranslator> incrementKeyByCent;
        ulvo::refptr<TwoStateTranslator> decrementKeyByCent;
        ulvo::refptr<NormalizedFloatTranslator> tune;
        ulvo::refptr<IntegerTranslator> keyOffset;
    };
    HeldTranslators m_held;
    void holdCopiedTranslators();
    ulvo::refptr<Property> m_pCurrentKeyIndex;
    ulvo::refptr<Property> m_pCurrentKeyCents;
    ulvo::refptr<Property> m_pRating;
    ulvo::refptr<Property> m_pDirection;
    ulvo::refptr<Property> m_pBleep;
    ulvo::refptr<Property> m_pSeekForward;
    ulvo::refptr<Property> m_pSeekBackward;
    ulvo::refptr<Property> m_pWaveformStaticViewStart;
    ulvo::refptr<Property> m_pWaveformStaticViewLength;
    ulvo::refptr<Property> m_pWaveformStaticViewActive;
    ulvo::refptr<Property> m_pTrackData;
    ulvo::refptr<Property> m_pSongLoaded;
    ulvo::refptr<Property> m_pSongLoading;
    ulvo::refptr<Property> m_pLoadButtonPressed;
    ulvo::refptr<Property> m_pSongLoadingComplete;
    ulvo::refptr<Property> m_pSongLoadingFailed;
    ulvo::refptr<Property> m_pSongAnalyzed;
    ulvo::refptr<Property> m_pNeedleAngle;
    ulvo::refptr<Property> m_pSlipModeAngle;
    ulvo::refptr<Property> m_pScratching;

    // --- Held outside properties ---
    ulvo::refptr<Property> m_pQuit;
    ulvo::refptr<Property> m_pTrackWasPlayed;
    ulvo::refptr<Property> m_pAlbumArt;
    ulvo::refptr<Property> m_pSendMIDIBeatFlash;
    ulvo::refptr<Property> m_pManualKeyMasterDeck;
    ulvo::refptr<Property> m_pTransportMode;
    ulvo::refptr<Property> m_pRampDownTime;
    ulvo::refptr<Property> m_pExternalPlatterMotorOn;
    ulvo::refptr<Property> m_pExternalPlatterLayerActive;
    ulvo::refptr<Property> m_pExternalPlatterSpeedOutOfRange;
    ulvo::refptr<Property> m_pAnalysisRangeMinTempo;
    ulvo::refptr<Property> m_pAnalysisRangeMaxTempo;
    ulvo::refptr<Property> m_pAnalysisKeyDetection;
    ulvo::refptr<Property> m_pImportKeys;
    ulvo::refptr<Property> m_pResetPlayedTracks;
    ulvo::refptr<Property> m_pRejectedContentFlash;
    ulvo::refptr<Property> m_pPlayPosition;
    ulvo::refptr<Property> m_pKeyDisplayMode;
    ulvo::refptr<Property> m_pSupportedFileTypes;
    ulvo::refptr<Property> m_pTimestretchMode;
    ulvo::refptr<Property> m_pQuantizeToGrid;
    ulvo::refptr<Property> m_pQuantizeEnabled;

    // --- Private sample-position rings ---
    ulvo::refptr<Property> m_pSamplePosition;
    ulvo::refptr<Property> m_pMidiSamplePosition;
};
