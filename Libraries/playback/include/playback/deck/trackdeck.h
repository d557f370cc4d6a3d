#pragma once
// The audio side of one track deck: the block in slot 0 of its mixer
// channel, a member of the sync groups, and the owner of the deck's position
// modifier stack and reader. Every output frame is one stack step and one
// frame read at the stack's beat; a stereo track then goes through a 10 Hz DC
// filter (unless the deck's settings leave it out), an eight-channel stem
// track through four stem chains and their mixer instead. After each block
// the deck writes where it plays into the rings its owner gives it (the
// engine's are those of "/Private/Deck%1/SamplePosition" and
// ".../MidiSamplePosition").
//
// It knows neither the state tree nor the library: what it plays, where its
// records go and what clock stamps them are handed to it.
//
// Threads: the load worker calls the loads; the idle thread builds the deck
// and calls unloadFile, idle, the setters and the accessors; the audio thread
// renders, runs the stack's events and the sync calls. Everything the audio
// thread starts using (readers, sources, rings, interfaces) is built
// elsewhere and handed over by event; what it gives up travels back in the
// event and is released on the idle thread.

#include "playback/deck/edeck.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/trackdeckloadevents.h"
#include "playback/deck/nextstretcher.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/renderclock.h"
#include "playback/deck/source/loaderthreads.h"
#include "soundengine/stretch/stretcherspare.h"
#include "playback/deck/trackdeckinterfaces.h"
#include "playback/deck/trackdeckrings.h"
#include "playback/deck/trackdecksettings.h"
#include "playback/dsp/dspchain.h"
#include "playback/loops/looptrackdeck.h"
#include "playback/sync/syncable.h"
#include "playback/sync/synctrackdeck.h"
#include "playback/transport/transporttrackdeck.h"

#include "soundengine/dsp/filterfirstorder.h"
#include "soundengine/framework/qkstreaminfo.h"

#include "ulvo/lockfreeringbuffer.h"
#include "ulvo/refcounted.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class DirectAccessSource;
class ElastiqueSampleProvider;
class ulvoAudioFormatReader;

// What one load hands the deck: the track's audio (a file streamed from
// disk, or frames in memory), its grid, its cues (the platter's phase counts
// from the main cue; null: from the start), whether it may be synced, the
// name its log lines give, and the track it came from (null for audio that
// is no library track), kept while it plays and given back by loadedTrack.
struct TrackDeckLoad {
    std::shared_ptr<ElastiqueSampleProvider> source;
    ulvo::refptr<BeatGrid> beatGrid;
    ulvo::refptr<CueData> cues;
    bool canBeSynchronized = false;
    QString name;
    ulvo::refptr<ulvo::refcounted> track;
};

namespace TrackDeckEvents
{
// The position rings the audio side writes to (null: none); the rings it
// gave up come back in the event.
class SetPositionRings : public Event
{
public:
    ulvo::refptr<LockFreeRingBuffer> sampleRing;
    ulvo::refptr<LockFreeRingBuffer> midiRing;
};
// The deck's sync control and scratch interface for the audio side; the
// ones replaced come back in the event.
class SetInjections : public Event
{
public:
    ulvo::refptr<DeckSyncControlInjection> deckSync;
    ulvo::refptr<ScratchControlAudioInterface> scratch;
};
// The quantisation in thirty-second notes, for the audio side's quantiser.
class SetQuantize : public TemplateEvent<int>
{
public:
    using TemplateEvent<int>::TemplateEvent;
};
} // namespace TrackDeckEvents

// The 72-byte record of "/Private/Deck%1/SamplePosition" (positions in
// frames of the track's file) and the 48-byte one of ".../MidiSamplePosition"
// (positions in 44.1 kHz frames), as their bytes.
struct TrackDeckPositionRecord {
    static constexpr std::size_t kSize = 72;
    double previousPosition = 0.0;
    double currentPosition = 0.0;
    double blockSeconds = 0.0;
    double previousSlipPosition = 0.0;
    double currentSlipPosition = 0.0;
    double loopRollStart = 0.0;
    double loopRollEnd = 0.0;
    bool loopRollActive = false;
    bool slipActive = false;
    bool sliceLoopActive = false;
    double time = 0.0;

