#pragma once
// The poly step sequencer: 12 drum patterns of 12 lanes × 128 steps. Each
// lane is one drum sound; a step holding a note sends a kind-0x60 trigger
// (note 48 + lane) to the parts below it when it falls due. Trigger notes
// choose, start and transpose patterns or are recorded into the edit
// pattern; patterns travel packed as data parameters of the patch and as
// standard MIDI files.
//
// Each running lane keeps exactly one kind-0x10 record waiting in the base's
// event ring; when it falls due the lane's step sounds and the next step is
// scheduled, so the ring is the sequencer's clock.
//
// Threads.
// - Audio thread: render, midi, processEvent, resync and reset. They wait on
//   no lock, allocate nothing and log only through a small lock-free ring
//   that idle() writes out.
// - Editor side: setParameter, setData and getData, under the part's edit
//   mutex. The editor changes its own copy of the patterns and loops; the
//   audio thread takes the changed patterns over into its copy when a block
//   starts (or a key arrives), under a try-lock (a busy editor defers it one
//   block), and hands recorded steps back the same way (an edit of the same
//   pattern wins). Every index playback derives is bounds-checked. Whatever
//   else touches playback (stops, re-alignment after a loop, mute or content
//   change, pattern keys, auditions) is posted as an atomic request that the
//   next block's preamble (prerender) carries out.
// - Idle thread: idle() turns the change flags into observer notices (kind 5)
//   and writes the log ring out.

#include "soundengine/dsp/doubletrigger.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/statehistory.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/newundoablesequencerdatamodel.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqmidipart.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class ReadSMF;
class ZqPatch;
class Sample;
class VemoraPatch;
class PolyStepSequencerPatternModel;

class PolyStepSequencer : public ZqMidiPartArp
{
public:
    static constexpr int kPatterns = 12;
    static constexpr int kLanes = 12;
    static constexpr int kSteps = 128;
    static constexpr int kNumParameters = 110;
    static constexpr int kNumPublicParameters = 64;
    static constexpr float kStraightStep = 0.125f;
    static constexpr float kTripletStep = 0.16666667f;
    static constexpr int kLaneNoteBase = 48;
    static constexpr int kLaneNameBytes = 64;
    static constexpr int kMaxLaneNameLength = 61;
    static constexpr int kUndoStates = 30;
    static constexpr int kBrowserStates = 10;
    // The tag of a pattern's first undo state (the pattern before its first edit).
    static constexpr int kInitialUndoTag = -2;
    static constexpr int kMidiFileCapacity = 0x10000;
    static constexpr int kMaxAttributeRecords = 4096;

    enum Parameter : int {
        kActive = 0,
        kLatch = 1,
        kIntensity = 2,
        kComplexity = 3,
        kGrooveMode = 4,
        kGrooveDepth = 5,
        kHumanizeMode = 6,
        kHumanizeDepth = 7,
        kMicroTimingDepth = 8,
        kSpeed = 9,
        kSync = 10,
        kFlamDistance = 11,
        kFlamBalance = 12,
        kRollSpeed = 13,
        kRollDecay = 14,
        kRollHumanize = 15,
        kLoopStart1 = 16,
        kLoopEnd1 = 28,
        kSolo1 = 40,
        kMute1 = 52,
        kDummy1 = 64,
        kDummy2 = 65,
        kViewPatt = 66,
        kViewPage = 67,
        kViewBar = 68,
        kKeyFollow = 69,
        kPosFollow = 70,
        kViewLane = 71,
        kRandomMode = 72,
        kRandParamReorder = 73,
        kRandParamFlm = 80,
        kNoteRange = 81,
        kEditTool = 82,
        kPatt1 = 83,
        kLaneName1 = 95,
        kImportRexFile = 107,
        kImportRexFile2All = 108,
        kResetNonSaveableParams = 109,
    };

    enum DataId : long {
        kImportMidiBytes = 111,
        kImportMidiPath = 112,
        kImportMidiBytesToAll = 113,
        kImportMidiPathToAll = 114,
        kImportVemoraPatch = 115,
        kExportMidi = 116,
        kOpaqueBlock = 117,
        kAttributeRecords = 118,
        kCommandRecord = 119,
        kPlayPosition = 120,
        kLoopValues = 121,
        kSetLoopEnd = 122,
        kSetLoopStart = 123,
        kPadOn = 124,
        kPadOff = 125,
        kRandomize = 126,
        kBrowseBack = 127,
        kBrowseForward = 128,
        kBrowseDirections = 129,
        kRecordCommand = 130,
        kPlayCommand = 131,
        kStopCommand = 132,
        kReinitialise = 140,
        kCleanUpTiming = 141,
        kEditPatternId = 138,
        kTransport = 139,
        kLaneMuteStates = 143,
        kLaneKinds = 144,
        kKeptByte = 145,
        kDisplayMessage = 146,
        kPatternModel = 147,
        kSelectionList = 134,
        kPlayingList = 135,
        kMainList = 136,
    };

