#pragma once
// The drum deck's pattern sequencer: eight patterns of eight lanes (one per
// drum pad) of up to 128 steps, played locked to the song position on the
// DrumModule behind it, with quantised pattern switches, starts and stops,
// live pad hits (at once or on the next grid line), note repeat, recording
// and swing, and an offline render of a pattern into a loop file.
//
// Each lane keeps exactly one event waiting in the base's event ring while
// playing; when it falls due, processEvent plays the lane's step and queues
// the next one. Positions are in beats; the song position is the stream's
// current beat minus its reference beat.
//
// Threads.
// - Audio thread: render (and resync). It allocates, locks and logs nothing:
//   the control queue and the pattern exchange are only try-locked (a busy
//   lock defers their work one block), and its two warnings go through a
//   small lock-free ring that idle() writes out.
// - Control side: setParameter, setData, getData and midi. Parameter-derived
//   settings and requests are atomics the next block reads. Pattern edits
//   (lane blocks, clears, length changes, clearing the just-recorded marks)
//   are applied at once to the control side's copy of the patterns, which
//   getData reads, and queued for the audio thread, which applies them to
//   the patterns it plays at the start of its next block and hands its own
//   changes (recorded steps) back in the same exchange.
// - Idle thread: idle() reports the transport, notifies changed lanes and
//   releases a finished loop render.
// - The loop render runs on a job thread of its own. While a render job
//   exists the audio thread's render returns at once, so the same part is
//   never driven by two threads.

#include "soundengine/dsp/doubletrigger.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqofflinerenderer.h"
#include "ulvo/lockfreequeue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ZqPathHandler;

class ZIRSequencer : public ZqMidiPartArp, public ZqOfflineRenderer
{
public:
    static constexpr int kPatterns = 8;
    static constexpr int kLanes = 8;
    static constexpr int kSteps = 128;
    static constexpr long kLaneBytes = kSteps * 8;
    static constexpr int kNumParameters = 75;
    static constexpr int kNumPublicParameters = 73;
    static constexpr int kControlQueueSize = 8;
    static constexpr long kOfflineBlockSize = 1024;
    // The longest loop the render takes (about three minutes at 44.1 kHz).
    static constexpr int kMaxLoopFrames = 1 << 23;
    static constexpr int kPatternNoteBase = 36;
    static constexpr int kPadNoteBase = 84;
    static constexpr int kDrumNoteBase = 48;
    // Lane codes of queued events besides the lanes 0 to 7.
    static constexpr int kRepeatTick = 97;
    static constexpr int kLiveTrigger = 105;

    enum Parameter : int {
        kPlay = 0,
        kStopQuantized = 1,
        kRecord = 2,
        kCurrentPattern = 3,
        kCurrentBar = 4,
        kCurrentStep = 5,
        kPendingPattern = 6,
        kPatternTriggerMode = 7,
        kGrooveDepth = 8,
        kSpeed = 9,
        kDynamics = 10,
        kVeloRes = 11,
        kPatternChangeQuant = 12,
        kQuantizedOneShots = 13,
        kQuantizeLatenessTolerance = 14,
        kResoStraight = 15,
        kResoTriplets = 16,
        kSolo1 = 17,
        kMute1 = 25,
        kRepeat1 = 33,
        kDeleteWhileRepeat1 = 41,
        kSteps1 = 49,
        kPatternHasSteps1 = 57,
        kPlaying1 = 65,
        kNoteOffResponse = 73,
        kRenderProgress = 74,
    };

    enum DataId : long {
        kLaneMuteStates = 78,
        kLaneData = 79, // + pattern × 8 + lane, up to 142
        kClearPattern = 144,
        kLaneHits = 145,
        kCopyBarsOnLengthen = 146,
        kFreezeBarReport = 147,
        kOfflineOnly = 148,
        kRenderPattern = 149,
        kKitName = 150,
        kRenderIdle = 151,
        kRenderedPath = 152,
        kRenderTempo = 153,
        kPatternName = 154, // + pattern, up to 161
        kPlayPosition = qkFourCC("crPs"),
        kPendingPlay = qkFourCC("pdpl"),
        kPlayingFlag = qkFourCC("play"),
        kStopRequest = qkFourCC("Zqzz"),
    };

