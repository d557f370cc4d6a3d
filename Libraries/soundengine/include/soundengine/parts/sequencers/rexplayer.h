#pragma once
// The loop-slice player: replays a sliced drum loop by sending one note
// record per slice (note 24 + slice) at the slice's time to the slice
// sampler below it. It holds four variations (phrases of up to 92 slice
// events); the current one plays. Keys at or above the split note start and
// transpose the loop, keys from 24 up to the split note play one slice each.
// Half, normal or double tempo, host-bar sync, swing, quantise, a loop
// length in whole bars, Latch and retrigger.
//
// Exactly one slice record waits in the base's event ring; when it falls
// due its slice sounds and the next one is scheduled.
//
// Threads.
// - Audio thread: render, midi, processEvent, resync and reset. Nothing is
//   allocated, no lock is waited on, nothing is logged there (a loop
//   without length is reported through a flag idle() writes out).
// - Editor side: setParameter, setData and getData, under the edit mutex,
//   on the editor's copy of the variations. Playback takes changed
//   variations, the loop length and the current variation into its copy
//   when a block starts or a key arrives, under a try-lock (a busy editor
//   defers it one block); re-alignments, stops, Latch-off and auditions
//   are requests the next block's preamble carries out.

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

class ZqPatch;

class RexPlayer : public ZqMidiPartArp
{
public:
    static constexpr int kVariations = 4;
    static constexpr int kMaxEvents = 92;
    static constexpr int kNumParameters = 21;
    static constexpr int kNumPublicParameters = 12;
    static constexpr int kSliceNoteBase = 24;
    static constexpr int kNameBytes = 128;
    static constexpr int kNoNote = 255;

    enum Parameter : int {
        kLatch = 0,
        kSpeed = 1,
        kSplitMode = 2,
        kKeytrack = 3,
        kRetrigger = 4,
        kSwingDepth = 5,
        kSwingMode = 6,
        kCurVariation = 7,
        kHQDepth = 8,
        kHQGrid = 9,
        kHostSync = 10,
        kLength = 11,
        kVariation1 = 12,
        kVariationName1 = 16,
        kImportRexFile = 20,
    };
    enum DataId : long {
        kRandomise = 22,
        kRevert = 23,
        kCopy = 24,
        kPaste = 25,
        kEditCommand = 26,
        kDisplayBlock = 27,
        kPositionPlus8 = 28,
        kSoundingEvent = 29,
    };
    static constexpr long kStopCommand = qkFourCC("Zqzz");
    static constexpr long kLowestLoopKey = qkFourCC("trig");
    enum EditOperation : std::int32_t { kEditSetSlice = 0, kEditToggleMute = 1, kEditAudition = 2 };
    static constexpr long kEditRecordBytes = 16;

    // One slice event: 40 bytes, a stored format.
    struct PhraseEvent {
        std::uint8_t type = 0x10; // 0x10 slice note, 0x80 silent step
        std::uint8_t note = kSliceNoteBase;
        std::uint8_t velocity = 100;
        std::uint8_t reserved0 = 0;
        std::int32_t semitones = 0;
        float pitch = 0.0f;
        float level = 1.0f;
        std::uint8_t noteFlag = 0;
        std::array<std::uint8_t, 3> reserved1 {};
        std::int32_t slice = 0;
        std::array<std::uint8_t, 8> reserved2 {};
        float position = 0.0f; // beats from the loop start
        std::uint32_t flags = 0; // bit 0: muted
        bool muted() const noexcept { return (flags & 1u) != 0; }
    };
    // One variation: 3,688 bytes, a stored format (handed out as 8 + 40 count bytes).
    struct Phrase {
        std::int32_t count = 0;
        float length = 0.0f;
        std::array<PhraseEvent, kMaxEvents> events {};
    };
    static_assert(sizeof(PhraseEvent) == 40, "a slice event is 40 bytes");
    static_assert(sizeof(Phrase) == 3688, "a variation is 3,688 bytes");
    static constexpr long kPhraseBytes = static_cast<long>(sizeof(Phrase));

