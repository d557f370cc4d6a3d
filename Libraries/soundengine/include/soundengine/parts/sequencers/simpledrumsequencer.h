#pragma once
// The simple drum sequencer: 16 one-bar patterns of 10 lanes × 16 steps,
// each step on or off at one of three velocity levels. It makes no sound of
// its own: a step that falls due sends a kind-0x60 drum trigger (note
// 48 + lane) to the parts below it. Pattern keys 60..75 choose, start and
// chain patterns; lane notes 36..51 strike lanes directly.
//
// Every running lane keeps exactly one kind-0x10 record (its next step)
// waiting in the base's event ring, so the ring is the sequencer's clock and
// never holds more than ten records.
//
// Threads.
// - Audio thread: render, midi, processEvent, resync and reset. No lock is
//   waited on, nothing is allocated, log lines go through a lock-free ring
//   that idle() writes out, and notices are flags idle() delivers.
// - Editor side: setParameter, setData, getData and the two display models,
//   under the edit mutex, on the editor's own copy of the patterns. Playback
//   takes changed patterns into its copy when a block starts or a key
//   arrives, under a try-lock (a busy editor defers it one block). Stops,
//   transport commands, pattern commands, auditions and grid changes are
//   requests the next block's preamble carries out.

#include "soundengine/dsp/doubletrigger.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/patternchain.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class SimpleDrumSeqPatternModel;
class SimpleDrumSeqMultiPatternModel;
class ZqPatch;

class SimpleDrumSequencer : public ZqMidiPartArp
{
public:
    static constexpr int kPatterns = 16;
    static constexpr int kLanes = 10;
    static constexpr int kSteps = 16;
    static constexpr int kNumParameters = 50;
    static constexpr int kNumPublicParameters = 29;
    static constexpr int kLaneNoteBase = 48;
    static constexpr int kPatternNoteBase = 60;
    static constexpr int kTriggerBase = 36;
    static constexpr long kEmptyPackedPattern = 148;
    static constexpr long kMaxPackedPattern = 1428;

    enum Parameter : int {
        kActive = 0,
        kPlay = 1,
        kStop = 2,
        kLatch = 3,
        kGrooveDepth = 4,
        kSpeed = 5,
        kSync = 6,
        kTriplets = 7,
        kDynamics = 8,
        kSolo1 = 9,
        kMute1 = 19,
        kPattChaining = 31,
        kNoteOffResponse = 32,
        kPatt1 = 33,
        kResetNonSaveableParams = 49,
    };
    enum SyncMode : int { kSyncBeat = 0, kSyncSixteenth = 1, kSyncOff = 2 };
    // Notices (kind 5) besides the ids 54, 56, 69 and 57 + lane.
    static constexpr long kPatternDataChanged = qkFourCC("pdch");
    static constexpr long kPatternChanged = qkFourCC("ptch");
    static constexpr long kCurrentEventChanged = qkFourCC("cech");

    struct DrumPattStep {
        std::uint32_t flags = 0; // bit 0: the step plays; the other bits are carried along
        std::int32_t velocity = 2; // 0 soft, 1 medium, 2 loud
        bool on() const noexcept { return (flags & 1u) != 0; }
    };
    struct DrumPattLane {
        float stepLength = 0.25f;
        std::int32_t stepCount = kSteps;
        std::int32_t active = 0;
        std::array<DrumPattStep, kSteps> steps {};
    };
    struct DrumPatt {
        float length = 4.0f;
        std::uint32_t reserved = 0;
        std::array<DrumPattLane, kLanes> lanes {};
    };
    static_assert(sizeof(DrumPattStep) == 8, "a step is two words");
    static_assert(sizeof(DrumPattLane) == 140, "a lane is three words and 16 steps");

    SimpleDrumSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~SimpleDrumSequencer() override;

    static const qkParameterInfo* PI();
    static const DrumPattStep& defaultStep() noexcept;
    // The built-in pattern p (0..15) of the default beat table.
    static DrumPatt defaultPattern(int p) noexcept;
    static DrumPatt emptyPattern(int stepCount = kSteps) noexcept;

    // --- qkDSP ------------------------------------------------------------------------------------
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    void resync(long flags, double jump) override;
    using ZqMidiPartArp::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using ZqMidiPartArp::midi; // whole records arrive through midiMessage
    bool midi(const qkMidiMessage& message) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    void idle() override;
    void setParameter(long index, float value) override;
    void processEvent(int frameOffset) noexcept override;

