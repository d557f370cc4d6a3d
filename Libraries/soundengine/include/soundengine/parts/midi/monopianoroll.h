#pragma once
// The monophonic piano roll: 12 phrases of up to 64 notes, one of which plays
// in time with the host. Keys of the trigger octave choose the phrase, keys
// above it transpose it (or pass through); an editor changes the phrases
// through data blocks, exchanges them as standard MIDI files, and undoes its
// changes phrase by phrase.
//
// Each playing phrase keeps exactly one trigger record (kind 0x10, tagged
// with its event index) waiting in the base's event ring, with the note-off
// of the note before it; when the trigger falls due the note sounds and the
// next event is scheduled, so the ring is the sequencer's clock.
//
// Threads.
// - Audio thread: render, midi, processEvent, resync. They wait on no lock,
//   allocate nothing and log nothing (a blocked double trigger is queued
//   for idle to log).
// - Editor side: setParameter, setData and getData, under the part's edit
//   mutex. The editor changes its own copy of the phrases; the audio thread
//   takes changed phrases over whole when a block starts, under a try-lock
//   (a busy editor defers it one block). Commands that touch playback
//   (play, stop, phrase triggers, re-alignment) are posted as atomic
//   requests that the next block's preamble carries out.
// - Idle thread: idle() rebuilds the display block from the editor's copy
//   and turns the change flags into observer notices (kind 5).

#include "soundengine/dsp/doubletrigger.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/statehistory.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/newundoablesequencerdatamodel.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/parts/midi/midiphrase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class MonoPianoRoll;

class MonoPianoRollPatternModel : public NewUndoableSequencerDataModel
{
public:
    explicit MonoPianoRollPatternModel(MonoPianoRoll& owner)
        : m_owner(owner)
    {
    }
    bool undoAvailable() override;
    bool redoAvailable() override;
    void doUndoStep() override;
    void doRedoStep() override;

private:
    MonoPianoRoll& m_owner;
};

class MonoPianoRoll : public ZqMidiPartArp
{
public:
    static constexpr int kPhrases = 12;
    static constexpr int kMaxEvents = 64;
    static constexpr int kNoteOffset = 48;
    static constexpr int kNameBytes = 128;
    static constexpr int kMaxNameLength = 125;
    static constexpr int kUndoStates = 30;
    static constexpr int kBrowserStates = 10;
    static constexpr int kDisplayEntries = 4096;
    static constexpr int kMidiFileCapacity = 0x10000;
    static constexpr int kTriggerBaseKey = 36;
    static constexpr float kMaxLoopEnd = 16.0f;
    static constexpr float kDefaultLoopEnd = 8.0f;

    enum Parameter : int {
        kActive = 0,
        kLatch,
        kSpeed,
        kSync,
        kGrooveDepth,
        kGrooveMode,
        kHumanizeVelo,
        kHumanizeTime,
        kScale,
        kDummy1,
        kDummy2,
        kGrid,
        kKeyFollow,
        kPosFollow,
        kViewPhrase,
        kViewKey,
        kViewBar,
        kViewPage,
        kNoteRange,
        kEditTool,
        kRandDepth,
        kRandParamReorder,
        kRandParamLev,
        kRandParamFilter,
        kRandParamDecay,
        kRandParamPan,
        kRandParamGlide,
        kPhrase1 = 27,
        kPhraseName1 = 39,
        kFillMode1 = 51,
        kResetNonSaveableParams = 63,
        kNumParameters = 64,
        kNumPublicParameters = 9,
    };

    enum DataId : long {
        kImportMidiBytes = 65,
        kImportMidiBytesToAll = 66,
        kImportMidiPath = 67,
        kImportMidiPathToAll = 68,
        kNothing = 69,
        kImportMidiBytesToAll2 = 70,
        kParamChunk = 71,
        kRecordCommand = 72,
        kPlayCommand = 73,
        kStopCommand = 74,
        kTransport = 75,
        kTriggerPhrase = 76,
        kUntrigger = 77,
        kGesture = 78,
        kDisplay = 79,
        kPlayPosition = 80,
        kSelectedEvent = 81,
        kLastEditedEvent = 83,
        kUndoHandles = 84,
        kExportMidi = 85,
        kLoopFraction = 86,
        kSetLoopEnd = 88,
        kSetLoopStart = 89,
        kReinitialise = 90,
        kSoundingInfo = 91,
        kBrowseDirections = 92,
        kPatternModel = 93,
    };