    struct ZIRStep {
        std::uint32_t flags = 0; // bit 0 on, bit 1 just recorded
        std::int32_t velocity = 100;
    };
    struct ZIRPattLane {
        std::array<ZIRStep, kSteps> steps {};
    };
    struct ZIRPatt {
        float length = 4.0f; // beats: 4, 8 or 16
        std::uint32_t flags = 0; // bit 0: some lane has a step on
        float stepLength = 0.125f; // 0.125 straight, 0.16666667 triplet
        std::int32_t stepCount = 32;
        std::array<ZIRPattLane, kLanes> lanes {};
        bool triplet() const noexcept { return stepLength != 0.125f; }
    };
    static_assert(sizeof(ZIRPattLane) == kLaneBytes, "a lane block is 1024 bytes");

    class OfflineRenderJob;

    ZIRSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    // Stops and joins a running loop render first.
    ~ZIRSequencer() override;

    // The parameter table (75 rows; the last two are internal).
    static const qkParameterInfo* PI();

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    void resync(long flags, double offset) override;
    using ZqMidiPartArp::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    // The control input: note-ons and note-offs (pattern and drum pads) and
    // the all-off controllers 120 and 123, up to eight a block.
    using ZqMidiPartArp::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    void addToMIDIBuffer(const unsigned char* message);
    void idle() override;
    void setParameter(long index, float value) override;
    void processEvent(int frameInBlock) noexcept override;

    // Control messages a full queue turned away since construction.
    long droppedControlMessages() const noexcept { return m_queueDropped.load(std::memory_order_relaxed); }
    // Warnings the log ring could not hold.
    long droppedLogLines() const noexcept { return m_logDropped.load(std::memory_order_relaxed); }
    int renderState() const noexcept { return m_renderState.load(std::memory_order_acquire); }
    bool isOfflineRenderRunning() const noexcept override { return renderState() != 0; }
    // Stops a loop render under way and joins its thread (the render ends
    // as a stopped one: no file, no path); idle() then releases it.
    void stopOfflineRender() override;
    // Where loop renders go when the part has no path handler of its own.
    void setPathHandler(std::unique_ptr<ZqPathHandler> handler);

    // The name a render file gets on a collision: "(2)" appended, or the
    // bracketed number at the end raised by one.
    static std::string appendOrIncreaseBracketedNumber(const std::string& text);
    // The swing shape S(x) of a position in beats.
    static float getGroove(double position) noexcept;

    // --- smaller operations (control side unless said) -----------------------------------------
    void initPatts();
    void makeDefaultPattern();
    int getVelocityCorrected(int velocity) const noexcept;
    int getVelocity(int velocity) const noexcept { return velocity; }
    // Audio thread (or while nothing renders).
    bool isStepInReso(int step) const noexcept;
    double getCurPos() const noexcept;
    void deleteAtNowLine(int lane, bool on) noexcept;
    double recordStep(int lane, int velocity) noexcept;

private:
    friend class OfflineRenderJob;

    enum class EditOp : std::uint8_t { ReplaceLane, ClearPattern, ClearJustRecorded, SetLength };
    struct Edit {
        EditOp op = EditOp::ReplaceLane;
        std::int8_t pattern = 0;
        std::int8_t lane = 0;
        std::int8_t choice = 0;
        bool copyBars = false;
        ZIRPattLane data;
    };
    static constexpr int kMaxEdits = 32;

    struct LogEntry {
        std::int32_t kind = 0; // 1 too many events, 2 double trigger
        std::int32_t a = 0;
        std::int32_t b = 0;
    };
    static constexpr int kLogEntries = 64;

    // --- the pattern store ---------------------------------------------------------------
    using Patterns = std::array<ZIRPatt, kPatterns>;
    static void initPattern(ZIRPatt& pattern) noexcept;
    static void applyEdit(Patterns& patterns, const Edit& edit, std::uint64_t& touchedLanes) noexcept;
    static void applyLength(ZIRPatt& pattern, int choice, bool copyBars) noexcept;
    static void copySteps(ZIRPatt& pattern, float oldLength, float newLength) noexcept;
    static void copyBar(ZIRPatt& pattern, int fromBar, int toBar) noexcept;
    static void calcStepNum(ZIRPatt& pattern) noexcept;
    static bool laneHasSteps(const ZIRPatt& pattern, int lane) noexcept;
    // The has-steps flag over `lane` (−1 all); answers the new flag when it changed, else −1.
    static int setPatternFlags(ZIRPatt& pattern, int lane) noexcept;
    // Control side: queues an edit for the audio thread (under m_editMutex).
    void queueEdit(const Edit& edit);
    // Audio thread: try-locked exchange of edits and recorded lanes.
    void exchangePatterns() noexcept;
    void markLiveLane(int pattern, int lane, bool notify) noexcept;
    void cleanJustRecorded(int lane) noexcept;
    void cleanJustRecordedPattern(int pattern) noexcept;
    void updateLiveFlags(int pattern, int lane) noexcept;