    // --- packed patterns ---------------------------------------------------------------------------
    // Reads a packed pattern; false, `out` unchanged, when the masks announce
    // more bytes than `size` or the length is no usable loop.
    static bool unPackPatternData(const unsigned char* data, long size, DrumPatt& out, bool byteSwap) noexcept;
    // Writes `pattern` packed into `buffer` (kMaxPackedPattern bytes at least); `length` the bytes written.
    static void createPackedPattern(
        unsigned char* buffer, const DrumPatt& pattern, long& length, bool byteSwap) noexcept;
    static bool stepCompare(const DrumPattStep& a, const DrumPattStep& b) noexcept
    {
        return a.flags == b.flags && a.velocity == b.velocity;
    }
    static void setPatternDefaultVelo(DrumPatt& pattern) noexcept;

    // --- editing (editor side; indices outside their ranges are ignored) ---------------------------
    void changeEventVelocity(int pattern, int lane, int step, int level);
    void changeEventActive(int pattern, int lane, int step, bool on);
    void copyPattern(int pattern);
    void pastePattern(int pattern);
    void clearPattern(int pattern);
    // A pattern command for the next block: 0..15 selects, 16..31 toggles in the chain.
    void selectPattern(int command) noexcept;
    void untriggerPattern(int pattern) noexcept { m_pendingRelease.store(pattern, std::memory_order_release); }
    void playLaneNote(int lane) noexcept { m_lanePreviewRequest.store(lane, std::memory_order_release); }
    // The editor's copy of pattern p (clamped to 0..15).
    DrumPatt pattern(int p);

    // --- what displays read ------------------------------------------------------------------------
    bool playing() const noexcept { return m_playing.load(std::memory_order_acquire); }
    int currentPattern() const noexcept { return m_currentPattern.load(std::memory_order_acquire); }
    int chainingMode() const noexcept { return m_chainingMode.load(std::memory_order_relaxed); }
    // The chained patterns as bits (bit p: pattern p), as the audio thread last left them.
    std::uint32_t chainedMask() const noexcept { return m_chainShown.load(std::memory_order_acquire); }
    int lastPlayedStep(int lane) const noexcept;
    int laneMuteState(int lane) const noexcept;
    float stepLength() const noexcept
    {
        return m_stepCount.load(std::memory_order_relaxed) == 12 ? kTriplet : kStraight;
    }
    int stepCount() const noexcept { return m_stepCount.load(std::memory_order_relaxed); }
    float getCurPos() const noexcept { return m_positionShown.load(std::memory_order_relaxed); }
    float beatsPerBar() const noexcept { return m_beatsPerBar; }
    float getGroove(float beat) const noexcept;
    int getVelocity(int level) const noexcept;
    // Records waiting in the base's ring: at most one per lane.
    int pendingRecords() const noexcept { return eventCount(); }
    // The most records the ring has held after a block (any thread may ask).
    int peakPendingRecords() const noexcept { return m_peakRecords.load(std::memory_order_relaxed); }
    long droppedLogLines() const noexcept { return m_logDropped.load(std::memory_order_relaxed); }
    SimpleDrumSeqPatternModel& patternModel() noexcept { return *m_patternModel; }
    SimpleDrumSeqMultiPatternModel& multiPatternModel() noexcept { return *m_multiPatternModel; }

private:
    static constexpr float kStraight = 0.25f;
    static constexpr float kTriplet = 0.33333334f;
    static constexpr int kLogEntries = 64;
    struct LogEntry {
        std::int32_t pattern = 0;
        std::int32_t lane = 0;
    };
    enum Notice : std::uint32_t {
        kNoticeTransport = 1u << 0, // 69
        kNoticeStopActed = 1u << 1, // 54
        kNoticeMuteStates = 1u << 2, // 56
        kNoticePatternData = 1u << 3, // the pattern notifications
        kNoticePatternOrChain = 1u << 4, // "ptch"
        kNoticeCurrentEvent = 1u << 5, // "cech"
        kNoticeLane0 = 1u << 6, // 57 + lane, ten bits
    };

    void applyParameter(long index, float value);
    void recalcLaneMuteState();
    void notifyData(long id);
    void patternNotifications();
    void touch(int p) noexcept { m_editDirty.fetch_or(1u << (p & 15), std::memory_order_release); }
    void post(std::uint32_t notice) noexcept { m_notices.fetch_or(notice, std::memory_order_relaxed); }
    bool transportCommand(long id, const void* data, long size);
    void setOwnParameterInPatch(long index, float value);

    // Audio thread.
    void exchangePatterns() noexcept;
    void prerender(bool reset) noexcept;
    void stopPlayback() noexcept;
    void resyncPlayback(double offsetBeats) noexcept;
    void addNextEvent(int lane) noexcept;
    double getSyncedPosition(bool fromStart, bool clockOnly) const noexcept;
    void refreshTimeBase(const qkStreamInfo& info) noexcept;
    void applyGrid() noexcept;
    void midiControl(const unsigned char* message, int length) noexcept;
    void patternKeyPress(int status, int n, int velocity) noexcept;
    void patternKeyRelease(int n) noexcept;
    void laneNoteOn(int lane, int velocity) noexcept;
    void laneNoteOff(int lane) noexcept;
    void sendDirect(int lane, int velocity, unsigned char byte16) noexcept;
    void sendToChildren(const unsigned char* message, int length) noexcept;
    void publishChain() noexcept;
    void recalcLatchState() noexcept;
    void setPositions(double p) noexcept;
    bool laneSounds(int lane) const noexcept;
    void log(int pattern, int lane) noexcept;
    void drainLog();