    enum NoteRange : int { kTriggerPattern = 0, kTransposePattern = 1, kPlayPads = 2 };
    enum SyncMode : int { kSyncBar = 0, kSyncBeat = 1, kSyncSixteenth = 2, kSyncOff = 3 };
    enum GrooveMode : int { kGrooveMaster = 0, kGrooveLaidBack = 5, kGrooveAhead = 6, kGrooveRandom = 7 };

    struct DrumPattStep {
        std::uint32_t flags = 0; // bit 0 a note, bit 4 selected
        std::int32_t velocity = 0;
        float timing = 0.0f; // steps
        float decay = 1.0f;
        float tuning = 0.0f;
        float filter = 1.0f;
        float pan = 0.0f;
        float extraValue = 0.5f;
        bool hasNote() const noexcept { return (flags & 1u) != 0; }
    };
    struct DrumPattLane {
        float stepLength = kStraightStep;
        std::int32_t stepCount = 64;
        std::int32_t loopStart = 0;
        std::int32_t loopEnd = 64;
        std::int32_t active = 0;
        std::int32_t subStepsUsed = 0;
        std::array<DrumPattStep, kSteps> steps {};
        bool straight() const noexcept { return stepLength == kStraightStep; }
    };
    struct DrumPatt {
        float length = 8.0f;
        std::int32_t unused = 0;
        std::array<float, kLanes> aveImportance {};
        std::array<DrumPattLane, kLanes> lanes {};
    };
    static_assert(sizeof(DrumPattStep) == 32, "a step is eight words");
    static_assert(sizeof(DrumPattLane) == 24 + kSteps * 32, "a lane is its header and 128 steps");
    static_assert(sizeof(DrumPatt) == 49496, "a pattern is 49,496 bytes");

    static constexpr long kPackedHeaderBytes = 50;
    static constexpr long kMinPackedBytes = kPackedHeaderBytes + kLanes * (24 + 16);
    static constexpr long kMaxPackedBytes = kMinPackedBytes + kLanes * kSteps * 32;

    // One sounding step's sound attributes beside an exported file (id 118).
    struct StepAttributeRecord {
        float tuning = 0.0f;
        float decay = 1.0f;
        float filter = 1.0f;
        float one = 1.0f;
        float pan = 0.0f;
        std::int32_t zero0 = 0;
        std::int32_t zero1 = 0;
        std::int32_t zero2 = 0;
        float stepLength = kStraightStep;
        std::int32_t zero3 = 0;
        std::int32_t zero4 = 0;
    };
    static_assert(sizeof(StepAttributeRecord) == 44, "an attribute record is 44 bytes");

    PolyStepSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~PolyStepSequencer() override;

    // The parameter table (110 rows; 64 public).
    static const qkParameterInfo* PI();
    static const DrumPattStep& defaultStep() noexcept;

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

    // --- data model -------------------------------------------------------------------------------
    void initPatts() noexcept;
    // The likeness measure of a lane that the variations compare with their templates.
    struct LaneProperties {
        float density = 0.0f; // how full the loop is
        float metricWeight = 0.0f; // how much of it sits on strong positions
        float spare = 0.0f; // always 0
        float startAccent = 0.0f; // 0.2 when the loop's first step holds a note
    };
    static void calcLaneProperties(const DrumPattLane& lane, LaneProperties& out) noexcept;
    const DrumPatt& pattern(int index) const noexcept { return m_patterns[clampPattern(index)]; }
    // Editor side: direct access to a pattern's content (tests, imports).
    DrumPatt& editablePattern(int index) noexcept
    {
        touch(index);
        return m_patterns[clampPattern(index)];
    }
    const char* laneName(int lane) const noexcept
    {
        return m_laneNames[static_cast<std::size_t>(lane % kLanes)].data();
    }
    float loopStartBeat(int pattern) const noexcept { return m_loopStartBeat[clampPattern(pattern)]; }
    float loopEndBeat(int pattern) const noexcept { return m_loopEndBeat[clampPattern(pattern)]; }
    int editPattern() const noexcept { return m_editPattern.load(std::memory_order_relaxed); }
    int playPattern() const noexcept { return m_playPattern.load(std::memory_order_relaxed); }
    bool playing() const noexcept { return m_playing.load(std::memory_order_acquire); }
    int skinOffset() const noexcept { return m_skinOffset; }