    // --- parameters -------------------------------------------------------------------------
    void applyParameter(long index, float value);
    void recomputeMuteStates() noexcept;
    int laneStride(const ZIRPatt& pattern) const noexcept;

    // --- playback (audio thread) ----------------------------------------------------------------
    void renderBlock(float** inputs, float** outputs, long frames, long& flags, long offset) noexcept;
    void prerender(long frames) noexcept;
    void processMIDIBuf() noexcept;
    void clearMIDIBuf();
    void midiControl(const unsigned char* message) noexcept;
    void stopPlayback() noexcept;
    void resyncPlayback(double offset, bool keepBar) noexcept;
    void addNextEvent(int lane) noexcept;
    int getStepForPos(double position, bool triplet) const noexcept;
    double startPosition() const noexcept;
    // The lanes' position on the song's beat `jump` beats on from the stream's.
    double getSyncedPosition(double jump) const noexcept;
    double songPosition() const noexcept;
    void updateSpeedVariables() noexcept;
    void recordHit(int lane, int velocity, double position) noexcept;
    void sendNote(int lane, int velocity) noexcept;
    void queueRecord(int note, int velocity, int step, int frames, int laneCode) noexcept;
    void startPlaying(double position, bool resyncNow) noexcept;
    void log(int kind, int a, int b) noexcept;
    void drainLog();
    void publishTransport() noexcept;

    // --- loop render -------------------------------------------------------------------------
    bool startOfflineRender(int pattern);
    void preOfflineRender(int pattern);
    void resetForOffline(qkStreamInfo* streamInfo);
    void offlineRender(float** inputs, float** outputs, long frames) noexcept;
    void offlineRenderFinished(const float* output, int frames, bool stopped);
    // On the idle thread, once the job is joined: tells the listeners the finished render's file.
    void publishFinishedRender();
    std::string renderFolder();
    std::string writeLoopFile(const std::string& folder, const float* output, int frames);

    ZIRPatt& currentPatt() noexcept { return m_live[static_cast<std::size_t>(m_currentPattern.load())]; }

    // Held notes of the pad deck's hold mode (control side; nothing adds to it here).
    HeldNotes m_heldNotes;
    DoubleTriggerHandler m_doubleTrigger;
    std::atomic<float> m_doubleTriggerWindow { 0.05f };

    // The patterns the audio thread plays, and the control side's copy.
    Patterns m_live;
    Patterns m_edit;
    std::mutex m_editMutex;
    std::array<Edit, kMaxEdits> m_edits;
    int m_editCount = 0;
    bool m_editOverflow = false; // too many edits queued: the whole copy goes over
    std::uint64_t m_liveChanged = 0; // audio side: lanes to hand back
    std::atomic<std::uint64_t> m_laneDirty { 0 }; // lanes idle() notifies
    std::atomic<int> m_currentPattern { 0 };

    // Settings from parameters (control side writes, the audio thread reads).
    std::atomic<float> m_swing { 0.0f };
    std::atomic<float> m_speedFactor { 1.0f };
    std::atomic<float> m_dynamics { 0.5f };
    std::atomic<int> m_velocityResolution { 1 };
    std::atomic<int> m_syncMode { 0 }; // 1 beat, 0 bar
    std::atomic<int> m_countdownLength { 2 }; // 1 beat, 2 bar
    std::atomic<int> m_straightStride { 2 };
    std::atomic<int> m_tripletStride { 2 };
    std::atomic<float> m_latenessTolerance { 50.0f };
    std::atomic<bool> m_quantiseLive { true };
    std::atomic<bool> m_noteOffResponse { false };
    std::array<std::atomic<int>, kLanes> m_muteState {};
    std::array<std::atomic<int>, kLanes> m_repeatVelocity {};
    std::array<std::atomic<bool>, kLanes> m_deleteWhileHeld {};

