#pragma once
// The loop automator part: twelve looping step patterns of controller values
// ("lanes") played in time with the song; lane i drives the patch's
// automation lane i. A lane holds 32 steps, each empty or a value -100..+100,
// held to the next value step or ramped towards it, and runs all the time, while
// its trigger key is held or once through its loop after the key is struck.
//
// Timing. Step, value and ramp-tick events go through the timed ring of
// ZqMidiPartArp, so every value reaches the patch at its exact frame.
//
// Threads. render, midi and processEvent run on the audio thread and
// allocate, lock and log nothing. The patterns exist twice: the editor's
// copy, which edits, loads and undo change under the edit mutex on the
// control side, and the live copy render plays. A change marks the lanes it
// touched; render takes the whole edited copy at the next block start when
// the mutex is free (try_lock, never a wait) and resynchronises those lanes.
// Parameters, lane starts and stops from other threads are only recorded and
// acted on by render at block start. Display and status blocks are built from
// the editor's copy and from words render publishes.

#include "soundengine/dsp/statehistory.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/newundoablesequencerdatamodel.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class LoopAutomator;
class ZqPatch;

// Handed out by getData 66; forwards to the part that owns it.
class LoopAutomatorPatternModel : public NewUndoableSequencerDataModel
{
public:
    explicit LoopAutomatorPatternModel(LoopAutomator& owner)
        : m_owner(owner)
    {
    }
    bool undoAvailable() override;
    bool redoAvailable() override;
    void doUndoStep() override;
    void doRedoStep() override;

private:
    LoopAutomator& m_owner;
};

class LoopAutomator : public ZqMidiPartArp
{
public:
    static constexpr int kLanes = 12;
    static constexpr int kSteps = 32;
    static constexpr int kParameters = 56;
    static constexpr int kPublicParameters = 14;
    enum Parameter : int {
        kActive = 0,
        kLaneActive1 = 1,
        kSpeed = 13,
        kDummy1 = 14,
        kDummy2 = 15,
        kLaneMode1 = 16,
        kLaneKey1 = 28,
        kPatt1 = 40,
        kLaneName1 = 41,
        kViewLane = 53,
        kEditTool = 54,
        kResetNonSaveable = 55,
    };
    enum LaneMode : int { kConstant = 0, kKeyHeld = 1, kKeyTrig = 2 };
    enum EventKind : int { kValue = 0, kRampStart = 1, kRampTick = 2 };

    static constexpr long kPatternData = 40;
    static constexpr long kLaneNameData = 41; // .. 52
    static constexpr long kResetNonSaveableData = 55;
    static constexpr long kEditData = 58;
    static constexpr long kEditCodeData = qkFourCC("edit");
    static constexpr long kDisplayData = 59;
    static constexpr long kSelectionData = 60;
    static constexpr long kSelectionCountData = 61;
    static constexpr long kStatusData = 62;
    static constexpr long kStartStopData = 63;
    static constexpr long kRunningData = 65;
    static constexpr long kModelData = 66;
    static constexpr long kStartAtData = qkFourCC("strt");
    static constexpr long kStopAllData = qkFourCC("Zqzz");
    static constexpr long kCadInfoData = qkFourCC("CADi");
    static constexpr long kCadCounterData = qkFourCC("CADs");
    static constexpr long kParentPositionData = qkFourCC("curp");
    static constexpr long kGrooveData = qkFourCC("grve");
    static constexpr long kParentLoopData = qkFourCC("lpfr");
    static constexpr long kPreRenderData = qkFourCC("prer");
    static constexpr int kNameField = 64;
    static constexpr int kMaxName = 61;

    struct Step {
        std::uint32_t flags = 0; // bit 0 holds a value, bit 1 copy tag
        float value = 0.0f;
        bool hasValue() const noexcept { return (flags & 1u) != 0; }
    };
    struct SeqPatt {
        std::int32_t hasValues = 0;
        std::int32_t reserved = 0;
        std::int32_t resolution = 2;
        std::int32_t flags = 0; // bit 0 ping-pong, bit 1 follow the parent's loop
        std::int32_t ramp = 0;
        std::int32_t loopStart = 0;
        std::int32_t loopEnd = 16;
        std::array<Step, kSteps> steps {};
        bool pingPong() const noexcept { return (flags & 1) != 0; }
        bool followsLoop() const noexcept { return (flags & 2) != 0; }
        bool anyValue() const noexcept;
    };
    using Patterns = std::array<SeqPatt, kLanes>;
    static constexpr int kPatternBytes = 284;
    static constexpr int kBlockBytes = kLanes * kPatternBytes; // 3408
    static constexpr int kOldPatternBytes = 796;
    static constexpr int kOldBlockBytes = kLanes * kOldPatternBytes; // 9552

