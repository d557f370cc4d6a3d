#pragma once
// The slice sequencer: 12 variations of up to 208 events over the slices of
// a sliced loop. It makes no sound of its own: each event that falls due
// sends a kind-0x60 slice trigger (note 48 + slice, with level, pitch, pan,
// filter, decay and reverse length) to the parts below it. Variation keys
// 36..47 choose and start a variation; the pattern clock follows the host.
//
// One kind-0x10 record is queued in the base's event ring at a time; when
// it falls due its event sounds and the next one is queued.
//
// Threads.
// - Audio thread: render, midi, processEvent, resync and reset. No lock is
//   waited on, nothing is allocated, log lines go through a lock-free ring
//   that idle() writes out.
// - Editor side: setParameter, setData and getData, under the edit mutex, on
//   the editor's own copy of the variations. Playback takes changed
//   variations into its copy when a block starts or a key arrives, under a
//   try-lock (a busy editor defers it one block). Stops and re-alignments
//   are posted as requests the next block's preamble carries out.

#include "soundengine/dsp/doubletrigger.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/statehistory.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/newundoablesequencerdatamodel.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class ReadSMF;
class ZqPatch;

class SliceSequencerPatternModel;

class SliceSequencer : public ZqMidiPartArp
{
public:
    static constexpr int kVariations = 12;
    static constexpr int kMaxEvents = 208;
    static constexpr int kNumParameters = 56;
    static constexpr int kNumPublicParameters = 9;
    static constexpr int kSliceNoteBase = 48;
    static constexpr int kBaseKey = 36;
    static constexpr int kNameBytes = 128;

    enum Parameter : int {
        kActive = 0,
        kLatch = 1,
        kSpeed = 2,
        kSync = 3,
        kKeytrack = 4,
        kGrooveDepth = 5,
        kGrooveMode = 6,
        kHQDepth = 7,
        kHQGrid = 8,
        kViewVari = 11,
        kViewShift = 12,
        kViewZoom = 13,
        kViewKey = 14,
        kViewParam = 15,
        kAutoGrid = 16,
        kRandParamDepth = 20,
        kRandParamReorder = 21,
        kRandParamLev = 22,
        kRandParamPit = 23,
        kRandParamFil = 24,
        kRandParamDec = 25,
        kRandParamPan = 26,
        kRandParamRev = 27,
        kEditTool = 19,
        kNoteRange = 28,
        kVariation1 = 29,
        kSliceTags = 41,
        kVariationName1 = 42,
        kImportRexFile = 54,
        kResetNonSaveableParams = 55,
    };
    enum DataId : long {
        kRevert = 0,
        kImportMidi = 57,
        kImportMidiToAll = 58,
        kImportMidiTagged = 59,
        kImportMidiPath = 60,
        kImportMidiPathToAll = 61,
        kSpecialParams = 62,
        kRandomise = 69,
        kBrowseBack = 70,
        kBrowseForward = 71,
        kBrowseDirections = 72, // int32: bit 0 back possible, bit 1 forward
        kCopy = 73,
        kPaste = 74,
        kClear = 75,
        kEditRecord = 79,
        kDisplayBlock = 80,
        kPositionPlus8 = 81,
        kLoopFraction = 82,
        kSoundingEvent = 83,
        kLoopBounds = 85,
        kUndoModel = 87,
        kExportMidi = 88,
    };
    static constexpr long kImportMidiTaggedText = qkFourCC("imai");
    // The host's notices that the slicing of the loaded loop changed.
    static constexpr long kSliceAdded = qkFourCC("adds"); // float slice, float position
    static constexpr long kSliceDeleted = qkFourCC("dels"); // int32 slice
    static constexpr long kSliceMoved = qkFourCC("movs"); // float slice, float position
    // An edit record (data 79): int32 command, int32 event/slice/selector,
    // float value, float second value, int32 flags.
    static constexpr long kEditRecordBytes = 20;
    enum EditCommand : std::int32_t {
        kEditSelect = 0,
        kEditMove = 1,
        kEditAttribute = 3,
        kEditNewEvent = 4,
        kEditDelete = 5,
        kEditAuditionEvent = 6,
        kEditAuditionSlice = 7,
        kEditReset = 9,
        kEditMute = 10,
        kEditLoopStart = 11,
        kEditLoopEnd = 12,
        kEditEndGesture = 13,
    };
    // Move flag: no snapping to the edit grid. Attribute flags: every event, step by 0.01, reset.
    static constexpr int kMoveFree = 2;
    static constexpr int kAttributeAll = 1;
    static constexpr int kAttributeStep = 2;
    static constexpr int kAttributeReset = 4;
    enum ViewParam : int {
        kShowLevel = 0,
        kShowPitch = 1,
        kShowFilter = 2,
        kShowDecay = 3,
        kShowPan = 4,
        kShowReverse = 5
    };
    static constexpr int kSpecialRecordBytes = 44;
    static constexpr int kDisplayBlockBytes = 4180;
    static constexpr int kMidiFileCapacity = 16384;