    HeldNotes m_heldNotes;
    DoubleTriggerHandler m_doubleTriggers;
    PatternChain m_chain;
    std::unique_ptr<SimpleDrumSeqPatternModel> m_patternModel;
    std::unique_ptr<SimpleDrumSeqMultiPatternModel> m_multiPatternModel;

    // The editor's patterns, and playback's copy taken over at block starts.
    std::array<DrumPatt, kPatterns> m_patterns {};
    std::array<DrumPatt, kPatterns> m_live {};
    DrumPatt m_clipboard {};
    std::recursive_mutex m_editMutex;
    std::atomic<std::uint32_t> m_editDirty { 0 };
    std::atomic<bool> m_editResync { false };

    // Playback (audio thread).
    std::atomic<bool> m_playing { false };
    std::atomic<int> m_currentPattern { 0 };
    bool m_hostRunning = false;
    std::array<double, kLanes> m_lanePos {};
    std::array<int, kLanes> m_laneStep {};
    std::array<std::atomic<int>, kLanes> m_lastPlayedStep {};
    double m_playClock = 0.0;
    double m_sampleRate = 44100.0;
    float m_invSampleRate = 1.0f / 44100.0f;
    double m_beatsPerFrame = 1.0 / 22050.0;
    double m_framesPerBeat = 22050.0;
    float m_beatsPerBar = 4.0f;
    float m_speedFactor = 1.0f;
    float m_stepLength = kStraight;
    int m_steps = kSteps;
    bool m_chainArmed = false;
    bool m_switchPending = false;
    bool m_stopPending = false;
    int m_transportShown = 0;
    int m_lastSelected = -1;
    unsigned char m_lastSelectVelocity = 100;
    std::array<unsigned char, 44> m_noteRecord {};
    std::array<unsigned char, 52> m_triggerRecord {};

    // Requests the next block's preamble carries out.
    std::atomic<int> m_pendingSelect { -1 };
    std::atomic<int> m_pendingRelease { -1 };
    std::atomic<int> m_pendingPatternCommand { -1 };
    std::atomic<int> m_lanePreviewRequest { -1 };
    std::atomic<bool> m_resyncPending { false };
    std::atomic<bool> m_gridPending { false };
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_latchOffRequested { false };
    std::atomic<bool> m_releaseAllRequested { false };
    std::atomic<bool> m_zqzzRequested { false };
    std::atomic<int> m_prerenderRequest { -1 };
    // Set by "Zqzz" while pattern keys are held; never cleared.
    std::atomic<bool> m_releaseAlwaysStops { false };

    // Parameter values both sides read.
    std::atomic<bool> m_activeFlag { true };
    std::atomic<bool> m_playMode { false };
    std::atomic<bool> m_latch { false };
    std::atomic<bool> m_noteOffResponse { false };
    std::atomic<int> m_chainingMode { 1 };
    std::atomic<int> m_syncMode { 0 };
    std::atomic<float> m_speedSetting { 1.0f };
    std::atomic<float> m_grooveDepth { 0.0f };
    std::atomic<float> m_dynamics { 0.5f };
    std::atomic<int> m_stepCount { kSteps };
    std::array<std::atomic<int>, kLanes> m_laneMuteState {};

    // What displays read, published by the audio thread.
    std::atomic<std::uint32_t> m_chainShown { 0 };
    std::atomic<float> m_positionShown { -100.0f };
    std::atomic<int> m_beatShown { -1 };
    std::atomic<int> m_peakRecords { 0 };
    std::atomic<std::uint32_t> m_notices { 0 };

    // Replies (each part its own).
    std::array<std::atomic<std::int32_t>, 7> m_transportWords {};
    std::array<std::int32_t, 7> m_transportRecord {};
    std::array<std::int32_t, kLanes> m_muteReply {};
    std::array<unsigned char, kMaxPackedPattern> m_packBuffer {};
    std::int32_t m_beatReply = -1;
    float m_floatReply = 0.0f;
    unsigned char m_oneByte = 1;

    // The audio-safe log ring (one writer: the thread that renders).
    std::array<LogEntry, kLogEntries> m_logRing {};
    std::atomic<int> m_logHead { 0 };
    std::atomic<int> m_logTail { 0 };
    std::atomic<long> m_logDropped { 0 };
};
