#pragma once
// The performance engine as the client drives it: made on the main thread,
// initialised once, told the audio info, and called once per audio block to
// render into the channel buffers it is given. It is the node "/Engine" of
// the state tree: "Configuration" (the configuration's name),
// "VantorInitialized", "MidiPanic" and "BlockEffectUpdates"; the decks
// ("/Engine/Deck<n>"), the mixer ("/Engine/Mixer", with the main channel and
// its risers), the master ("/Engine/Master"), the gig timer and, with
// "/Configuration/FxBanks" on, the effect racks "/Engine/Rack1" and
// "/Engine/Rack2" are its children; it also holds sync, deck doubling, the
// beat keeper and silence detection. The mixer renders its channels
// (pass-through blocks and the risers) into the main, cue and zone pairs,
// silent without decks.
//
// From construction until initEngine has built the controls, properties
// registered with the Listed option take their states from the engine state
// file ("VantorEngineState.json" in the state folder), unless the file was
// saved under another configuration name. The constructor also reads the
// engine constants (the location "ConstantsPath") into the state tree, for
// controls to read under "/Constants/".
//
// audio() runs on the audio thread and allocates, locks and logs nothing;
// construction, initEngine and idle run on the main thread.

#include "engine/preferences/enginepreferences.h"
#include "playback/deck/trackdecksettings.h"
#include "engine/sync/synccontrol.h"

#include "devices/ulvodevice.h"

#include "library/track/itrackdatafactory.h"

#include "state/statenode.h"

#include "ulvo/refcounted.h"
#include "ulvo/timeservice.h"

#include <QDir>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class AutoPlayControl;
class BeatKeeperControl;
class DeckAudibleTimeCalculator;
class DeckControl;
class DeckDoubleControl;
class GigTimerControl;
class ITrackDataFactory;
class LegacyControl;
class MasterControl;
class MixerControl;
class RackControl;
class SilenceControl;
class TrackDeck;
class IProgressInterface;
class LibrarianController;
class LocationControl;
class StateDeSerializer;
class StateMap;
class VantorAudioInfo;
class VantorTimer;
class ulvoDeviceManager;
namespace NetworkService
{
class BeatInfoSender;
class NetworkTimeController;
} // namespace NetworkService
class BeatInfoSenderControl;
class NetworkSyncControl;
namespace ulvoNetworkExchange
{
class AbstractNetwork;
}
class Mixer;
namespace ulvo
{
class SyncUpdater;
}

// Reads a key/value text file ("#" comments, the key up to the first white
// space, the trimmed value) into string properties of the map; false when
// the file cannot be read. The program hands in its configuration reader.
using StateTextFileReader = std::function<bool(const QString& path, StateMap* map)>;