    // Selection rectangles: steps and lanes, the ends exclusive.
    struct Rect {
        std::int32_t stepStart = 0;
        std::int32_t laneStart = 0;
        std::int32_t stepEnd = 0;
        std::int32_t laneEnd = 0;
    };
    static constexpr int kMaxRects = 16;
    static constexpr int kLaneDisplayBytes = 860;
    static constexpr int kDisplayBytes = 4 * kLaneDisplayBytes;
    static constexpr int kStatusBytes = 48;
    static constexpr int kHistoryEntries = 30;

    static const qkParameterInfo* PI();
    // The step length in beats of a resolution index (0..6; others give 1/4).
    static double stepLength(int resolution) noexcept;
    // A block as stored (3408 bytes, or the earlier 9552-byte layout) into
    // patterns whose headers are sanitised; false for any other size.
    [[nodiscard]] static bool decodeBlock(const void* data, long size, Patterns& out) noexcept;
    static void encodeBlock(const Patterns& patterns, unsigned char* out) noexcept;
    // A lane whose ramp, resolution or loop cannot be played gets resolution
    // 2, no ramp and loop 0..16; the has-values word follows the steps.
    static void sanitise(SeqPatt& lane) noexcept;

    LoopAutomator(qkDSP_Parent* parent = nullptr, qkStreamInfo* streamInfo = nullptr);
    ~LoopAutomator() override;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    void resync(long flags, double shift) override;
    using ZqMidiPartArp::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using ZqMidiPart::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    void idle() override;
    void setParameter(long index, float value) override;
    void processEvent(int frameOffset) noexcept override;

    // --- editing (control side) ----------------------------------------------------------------
    // One edit command (1..47) with its arguments; others do nothing.
    void mouseEdit(int command, int a, int b, int c, int d, int e, int f);
    bool undoAvailable();
    bool redoAvailable();
    void doUndoStep();
    void doRedoStep();
    // Replaces the clock of the undo grouping (tests step it by hand).
    void setHistoryClock(StateHistory::Clock clock);
    // The editor's copy of the patterns (a copy, taken under the edit mutex).
    Patterns editedPatterns() const;
    int selectionCount() const;
    Rect selection(int i) const;
    bool isSelected(int lane, int step) const noexcept;
    void setRandomSeed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }

    // --- audio side, for tests -----------------------------------------------------------------
    bool laneRunning(int lane) const noexcept;
    float lanePosition(int lane) const noexcept;
    int laneStep(int lane) const noexcept;
    const Patterns& livePatterns() const noexcept { return m_live; }