    enum SyncMode : int { kSyncBar = 0, kSyncBeat = 1, kSyncSixteenth = 2, kSyncOff = 3 };
    enum NoteRange : int { kRangeTriggerPhrase = 0, kRangeTransposePhrase = 1, kRangePlayNotes = 2 };
    enum EventFlag : std::int32_t { kMuted = 1, kGlide = 2, kRecordedThisPass = 4 };

    struct PhraseEvent {
        float position = 0.0f;
        float length = 0.25f;
        std::int32_t note = 0;
        float velocity = 1.0f;
        float reserved = 0.0f;
        float pan = 0.0f;
        float filter = 1.0f;
        float decay = 1.0f;
        std::int32_t flags = 0;
    };
    struct Phrase {
        std::int32_t count = 0;
        float loopEnd = kDefaultLoopEnd;
        float loopStart = 0.0f;
        std::array<PhraseEvent, kMaxEvents> events {};
    };
    static_assert(sizeof(PhraseEvent) == 36, "an event is 36 bytes");
    static_assert(sizeof(Phrase) == 2316, "a phrase is 2316 bytes");
    static constexpr long kPhraseHeaderBytes = 12;
    static constexpr long kDisplayBytes = 28 + 6L * kDisplayEntries * 4;
    static_assert(kDisplayBytes == 98332, "the display block is 98,332 bytes");

    // One record of the parameter chunk (id 71): eleven floats per event.
    struct ParamRecord {
        std::array<float, 11> values {};
    };
    static_assert(sizeof(ParamRecord) == 44, "a parameter record is 44 bytes");