    // --- parameters and lane state (editor side) ----------------------------------------------
    float simplify() const noexcept { return m_simplify.load(std::memory_order_relaxed); }
    float swingLength() const noexcept { return m_swingLength.load(std::memory_order_relaxed); }
    float intensity() const noexcept { return m_intensity.load(std::memory_order_relaxed); }
    int laneMuteState(int lane) const noexcept
    {
        return m_laneMuteState[static_cast<std::size_t>(lane % kLanes)].load(std::memory_order_relaxed);
    }
    int latchState() const noexcept { return m_latchState.load(std::memory_order_relaxed); }
    void recalcLaneMuteState() noexcept;
    void recalcLatchState() noexcept;
    void recalcCADstate() noexcept;
    int cadCell(int lane, int cell) const noexcept;
    void calcLaneAtrributes(int pattern, int lane) noexcept;
    void calcLaneAveStepImportance(int pattern, int lane) noexcept;
    static float stepImportance(int step, int velocity, float stepLength) noexcept;
    void cleanUpTiming(int pattern) noexcept;
    bool getLaneActive(int lane) const noexcept;
    float getVelocity(float velocity) const noexcept;
    static int betterAsTriplet(float position) noexcept;
    void resetNonSaveableParams();
    void setRQDInfo(int kind, int valueA, int valueB);
    void checkLaneActivity(int first, int end, int previous) noexcept;

    // --- playback (audio thread) ----------------------------------------------------------------
    double getSyncedPosition(bool fromStart, bool clockOnly) const noexcept;
    double getCurPos() noexcept;
    float getGroove(double position) noexcept;
    // Seeds the part's own generators: the editor's draws and the "Random" groove's (set it while stopped).
    void setRandomSeed(std::uint32_t seed) noexcept
    {
        m_random.setSeed(seed);
        m_grooveRandom.setSeed(seed);
    }

    // --- packed patterns --------------------------------------------------------------------------
    // The packed form of `pattern` into `out` (kMaxPackedBytes at least); the bytes written.
    static long createPackedPattern(unsigned char* out, const DrumPatt& pattern) noexcept;
    // Reads a packed pattern of `size` bytes into `pattern`; false (pattern
    // unchanged) when it does not fit. Lane headers are clamped.
    static bool unPackPatternData(const unsigned char* in, long size, DrumPatt& pattern) noexcept;
    static bool stepCompare(const DrumPattStep& a, const DrumPattStep& b) noexcept;

    // --- MIDI files -------------------------------------------------------------------------------
    void makePattFromMidi(int pattern, ReadSMF& reader);
    const std::uint8_t* makeMidiFile(long& size, int laneSelector, int pattern);
    int undoStateCount(int pattern) const noexcept { return m_undoHistories[clampPattern(pattern)]->getNumStates(); }

    // --- undo and redo (editor side) ------------------------------------------------------------
    // An editor command on the edit pattern: a new edit tag, the pattern's
    // initial state recorded once, `change`, then the edited pattern recorded.
    void editCommand(const std::function<void(DrumPatt&)>& change);
    // The edit pattern's history: back and forth, restoring the whole pattern
    // but keeping the current loop bounds; the selection is emptied.
    void doUndoStep();
    void doRedoStep();
    bool undoAvailable();
    bool redoAvailable();
    // The wall clock (seconds) the undo histories read; empty restores the system clock.
    void setUndoClock(const StateHistory::Clock& clock);
    int editTag() const noexcept { return m_editTag; }
    bool variationBaseSet() const noexcept { return m_variationBaseSet.load(std::memory_order_relaxed); }
    PolyStepSequencerPatternModel& patternModel() noexcept { return *m_patternModel; }
    int attributeRecordCount() const noexcept { return static_cast<int>(m_attributeRecords.size()); }

    // --- loop and drum-patch imports --------------------------------------------------------------
    void makePattFromRexfile(Sample& sample, int pattern);
    // Slices as (position in beats, class bits); the import's core, also for tests.
    void makePattFromSlices(const std::vector<std::pair<float, int>>& slices, int pattern);
    void createPatternFromVemoraPatch(const VemoraPatch& patch, int patchPattern, int pattern);
    float createLaneFromVemoraPattern(const std::uint8_t* vemoraPattern, int pattern, int lane) noexcept;

    // --- editor display: sprite lists, pointer readout and selections ----------------------------
    // A sprite: a rectangle of the skin image and where it goes; a list ends with srcLeft -1.
    struct Sprite {
        std::int32_t srcLeft = -1;
        std::int32_t srcTop = 0;
        std::int32_t srcRight = 0;
        std::int32_t srcBottom = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    // Lanes laneStart..laneEnd - 1 over time units timeStart..timeEnd - 1 (24 a beat).
    struct SelectionRect {
        std::int32_t used = 0;
        std::int32_t timeStart = 0;
        std::int32_t laneStart = 0;
        std::int32_t timeEnd = 0;
        std::int32_t laneEnd = 0;
    };
    static_assert(sizeof(Sprite) == 24, "a sprite is six words");
    static_assert(sizeof(SelectionRect) == 20, "a selection rectangle is five words");
    static constexpr int kMainSprites = 1200;
    static constexpr int kSmallSprites = 50;
    static constexpr int kMaxSelections = 400;
    static constexpr float kPixelsPerUnit = 4.16667f;
    enum ViewPage : int { kPageVelocity = 0, kPageTiming, kPageDecay, kPageFilter, kPageTuning, kPagePan, kPagePads };
    enum EditToolKind : int { kSmartTool = 0, kSelectTool = 1, kDeleteTool = 2 };