    std::array<unsigned char, kSize> bytes() const noexcept;
    static TrackDeckPositionRecord fromBytes(const unsigned char* bytes) noexcept;
    // Whether the two records' bytes are equal but for the time, without
    // laying either out: a record is written only when this is false.
    bool sameButTime(const TrackDeckPositionRecord& other) const noexcept;
};
struct TrackDeckMidiPositionRecord {
    static constexpr std::size_t kSize = 48;
    double previousPosition = 0.0;
    double currentPosition = 0.0;
    double previousSlipPosition = 0.0;
    double currentSlipPosition = 0.0;
    double blockSeconds = 0.0;
    double time = 0.0;

    std::array<unsigned char, kSize> bytes() const noexcept;
    static TrackDeckMidiPositionRecord fromBytes(const unsigned char* bytes) noexcept;
};

class TrackDeck : public ulvo::Dsp,
                  public ulvo::Syncable,
                  public ulvo::PostAudioSyncable,
                  public SyncTrackDeck,
                  public LoopTrackDeck,
                  public TransportTrackDeck
{
public:
    static constexpr unsigned int kMaxChannels = 8;
    static constexpr unsigned int kStems = 4;
    static constexpr float kDcFilterHz = 10.0f;

    // What the last block left: stack beat, track end in beats, the block's
    // tempo, the play position in frames.
    struct BeatInfo {
        double beat = 0.0;
        double endBeat = 0.0;
        double tempo = 0.0;
        double samplePosition = 0.0;
    };

    // Refuses: throws std::runtime_error("Default Constructor not allowed!").
    TrackDeck();
    // `rings`: where the position records go (null: nowhere); `clock`
    // stamps them (null: time 0).
    TrackDeck(EDeck deck, TrackDeckControlInjection* injection, std::unique_ptr<TrackDeckPositionRings> rings,
        const RenderClock* clock, unsigned int numberOfDecks, TrackDeckSettings settings = {});
    ~TrackDeck() override;
    TrackDeck(const TrackDeck&) = delete;
    TrackDeck& operator=(const TrackDeck&) = delete;

    // Load worker: streams the file `reader` opened from disk (through the
    // loader threads started ahead, when there are) and loads it as load()
    // does, in place of `load.source`.
    [[nodiscard]] bool loadStreamed(std::shared_ptr<ulvoAudioFormatReader> reader, TrackDeckLoad load);
    // Any thread but the audio thread: builds the reader and queues the load
    // of prepared audio, then the deck's key lock for the new fader. False,
    // with a warning, when the source gives no audio; false when the load is
    // not queued (a dropped key lock after it only warns).
    [[nodiscard]] bool load(TrackDeckLoad load);
    // Load worker, after a load and when the deck's control asks: starts the
    // loader threads of the next load's streaming buffer, and builds the
    // stretcher engine that the next load of a track like the last one
    // (rate, channels, pitch) takes, so that load does neither; before any
    // load, a stretcher for a stereo track, the common kind. Nothing of what
    // the deck keeps already.
    void prepareNextLoad();
    // What the next stretcher built ahead is for (a load of another width,
    // a reset to another rate and a key change each change it). Any thread.
    NextStretcher nextStretcher() const noexcept;
    // Idle: queues an unload. False when the event could not be queued.
    bool unloadFile();
    // Whether the deck's loads play stretched (its settings); any thread.
    bool stretchingAllowed() const noexcept { return m_settings.stretchingAllowed; }

    // ulvo::Dsp.
    void audio(unsigned int inChannels, float** in, unsigned int outChannels, float** out, unsigned int frames,
        long& position, long offset) noexcept override;
    void idle() override;
    void resync(long, double) override { }
    bool reset(qkStreamInfo* info) override;
    // An empty deck at rest renders only zeros: its chain may skip it on a
    // silent block, and silentStep keeps the deck's per-block steps.
    bool isSilentOnSilence() const noexcept override;
    void silentStep(unsigned int frames) noexcept override;

    // Any thread but the audio thread: the idle side's view of the loaded
    // track (kept by the load and unload events' idle listeners).
    std::shared_ptr<BeatAudioReaderBase> beatAudioReader() const override;
    // The loaded track's streaming source (null while empty), for what it
    // records of its pre-buffers.
    std::shared_ptr<DirectAccessSource> audioSource() const;
    // The track the loaded audio came from, as the load handed it, when it
    // is a `Track` (null while empty, or for audio of no such track).
    template <class Track> ulvo::refptr<Track> loadedTrack() const
    {
        return ulvo::dynamic_refptr_cast<Track>(loadedTrackOwner());
    }
    bool isStemLoaded() const;
    // Whether the deck keeps a stretcher engine for its next load (tests).
    bool holdsSpareStretcher() const { return m_stretcherSpare->holdsEngine(); }
    // The pitch it was built for (0 without one; tests).
    double spareStretcherPitch() const { return m_stretcherSpare->heldPitch(); }
    // How many loads took the stretcher engine built ahead (tests).
    std::uint64_t stretchersTakenAhead() const noexcept { return m_stretcherSpare->taken(); }
    // The primer of the deck's stretchers' restarts (shared with the
    // clock's other decks).
    const std::shared_ptr<StretchPrimer>& stretchPrimer() const noexcept { return m_stretchPrimer; }
    // Whether the deck keeps loader threads started for its next load, and
    // how many loads took such threads (tests).
    bool holdsLoadersAhead() const;
    std::uint64_t loadersTakenAhead() const noexcept { return m_loadersTakenAhead.load(std::memory_order_relaxed); }

    EventManager* eventManager() const noexcept override { return m_stack->eventManager(); }
    PositionModifierStack& stack() noexcept { return *m_stack; }
    bool isPlaying() const;
    bool isAtEnd() const noexcept { return m_stack->isAtEnd(); }
    BeatInfo beatInfo() const noexcept;
    unsigned int numberOfDecks() const noexcept { return m_numberOfDecks; }
    EDeck deckIndex() const noexcept { return m_deck; }
    ulvo::DspChain* stemMixer() const noexcept { return m_stemMixer.get(); }
    ulvo::DspChain* stemMixerChannel(unsigned int i) const noexcept;
    void setTimeStretchMode(int mode) { m_timeStretchMode.store(mode, std::memory_order_relaxed); }

    // Audio thread, before the block's sync step: a pending format, then the
    // commands queued since the last block, so the step sees this block's
    // tempo and position. The render takes up whatever comes in between;
    // before the deck's first render this does nothing.
    void applyQueuedEvents() noexcept;
    // Audio thread: whether applyQueuedEvents has anything to take up.
    bool hasQueuedCommands() const noexcept;
    // Any thread: the tempo the audio side last took (the sync controls read
    // it on the main thread while the audio thread changes it).
    double tempo() const override;
    // ulvo::Syncable and the step after the mixer (audio thread).
    void sync(const ulvo::refptr<ulvo::SyncInfo>& info, bool isMaster, int numSamples) override;
    void postAudioSync(const ulvo::refptr<ulvo::SyncInfo>& info, bool isMaster, int numSamples) override;
    void requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& info) override;
    // Also while its Play waits for the first streamed frames: its beat
    // stands until then, and the group it leads counts on without it.
    bool masterPhaseStopped() const noexcept override;
    void resetPhaseTo(const double& beat) override;
    // SyncTrackDeck: the deck is its own syncable.
    ulvo::Syncable& syncable() noexcept override { return *this; }

    // Idle: the deck's sync control and scratch interface, handed to the
    // audio side by event (null clears). False when not queued.
    bool setDeckSyncControlInjection(ulvo::refptr<DeckSyncControlInjection> injection) override;
    bool setScratchControlAudioInterface(ulvo::refptr<ScratchControlAudioInterface> scratch);
    // Idle: queued for the audio side.
    bool setAnyOtherSyncedDeckPlaying(bool playing) override;
    bool ulvo_setSlipMode(bool on);
    // Any thread: whether the audio side's slip mode is on (the queued
    // switches it has consumed so far).
    bool slipModeOn() const noexcept;
    bool setDirection(ulvoDj::PlayDirection direction);
    bool setKeyLock(bool on);
    // Idle: the key change as a frequency ratio. The stretcher at the new
    // pitch is built here for the loaded track's fader and swapped in on the
    // audio side; later loads build their stretcher at it, and a stretcher
    // built ahead at another pitch is freed. False when the factor is not
    // finite and above 0, or the event could not be queued.
    bool setPitch(double factor);
    bool requestPhaseResetToCurrentPosition() override;
    // Idle: queued for the audio side's quantiser. False when not queued.
    bool setNumberOf32ndToQuantizeTo(int const& n);
    // Idle: another deck's stack is listened to (or no longer). The grid
    // stage asks by a queued event on the other deck's stack, which keeps
    // its followers itself; no handler table is edited from here.
    void registerToOtherStack(EventManager* other);
    void unregisterFromOtherStack(EventManager* other);

    // Any thread; the audio thread's values, possibly a block old.
    double getBeatPhase() const noexcept { return beatToSyncTo(); }
    double beatToSyncTo() const noexcept override;
    double getCurrentBeat() const noexcept override;
    int numberOf16thToQuantizeTo() const noexcept;
    // Whether the active loop suits the sync mode (any mode without one); a
    // mode outside the three is refused with the warning "Got invalid sync
    // mode!" and answers false.
    bool isCurrentLoopLengthValidForSyncMode(ulvo::SyncDefinitions::Mode mode) const override;
    // The test of the loop length alone (tolerance 1e-12, relative).
    static bool loopLengthSuitsMode(double lengthInBeats, ulvo::SyncDefinitions::Mode mode, bool* valid = nullptr);

    // Audio thread: hand control (the scratch control forwards these).
    void requestDisableMaster(bool value) noexcept;
    void setPlayState(PlayState const& state) noexcept;
    // The transport's play-state code (0 stopped, 1 stopped at once, 2
    // paused in slip mode, 3 cueing, 4 playing); any thread.
    // Each "stopped at once" is counted, so the scratch control hears every
    // one, not only the latest code of a block.
    void setPlayStateCode(int code) noexcept override
    {
        if (code == 1)
            m_stopImmediatelyRequests.fetch_add(1, std::memory_order_acq_rel);
        m_playStateCode.store(code, std::memory_order_release);
    }
    int playStateCode() const noexcept { return m_playStateCode.load(std::memory_order_acquire); }
    // Counts the tracks the audio side started; any thread.
    std::shared_ptr<const std::atomic<unsigned>> trackStarts() const noexcept { return m_trackStarts; }
    // The longest part of a block rendered at once: the scratch sources'
    // angle buffer holds this many frames, so longer blocks are split.
    static constexpr unsigned int kMaxPartFrames = 2048;
    // The block's platter angle increments, one per frame (before the block's frames).
    void setScratchAngleData(double* angles, unsigned int count) noexcept;
    void startScratching() noexcept;
    void stopScratching() noexcept;
    void startRampUp() noexcept;
    void stopRampUp() noexcept;
    void startRampDown() noexcept;
    void stopRampDown() noexcept;
    void startMovePaused() noexcept;
    void stopMovePaused() noexcept;
    // Idle: nudges, queued for the audio side. False when not queued (or
    // the amount is not finite).
    bool startNudging();
    bool stopNudging();
    bool nudge(double amount);
    // Audio thread: the same, delivered at once (the scratch sources' path).
    void startNudgingInAudio() noexcept;
    void stopNudgingInAudio() noexcept;
    void nudgeInAudio(double factor) noexcept;

    // Idle: the platter display's phases, in turns (0 up to 1).
    void updateBarPhase();
    double barPhase() const noexcept { return m_barPhase; }
    double slipModeAngle() const noexcept { return m_slipModeAngle; }
    // The normalised angle of `beat` at `tempo` with the main cue at `cueBeat`.
    static double normalisedAngle(double beat, double cueBeat, double tempo) noexcept;

    // Audio-side handlers (through the stack's events).
    void onLoad(TrackDeckEvents::Load* e);
    void onUnLoad(TrackDeckEvents::UnLoad* e);
    void onJump(StackEvents::Jump* e);
    void onSetPositionRings(TrackDeckEvents::SetPositionRings* e);
    void onSetInjections(TrackDeckEvents::SetInjections* e);
    void onSetQuantize(TrackDeckEvents::SetQuantize* e);
    void onRequestSwitchToTempoSync(SyncEvents::RequestSwitchToTempoSync* e);
    void onRequestDisableMaster(SyncEvents::RequestDisableMaster* e);
    void onRequestPhaseReset(SyncEvents::RequestPhaseReset* e);
    void onResetMasterPhase(SyncEvents::ResetMasterPhase* e);
    void onTransportRunningChanged(SyncEvents::TransportRunningChanged* e);
    void onAnyOtherSyncedDeckPlaying(SyncEvents::AnyOtherSyncedDeckPlaying* e);
    void onActiveSliceLoopChanged(SlicerEvents::ActiveSliceLoopChanged* e);
    void onSlicerDeactivate(SlicerEvents::Deactivate* e);
    void onKeyLockActive(TimeStretchingEvents::KeyLockActive* e);
    // Idle-side listeners: the idle mirror of the loaded track.
    void onLoadIdle(TrackDeckEvents::Load* e);
    void onUnLoadIdle(TrackDeckEvents::UnLoad* e);

    // Counts for tests and tools (any thread).
    long positionRecordsWritten() const noexcept { return m_recordsWritten.load(std::memory_order_relaxed); }
    long phaseResetsDeferred() const noexcept { return m_phaseResetsDeferred.load(std::memory_order_relaxed); }
    // Positions the stack or the reader refused (they hold the last valid
    // one); the idle step logs the first of each run.
    long faults() const noexcept { return m_faults.load(std::memory_order_relaxed); }
    // Idle thread: the text of the last fault the idle step logged (empty before one).
    QString lastFaultText() const { return m_lastFaultText; }