    MonoPianoRoll(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~MonoPianoRoll() override;

    static const qkParameterInfo* PI();
    static const PhraseEvent& templateEvent() noexcept;

    // --- qkDSP ------------------------------------------------------------------------------------
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    void resync(long flags, double jump) override;
    using ZqMidiPartArp::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using ZqMidiPartArp::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    void idle() override;
    void setParameter(long index, float value) override;
    void processEvent(int frameOffset) noexcept override;

    // --- phrase model (editor side) -------------------------------------------------------------
    // A copy of phrase `index` as the editor holds it.
    Phrase phrase(int index);
    // The first event at or after the loop start and below its end − 0.05, or −1.
    static int startEventOf(const Phrase& phrase) noexcept;
    // Removes or shortens every event overlapping the anchor; the anchor's new index.
    static int makePhraseMonophon(Phrase& phrase, int anchor, float grid, int* lastEdited = nullptr) noexcept;
    // Exchange sort by position; the index `follow` had is returned as its new one.
    static int sortPhrase(Phrase& phrase, int follow) noexcept;
    // A block of `size` bytes read into `out` within its 2316 bytes, with its
    // count clamped and its loop and events sanitised.
    static void readPhraseBlock(const void* data, long size, Phrase& out) noexcept;
    static void sanitise(Phrase& phrase) noexcept;
    // Stored note + transposition, corrected onto the scale (mode 0 off, 1 major, 2 minor).
    static int scaleCorrected(int storedNote, int transposition, int mode, int root) noexcept;
    static float gridOf(int choice) noexcept;

    int editPhrase() const noexcept { return m_editPhrase.load(std::memory_order_relaxed); }
    int playingPhrase() const noexcept { return m_playPhrase.load(std::memory_order_relaxed); }
    bool playing() const noexcept { return m_playing.load(std::memory_order_acquire); }
    bool recording() const noexcept { return m_recording.load(std::memory_order_acquire); }
    int scaleMode() const noexcept { return m_scaleMode.load(std::memory_order_relaxed); }
    int scaleRoot() const noexcept { return m_scaleRoot.load(std::memory_order_relaxed); }
    float grid() const noexcept { return m_grid.load(std::memory_order_relaxed); }

    // --- undo (editor side) -----------------------------------------------------------------------
    bool undoAvailable();
    bool redoAvailable();
    bool doUndoStep();
    bool doRedoStep();
    // Replaces the clock of every undo history (tests step it by hand).
    void setUndoClock(StateHistory::Clock clock);
    void resetNonSaveableParams();
    float defaultNoteLevel();
    void recalcGuiDisplay();
    void createSpecialParamChunk();

    // --- editing gestures (editor side) ----------------------------------------------------------
    // One gesture of data block 78; indices outside the edit phrase change nothing.
    void mouseEdit(int command, int a, int b, int c);
    void copyBars(const Phrase& phrase);
    void pasteBars(Phrase& phrase);
    void transposePhrase(Phrase& phrase, int amount, bool useScale) noexcept;
    static void createTriad(Phrase& phrase, bool minor) noexcept;
    // Appends a template-based event, sorts and applies the monophony rule
    // around it; its index, or −1 when the phrase is full.
    int insertEvent(Phrase& phrase, const PhraseEvent& event) noexcept;
    int selectedEvent() const noexcept { return m_selectedEvent; }

    // --- phrase generator (editor side) ------------------------------------------------------------
    // A variation of `phrase` (the edit phrase) by the generator's settings.
    void randomize(Phrase& phrase);
    void randomizePhrase(Phrase& phrase);
    int getCloseRhythmTemplate(const Phrase& model, float x);
    int getCloseMeloTemplate(const Phrase& model, float x);
    Phrase inventPhrase(const Phrase& model, int rhythm, int melody) noexcept;
    Phrase mergePhrases(const Phrase& a, const Phrase& b, float x) noexcept;
    void correctRootAndOctave(const Phrase& model, Phrase& phrase) noexcept;
    void repeatPhrasePartTo4Bars(Phrase& phrase, float x) noexcept;
    // Seeds the editor side's generator (the phrase generator's choices).
    void setEditSeed(std::uint32_t seed) noexcept { m_editRandom.setSeed(seed); }

    // --- MIDI files (editor side) -------------------------------------------------------------------
    void makePhraseFromMidi(Phrase& phrase, const std::vector<SmfChannelEvent>& events);
    // The playing phrase as a standard MIDI file; null (size 0) when there is nothing to write.
    const std::uint8_t* makeMidiFile(long& size);

    // --- playback (audio thread) ------------------------------------------------------------------
    double getSyncedPosition(bool restart, bool keep) const noexcept;
    float getGroove(double position) noexcept;
    double position() const noexcept { return m_position; }
    int transposition() const noexcept { return m_transposition.load(std::memory_order_relaxed); }
    void setRandomSeed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }
    // Double triggers blocked so far (each also queued to the idle log).
    int blockedDoubleTriggers() const noexcept { return m_doubleTriggerCount.load(std::memory_order_relaxed); }

private:
    struct Rates {
        float sampleRate = 44100.0f;
        float invSampleRate = 1.0f / 44100.0f;
        double framesPerBeat = 22050.0;
        double beatsPerFrame = 1.0 / 22050.0;
        double beatsPerBar = 4.0;
    };

    // Editor side.
    // Any change but the generator's own also ends its browse history.
    void touch(int index, bool keepBrowsing = false) noexcept;
    void touchAll() noexcept { touch(-1); }
    void applyParameter(long index, float value);
    bool setName(int index, const void* data, long size);
    void setPhraseBlock(int index, const void* data, long size);
    void setLoopEdge(const void* data, long size, bool end);
    void reinitialise(const void* data, long size);
    void importMidi(ReadSMF& reader, bool toAll);
    void addInitUndoStepIfNeeded(int phrase);
    void addUndoStep(int phrase);
    void afterUndo(const Phrase& restored);
    void requestRealign() noexcept { m_realignRequest.store(true, std::memory_order_release); }
    void menuCommand(int sub);
    void drawValues(int a, int b, int c);
    void dragStart() noexcept;
    void restoreDragSnapshot() noexcept;
    void changed(int phrase) noexcept;
    void selectEvent(int index) noexcept;
    void generate();
    void browse(bool forward);
    float gaussianRandom(float s) noexcept;

