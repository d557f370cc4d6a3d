#pragma once
// The mono step sequencer: 12 patterns of 8 lanes × 64 steps. A note lane
// plays one note or chord per step, an automation lane holds one value per
// step and only keeps time; each lane has its own step resolution, loop range
// and loop mode (wrap or ping-pong). Keys 36..47 start or switch patterns,
// keys from 60 up set the key root that transposes every note, and Latch keeps
// the pattern running after the keys are released. Notes go to the children
// at once; their note-offs wait in the base's event ring.
//
// Every running lane keeps exactly one record (note, automation or rest) in
// the ring; when it falls due the lane's step sounds and the next one is
// scheduled, so the ring is the sequencer's clock.
//
// Threads.
// - Audio thread: render, midi, processEvent, resync and reset. No lock is
//   waited on, nothing is allocated, log lines go through a lock-free ring
//   that idle() writes out, humanize draws from the part's own generator.
// - Editor side: setParameter, setData, getData and the edit commands, under
//   the edit mutex, on the editor's copy of the patterns. Playback takes
//   changed patterns into its own copy when a block starts (or a key arrives)
//   under a try-lock; a busy editor defers it one block. Latch-off stops, stop
//   requests, lanes joining after a step toggle, re-positioning after loop
//   drags and Speed changes are requests the next block's preamble carries out.

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqmidipart.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class MonoStepSequencer : public ZqMidiPartArp
{
public:
    static constexpr int kPatterns = 12;
    static constexpr int kLanes = 8;
    static constexpr int kSteps = 64;
    static constexpr int kNumParameters = 55;
    static constexpr int kNumPublicParameters = 26;
    static constexpr int kPatternKeyBase = 36;
    static constexpr int kKeyRootThreshold = 60;
    static constexpr int kNameBytes = 64;
    static constexpr int kMaxNameLength = 61;
    static constexpr int kResolutions = 6;
    static constexpr int kNoteLengths = 25;
    static constexpr int kChords = 27; // 0 = no chord, then 26 voicings
    static constexpr int kScales = 5;
    static constexpr int kMenuEntries = 128;
    static constexpr int kMaxDevices = 128;
    static constexpr int kDisplayElements = 1200;
    static constexpr int kChangeElements = 50;
    // The editor's geometry.
    static constexpr int kRowHeight = 53;
    static constexpr int kColumnWidth = 26;
    static constexpr int kVisibleRows = 4;
    static constexpr int kVisibleSteps = 16;

    enum Parameter : int {
        kActive = 0,
        kLatch = 1,
        kMasterGrooveDepth = 2,
        kGrooveMode = 3,
        kGrooveDepth = 4,
        kHumanizeDepth = 5,
        kPitch = 6,
        kScaleRoot = 7,
        kScaleType = 8,
        kLaneActive1 = 9,
        kLaneType1 = 17,
        kSpeed = 25,
        kPatt1 = 26,
        kPattName1 = 38,
        kViewStep = 50,
        kViewLane = 51,
        kViewPattern = 52,
        kCurOutputs = 53,
        kResetNonSaveableParams = 54,
    };
    enum DataId : long {
        kMidiFileBytes = 56,
        kMidiFilePath = 57,
        kMidiExport = 58,
        kGrooveTableData = 59,
        kEditCommand = 60,
        kDeviceList = 61,
    };
    enum EditCommand : int {
        kMouseUp = 0,
        kDragX = 1,
        kDragY = 2,
        kMouseDown = 3,
        kClearLane = 10,
        kCopyLane = 11,
        kPasteLane = 12,
        kRevertLane = 13,
        kClearPattern = 14,
        kCopyPattern = 15,
        kPastePattern = 16,
        kRevertPattern = 17,
        kMenuChoice = 18,
    };
    enum MenuKind : int { kMenuNoteLength = 0, kMenuPitchOffset = 1, kMenuChord = 2, kMenuResolution = 3 };
    enum GrooveMode : int { kLaidBack = 4, kAhead = 5 };
    // clickedStep values besides a step index.
    static constexpr int kHoldingLoopStart = -1;
    static constexpr int kHoldingLoopEnd = -2;
    static constexpr int kNothingClicked = -3;

    struct SeqStep {
        std::uint32_t flags = 0; // bit 0: the step plays; the other bits are carried along
        std::int32_t pitchOffset = 0;
        std::int32_t velocity = 100;
        std::int32_t chordType = 0;
        std::int32_t noteLength = 6;
        float autoValue = 0.0f;
        bool on() const noexcept { return (flags & 1u) != 0; }
    };
    struct SeqLane {
        std::int32_t active = 0;
        std::int32_t laneType = 0; // 0 notes, 1 automation
        std::int32_t resolution = 2;
        std::int32_t pingPong = 0;
        std::int32_t loopStart = 0;
        std::int32_t loopEnd = 16;
        std::array<SeqStep, kSteps> steps {};
        // The loop as it plays, whatever a loaded lane holds: first step 0..63, end after it, at most 64.
        int loopFirst() const noexcept { return std::clamp(loopStart, 0, kSteps - 1); }
        int loopBound() const noexcept { return std::clamp(loopEnd, loopFirst() + 1, kSteps); }
    };
    struct SeqPatt {
        std::array<SeqLane, kLanes> lanes {};
    };
    struct OutputSelection {
        std::int32_t selA = 0;
        std::int32_t selB = 0;
    };
    // The host's device list (data id 61); the part keeps only the pointer.
    struct MasterInfo {
        std::int32_t deviceCount = 0;
        char deviceNames[kMaxDevices][32] {};
        std::int32_t parameterCounts[kMaxDevices] {};
        char parameterNames[kMaxDevices][kMenuEntries][32] {};
    };
    struct SelectorMenu {
        char names[kMenuEntries][32] {};
        std::int32_t selected = 0;
        std::int32_t unused = 0;
    };
    struct PopupMenu {
        char names[kMenuEntries][32] {};
        std::int32_t unused = 0;
        std::int32_t kind = 0;
    };
    struct DisplayElement {
        std::int32_t srcLeft = -1;
        std::int32_t srcTop = 0;
        std::int32_t srcRight = 0;
        std::int32_t srcBottom = 0;
        std::int32_t dstX = 0;
        std::int32_t dstY = 0;
    };
    static_assert(sizeof(SeqStep) == 24, "a step is six words");
    static_assert(sizeof(SeqLane) == 1560, "a lane is six words and 64 steps");
    static_assert(sizeof(SeqPatt) == 12480, "a pattern is 12,480 bytes");
    static_assert(sizeof(MasterInfo) == 528900, "the device list is 528,900 bytes");
    static_assert(sizeof(SelectorMenu) == 4104 && sizeof(PopupMenu) == 4104, "menus are 4,104 bytes");

    MonoStepSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~MonoStepSequencer() override;

    static const qkParameterInfo* PI();

    // --- the tables (indices outside their ranges give the nearest entry or nothing) --------------
    static float stepLength(int resolution) noexcept;
    static float noteLengthBeats(int noteLength) noexcept;
    static const char* noteLengthName(int noteLength) noexcept;
    static const char* resolutionName(int resolution) noexcept;
    static const char* chordName(int chordType) noexcept; // 0 gives "-"
    // Voicing entries of chord 1..26 (up to ten; negative ends, 0 is skipped); null for others.
    static const int* chordVoicing(int chordType) noexcept;
    static int scaleCorrection(int scaleType, int distance) noexcept;
    static float grooveShape(int mode, int sixteenth) noexcept;
    static float speedFactorOf(int choice) noexcept;
    static SeqPatt emptyPattern() noexcept;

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

    // --- editor side ------------------------------------------------------------------------------
    void mouseEdit(int command, int x, int y);
    // The editor's copy of pattern p (clamped to 0..11).
    SeqPatt pattern(int p);
    OutputSelection output(int lane);
    int clickedStep() const noexcept { return m_clickedStep; }
    int viewStep() const noexcept { return m_viewStep; }
    int viewLane() const noexcept { return m_viewLane; }
    int scrollHold() const noexcept { return m_scrollHold.load(std::memory_order_relaxed); }
    bool hasPopupMenu() const noexcept { return m_hasPopup; }
    std::int32_t redrawCount() const noexcept { return m_redrawCount; }
    // Seeds the part's own generator (humanize).
    void setRandomSeed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }

    // --- what displays and tests read -------------------------------------------------------------
    bool playing() const noexcept { return m_playing.load(std::memory_order_acquire); }
    int currentPattern() const noexcept { return m_curPattern.load(std::memory_order_acquire); }
    int keyNote() const noexcept { return m_keyNoteShown.load(std::memory_order_relaxed); }
    int laneStepShown(int lane) const noexcept;
    long droppedLogLines() const noexcept { return m_logDropped.load(std::memory_order_relaxed); }