    void recalcGuiDisplay();
    void recalcCurrentDisplayChanges();
    int calcCurCursor(int x, int y);
    bool insideMainStepLED(int px, int py, int stepsPerBar) const noexcept;
    bool insideSubStepLED(int px, int py, int stepsPerBar, int subStepsUsed) const noexcept;
    void changeCurrentView(bool vertical, int delta);
    void drawGrid(int& count, int row, bool first, bool second) noexcept;
    void drawScrollBar(int& count) noexcept;
    // Marks rows rowStart..rowEnd - 1 (of at most 384) and lanes columnStart..columnEnd - 1 in a mask of 12
    // bytes a row.
    static void fillBitmap(unsigned char* mask, int rowStart, int columnStart, int rowEnd, int columnEnd) noexcept;
    // Pages above 5 show the pad grid: no step sprites, no LED hits.
    void setViewPage(int page) noexcept { m_viewPage = page < 0 ? 0 : page; }
    const std::array<Sprite, kMainSprites>& mainList() const noexcept { return m_mainList; }
    const std::array<Sprite, kSmallSprites>& selectionList() const noexcept { return m_selectionList; }
    const std::array<Sprite, kSmallSprites>& playingList() const noexcept { return m_playingList; }
    int scrollHoldOff() const noexcept { return m_scrollHoldOff.load(std::memory_order_relaxed); }
    int dragOriginX() const noexcept { return m_dragOriginX; }
    int dragOriginY() const noexcept { return m_dragOriginY; }
    void setDragOrigin(int x, int y) noexcept
    {
        m_dragOriginX = x;
        m_dragOriginY = y;
    }
    int selectionCount() const noexcept { return m_selectionCount; }
    const std::array<SelectionRect, kMaxSelections>& selections() const noexcept { return m_selections; }
    // Selections and the clipboard, in time units of 1/24 beat (384 cover a lane) and lanes 0..12.
    void clearSelections() noexcept;
    void initSelection(int x, int y);
    void setSelection(int x, int y);
    void moveSelection(int x, int y);
    void selectWholeLane(int lane) noexcept;
    void selectColumn(int step, float stepLength) noexcept;
    void invertSelection() noexcept;
    bool isInsideSelection(int x, int y) const noexcept;
    bool areaSelected(int left, int top, int right, int bottom) const noexcept;
    bool stepIsSelected(int lane, int step, bool triplet) const noexcept;
    bool anyStepSelected() const noexcept;
    int getSelectionsTop() const noexcept;
    int getSelectionsLeft() const noexcept;
    void tagSelectedEvents(DrumPatt& pattern) const noexcept;
    void deleteUnSelectedEvents(DrumPatt& pattern) const noexcept;
    void pasteIntoSelection(const DrumPatt& clipboard, int timeOffset, int laneOffset) noexcept;
    void pasteEvents(const DrumPatt& clipboard) noexcept;
    void revertSelection(const DrumPatt& pattern) noexcept;
    void revertUnselectedEvents(DrumPatt& destination, const DrumPatt& source) const noexcept;
    void revertPatt2InitialState() noexcept;
    // The editor's drag state: the rectangle the rubber band draws (0..399), the copies a drag starts from.
    void setCurrentSelection(int index) noexcept
    {
        m_currentSelection = index < 0 ? 0 : (index >= kMaxSelections ? kMaxSelections - 1 : index);
    }
    int currentSelection() const noexcept { return m_currentSelection; }
    void clearSelectionFlips() noexcept { m_flipTime = m_flipLane = false; }
    void startSelectionDrag(int x, int y);
    void setSelectionsForEdit(const SelectionRect* rects, int count) noexcept;
    int moveDeltaTime() const noexcept { return m_moveDeltaTime; }
    int moveDeltaLanes() const noexcept { return m_moveDeltaLanes; }
    const DrumPatt& patternClipboard() const noexcept { return m_patternClipboard; }
    DrumPatt& editSnapshot() noexcept { return m_editSnapshot; }

    // --- editing inside the selections (editor side; each change is one undoable edit command) ------
    // Steps first..end - 1 of a lane that a rectangle covers, kept within 0..128.
    static std::pair<int, int> stepRange(const SelectionRect& rect, float stepLength) noexcept;
    // The drag's fine modifier and the step whose value the readout shows.
    void setFineAdjust(bool fine) noexcept { m_fineAdjust = fine; }
    bool fineAdjust() const noexcept { return m_fineAdjust; }
    void setReadoutStep(int lane, int step) noexcept
    {
        m_readoutLane = std::clamp(lane, 0, kLanes - 1);
        m_readoutStep = std::clamp(step, 0, kSteps - 1);
    }
    const std::array<std::int32_t, 3>& displayMessage() const noexcept { return m_displayMessage; }
    void clearHighLightedEvents(const SelectionRect* rects);
    void moveEvents(int timeOffset, int laneOffset);
    void changeAllStepsInideSelections(int x, int y);
    void calcMatchingSubStepShift(int lane, int step) noexcept;
    void clearAllStepsInideSelections();
    void clearAttributes(int pattern, int code);
    int defaultNoteVelo();
    void crescendoSelections(bool down);
    void insertTemplateIntoSelection(int templateIndex);
    void nudgeSteps(bool forward, bool byBeat);
    static const DrumPattLane& insertTemplate(int templateIndex) noexcept;