    // Audio thread.
    void exchangePhrases() noexcept;
    void prerender(bool reset) noexcept;
    void stopPlayback() noexcept;
    void resyncPlayback() noexcept;
    void addNextEvent() noexcept;
    void midiControl(const unsigned char* message, int length, bool fromCommand) noexcept;
    void sendToChildren(const unsigned char* message, int length) noexcept;
    void sendPlain(unsigned char status, unsigned char a, unsigned char b) noexcept;
    void tellParentPlaying(bool on) noexcept;
    void recordNote(int key, int velocity) noexcept;
    void advanceAfterTrigger() noexcept;
    void recordSwitch(bool on);
    double recordPosition() const noexcept;
    void refreshRates(const qkStreamInfo& info) noexcept;
    void recalcLatchState() noexcept;
    const Phrase& livePhrase() const noexcept { return m_live[clampPhrase(m_playPhrase.load())]; }
    float grooveRaw(double x, ZqRandom& random) noexcept;
    static std::size_t clampPhrase(int index) noexcept
    {
        return static_cast<std::size_t>(index < 0 ? 0 : (index >= kPhrases ? kPhrases - 1 : index));
    }

    // --- editor state (under m_editMutex) ---
    std::recursive_mutex m_editMutex;
    std::array<Phrase, kPhrases> m_phrases {};
    std::array<Phrase, kPhrases> m_saved {};
    std::array<std::array<char, kNameBytes>, kPhrases> m_names {};
    Phrase m_clipboard {};
    Phrase m_dragSnapshot {};
    std::vector<std::unique_ptr<StateHistory>> m_undo;
    std::array<bool, kPhrases> m_undoStarted {};
    std::unique_ptr<StateBrowser> m_browser;
    std::vector<unsigned char> m_display;
    std::vector<ParamRecord> m_paramChunk;
    std::vector<ParamRecord> m_paramChunkOut;
    std::vector<std::uint8_t> m_exportBuffer;
    std::vector<std::uint8_t> m_phraseOut;
    WriteSMF m_midiWriter { kMidiFileCapacity };
    MonoPianoRollPatternModel m_model { *this };
    MonoPianoRollPatternModel* m_modelHandle = &m_model;
    std::int32_t m_undoAction = 0;
    std::int32_t m_selectedEvent = -1;
    std::int32_t m_lastEditedEvent = -1;
    bool m_dragging = false;
    bool m_keepDrag = false;
    bool m_snapshotValid = false;
    bool m_browseStarted = false;
    int m_previousDrawn = 50;
    ZqRandom m_editRandom { ZqRandom::seedFor("MonoPianoRollEdit", 0) };
    std::atomic<bool> m_switchReorder { true };
    std::atomic<bool> m_switchLevel { false };
    std::atomic<bool> m_switchFilter { false };
    std::atomic<bool> m_switchDecay { false };
    std::atomic<bool> m_switchPan { false };
    std::atomic<bool> m_switchGlide { false };
    std::atomic<bool> m_displayDirty { true };
    std::atomic<bool> m_resetViewRequest { false };
    std::atomic<bool> m_applyingScale { false };
    std::array<std::int32_t, 7> m_transportOut {};
    std::int32_t m_int32Out = 0;
    float m_floatOut = 0.0f;
    std::array<std::int32_t, 5> m_cadInfo { { 0, 0, 1, 1, 2 } };
    std::array<float, 16> m_grooveTable {};
    std::array<std::int32_t, 2> m_soundingOut {};
    std::array<StateHistory*, 9> m_undoHandles {};
    std::uint8_t m_oneByte = 1;

    // --- handed to the audio thread ---
    std::atomic<std::uint32_t> m_editDirty { 0 };
    std::array<Phrase, kPhrases> m_live {};
    std::array<int, kPhrases> m_liveStartEvent {};