private:
    struct LaneState {
        bool running = false;
        double position = -100.0;
        int direction = 0; // 0 forwards, 1 backwards
        int step = 0;
        int turnOffset = 0;
        double loopStart = 0.0;
        double loopEnd = 4.0;
        double loopLength = 4.0;
        int mode = kConstant;
        int key = 0;
        bool laneActive = true;
        float rampValue = 0.0f;
        float rampIncrement = 0.0f;
        std::int32_t framesPerTick = 0;
        std::int32_t ticksRemaining = 0;
        // The ramp a scheduled ramp start begins when it falls due (the
        // ramp before it still ticks until then).
        float nextRampIncrement = 0.0f;
        std::int32_t nextFramesPerTick = 0;
        std::int32_t nextTicks = 0;
    };

    // Playback (audio thread).
    void applyParameter(long index, float value) noexcept;
    void applyPendingParameters() noexcept;
    void applyPendingRequests() noexcept;
    void takeEditedPatterns() noexcept;
    void calcLaneAttributes(int lane) noexcept;
    void updateTempo() noexcept;
    double getCurPos(int lane) noexcept;
    int stepOf(int lane, double position) const noexcept;
    void resyncPlayback(bool restart, int lane) noexcept;
    void resyncLane(bool restart, int lane) noexcept;
    void resumeRamp(int lane) noexcept;
    void addNextEvent(int lane) noexcept;
    void stepAdvance(int lane, int offset) noexcept;
    void stopPlayback(int lane) noexcept;
    void startStopLanes(int n) noexcept;
    void startAt(float position) noexcept;
    void checkLanesRunning() noexcept;
    void sendValueEvent(std::int32_t wait, int lane, int kind, float value) noexcept;
    void sendStepTimer(std::int32_t wait, int lane) noexcept;
    void sendParentLoopTimer(std::int32_t wait) noexcept;
    void sendBufferCommand(int command, int argument) noexcept;
    std::int32_t boundedWait(double frames) const noexcept;
    std::int32_t framesPerTick(double stepLength) const noexcept;
    void autoLaneValue(int lane, float value) noexcept;
    void enableAutoLane(int lane, bool on) noexcept;
    void publish() noexcept;

    // Editing (control side, under the edit mutex).
    void initUndo();
    void addUndoStep();
    void markLanes(std::uint32_t lanes) noexcept;
    void recalcGuiDisplay();
    void recalcCurrentGuiSteps();
    void tail();
    void changeSelectedValues(int mode);
    void invertSelection();
    void moveSelection(int c, int d);
    void pasteClipboard();
    void copySelection();
    void dragValue(int lane, int step, int c, int d, int f);
    void press(int lane, int step, int c, int e);
    void setHasValues(int lane);
    void selectRect(const Rect& r);
    Rect clampRect(Rect r) const noexcept;
    bool selectedIn(const Rect* rects, int count, int lane, int step) const noexcept;
    void notifyData(long code);
    float viewValue(int lane);

    // Parameters and requests from any thread.
    std::atomic<std::uint64_t> m_pendingParameters { 0 };
    std::atomic<int> m_startStopRequest { -1 };
    std::atomic<bool> m_startAtRequested { false };
    std::atomic<float> m_startAtPosition { 0.0f };
    std::atomic<bool> m_stopAllRequest { false };
    std::atomic<std::uint32_t> m_editDirty { 0 };
    // Idle requests (set by the audio side and by parameters).
    std::atomic<bool> m_displayRequest { false };
    std::atomic<bool> m_resetViewRequest { false };
    std::atomic<bool> m_laneCountRequest { false };
    std::atomic<bool> m_currentStepRequest { false };
    // Published by render.
    std::array<std::atomic<std::int32_t>, kLanes> m_publishedStep {};
    std::array<std::atomic<bool>, kLanes> m_publishedRunning {};
    std::atomic<std::int32_t> m_activity { 0 };
    std::atomic<std::int32_t> m_scrollCountdown { 0 };

    // Audio thread.
    Patterns m_live {};
    std::array<LaneState, kLanes> m_lanes {};
    bool m_active = true;
    double m_speedFactor = 1.0;
    double m_loopLength = 4.0;
    double m_sampleRate = 44100.0;
    double m_patternFramesPerBeat = 22050.0;
    double m_patternBeatsPerFrame = 1.0 / 22050.0;
    bool m_synced = false;
    std::int32_t m_restartMark = 1000000;
    int m_processingOffset = -1;
    ZqPatch* m_patch = nullptr;

    // Control side.
    mutable std::mutex m_editMutex;
    Patterns m_edit {};
    Patterns m_loaded {};
    Patterns m_clipboard {};
    Patterns m_snapshot {};
    Patterns m_scratch {};
    std::array<Rect, kMaxRects> m_rects {};
    std::array<Rect, kMaxRects> m_savedRects {};
    int m_rectCount = 0;
    int m_savedRectCount = 0;
    int m_clipTop = 0;
    int m_clipLeft = 0;
    bool m_dragOnSelection = false;
    float m_dragStartValue = 0.0f;
    std::int32_t m_pressC0 = 0;
    int m_lastAdded = -1;
    int m_undoGroup = 0;
    bool m_initialStored = false;
    int m_viewLane = 0;
    std::unique_ptr<StateHistory> m_history;
    std::unique_ptr<LoopAutomatorPatternModel> m_model;
    std::array<unsigned char, kBlockBytes> m_stateBuffer {};
    std::array<unsigned char, kDisplayBytes> m_display {};
    std::array<unsigned char, kDisplayBytes> m_displayOut {};
    std::array<unsigned char, kStatusBytes> m_status {};
    std::array<std::int32_t, kLanes> m_lastShownStep {};
    std::array<std::array<char, kNameField>, kLanes> m_names {};
    std::array<std::int32_t, 5> m_cadInfo {};
    std::int32_t m_cadOut = 0;
    std::array<unsigned char, kLanes> m_runningOut {};
    unsigned char m_resetByte = 1;
    void* m_modelPointer[2] = {};
    ZqRandom m_random { ZqRandom::seedFor("LoopAutomator", 0) };
};