    // --- editor commands and pointer gestures (editor side; the command record is data 119) ---------
    // One command of the editor: code, then two arguments (pixels of the view for the pointer ones).
    void mouseEdit(int code, int a, int b);
    // What the current gesture does: -8 idle, -7 scroll bar, -6 selection move, -5 rubber band,
    // 0..127 a value drag of that step of the edit lane, 1000 a value drag of every selected note.
    int dragMode() const noexcept { return m_dragMode.load(std::memory_order_relaxed); }
    bool extendModifier() const noexcept { return m_extendModifier; }
    bool resetModifier() const noexcept { return m_resetModifier; }

    // --- variations and randomisation (editor side; data 126 randomise, 127 and 128 browse back and
    // forward, 129 the browse directions) ---------------------------------------------------------------
    void randomizeCommand();
    void browseCommand(bool forward);
    // Bit 0 set when the browser can step back, bit 1 when it can step forward.
    int browseDirections() const noexcept;
    void randomize();
    void createVariation();
    DrumPattLane getRandomSimilarLane(const LaneProperties& props, float similarity, bool triplet);
    void addLane(DrumPattLane& dst, const DrumPattLane& src, float weight) const noexcept;
    void modulateLane(DrumPattLane& dst, const DrumPattLane& src, float weight) const noexcept;
    void smartRandomizeEventFlags(DrumPattLane& lane);
    static void linkLayeredLanes(DrumPatt& pattern, const DrumPatt& base) noexcept;
    static bool isLayerLane(const DrumPattLane& a, const DrumPattLane& b) noexcept;
    void fixCurComplexity() noexcept;
    void thinOutLane(DrumPattLane& lane, float amount, int laneIndex) noexcept;
    static float getAverageVelo(const DrumPattLane& lane) noexcept;
    static int countLaneEvents(const DrumPattLane& lane) noexcept;
    static void changeAverageVelo(float factor, DrumPattLane& lane) noexcept;
    static void increaseLaneDynamics(DrumPattLane& lane, float factor) noexcept;
    void nicerLaneDynamic(DrumPattLane& lane, float threshold, float amount);
    // The lane whose step at its position comes first in time (ties to the lower lane) among the
    // active lanes with positions[L] < ends[L]: -2 when none is pending (or mode >= 0), -1 when
    // none comes before 1000 beats. The walk of the MIDI file writer and the attribute records.
    static int getNextLane(int mode, const DrumPatt& pattern, const std::array<int, kLanes>& positions,
        const std::array<int, kLanes>& ends) noexcept;
    // The rhythm templates the variations blend in (24 straight, 24 triplet) and their properties.
    static const DrumPattLane& templateLane(bool triplet, int index) noexcept;
    static const LaneProperties& templateProperties(bool triplet, int index) noexcept;
    // Tests: the next draws of the variations (unipolar, bipolar or gaussian, whichever is asked
    // next) take these values in turn before the editor's generator resumes.
    void injectVariationDraws(std::vector<float> draws);

    // Log lines the ring could not hold.
    long droppedLogLines() const noexcept { return m_logDropped.load(std::memory_order_relaxed); }

private:
    struct Rates {
        double sampleRate = 44100.0;
        float invSampleRate = 1.0f / 44100.0f;
        float framesPerBeat = 22050.0f;
        float beatsPerFrame = 1.0f / 22050.0f;
        float beatsPerBar = 4.0f;
        float tempo = 120.0f;
    };
    struct LogEntry {
        std::int32_t kind = 0; // 1 double trigger, 2 loop without length
        std::int32_t a = 0;
        std::int32_t b = 0;
    };
    static constexpr int kLogEntries = 64;

    // Editor side: pattern `index` (or every one) changed; the next block takes it over.
    void touch(int index) noexcept { m_editDirty.fetch_or(1u << clampPattern(index), std::memory_order_release); }
    void touchAll() noexcept { m_editDirty.store((1u << kPatterns) - 1, std::memory_order_release); }
    // Audio thread: the editor's changed patterns to playback, playback's recorded ones back (try-locked).
    void exchangePatterns() noexcept;
    static void recalcLoop(DrumPatt& pattern, float startBeat, float endBeat) noexcept;
    static bool loopHasLength(float startBeat, float endBeat) noexcept;
    static std::size_t clampPattern(int index) noexcept
    {
        return static_cast<std::size_t>(index < 0 ? 0 : (index >= kPatterns ? kPatterns - 1 : index));
    }
    static void clearLane(DrumPattLane& lane) noexcept;
    void applyParameter(long index, float value);
    void loopRecalculation(int pattern) noexcept;
    void requestRealign() noexcept { m_realignRequest.store(true, std::memory_order_release); }
    void notifyData(long id);
    void afterImport();
    void copyToAll();
    void rememberLoaded(int pattern) noexcept;
    void setLoopParameters(int pattern, float start, float end);
    void restorePattern(int pattern, const void* data, long size);
    bool setLaneName(int lane, const void* data, long size);
    void recordCommand(bool on);
    void reinitialise(const void* data, long size);
    void importMidi(ReadSMF& reader, bool toAll);
    void importLoop(const char* path, bool toAll);
    void importVemora(const char* path);
    void createSpecialParamChunk();