class VantorEngine : public QObject,
                     public RefcountedStateNode,
                     public ulvo::TimeReceiver,
                     public ulvoDeviceListObserver
{
    Q_OBJECT

public:
    // Every deck's track deck is built with `trackDecks`. The controls follow
    // `preferences` (copied), the program's; without them, a free-standing
    // set over `map`.
    VantorEngine(StateMap* map, VantorTimer* timer, ulvoDeviceManager* deviceManager, LocationControl* locations,
        StateTextFileReader readTextFile = {}, TrackDeckSettings trackDecks = {},
        const EnginePreferences* preferences = nullptr);
    ~VantorEngine() override;

    static constexpr int kRacks = 2;
    // Decks reachable through deckControl.
    static constexpr int kReachableDecks = 4;
    static constexpr const char* kStateFileName = "VantorEngineState.json";
    static constexpr const char* kConstantsResource = ":/Constants/Constants.txt";
    static constexpr int kIdleIntervalMs = 35;
    // The largest block before the first one arrives.
    static constexpr std::uint32_t kInitialLargestBlock = 32;

    // The build-up, once, on the main thread: the controls are built in a
    // fixed order while the saved engine state ("VantorEngineState.json" in
    // the state folder) is the map's restore source (mixer, racks, decks,
    // master, gig timer, "MixerMode"); then sync, deck doubling and the beat
    // keeper start from their initial states; every property announces its
    // state once; the idle timer starts (every 35 ms) and the engine is
    // initialised; the silence and legacy controls follow and the master
    // tempo read at the master's construction is applied again. Between the
    // steps pending Qt events are handled (compileDependentIdle).
    void initEngine(IProgressInterface* progress, ITrackDataFactory* trackDataFactory,
        LibrarianController* librarianController, ulvoNetworkExchange::AbstractNetwork* network);
    // One idle() followed by the pending Qt events.
    void compileDependentIdle();
    // Main thread, the idle cycle (every 35 ms once initialised): the time
    // service's idle part (the only step before initialisation), a new
    // sample rate to the mixer, the mixer, every deck, the state changes
    // queued by other threads, the master, the racks, the time service's
    // pass, sync, the beat keeper and silence detection.
    void idle();
    // Hosts that run the idle cycle themselves (offline rendering) stop the
    // engine's timer; main thread.
    void stopIdleTimer();
    bool isIdleTimerRunning() const { return m_idleTimer.isActive(); }
    // The largest block the mixer has been prepared for; only grows.
    std::uint32_t largestBlock() const noexcept { return m_largestBlock.load(std::memory_order_relaxed); }
    // Main thread: when the audio info's rate differs from the mixer's, the
    // mixer is held out of rendering (blocks stay silent meanwhile), its
    // chains are reset for the new rate, and rendering resumes.
    void updateStreamInfo();
    bool isInitialised() const noexcept { return m_initialised.load(std::memory_order_acquire); }
    // Keeps the pointer and reads the rate and block size from it when rendering.
    void setAudioInfo(const VantorAudioInfo* info) noexcept { m_audioInfo.store(info, std::memory_order_release); }
    const VantorAudioInfo* audioInfo() const noexcept { return m_audioInfo.load(std::memory_order_acquire); }

    // One block of at most 1024 frames: the main pair, the channel outputs
    // (a pair per mixer channel), the cue and zone pairs, the main and cue
    // input pairs and a spare array. In order: denormals off, the render
    // calls, the mixer's growth to the largest block, per deck its
    // instant-double step and its queued events, sync, the beat keeper, the
    // audible-time calculators, the mixer, silence detection, the step after
    // the mixer, the global clock and engine time. A block without channel
    // outputs but with a main input (input only) runs the mixer alone.
    // Nothing happens before initEngine.
    void audio(float** mainOut, float** channelOuts, float** cueOut, float** zoneOut, float** mainIn, float** cueIn,
        float** spare, int frames) noexcept;

    // Audio thread: one block step of every audible-time calculator once they
    // all exist (the block runs it itself).
    void updateDeckAudibleTimeCalculators(int frames) noexcept;

    // Stops rendering for good (the program is ending) and leaves the timer.
    void prepareExit();
    bool isExitPrepared() const noexcept { return m_exitPrepared.load(std::memory_order_acquire); }
    // How often the engine state file was written ("SaveState").
    int stateSaves() const noexcept { return m_stateSaves; }

    std::uint64_t renderedBlocks() const noexcept { return m_renderedBlocks.load(std::memory_order_relaxed); }
    std::uint64_t renderedFrames() const noexcept { return m_renderedFrames.load(std::memory_order_relaxed); }

    // The folder of the state files (the location "StatePath").
    QDir stateLocation() const;
    // The preferences every control follows.
    const EnginePreferences& preferences() const noexcept { return m_preferences; }

    MixerControl* mixer() const { return m_mixer.get(); }
    // Null before the build-up.
    ulvo::refptr<SyncControl> syncControl() const { return m_sync; }
    // The networked player features (null without a network).
    NetworkService::NetworkTimeController* networkTimeController() const noexcept { return m_networkTime.get(); }
    NetworkService::BeatInfoSender* beatInfoSender() const noexcept { return m_beatInfoSender.get(); }
    BeatInfoSenderControl* beatInfoSenderControl() const noexcept { return m_beatInfoSenderControl.get(); }
    NetworkSyncControl* networkSyncControl() const noexcept { return m_networkSync.get(); }
    MasterControl* masterControl() const { return m_master.get(); }
    BeatKeeperControl* beatKeeper() const { return m_beatKeeper.get(); }
    SilenceControl* silenceControl() const { return m_silence.get(); }
    GigTimerControl* gigTimer() const { return m_gigTimer.get(); }
    ulvo::refptr<ITrackDataFactory> trackDataFactory() const;
    // The 16 sync groups, run before and after the mixer in every block.
    ulvo::SyncUpdater* syncUpdater() const { return m_syncUpdater.get(); }
    // Rack `index` (0 or 1); null without "/Configuration/FxBanks".
    RackControl* rack(int index) const;
    // The deck control of `index` when it is 0 to 3 and below the number of
    // decks built; null otherwise.
    ulvo::refptr<DeckControl> deckControl(int index) const;
    // The engine's one auto play, handed to every deck; null before the build-up.
    ulvo::refptr<AutoPlayControl> autoPlayControl() const;
    unsigned numberOfDecks() const noexcept { return m_numberOfDecks; }
    // The audible-time calculator of deck `index`; null outside the built decks.
    DeckAudibleTimeCalculator* audibleTimeCalculator(int index) const;

    // Whether the state file is still the map's restore source (until the
    // controls are built) and whether it was dropped for another configuration.
    bool isStateFileAttached() const noexcept { return m_stateFileAttached; }
    bool wasStateFileDropped() const noexcept { return m_stateFileDropped; }

    // Device-list events: a changed MIDI device list (6) starts a controller
    // refresh on the global thread pool; the others are ignored.
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable* source) override;
    // Pool thread: clears the pending refresh flag.
    void refreshControllerDeviceHandler();
    int pendingControllerRefresh() const;
    int controllerRefreshes() const;

    // Observed properties: "/Client/Quit" on prepares every deck to exit.
    void stateChanged(Property* property) override;
    // The timer's pass (main thread): s = 0.4 * delta + 0.6 * s; "MidiPanic"
    // is on while s >= 5 s.
    void timeUpdate(double time, double delta, ulvo::TimeService* timer) override;
    static constexpr double kPanicStep = 5.0;
    static double smoothedTimerStep(double smoothed, double elapsed) noexcept;

