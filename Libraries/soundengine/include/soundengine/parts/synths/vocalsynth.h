#pragma once
// A MIDI part that sings phonemes. Its children all get its notes: the first
// is the consonant source and also gets a note-on per phoneme (note phoneme +
// 67), the others are the voiced source. The voiced source goes through a
// 20-stage all-pole lattice whose reflection coefficients glide from phoneme
// to phoneme, the consonant source is mixed in, a one-pole high-pass takes
// off the low end, and the result is added to the outputs. Phonemes come from
// the `PhonemeSequence` text, queued at the first note of a phrase, or from
// notes 79 and up, each naming one phoneme.
//
// Threads. setData parses a new sequence on the control side and publishes
// it in one store (the table before the last stays, so a midi call still
// reading it is safe). midi and render run on the audio thread and allocate,
// lock and log nothing: a triggered phoneme goes into a lock-free ring that
// idle drains into the engine log (and tests read).

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class ZqPatch;

class VocalSynth : public ZqMidiPart
{
public:
    static constexpr int kPhonemes = 43;
    static constexpr int kOrder = 20;
    static constexpr int kSequenceEntries = 64;
    static constexpr int kQueueEntries = 64;
    static constexpr int kStop = 0;
    static constexpr int kStart = 42;
    static constexpr long kSequenceId = 8;
    static constexpr long kPublic = 8;
    static constexpr long kTotal = 9;
    static constexpr long kMaxTextBytes = 1 << 16;
    enum Parameter : int {
        kStereo = 0,
        kBody = 1,
        kFormant = 2,
        kFricatives = 3,
        kStopLength = 4,
        kTest1 = 5,
        kTest2 = 6,
        kTest3 = 7
    };
    static const qkParameterInfo PI[kTotal];

    struct Phoneme {
        const char* name;
        std::int32_t durationMs;
        std::int32_t pitch; // read by nothing here
        float voicedGain; // 0: no coefficient set
        std::array<float, kOrder> k;
        float extra;
    };
    // The 43 phonemes, by index.
    static const std::array<Phoneme, kPhonemes>& phoneme();
    static bool isStopping(int p) noexcept;
    static bool isVowelLike(int p) noexcept;
    static bool isVoicedWithSet(int p) noexcept;
    // The onset phoneme of a consonant that has one ("oo" or "y"), else -1.
    static int onsetOf(int p) noexcept;

    struct SequenceEntry {
        std::int32_t delayMs = 0;
        std::int32_t transitionMs = 0;
        std::int32_t phoneme = -1; // -1 ends the table
    };
    using Sequence = std::array<SequenceEntry, kSequenceEntries>;
    // Parses a sequence text into `table` (at most 63 phonemes and the end
    // mark); answers how many phonemes were cut off.
    static int parseSequence(const std::string& text, Sequence& table) noexcept;
    // Reads one token from text[at]: a number, or the index of the phoneme of
    // that name (0 when none has it); keeps `value` at the end of the text.
    // Answers the characters consumed.
    static std::size_t readToken(const std::string& text, std::size_t at, int& value) noexcept;

    // A phoneme that sounded: the frames rendered before it, index, transition.
    struct Triggered {
        std::int64_t frame = 0;
        std::int32_t phoneme = 0;
        std::int32_t transitionMs = 0;
    };

    VocalSynth(qkDSP_Parent* parent, qkStreamInfo* info);

    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using ZqMidiPart::midi;
    long midi(const unsigned char* message) override;
    void setParameter(long index, float value) override;
    // Logs the phonemes triggered since the last idle.
    void idle() override;

    // Control side: hands every phoneme triggered since the last call to `fn` (idle does this and logs).
    void drainTriggered(const std::function<void(const Triggered&)>& fn);

    float formantStretch() const noexcept { return m_formantStretch; }
    const std::array<float, kOrder>& targetCoefficients() const noexcept { return m_targetK; }
    float targetGain() const noexcept { return m_targetGain; }
    float highPassCoefficient() const noexcept { return m_highPass; }
    int latticeRows() const noexcept { return m_rows; }
    // Phonemes cut off the last parsed text, and queue entries dropped on a full ring.
    int cutPhonemes() const noexcept { return m_cutPhonemes; }
    long droppedEvents() const noexcept { return m_droppedEvents; }
    int queuedEvents() const noexcept { return (m_queueWrite - m_queueRead + kQueueEntries) % kQueueEntries; }
    const Sequence& sequence() const noexcept { return m_sequences[m_published.load(std::memory_order_acquire)]; }

private:
    struct Event {
        std::int32_t countdown = 0;
        std::int32_t transitionMs = 0;
        std::int32_t phoneme = 0;
    };
    void queuePhoneme(int ms, int transition, int p) noexcept;
    void addToQueue(int ms, int transition, int p) noexcept;
    void triggerPhoneme(int transition, int p) noexcept;
    void renderBetweenEvents(float** outputs, long frames, long& flags, long offset) noexcept;
    void renderChildren(float** outputs, long frames, long& flags, long offset) noexcept;
    void sendToFirstChild(const unsigned char* message) noexcept;
    void emptyQueue() noexcept { m_queueRead = m_queueWrite; }

    ZqPatch* m_patch = nullptr;
    HeldNotes m_held;
    float m_sampleRate = 44100.0f;
    std::string m_text;
    std::array<Sequence, 2> m_sequences {};
    std::atomic<int> m_published { 0 };
    // The table a note-on is reading (-1: none). A new text is parsed into
    // the table not published, and waits while a note-on still reads it.
    std::atomic<int> m_reading { -1 };
    int m_cutPhonemes = 0;

    std::array<Event, kQueueEntries> m_queue {};
    int m_queueWrite = 0;
    int m_queueRead = 0;
    long m_droppedEvents = 0;
    int m_previous = 0;
    int m_lastVowel = 0;

    // Consonant source left/right, voiced source left/right, and a sink for channels the outputs lack.
    std::array<FloatBuffer, 4> m_inputs;
    FloatBuffer m_sink;
    int m_maxFrames = 512;

    float m_highPass = 0.0f;
    float m_highLeft = 0.0f;
    float m_highRight = 0.0f;
    int m_controlPeriod = 44;
    int m_controlCountdown = 44;
    float m_formantStretch = 1.0f;
    float m_formantRateFactor = 1.0f;
    float m_glideRate = 0.05f;
    float m_gain = 1.0f;
    std::array<float, kOrder> m_k {};
    float m_targetGain = 1.0f;
    std::array<float, kOrder> m_targetK {};
    LatticeFilter m_lattice[2];
    int m_rows = 3;
    bool m_voicingOff = false;
    bool m_stereo = false;
    bool m_lastStereo = false;
    float m_voicing = 1.0f;
    float m_consonantDry = 1.0f;
    float m_consonantFiltered = 1.0f;
    long m_tail = 0;
    std::int64_t m_framesRendered = 0;
    std::uint32_t m_changes = 0;

    // Triggered phonemes, audio thread to idle: single producer, single consumer.
    static constexpr int kTriggeredEntries = 256;
    std::array<Triggered, kTriggeredEntries> m_triggered {};
    std::atomic<int> m_triggeredWrite { 0 };
    std::atomic<int> m_triggeredRead { 0 };
    long m_triggeredDropped = 0;
};