    // Audio thread.
    void prerender(bool stopAll) noexcept;
    void stopPlayback() noexcept;
    void resyncPlayback() noexcept;
    void addNextEvent(int lane) noexcept;
    void midiControl(const unsigned char* message, int length) noexcept;
    float grooveAt(double position, ZqRandom& random) const noexcept;
    void recalcGroove();
    void addUndoStep(int pattern);
    void addInitUndoStepIfNeeded(int pattern);
    void restoreUndoState(bool forward);
    void startPlaying() noexcept;
    void recordNote(int note, int velocity) noexcept;
    void sendSingleMidiEvent(const DrumPattStep& step, int lane) noexcept;
    void sendToChildren(const unsigned char* message, int length) noexcept;
    void tellHost(bool running) noexcept;
    void refreshRates(const qkStreamInfo& info) noexcept;
    void log(int kind, int a, int b) noexcept;
    void drainLog();
    double songPosition() const noexcept;

    // Pointer gestures (polystepsequencergestures.cpp).
    void press(int x, int y);
    void horizontalMove(int x);
    void verticalMove(int y);
    void release();
    // Pattern and step edit commands: 11, 12, 25..27, 32..42, 59..62, 82..89
    // (polystepsequencerpatterncommands.cpp).
    void patternCommand(int code, int a, int b);
    // Selection and clipboard commands: 4..9, 43..58, 70..74, 76, 81 (polystepsequencerclipboard.cpp).
    void selectionCommand(int code, int a, int b);

    HeldNotes m_heldNotes;
    WriteSMF m_midiFileWriter { kMidiFileCapacity };
    DoubleTriggerHandler m_doubleTriggers;
    ZqRandom m_random;
    std::vector<std::unique_ptr<StateHistory>> m_undoHistories;
    std::array<bool, kPatterns> m_undoStarted {};
    StateBrowser m_stateBrowser { kBrowserStates, static_cast<std::int64_t>(sizeof(DrumPatt)) };
    std::int32_t m_editTag = 0;
    std::atomic<bool> m_variationBaseSet { false };
    std::unique_ptr<PolyStepSequencerPatternModel> m_patternModel;
    // Undo's temporary pattern (editor side, taken once).
    std::unique_ptr<DrumPatt> m_undoScratch;

    std::array<DrumPatt, kPatterns> m_patterns {};
    std::array<DrumPatt, kPatterns> m_loadedPatterns {};
    std::array<float, kPatterns> m_loadedLoopStart {};
    std::array<float, kPatterns> m_loadedLoopEnd {};
    std::array<std::array<char, kLaneNameBytes>, kLanes> m_laneNames {};
    std::array<float, kPatterns> m_loopStartBeat {};
    std::array<float, kPatterns> m_loopEndBeat {};
    // The editor's patterns and loops above; playback's own copies here,
    // exchanged at the start of a block under a try-lock (edits win).
    std::array<DrumPatt, kPatterns> m_live {};
    std::array<float, kPatterns> m_liveLoopStart {};
    std::array<float, kPatterns> m_liveLoopEnd {};
    std::recursive_mutex m_editMutex;
    std::atomic<std::uint32_t> m_editDirty { 0 };
    std::uint32_t m_liveDirty = 0;

    // Playback (audio thread).
    // Lane positions in double: a sample-accurate clock over many blocks.
    std::array<double, kLanes> m_lanePos {};
    std::array<int, kLanes> m_laneStep {};
    std::array<int, kLanes> m_lastStep {};
    std::array<std::atomic<int>, kLanes> m_lastStepShown {};
    double m_playClock = 0.0;
    Rates m_rates;
    float m_speedFactor = 1.0f;
    std::atomic<float> m_transposition { 0.0f };
    std::atomic<float> m_beatsPerBarShown { 4.0f };
    std::atomic<float> m_tempoShown { 120.0f };
    std::atomic<bool> m_playPadsCheck { false };
    std::atomic<int> m_heldCount { 0 };
    std::atomic<int> m_transportShownAtomic { -1 };
    bool m_inStartNotice = false;
    ZqPatch* m_patch = nullptr;
    int m_transportShown = 0;
    std::atomic<int> m_lastPadServed { -1 };
    unsigned char m_lastVelocity = 100;
    bool m_badLoopReported = false;
    std::array<unsigned char, 44> m_noteTemplate {};
    std::array<unsigned char, 52> m_triggerTemplate {};