    enum SyncMode : int { kSyncBar = 0, kSyncBeat = 1, kSyncSixteenth = 2, kSyncOff = 3 };
    enum NoteRange : int { kTriggerLoop = 0, kTransposeLoop = 1, kPlaySlices = 2 };
    enum GrooveMode : int { kGrooveMaster = 0, kGrooveLaidBack = 5, kGrooveAhead = 6, kGrooveRandom = 7 };

    struct SliceEvent {
        float position = 0.0f; // beats
        std::int32_t slice = 0; // 0..207, played as note 48 + slice
        std::int32_t tag = 0;
        std::uint32_t flags = 0; // bit 0 muted, bit 2 reversed, bit 3 audition at the next block
        float level = 0.78f;
        float pitch = 0.0f; // -1..1, × 24 semitones
        float pan = 0.0f;
        float filter = 1.0f;
        float decay = 1.0f;
        std::array<std::int32_t, 3> spare {};
        bool muted() const noexcept { return (flags & 1u) != 0; }
        bool reversed() const noexcept { return (flags & 4u) != 0; }
    };
    struct SlicePhrase {
        std::int32_t numEvents = 0;
        float loopEnd = 4.0f;
        std::array<SliceEvent, kMaxEvents> events {};
        float loopStart = 0.0f;
    };
    static_assert(sizeof(SliceEvent) == 48, "an event is twelve words");
    static_assert(sizeof(SlicePhrase) == 9996, "a variation is 9,996 bytes");

    static constexpr long kMaxVariationChunk = 8 + 48L * kMaxEvents + 4;

    SliceSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~SliceSequencer() override;

    static const qkParameterInfo* PI();
    static const SliceEvent& defaultEvent() noexcept;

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

    // --- variations (editor side) ----------------------------------------------------------------
    // Reads a variation chunk (48 n + 12 bytes, or the older 48 n + 8 without
    // loop start); false, `out` unchanged, when it does not hold a variation.
    static bool readVariationChunk(const void* data, long size, SlicePhrase& out) noexcept;
    // The chunk of `phrase` into `out` (kMaxVariationChunk bytes at least); its size.
    static long writeVariationChunk(const SlicePhrase& phrase, unsigned char* out) noexcept;
    const SlicePhrase& variation(int index) const noexcept { return m_variations[clampVariation(index)]; }
    // The loaded copy of a variation (what a chunk or an import left).
    const SlicePhrase& loadedVariation(int index) const noexcept { return m_loadedVariations[clampVariation(index)]; }
    std::uint8_t sliceTag(int slice) const noexcept
    {
        return m_sliceTags[static_cast<std::size_t>(slice & 0xFF) % kMaxEvents];
    }
    // A standard MIDI file into `phrase`: shifted to the bar of its first note
    // (unless the special parameter records match its notes, which then give
    // pitch, decay, filter, pan and reverse), chords keep their first note,
    // controller 119 gives the tags. Consumes the special parameter records.
    void makeVariationFromMidi(SlicePhrase& phrase, const ReadSMF& reader, bool channelTwoHigh, bool writeTags);
    // Slices (position in beats, tag) of an analysed loop into variation v:
    // the loop end rounded to whole bars from the last slice up to 16 beats;
    // false, the variation unchanged, for more than 208 slices or a loop
    // that would have no length.
    bool makeVariationFromSlices(const std::vector<std::pair<float, int>>& slices, int v);
    // --- slice editing (editor side), on the edit variation ---------------------------------------
    // Event i plays slice i for every event (an empty variation counts too):
    // the plain slicing of the loop.
    static bool variationSeemsUnedited(const SlicePhrase& phrase) noexcept;
    int selectedEvent() const noexcept { return m_selectedEvent; }
    bool editGestureActive() const noexcept { return m_editGesture; }
    const SlicePhrase& clipboard() const noexcept { return m_clipboard; }
    bool randomRunOpen() const noexcept { return m_randomRunOpen.load(std::memory_order_relaxed); }
    int randomCycle() const noexcept { return m_randomCycle; }