    // The editor display block (data 27): 1,480 bytes.
    struct Display {
        std::int32_t count = 0;
        float length = 4.0f;
        std::array<float, kMaxEvents> start {};
        std::array<float, kMaxEvents> duration {};
        std::array<std::int32_t, kMaxEvents> sliceShown {};
        std::array<std::int32_t, kMaxEvents> active {};
    };
    static_assert(sizeof(Display) == 1480, "the display block is 1,480 bytes");

    RexPlayer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~RexPlayer() override;

    static const qkParameterInfo* PI();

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

    // --- the rules, as plain functions ------------------------------------------------------------
    // A phrase block into `out`: false, `out` unchanged, for a block above
    // 3,688 bytes, below 8 or below 8 + 40 count bytes, a count outside 0..92,
    // a length or position that is not a finite number (or above
    // kMaxLoopBeats), or events without a positive length.
    static bool readPhrase(const void* data, long size, Phrase& out) noexcept;
    // The block of `phrase` (8 + 40 count bytes) into `out`; its size.
    static long writePhrase(const Phrase& phrase, unsigned char* out) noexcept;
    // The phrase a new part's revert brings back: sixteen sixteenth-note slices of one 4-beat bar.
    static Phrase sixteenSliceBar() noexcept;
    // A loop end rounded up to whole 4-beat bars unless it lies at most 0.1 beat past one.
    static float roundLoopEnd(float end) noexcept;
    // The loop length: the first variation's length, cut to `choice` bars (1..4) when shorter.
    static float loopLengthFor(const Phrase& first, int choice, float beatsPerBar) noexcept;
    // How many leading events of `phrase` start (plus 0.05) within `loopLength`.
    static int currentEventNum(const Phrase& phrase, float loopLength) noexcept;
    // A stream's beats per bar folded into 2..7 (halved or doubled).
    static float foldBeatsPerBar(double beats) noexcept;
    static constexpr float kMaxLoopBeats = 4096.0f;
    static constexpr int kMaxRandomAttempts = 32;

    // --- state both sides read ---------------------------------------------------------------------
    const Phrase& variation(int index) const noexcept { return m_phrases[clampVariation(index)]; }
    const Phrase& loadedVariation(int index) const noexcept { return m_loaded[clampVariation(index)]; }
    const Phrase& clipboard() const noexcept { return m_clipboard; }
    const char* variationName(int index) const noexcept { return m_names[clampVariation(index)].data(); }
    int currentVariation() const noexcept { return m_curVariation; }
    int randomCounter() const noexcept { return m_randomCounter; }
    // The editor's view of the loop: what playback takes at the next block.
    float loopLength() const noexcept { return m_loopLength; }
    int numEvents() const noexcept { return m_numEvents; }
    bool playing() const noexcept { return m_playing.load(std::memory_order_acquire); }
    bool pendingStop() const noexcept { return m_pendingStop.load(std::memory_order_relaxed); }
    float beatsPerBar() const noexcept { return m_barPublished.load(std::memory_order_relaxed); }
    float speedFactor() const noexcept { return m_speedFactor; }
    int splitNote() const noexcept { return m_splitNote.load(std::memory_order_relaxed); }
    // The randomiser's generator (enginetool --seed).
    void setRandomSeed(std::uint32_t seed) noexcept { m_editRandom.setSeed(seed); }

private:
    static std::size_t clampVariation(int index) noexcept
    {
        return static_cast<std::size_t>(index < 0 ? 0 : (index >= kVariations ? kVariations - 1 : index));
    }
    void applyParameter(long index, float value);
    // Editor side (under the edit mutex): the loop length again, the display, and what playback takes.
    void applyLength();
    void recalcGuiDisplay();
    void touch(int variation, bool realign) noexcept;
    bool editCommand(const void* data, long size);
    void importLoop(const char* path);
    // Variation operations (rexplayervariations.cpp), on the current variation.
    void revertCurrentVariation(bool keepMutes) noexcept;
    void resortCurrentVariation() noexcept;
    void resortSomeSlices() noexcept;
    void sliceRepeats() noexcept;
    void makeCurrentVariationNicer(int slice, int event) noexcept;
    bool newVariationTooWeired() const noexcept;
    void timingShuffle() noexcept;
    void randomizeCurrentVariation() noexcept;
    Phrase& current() noexcept { return m_phrases[clampVariation(m_curVariation)]; }