    std::atomic<bool> m_playing { false };
    std::atomic<int> m_playPattern { 0 };
    std::atomic<int> m_editPattern { 0 };
    std::atomic<int> m_viewBar { 0 };
    std::atomic<bool> m_recording { false };
    std::array<std::atomic<bool>, kLanes> m_recordHold {};
    std::atomic<bool> m_recordQuantize { true };
    std::atomic<bool> m_releaseStops { false };
    std::atomic<int> m_latchState { 0 };
    std::atomic<float> m_curPosShown { -100.0f };
    std::atomic<float> m_playClockShown { 0.0f };
    std::array<std::atomic<int>, kLanes> m_laneStepShown {};
    std::array<std::atomic<float>, kLanes> m_lanePosShown {};
    std::atomic<int> m_framesPerBeatShown { 22050 };

    // Requests the next block's preamble carries out.
    std::atomic<bool> m_stopPending { false };
    std::atomic<bool> m_resyncPending { false };
    std::atomic<bool> m_realignRequest { false };
    std::atomic<int> m_prerenderRequest { -1 }; // 0 or 1: prerender(stopAll)
    std::atomic<int> m_padOnRequest { -1 };
    std::atomic<int> m_padOffRequest { -1 };
    std::atomic<int> m_lanePreviewRequest { -1 };
    std::atomic<bool> m_autoLatched { false };
    std::atomic<bool> m_clearHeldRequest { false };

    // Derived parameter values.
    std::atomic<bool> m_activeFlag { true };
    std::atomic<bool> m_latch { false };
    std::atomic<float> m_intensity { 0.0f };
    std::atomic<float> m_simplify { 0.0f };
    std::atomic<int> m_grooveMode { 0 };
    std::atomic<float> m_swingLength { 0.0f };
    std::atomic<float> m_grooveDepth { 1.0f };
    std::atomic<float> m_timingDepth { 1.0f };
    std::atomic<float> m_speedSetting { 1.0f };
    std::atomic<int> m_syncMode { 0 };
    std::atomic<int> m_noteRange { 0 };
    std::atomic<bool> m_posFollow { true };
    const bool m_keyFollow = true;
    int m_editTool = 0;
    int m_viewPage = 0;
    int m_viewLane = 0;
    std::array<std::atomic<int>, kLanes> m_laneMuteState {};
    std::array<bool, 8> m_variationSwitches {};
    float m_variationStrength = 0.03f;
    float m_variationDepth = 0.0f;
    float m_flamDistanceMs = 0.0f;
    float m_flamBalance = 0.0f;
    float m_rollStep = 0.125f;
    float m_rollDecayFactor = 1.0f;
    std::array<std::array<std::atomic<int>, 32>, 5> m_cadGrid {};

    // Change flags idle() delivers.
    std::atomic<bool> m_displayRedraw { false };
    std::atomic<bool> m_viewResetRequest { false };
    std::atomic<bool> m_dpchFlag { false };
    std::atomic<bool> m_tranFlag { false };
    std::atomic<bool> m_lnctFlag { false };
    std::atomic<bool> m_grooveStale { true };

    // Data blocks.
    std::vector<StepAttributeRecord> m_attributeRecords;
    std::vector<unsigned char> m_packingBuffer;
    std::array<unsigned char, 64> m_opaqueBlock {};
    unsigned char m_keptByte = 0;
    int m_skinOffset = 0;
    std::array<std::int32_t, 7> m_transportRecord {};
    std::array<std::int32_t, 3> m_displayMessage {};
    std::array<float, 16> m_grooveCurve {};
    std::array<std::int32_t, kLanes> m_intAnswer {};
    std::array<std::int32_t, 40> m_cadAnswer {};
    std::array<float, 2> m_loopAnswer {};
    std::int32_t m_intReply = 0;
    std::int32_t m_beatReply = -1;
    std::int32_t m_browseReply = 0;
    float m_floatReply = 0.0f;
    std::array<std::int32_t, 5> m_cadInfo { { 2, 1, 5, 8, 0 } };
    std::array<char, kLaneNameBytes> m_nameReply {};
    const unsigned char m_resetByte = 1;

    // Editor display and selections (editor side).
    std::array<Sprite, kMainSprites> m_mainList {};
    std::array<Sprite, kSmallSprites> m_selectionList {};
    std::array<Sprite, kSmallSprites> m_playingList {};
    std::atomic<int> m_scrollHoldOff { 0 };
    std::atomic<float> m_sampleRateShown { 44100.0f };
    int m_dragOriginX = 0;
    int m_dragOriginY = 0;
    std::array<SelectionRect, kMaxSelections> m_selections {};
    int m_selectionCount = 0;
    int m_currentSelection = 0;
    std::array<SelectionRect, kMaxSelections> m_savedSelections {};
    bool m_flipTime = false;
    bool m_flipLane = false;
    int m_moveDeltaTime = 0;
    int m_moveDeltaLanes = 0;
    static DrumPatt emptyClipboard() noexcept;
    DrumPatt m_editSnapshot {};
    bool m_fineAdjust = false;
    int m_readoutLane = 0;
    int m_readoutStep = 0;
    DrumPatt m_patternClipboard = emptyClipboard();