    // --- undo (editor side), per variation: the edit variation's history ---------------------------
    bool undoAvailable();
    bool redoAvailable();
    void doUndoStep();
    void doRedoStep();
    SliceSequencerPatternModel& undoModel() noexcept { return *m_undoModel; }
    // The wall clock (seconds) every variation's history reads to merge quick
    // edits; an empty one restores the system clock. Tests and enginetool step it.
    void setUndoClock(const StateHistory::Clock& clock);
    // Variation v as a standard MIDI file (valid until the next export); null when empty.
    const std::uint8_t* makeMidiFile(long& size, int v);
    const char* variationName(int index) const noexcept { return m_names[clampVariation(index)].data(); }

    // --- the editor's view window over the 16-beat time line ----------------------------------
    // w of a zoom value z: z² × 0.94958335 + 0.050416667 (0.0504 .. 1.0).
    static float viewWindow(float zoom) noexcept { return zoom * zoom * 0.94958335f + 0.050416667f; }
    // Visible beats at a zoom value.
    static float visibleBeats(float zoom) noexcept { return 0.8066667f / viewWindow(zoom); }
    // Zooms so that the edit variation's loop fills the window.
    void autoZoom();
    // Parameters 12, 19, 14 and 15 back to their defaults, then autoZoom.
    void resetNonSaveableParams();

    // --- playback ---------------------------------------------------------------------------------
    bool playing() const noexcept { return m_playing.load(std::memory_order_acquire); }
    bool recording() const noexcept { return m_recording.load(std::memory_order_acquire); }
    int playingVariation() const noexcept { return m_playingVariation.load(std::memory_order_relaxed); }
    float playPositionShown() const noexcept { return m_positionShown.load(std::memory_order_relaxed); }
    double getSyncedPosition(bool fromStart, bool keepPosition) const noexcept;
    float beatsPerBar() const noexcept { return m_beatsPerBar; }
    float speedFactor() const noexcept { return m_speedFactor; }
    void setRandomSeed(std::uint32_t seed) noexcept
    {
        m_random.setSeed(seed);
        m_editRandom.setSeed(seed);
    }
    long droppedLogLines() const noexcept { return m_logDropped.load(std::memory_order_relaxed); }

private:
    struct LogEntry {
        std::int32_t kind = 0; // 1 double trigger, 2 loop without length
        std::int32_t a = 0;
        std::int32_t b = 0;
    };
    static constexpr int kLogEntries = 64;

    static std::size_t clampVariation(int index) noexcept
    {
        return static_cast<std::size_t>(index < 0 ? 0 : (index >= kVariations ? kVariations - 1 : index));
    }
    static bool loopHasLength(const SlicePhrase& phrase) noexcept;
    static void recalcStartEnd(const SlicePhrase& phrase, std::int32_t& start, std::int32_t& end) noexcept;
    void applyParameter(long index, float value);
    bool transportCommand(long id, const void* data, long size);
    void notifyData(long id);
    void touch(int index) noexcept { m_editDirty.fetch_or(1u << clampVariation(index), std::memory_order_release); }