private:
    void setupStemMixer();
    void subscribeHandlers();
    void unsubscribeHandlers();
    [[nodiscard]] bool queue(std::unique_ptr<Event> e);
    ulvo::refptr<ulvo::refcounted> loadedTrackOwner() const;
    // Idle: hands the owner's rings to the audio side when they changed.
    void refreshPositionRings();
    void renderStems(ulvo::DspChain* const* chains, BeatAudioReaderBase& reader, float** out, unsigned int frames,
        long& position, long offset) noexcept;
    // One part of a block, at most kMaxPartFrames long.
    void renderPart(unsigned int inChannels, float** in, unsigned int outChannels, float** out, unsigned int frames,
        long& position, long offset) noexcept;
    void renderFrames(BeatAudioReaderBase& reader, unsigned int channels, unsigned int outChannels, float** out,
        unsigned int frames, long offset) noexcept;
    // A part's steps around its frames: the scratch control and the stack's
    // block step (returns the tempo), then faults and what the idle side reads.
    double beginPart(float** in, unsigned int frames) noexcept;
    void endPart(BeatAudioReaderBase& reader, double t, unsigned int frames) noexcept;
    void updateWaveformPosition(unsigned int frames) noexcept;
    // At a block's end: a deck that had no sync block still advanced its
    // phase while it played.
    void keepPhaseAdvanceOutsideSync() noexcept;
    void executeInAudio(Event& e) noexcept;
    void catchFault(PositionFaultSlot& slot) noexcept;
    // Takes a stream format without allocating: before the first block on
    // the resetting thread, later on the audio thread.
    void applyFormat(double rate, int maxFrames) noexcept;
    void takeUpQueued() noexcept;
    long stemCapacity() const noexcept;

    const std::unique_ptr<TrackDeckPositionRings> m_rings;
    TrackDeckControlInjection* const m_injection;
    const ulvo::refptr<PositionModifierStack> m_stack;
    // Audio side: what the deck renders.
    std::shared_ptr<BeatAudioReaderBase> m_reader;
    std::shared_ptr<ElastiqueSampleProvider> m_source;
    ulvo::refptr<ulvo::refcounted> m_trackData;
    bool m_trackCanBeSynchronized = false;
    const EDeck m_deck;
    ulvo::refptr<LockFreeRingBuffer> m_sampleRing;
    ulvo::refptr<LockFreeRingBuffer> m_midiRing;
    const RenderClock* const m_clock;
    ulvo::refptr<DeckSyncControlInjection> m_deckSync;
    bool m_anyOtherSyncedDeckPlaying = false;
    ulvo::refptr<ScratchControlAudioInterface> m_scratch;
    TrackDeckPositionRecord m_lastRecord;
    // Audio thread: the MIDI record's scale for the grid rate it was worked out for.
    double m_midiScaleRate = 44100.0;
    double m_midiScale = 1.0;
    std::array<float, kMaxChannels> m_frame {};
    // The beats of a run of frames whose stages touch only the stack.
    std::array<double, 64> m_runBeats {};
    std::vector<ulvo::refptr<ulvo::DspChain>> m_stemChannels;
    ulvo::refptr<ulvo::DspChain> m_stemMixer;
    std::array<ulvo::DspChain*, kStems> m_stemChains {};
    const TrackDeckSettings m_settings;
    std::atomic<bool> m_recordProduced { true };
    bool m_jumped = false;
    std::atomic<int> m_timeStretchMode { 0 };
    std::atomic<int> m_playStateCode { 0 };
    std::atomic<int> m_stopImmediatelyRequests { 0 };
    const std::shared_ptr<std::atomic<unsigned>> m_trackStarts = std::make_shared<std::atomic<unsigned>>(0u);
    ulvoFilter::FilterFirstOrder m_dcFilter;
    // Audio thread: the last frame was found zero and the filter at rest,
    // and neither changed since (cleared wherever either may change).
    mutable bool m_tailAtRest = false;
    std::atomic<int> m_scratchStartPending { 0 };
    std::atomic<int> m_scratchStopPending { 0 };
    // Set on the audio side, cleared there and by a reset on the main thread.
    std::atomic<bool> m_phaseResetPending { false };
    bool m_inAudio = false;
    // Audio thread: the play state the scratch control was told last (-1: not yet).
    int m_scratchPlayState = -1;
    // The nudge event the audio-side nudges reuse (no allocation there).
    std::unique_ptr<NudgeEvents::Nudge> m_audioNudge = NudgeEvents::Nudge::create(1.0);
    double m_barPhase = 0.0;
    double m_slipModeAngle = 0.0;
    bool m_inSync = false;
    // A sync block ran for the deck since its last block (audio thread).
    bool m_syncedSinceBlock = false;
    // Written by the audio thread at the end of every block.
    std::atomic<double> m_infoBeat { 0.0 };
    std::atomic<double> m_infoEndBeat { 0.0 };
    std::atomic<double> m_infoTempo { 0.0 };
    std::atomic<double> m_infoSamplePosition { 0.0 };
    std::atomic<double> m_beatToSyncTo { 0.0 };
    std::atomic<double> m_slipBeat { 0.0 };
    // The slip position in the file's frames (the idle step pre-buffers it
    // without reading the grid the audio thread swaps).
    std::atomic<double> m_slipFrame { 0.0 };
    std::atomic<bool> m_slipActive { false };
    std::atomic<bool> m_playing { false };
    // The playback's Play waits for its first streamed frames, as the last
    // master step found it (written by the audio thread there).
    std::atomic<bool> m_playWaitsForFrames { false };
    // The loop region as the last block left it, for the loop-length check.
    std::atomic<bool> m_loopActive { false };
    std::atomic<double> m_loopLengthBeats { 0.0 };
    bool m_sliceLoopActive = false;
    const unsigned int m_numberOfDecks;
    std::atomic<long> m_recordsWritten { 0 };
    std::atomic<long> m_phaseResetsDeferred { 0 };
    std::atomic<int> m_sixteenths { 0 };
    PositionFaultSlot m_caught;
    std::atomic<long> m_faults { 0 };
    QString m_lastFaultText;

    // Idle side: the mirror of the loaded track, and the rings handed over.
    mutable std::mutex m_mirrorMutex;
    std::shared_ptr<BeatAudioReaderBase> m_idleReader;
    std::shared_ptr<ElastiqueSampleProvider> m_idleSource;
    ulvo::refptr<ulvo::refcounted> m_idleTrackData;
    ulvo::refptr<BeatGrid> m_idleBeatGrid;
    ulvo::refptr<CueData> m_idleCues;
    bool m_idleStemLoaded = false;
    ulvo::refptr<DeckSyncControlInjection> m_idleDeckSync;
    ulvo::refptr<ScratchControlAudioInterface> m_idleScratch;
    // The format the last resets asked for (any thread).
    std::atomic<double> m_resetRate { 0.0 };
    std::atomic<int> m_resetMaxFrames { 0 };
    // Set by the first block: later resets hand their format to the audio side.
    std::atomic<bool> m_rendered { false };
    std::atomic<bool> m_formatPending { false };
    std::atomic<double> m_pendingRate { 0.0 };
    std::atomic<int> m_pendingMaxFrames { 0 };
    // The stem chains' format (their buffers never grow).
    qkStreamInfo m_stemInfo;
    // The stretcher engine built ahead for the next load (its kits hold it
    // weakly: it goes with the deck), and the channels of the last track
    // loaded stretched (before any load, a stereo track's).
    const std::shared_ptr<StretcherSpare> m_stretcherSpare = std::make_shared<StretcherSpare>();
    // The engine's stretch primer (the deck's own, priming at once,
    // without a clock that has one).
    std::shared_ptr<StretchPrimer> m_stretchPrimer;
    // The clock's (null without one: the deck's steps are not paced).
    std::shared_ptr<StretchPacer> m_stretchPacer;
    std::atomic<int> m_lastStretchedChannels { 2 };
    // The loader threads started for the next load's streaming buffer (load
    // worker and tests only).
    mutable std::mutex m_loadersAheadMutex;
    std::unique_ptr<LoaderThreads> m_loadersAhead;
    std::atomic<std::uint64_t> m_loadersTakenAhead { 0 };
    // The last key change, for the stretchers of later loads.
    std::atomic<double> m_pitch { 1.0 };
    // The key lock asked for last; every load hands it to the new fader (a
    // new stack stage starts with key lock on, and drops it without a fader).
    std::atomic<bool> m_keyLock { true };
    ulvo::refptr<LockFreeRingBuffer> m_idleSampleRing;
    ulvo::refptr<LockFreeRingBuffer> m_idleMidiRing;
};