    // Gesture state (editor side; playback reads only the drag mode).
    std::atomic<int> m_dragMode { -8 };
    int m_editLane = 0;
    bool m_gestureFresh = true;
    bool m_valueDragged = false;
    int m_stepTurnedOn = -1;
    DrumPattStep m_dragStartStep {};
    int m_scrollOriginLane = 0;
    bool m_extendModifier = false;
    bool m_resetModifier = false;

    // The audio-safe log ring (one writer: the thread that renders).
    std::array<LogEntry, kLogEntries> m_logRing {};
    std::atomic<int> m_logHead { 0 };
    std::atomic<int> m_logTail { 0 };
    std::atomic<long> m_logDropped { 0 };

    // Pointer gestures (polystepsequencergestures.cpp): set while a gesture runs the
    // selection edits, so their edit commands keep the press's tag.
    bool m_gestureHoldsTag = false;
    void gestureFreshUndo();
    void gestureLaneUpdate(int lane);
    void pressScrollBar(int y);
    void pressDeleteTool(int x, int y);
    void pressSmartTool(int x, int y);
    void stepAction(int step, bool subStep, int x, int y, bool inside);
    void resetStepValue(int step, bool inside);
    void startRubberBand(int x, int y);
    void startSelectionMove();
    void applySelectionMove();
    void dragStepTiming(int step, int x);
    void dragStepValue(int step, int y);
    DrumPattStep* gestureStep(int lane, int step) noexcept;
    // Selection and clipboard commands (polystepsequencerclipboard.cpp): where
    // the last selection copy came from, the loop of the pattern last copied
    // whole, and one bar of every lane (lane after lane, 32 or 24 steps each)
    // with the step lengths it was copied from.
    static constexpr int kBarClipboardSteps = kLanes * 32;
    static std::array<float, kLanes> straightStepLengths() noexcept;
    // Reduces the selection to the cells of grid row 0..4 (codes 70..74) that it covers.
    void keepGridPositions(int row);
    int m_clipboardTopLane = 0;
    int m_clipboardBar = 0;
    float m_clipboardLoopStart = 0.0f;
    float m_clipboardLoopEnd = 1.0f;
    std::array<DrumPattStep, kBarClipboardSteps> m_barClipboard {};
    std::array<float, kLanes> m_barClipboardStepLength = straightStepLengths();
    // Pattern and step edit commands (polystepsequencerpatterncommands.cpp).
    // Every selected note's velocity becomes change(velocity, integer mean of
    // the selected notes); nothing happens without a selected note.
    void selectedNotesVelocities(DrumPatt& edit, const std::function<int(int velocity, int mean)>& change) const;
    void laneGrid(int lane, int mode);
    // Playback re-aligns its lanes at the next block (when it plays).
    void requestResyncFromEditor() noexcept;
    // This part's own parameter, and its knob when the part sits in a patch.
    void setOwnParameter(long index, float value);
    // Set while a command runs whose lanes keep their active flags (clearing a
    // bar or the selection leaves an emptied lane running): edit commands then
    // skip the lane activity check.
    bool m_laneActivityKept = false;
    // The "Random" groove's generator, drawn from on the audio thread only: the
    // editor's commands draw from m_random, so neither thread shares the other's state.
    ZqRandom m_grooveRandom;
    // Variations (polystepsequencervariations.cpp): the draws a test injected (else m_random's),
    // and the randomise's two temporary patterns.
    float variationUnipolar() noexcept;
    float variationBipolar() noexcept;
    float variationGaussian(float width) noexcept;
    void refreshAfterVariation(int pattern);
    std::vector<float> m_injectedDraws;
    std::size_t m_injectedNext = 0;
    std::unique_ptr<std::array<DrumPatt, 2>> m_variationScratch;
    // The pattern the browser's states were taken from (-1: none yet); browsing acts on no other.
    int m_variationPattern = -1;
};

// The undo model the editor receives (data 147): each call forwards to its part.
class PolyStepSequencerPatternModel : public NewUndoableSequencerDataModel
{
public:
    explicit PolyStepSequencerPatternModel(PolyStepSequencer& part)
        : m_part(&part)
    {
    }
    bool undoAvailable() override { return m_part->undoAvailable(); }
    bool redoAvailable() override { return m_part->redoAvailable(); }
    void doUndoStep() override { m_part->doUndoStep(); }
    void doRedoStep() override { m_part->doRedoStep(); }

private:
    PolyStepSequencer* m_part;
};