    // Audio thread.
    void takeEdits() noexcept;
    void prerender() noexcept;
    void refreshRates(const qkStreamInfo& info) noexcept;
    void stopPlayback() noexcept;
    double getSyncedPosition(bool restart) const noexcept;
    void resyncPlayback(double position) noexcept;
    void addNextEvent() noexcept;
    void noteOn(int status, int note, int velocity, int offset) noexcept;
    void noteOff(int note) noexcept;
    void sendToChildren(const unsigned char* message, int length) noexcept;
    void sendSlice(int note, int velocity, int flag) noexcept;
    const Phrase& livePhrase() const noexcept { return m_live[clampVariation(m_liveVariation)]; }

    ZqPatch* m_patch = nullptr;

    // The editor's variations and what goes with them (under m_editMutex).
    std::array<Phrase, kVariations> m_phrases {};
    std::array<Phrase, kVariations> m_loaded {};
    Phrase m_clipboard {};
    Phrase m_working {}; // a variation handed out (data 12..15)
    std::array<std::array<char, kNameBytes>, kVariations> m_names {};
    Display m_display {};
    int m_curVariation = 0;
    int m_numEvents = 16;
    float m_loopLength = 4.0f;
    int m_randomCounter = 0;
    ZqRandom m_editRandom { ZqRandom::seedFor("RexPlayer", 0) };
    std::recursive_mutex m_editMutex;
    std::atomic<std::uint32_t> m_editDirty { 0 }; // bits 0..3 variations, bit 4 loop and variation choice
    std::atomic<bool> m_realignRequested { false };

    // Parameter values both sides read.
    std::atomic<bool> m_latch { false };
    std::atomic<bool> m_retrigger { false };
    std::atomic<float> m_speedSetting { 1.0f };
    std::atomic<int> m_splitNote { 36 };
    std::atomic<float> m_keytrack { 1.0f };
    std::atomic<float> m_swingDepth { 0.0f };
    std::atomic<float> m_swingGrid { 0.25f };
    std::atomic<float> m_hqDepth { 0.0f };
    std::atomic<float> m_hqGrid { 0.125f };
    std::atomic<int> m_hostSync { 0 };

    // Requests the next block's preamble carries out.
    std::atomic<bool> m_latchOffRequested { false };
    std::atomic<bool> m_stopCommandRequested { false };
    std::atomic<int> m_auditionNote { -1 };

    // Playback (audio thread).
    std::array<Phrase, kVariations> m_live {};
    int m_liveVariation = 0;
    int m_liveNumEvents = 16;
    float m_liveLoopLength = 4.0f;
    std::atomic<bool> m_playing { false };
    bool m_transportRunning = false;
    double m_position = 0.0;
    int m_nextEvent = 0;
    int m_pendingEvent = 0;
    int m_soundingNote = kNoNote;
    unsigned char m_lastVelocity = 100;
    float m_transpose = 0.0f;
    HeldNotes m_heldKeys;
    std::atomic<bool> m_pendingStop { false }; // set by "Zqzz" with keys held, never cleared
    std::array<std::int8_t, 128> m_noteOffsets {};
    std::array<unsigned char, 12> m_pitchRecord {};
    double m_sampleRate = 44100.0;
    double m_framesPerBeat = 22050.0;
    double m_beatsPerFrame = 1.0 / 22050.0;
    float m_beatsPerBar = 4.0f;
    float m_speedFactor = 1.0f;
    std::array<unsigned char, 44> m_record {};

    // What playback publishes for the editor's answers and idle.
    std::atomic<float> m_barPublished { 4.0f };
    std::atomic<float> m_positionPublished { -1.0f };
    std::atomic<int> m_soundingPublished { -1 };
    std::atomic<bool> m_noLengthReported { false };
    bool m_noLengthLogged = false;
    // Events scheduled in the block being rendered, against a bound far above
    // any loop a block can hold (every event of four passes).
    static constexpr int kMaxEventsPerBlock = 4 * kMaxEvents;
    int m_eventsThisBlock = 0;
    std::atomic<bool> m_runawayReported { false };

    // Replies.
    std::array<unsigned char, kPhraseBytes> m_chunk {};
    float m_floatReply = 0.0f;
    std::int32_t m_intReply = 0;
    std::int32_t m_trigReply = 0;
};