    // Audio thread.
    void exchangeVariations() noexcept;
    void prerender(bool reset) noexcept;
    void stopPlayback() noexcept;
    void startPlayback(bool notifyStart) noexcept;
    void resyncPlayback() noexcept;
    void addNextEvent() noexcept;
    double quantise(double position) const noexcept;
    float getGroove(double position) noexcept { return grooveAt(position, m_random); }
    // The groove offset at a position; `random` draws the "Random" groove.
    float grooveAt(double position, ZqRandom& random) const noexcept;
    float getAccent(double position) const noexcept;
    void midiControl(const unsigned char* message, int length) noexcept;
    void noteOn(int status, int note, int velocity, int offset, const unsigned char* message, int length) noexcept;
    void noteOff(int note, const unsigned char* message, int length) noexcept;
    void recordNote(int note, int velocity) noexcept;
    void addEvent(double position, int slice) noexcept;
    void removeEvent(int variation, int index) noexcept;
    void sendAudition() noexcept;
    void recordCommand(bool on);
    void refreshRates(const qkStreamInfo& info) noexcept;
    void sendToChildren(const unsigned char* message, int length) noexcept;
    void sendNoteOff(int note) noexcept;
    void tellHost(bool running) noexcept;
    void recalcLatchState() noexcept;
    void log(int kind, int a, int b) noexcept;
    void drainLog();
    double songPosition() const noexcept;
    // Editor side: imports, exports and the editor's answers.
    bool dataCommand(long id, const void* data, long size);
    const char* dataAnswer(long id, long& size, bool& answered);
    void importMidi(long id, const ReadSMF& reader);
    void importLoop(const char* path);
    void copy2allvariations();
    void createSpecialParamChunk();
    void updateSliceTags();
    void fillDisplayBlock();
    void recalcGuiDisplay();
    void recalcGroove();
    void autoCorrectShift();
    void followPosition();
    void noteRangeChanged() noexcept;
    // Slice editing (slicesequenceredit.cpp).
    int editCommand(long id, const void* data, long size);
    bool editRecord(const void* data, long size);
    void editTail();
    double snap(double position) const noexcept;
    void moveEvent(int i, float offset, float slice, int flags);
    void changeEventAttribute(int i, float value, int flags);
    void newSlice(float position, float slice);
    void deleteEvent(int i);
    void muteEvent(int i);
    void clearAttribute(int k);
    void doubleSliceNumnber();
    void revertCurrentVariation();
    void setLoopPoint(bool end, float value);
    void clearCurrentVariation();
    void playSlice(int n) noexcept;
    float defaultNoteLevel();
    // The host's default level ("dfvl" / 127), or -1 when it gives none (any thread).
    float hostNoteLevel() const noexcept;
    int sliceTooClose(double position) const noexcept;
    int reorderVariation(int tracked) noexcept;
    void sliceAdded(int k, float position);
    void sliceDeleted(int k);
    void sliceMoved(int k, float position);
    void slicingChanged();
    // Randomisation (slicesequencerrandom.cpp).
    void randomise();
    void browse(bool forward);
    void randomizeCurrentVariation();
    void shiftStep(float d2);
    void sliceRepeatStep(float d2);
    void sliceChoiceStep(float d2);
    void randomiseAttributes(float d);
    void resortSomeSlices();
    void makeCurrentVariationNicer(int slice, int event);
    void makeCurrentVariationNicerForReverse(int event, bool on);
    bool newVariationTooWeired() const;
    SlicePhrase& editPhrase() noexcept { return m_variations[clampVariation(m_editVariation.load())]; }
    void addInitUndoStepIfNeeded(int v);
    void addUndoStep(int h);
    void restoreUndoState(bool forward);

    HeldNotes m_heldNotes;
    DoubleTriggerHandler m_doubleTrigger;
    ZqRandom m_random;
    ZqPatch* m_patch = nullptr;

    // The editor's variations, and playback's copy taken over at block starts.
    std::array<SlicePhrase, kVariations> m_variations {};
    std::array<SlicePhrase, kVariations> m_loadedVariations {};
    std::array<SlicePhrase, kVariations> m_live {};
    std::array<std::int32_t, kVariations> m_startEvent {};
    std::array<std::int32_t, kVariations> m_endEvent {};
    std::array<std::array<char, kNameBytes>, kVariations> m_names {};
    std::array<std::uint8_t, kMaxEvents> m_sliceTags {};
    std::recursive_mutex m_editMutex;
    std::atomic<std::uint32_t> m_editDirty { 0 };
    // Variations playback changed (recording, erasing), handed back at a block start.
    std::uint32_t m_liveDirty = 0;

    // Playback (audio thread).
    std::atomic<bool> m_playing { false };
    std::atomic<int> m_playingVariation { 0 };
    std::atomic<float> m_positionShown { -1.0f };
    double m_playPosition = 0.0;
    int m_nextEvent = 0;
    int m_scheduledEvent = 0;
    int m_soundingEvent = -1;
    bool m_waitingForWrap = false;
    std::atomic<bool> m_latchHold { false };
    int m_lastTriggered = -1;
    bool m_eraseHeld = false;
    bool m_replayingPress = false;
    int m_auditionSlice = -1;
    bool m_resyncGuard = false;
    bool m_badLoopReported = false;
    int m_transportShown = -1;
    int m_transpose = 0;
    std::array<std::int8_t, 128> m_noteOffsets {};
    unsigned char m_lastVelocity = 100;
    double m_sampleRate = 44100.0;
    float m_secondsPerFrame = 1.0f / 44100.0f;
    double m_framesPerBeat = 22050.0;
    double m_beatsPerFrame = 1.0 / 22050.0;
    float m_beatsPerBar = 4.0f;
    float m_speedFactor = 1.0f;
    std::array<unsigned char, 44> m_eventRecord {};
    std::array<unsigned char, 52> m_triggerRecord {};

    // Requests the next block's preamble carries out.
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_resyncRequested { false };
    std::atomic<bool> m_latchOffRequested { false };
    std::atomic<bool> m_releaseAllRequested { false };
    std::atomic<int> m_pendingNoteOn { -1 };
    std::atomic<int> m_pendingNoteOff { -1 };
    std::atomic<int> m_prerenderRequest { -1 }; // 0 or 1: prerender(reset)
    // Set by "Zqzz" while keys are held; never cleared (as the original behaves).
    std::atomic<bool> m_zqzzRelease { false };
    std::atomic<bool> m_zqzzRequested { false };