private:
    // The saved engine state as the map's restore source; false when there is none.
    bool attachSavedState();
    // Drops the restore source when the file's configuration name differs.
    void checkStoredConfiguration();
    void loadConstants();
    void onQuit();
    // Writes the engine subtree to the state file.
    void saveState();
    void leaveTimer();
    // Build-up steps.
    void addPadSetFileTypes();
    void buildDecks(LibrarianController* librarianController, ulvoNetworkExchange::AbstractNetwork* network);
    // The clock offsets, beat information and network sync, or their stand-ins.
    void setUpNetworkFeatures(ulvoNetworkExchange::AbstractNetwork* network);
    // Puts each deck's track deck into (true) or takes it out of (false) its mixer channel's source slot.
    void placeTrackDecksInMixer(bool place);
    void triggerControllerAutoDetection();
    void detachStateFile();
    void buildSyncAndBeatKeeping();
    double currentSampleRate() const noexcept;

    const ulvo::refptr<StateMap> m_map;
    const EnginePreferences m_preferences;
    const unsigned m_numberOfDecks;
    const StateTextFileReader m_readTextFile;
    ulvo::weakptr<ulvoDeviceManager> m_deviceManager;
    ulvo::refptr<StateDeSerializer> m_stateFile;
    QJsonObject m_storedRoot;
    bool m_stateFileAttached = false;
    bool m_stateFileDropped = false;
    bool m_receiverRegistered = false;
    ulvo::refptr<Property> m_configuration;
    ulvo::refptr<Property> m_vantorInitialized;
    ulvo::refptr<Property> m_midiPanic;
    ulvo::refptr<Property> m_blockEffectUpdates;
    ulvo::refptr<Property> m_quit;
    ulvo::refptr<Property> m_mixerMode;
    ulvo::refptr<Property> m_saveState;
    int m_stateSaves = 0;
    double m_smoothedTimerStep = 0.0;
    std::vector<ulvo::refptr<DeckControl>> m_decks;
    // Each deck's track deck (built with the decks and alive as long as they
    // are) with the mixer channel it renders in: the block applies the
    // queued commands of those the mixer renders before its sync step.
    struct TrackDeckInChannel {
        TrackDeck* deck = nullptr;
        unsigned channel = 0;
    };
    std::vector<TrackDeckInChannel> m_trackDecks;
    // One per deck, built with the decks, advanced by every block.
    std::vector<ulvo::refptr<DeckAudibleTimeCalculator>> m_calculators;
    std::atomic<bool> m_calculatorsReady { false };
    ulvo::refptr<RefcountedStateNode> m_controlStates;
    ulvo::refptr<RefcountedStateNode> m_faderControlStates;
    ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    ulvo::refptr<AutoPlayControl> m_autoPlay;
    ulvo::refptr<MasterControl> m_master;
    ulvo::refptr<GigTimerControl> m_gigTimer;
    ulvo::refptr<SyncControl> m_sync;
    // The networked player features; null without a network.
    ulvo::refptr<NetworkService::NetworkTimeController> m_networkTime;
    ulvo::refptr<NetworkService::BeatInfoSender> m_beatInfoSender;
    ulvo::refptr<BeatInfoSenderControl> m_beatInfoSenderControl;
    ulvo::refptr<NetworkSyncControl> m_networkSync;
    ulvo::refptr<DeckDoubleControl> m_deckDouble;
    ulvo::refptr<BeatKeeperControl> m_beatKeeper;
    ulvo::refptr<SilenceControl> m_silence;
    ulvo::refptr<LegacyControl> m_legacy;
    QTimer m_idleTimer;
    std::atomic<std::uint32_t> m_largestBlock { kInitialLargestBlock };
    // Guards the pending refresh flag.
    mutable QMutex m_mutex;
    int m_pendingControllerRefresh = 0;
    int m_controllerRefreshes = 0;
    // Advanced by every block, driven by the idle tick (it outlives the engine).
    VantorTimer* const m_timer;
    LocationControl* const m_locations;
    const TrackDeckSettings m_trackDeckSettings;
    const ulvo::refptr<ulvo::SyncUpdater> m_syncUpdater;
    ulvo::refptr<MixerControl> m_mixer;
    std::array<ulvo::refptr<RackControl>, kRacks> m_racks;
    std::atomic<Mixer*> m_audioMixer { nullptr };
    // The rate the mixer's chains were last reset for (0: none yet).
    std::atomic<std::uint32_t> m_mixerRate { 0 };
    // The audio thread renders the mixer only while it is not held; the main
    // thread waits for a render in progress before it resets the mixer.
    std::atomic<bool> m_mixerHeld { false };
    std::atomic<bool> m_mixerRendering { false };

    std::atomic<bool> m_initialised { false };
    std::atomic<bool> m_exitPrepared { false };
    std::atomic<const VantorAudioInfo*> m_audioInfo { nullptr };
    std::atomic<std::uint64_t> m_renderedBlocks { 0 };
    std::atomic<std::uint64_t> m_renderedFrames { 0 };
};