    // --- parameters (any thread; read by the audio thread) ---
    std::atomic<bool> m_active { true };
    std::atomic<bool> m_latch { false };
    std::atomic<float> m_speedFactor { 1.0f };
    std::atomic<bool> m_speedChanged { false };
    std::atomic<int> m_syncMode { kSyncBar };
    std::atomic<float> m_grooveDepth { 1.0f };
    std::atomic<int> m_grooveMode { 0 };
    std::atomic<float> m_swingUnit { 0.0f };
    std::atomic<float> m_humanizeVelo { 0.0f };
    std::atomic<int> m_scaleMode { 0 };
    std::atomic<int> m_scaleRoot { 0 };
    std::atomic<float> m_grid { 0.25f };
    std::atomic<bool> m_keyFollow { true };
    std::atomic<bool> m_posFollow { true };
    std::atomic<int> m_editPhrase { 0 };
    std::atomic<float> m_viewBarOffset { 0.0f };
    std::atomic<int> m_viewPage { 0 };
    std::atomic<int> m_noteRange { 0 };
    std::atomic<float> m_generatorDepth { 0.5f };
    std::atomic<float> m_paramScatter { 0.5f };

    // --- requests for the next block (any thread → audio thread) ---
    std::atomic<int> m_pendingTrigger { -1 };
    std::atomic<int> m_pendingRelease { -1 };
    std::atomic<bool> m_pendingStop { false };
    std::atomic<bool> m_realignRequest { false };
    std::atomic<bool> m_prerenderReset { false };
    std::atomic<bool> m_playCommand { false };
    std::atomic<bool> m_stopCommand { false };
    std::atomic<bool> m_heldStopCommand { false };
    std::atomic<bool> m_recording { false };
    std::atomic<bool> m_recordSwitchRequest { false };
    std::atomic<bool> m_playNotesRequest { false };
    std::uint32_t m_liveDirty = 0;
    int m_recordKeyFlags = 0;
    int m_recordedEvent = -1;
    float m_recordStart = 0.0f;
    int m_recordedKey = -1;
    int m_thruKey = -1;
    std::atomic<int> m_previewNote { -1 };
    std::atomic<bool> m_previewRelease { false };
    int m_previewSounding = -1;

    // --- playback (audio thread; a few words published for the editor) ---
    std::atomic<bool> m_playing { false };
    std::atomic<int> m_playPhrase { 0 };
    std::atomic<float> m_positionShown { -1.0f };
    // The playing phrase's loop, beside the position (for the parts it holds).
    std::atomic<float> m_loopStartShown { 0.0f };
    std::atomic<float> m_loopEndShown { 16.0f };
    std::atomic<int> m_latchState { 0 };
    std::atomic<int> m_firstSounding { -1 };
    std::atomic<int> m_lastPlayedShown { -1 };
    std::atomic<int> m_doubleTriggerCount { 0 };
    std::atomic<int> m_doubleTriggerQueued { 0 };
    std::atomic<int> m_doubleTriggerPhrase { 0 };
    std::atomic<int> m_doubleTriggerEvent { 0 };
    std::atomic<bool> m_notifyTransport { false };
    std::atomic<bool> m_notifyPhrase { false };
    std::atomic<bool> m_notifyEvent { false };
    std::atomic<int> m_beatShown { -1 };
    std::atomic<int> m_transposition { 0 };
    std::atomic<bool> m_latchOffRequest { false };
    double m_position = 0.0;
    Rates m_rates;
    int m_nextEvent = -1;
    bool m_noNextEvent = false;
    int m_currentEvent = -1;
    int m_lastPlayed = -1;
    float m_timeOffset = 0.0f;
    bool m_shortPhrase = false;
    bool m_transposedShort = false;
    bool m_hostPlay = false;
    bool m_inPlayNotice = false;
    bool m_stoppedWhileHeld = false;
    bool m_playingAcknowledged = false;
    int m_lastTriggered = -1;
    int m_lastVelocity = 100;
    HeldNotes m_inputKeys;
    HeldNotes m_sounding;
    std::array<std::int16_t, 128> m_soundingTag {};
    DoubleTriggerHandler m_doubleTriggers;
    ZqRandom m_random { ZqRandom::seedFor("MonoPianoRoll", 0) };
};