private:
    static constexpr int kLogEntries = 64;
    static constexpr std::uint32_t kDirtyOutputs = 1u << kPatterns;
    static constexpr std::uint32_t kDirtyGroove = 1u << (kPatterns + 1);
    static constexpr std::uint32_t kDirtyRequests = 1u << (kPatterns + 2);
    struct LogEntry {
        std::int32_t kind = 0; // 1 a lane of unknown type stops
        std::int32_t lane = 0;
        std::int32_t value = 0;
    };

    // Editor side (under the edit mutex).
    void applyParameter(long index, float value);
    void touch(int p) noexcept { m_editDirty.fetch_or(1u << (p < 0 ? 0 : p % kPatterns), std::memory_order_release); }
    void setPatternBlock(int p, const void* data);
    bool setPatternName(int p, const void* data, long size);
    void parseMidiFile(const void* data, long size, bool isPath);
    void setSelection(bool second, int lane, const void* data, long size);
    void calcSelectorMenuAndText(int lane);
    void masterSimulation();
    void recalcGuiDisplay() noexcept;
    void recalcCurrentDisplayChanges() noexcept;
    int drawElement(int at, const DisplayElement& element) noexcept;
    int drawLoop(int at, const SeqLane& lane, int y0) noexcept;
    int drawStep(int at, const SeqLane& lane, int k, int y0) noexcept;
    int draw3Digits(int at, int value, int x, int y, int g) noexcept;
    SeqLane* editLaneAtRow(int row) noexcept;
    void mouseDown(int x, int y);
    void toggleClickedStep();
    void dragLoopMarker(int x);
    void dragValue(int y);
    void menuChoice(int kind, int index);
    void makePopup(int kind);
    void requestResync() noexcept;
    void requestJoin(int lane) noexcept;
    void setOwnParameter(long index, float value);

    // Audio thread.
    void exchangePatterns() noexcept;
    void refreshTimeBase(const qkStreamInfo& info) noexcept;
    void calcLaneAtrributes(int lane) noexcept;
    void resyncPlayback() noexcept;
    void addNextEvent(int lane) noexcept;
    double grooveTime(double t, float len) noexcept;
    void sendNoteOn(const SeqStep& step, int transposition) noexcept;
    bool correctedNote(int raw, int& note) const noexcept;
    void midiControl(const unsigned char* message, int length) noexcept;
    void patternKeyOn(int note) noexcept;
    void patternKeyOff(int note) noexcept;
    void stopPlayback() noexcept;
    void sendToChildren(const unsigned char* message, int length) noexcept;
    void post(const unsigned char* record, int length) noexcept;
    const SeqLane& liveLane(int lane) const noexcept;
    void log(int kind, int lane, int value) noexcept;
    void drainLog();

    HeldNotes m_heldKeys;
    ZqRandom m_random { ZqRandom::seedFor("MonoStepSequencer", 0) };

    // The editor's patterns, their loaded copies, and playback's copy.
    std::unique_ptr<std::array<SeqPatt, kPatterns>> m_patterns;
    std::unique_ptr<std::array<SeqPatt, kPatterns>> m_savedPatterns;
    std::unique_ptr<std::array<SeqPatt, kPatterns>> m_live;
    std::array<std::array<char, kNameBytes>, kPatterns> m_names {};
    std::array<OutputSelection, kLanes> m_outputs {};
    std::array<OutputSelection, kLanes> m_liveOutputs {};
    std::array<float, 16> m_grooveTable {};
    std::array<float, 16> m_liveGroove {};
    std::recursive_mutex m_editMutex;
    std::atomic<std::uint32_t> m_editDirty { 0 };
    // Requests carried with the next exchange (editor mutex).
    std::uint32_t m_joinLanes = 0;
    bool m_resyncWanted = false;

    // Editor state.
    SeqLane m_laneClipboard {};
    SeqPatt m_patternClipboard {};
    int m_clickedRow = 0;
    int m_clickedStep = kNothingClicked;
    int m_clickY = 0;
    int m_dragStartVelocity = 0;
    float m_dragStartValue = 0.0f;
    bool m_clickArmed = false;
    std::atomic<int> m_scrollHold { 0 };
    int m_viewStep = 0;
    int m_viewLane = 0;
    int m_viewPattern = 0;
    bool m_hasPopup = false;
    PopupMenu m_popup {};
    std::array<SelectorMenu, 4> m_selectorMenusA {};
    std::array<SelectorMenu, 4> m_selectorMenusB {};
    const MasterInfo* m_masterInfo = nullptr;
    std::unique_ptr<MasterInfo> m_simulatedMaster;
    std::array<DisplayElement, kDisplayElements> m_displayList {};
    std::array<DisplayElement, kChangeElements> m_displayChanges {};
    // Per lane, the step (relative to the view) last reported as playing; -1 none yet.
    std::array<int, kLanes> m_lastDrawnStep {};
    std::int32_t m_redrawCount = 0;
    std::unique_ptr<SeqPatt> m_patternReply;
    std::array<char, kNameBytes> m_nameReply {};
    std::array<std::int32_t, 5> m_cadInfo { { 0, 0, 1, 1, 2 } };
    unsigned char m_oneByte = 1;
    std::atomic<double> m_sampleRateShown { 44100.0 };

    // Settings both sides read.
    std::atomic<bool> m_partActive { true };
    std::atomic<bool> m_latch { true };
    std::atomic<float> m_masterGrooveDepth { 1.0f };
    std::atomic<int> m_grooveMode { 0 };
    std::atomic<float> m_swingUnit { 0.125f };
    std::atomic<float> m_grooveDepth { 0.0f };
    std::atomic<float> m_humanizeDepth { 0.0f };
    std::atomic<int> m_scaleType { 0 };
    std::atomic<int> m_scaleRoot { 0 };
    std::array<std::atomic<bool>, kLanes> m_laneEnabled {};
    std::atomic<float> m_speedSetting { 1.0f };

    // Requests the next block's preamble carries out.
    std::atomic<bool> m_latchOffRequest { false };
    std::atomic<bool> m_stopRequest { false };
    std::atomic<bool> m_speedRequest { false };
    std::atomic<bool> m_notesOffRequest { false };
    // Set by the audio thread when a key changed the pattern; idle rebuilds the element list.
    std::atomic<bool> m_redrawRequest { false };

    // Playback (audio thread).
    std::atomic<bool> m_playing { false };
    std::atomic<int> m_curPattern { 0 };
    std::atomic<int> m_keyNoteShown { 0 };
    std::array<std::atomic<int>, kLanes> m_laneStepShown {};
    int m_keyNote = 0;
    bool m_stopOnRelease = false;
    int m_frameOffset = 0;
    double m_sampleRate = 44100.0;
    double m_framesPerBeat = 22050.0;
    double m_beatsPerFrame = 1.0 / 22050.0;
    float m_beatsPerBar = 4.0f;
    float m_speedFactor = 1.0f;
    // Per lane: the position in beats at the block's start on the line the
    // lane runs along (-100 not running), the direction (0 forward, 1
    // backward), the step whose record waits, and the loop in beats.
    std::array<double, kLanes> m_lanePos {};
    std::array<int, kLanes> m_laneDir {};
    std::array<int, kLanes> m_laneStep {};
    std::array<double, kLanes> m_loopLenBeats {};
    std::array<double, kLanes> m_loopStartBeats {};
    std::array<double, kLanes> m_loopEndBeats {};
    std::array<unsigned char, 44> m_noteEvent {};
    std::array<unsigned char, 16> m_restEvent {};
    std::array<unsigned char, 16> m_noteOffEvent {};
    std::array<unsigned char, 24> m_autoEvent {};
    std::array<unsigned char, 44> m_chordNotes {};
    int m_chordNoteCount = 0;

    // The audio-safe log ring (one writer: the thread that renders).
    std::array<LogEntry, kLogEntries> m_logRing {};
    std::atomic<int> m_logHead { 0 };
    std::atomic<int> m_logTail { 0 };
    std::atomic<long> m_logDropped { 0 };
};