    // Parameter values both sides read.
    std::atomic<bool> m_partActive { true };
    std::atomic<bool> m_latch { false };
    std::atomic<float> m_speedSetting { 1.0f };
    std::atomic<int> m_syncMode { 0 };
    std::atomic<float> m_grooveDepth { 1.0f };
    std::atomic<int> m_grooveMode { 0 };
    std::atomic<float> m_swingGrid { 0.0f };
    std::atomic<float> m_hqDepth { 0.0f };
    std::atomic<float> m_hqGrid { 0.25f };
    std::atomic<int> m_noteRange { 0 };
    std::atomic<int> m_editVariation { 0 };
    std::atomic<float> m_editGrid { 0.25f };
    std::atomic<bool> m_recording { false };

    // Notices idle() delivers.
    std::atomic<bool> m_crevFlag { false };
    std::atomic<bool> m_tranFlag { false };
    std::atomic<bool> m_pattFlag { false };
    std::atomic<bool> m_viewResetRequested { false };

    // Imports, exports and the display block (editor side).
    std::vector<unsigned char> m_specialParams;
    std::vector<std::uint8_t> m_midiExport;
    std::array<unsigned char, kDisplayBlockBytes> m_displayBlock {};
    std::int32_t m_currentTag = -1;
    std::array<float, 16> m_grooveCurve {};
    bool m_grooveDirty = true;
    ZqRandom m_curveRandom; // the editor's draws for the shown curve, apart from playback's
    float m_previousZoom = 0.01f;
    bool m_shiftCorrection = true;
    std::atomic<bool> m_noteRangeRequest { false };
    std::array<std::unique_ptr<StateHistory>, kVariations> m_undoHistories;
    std::array<bool, kVariations> m_undoStarted {};
    std::int32_t m_undoStep = 0;
    std::unique_ptr<SliceSequencerPatternModel> m_undoModel;
    std::int32_t m_keyRange = -1;
    // Slice editing.
    SlicePhrase m_clipboard {};
    std::int32_t m_selectedEvent = 0;
    float m_selectedPosition = 0.0f;
    std::int32_t m_selectedSlice = 0;
    bool m_editGesture = false;
    float m_lastAttributeValue = 0.5f;
    int m_viewParam = kShowLevel;
    std::atomic<bool> m_randomRunOpen { false }; // a variation key ends it on the audio thread
    std::unique_ptr<StateBrowser> m_stateBrowser;
    SlicePhrase m_runInitial {}; // the open run's initial state, read by the shift step
    std::int32_t m_randomCycle = 0;
    ZqRandom m_editRandom; // the editor's draws, apart from playback's
    std::int32_t m_browseReply = 0;
    std::atomic<int> m_auditionRequest { -1 }; // a slice the next block auditions

    // What playback publishes for the editor's answers.
    std::atomic<double> m_playPositionPublished { 0.0 };
    std::atomic<int> m_soundingPublished { -1 };
    std::atomic<float> m_barPublished { 4.0f };
    std::atomic<double> m_framesPerBeatPublished { 22050.0 };
    std::atomic<int> m_beatPublished { -1 };

    // Replies (each part its own).
    std::array<std::int32_t, 7> m_transportRecord {};
    std::array<std::atomic<std::int32_t>, 7> m_transportShownWords {};
    std::array<unsigned char, kMaxVariationChunk> m_chunkBuffer {};
    float m_floatReply = 0.0f;
    std::array<float, 2> m_floatPair {};
    std::array<std::int32_t, 5> m_intReplies {};
    std::array<std::int32_t, 3> m_cadsReply {};
    std::int32_t m_intReply = 0;
    unsigned char m_oneByte = 1;

    // The audio-safe log ring (one writer: the thread that renders).
    std::array<LogEntry, kLogEntries> m_logRing {};
    std::atomic<int> m_logHead { 0 };
    std::atomic<int> m_logTail { 0 };
    std::atomic<long> m_logDropped { 0 };
};

// The undo model the editor receives (data 87): each call forwards to its part.
class SliceSequencerPatternModel : public NewUndoableSequencerDataModel
{
public:
    explicit SliceSequencerPatternModel(SliceSequencer& part)
        : m_part(&part)
    {
    }
    bool undoAvailable() override { return m_part->undoAvailable(); }
    bool redoAvailable() override { return m_part->redoAvailable(); }
    void doUndoStep() override { m_part->doUndoStep(); }
    void doRedoStep() override { m_part->doRedoStep(); }

private:
    SliceSequencer* m_part;
};