    // Transport (audio thread; the atomics are read by idle and getData).
    std::atomic<bool> m_playing { false };
    std::atomic<bool> m_recording { false };
    std::array<double, kLanes> m_lanePosition {};
    std::array<int, kLanes> m_nextStep {};
    std::array<int, kLanes> m_lastPlayedStep {};
    double m_nowPosition = -100.0;
    std::atomic<int> m_currentBar { 0 };
    std::atomic<int> m_currentStep { 0 };
    std::atomic<float> m_playPosition { -100.0f };
    int m_reportedBar = 0;
    int m_reportedStep = 0;
    int m_reportedPending = 0;
    std::atomic<bool> m_freezeBarReport { false };

    // Requests, taken at the start of the next block.
    std::atomic<int> m_startRequest { -1 };
    std::atomic<int> m_requestedPattern { -1 };
    std::atomic<bool> m_stopRequest { false };
    std::atomic<bool> m_resyncRequest { false };
    std::atomic<bool> m_patternFlagsDirty { false };
    std::atomic<int> m_pendingPattern { -1 };
    std::atomic<int> m_switchStep { -1 };
    std::atomic<int> m_countdown { -1 };
    std::atomic<bool> m_reportPendingAgain { false };
    int m_lastPatternNoteVelocity = 100;

    std::atomic<bool> m_copyBarsOnLengthen { false };
    std::atomic<bool> m_offlineOnly { false };

    struct TriggerSlot {
        int state = 0; // 0 idle, 2 waiting for the grid, 1 scheduled
        int velocity = 0;
    };
    std::array<TriggerSlot, kLanes> m_triggers {};
    std::atomic<std::uint32_t> m_laneHits { 0 };

    // Tempo fields.
    double m_samplePeriod = 1.0 / 44100.0;
    double m_beatsPerFrame = 0.0; // × speed
    double m_framesPerBeat = 0.0; // ÷ speed
    double m_tempo = 120.0;
    double m_beatsPerMs = 0.002;
    float m_tempoInvalid = 1.0f;
    int m_eventsThisBlock = 0;
    long m_blockLength = 1024;

    // The control queue: any thread adds without a lock (the audio thread forwards MIDI here too);
    // one drain at a time, the render only trying.
    ulvo::thread::BoundedQueue<std::array<unsigned char, 4>> m_queue { kControlQueueSize };
    std::atomic_flag m_queueDraining = ATOMIC_FLAG_INIT;
    std::atomic<long> m_queueDropped { 0 };

    // The audio-safe warning ring (one writer: the thread that renders).
    std::array<LogEntry, kLogEntries> m_logRing {};
    std::atomic<int> m_logHead { 0 };
    std::atomic<int> m_logTail { 0 };
    std::atomic<long> m_logDropped { 0 };

    // Loop render.
    std::mutex m_renderStartMutex;
    std::unique_ptr<OfflineRenderJob> m_job;
    std::atomic<int> m_renderState { 0 }; // 0 idle, 1 running, 2 finished
    // The finished render's file, written by the job before state 2 and
    // published by idle(): listeners hold the tree, so they are told on the
    // idle thread, never on the job's own.
    std::string m_finishedPath;
    std::atomic<bool> m_inRender { false };
    std::unique_ptr<qkStreamInfo> m_offlineStreamInfo;
    qkStreamInfo* m_realtimeStreamInfo = nullptr;
    float m_fileSampleRate = 44100.0f;
    std::atomic<float> m_renderTempo { 120.0f };
    std::unique_ptr<ZqPathHandler> m_pathHandler;
    mutable std::mutex m_textMutex;
    std::string m_renderedPath;
    std::string m_kitName;
    std::array<std::string, kPatterns> m_patternNames;

    // getData's answers (control side).
    std::array<std::int32_t, kLanes> m_muteAnswer {};
    ZIRPattLane m_laneAnswer;
    std::array<unsigned char, kLanes> m_hitsAnswer {};
    std::string m_pathAnswer;
    float m_floatAnswer = 0.0f;
    unsigned char m_byteAnswer = 0;
};
