#pragma once
// The drum deck's synth part: 16 pads of one-shot samples (pad n answers
// note BaseKey + n, 48 + n by default), its full parameter table with the
// values each row derives, started by note records (0x10, 0x60) and
// note-ons, mixed into the first output pair.
//
// Messages: a record of status 0x10, 0x60 or 0x90 with a velocity above 0
// names a pad (another note is not handled) and becomes the last hit pad;
// a muted pad, or one outside a non-empty solo, plays nothing. Otherwise
// the hit counters are set, the pad's voices beyond its Poly and the other
// pads of its choke group fade out quickly, and the pad's voice starts at
// velocity ÷ 127; a 0x60 record whose float after the level is negative is
// not handled, and its level l scales the voice by (l² + l) ÷ 2. A note-off
// (0x80) of velocity 128 fades that note's voices out quickly, control
// change 120 or 123 every voice; 'Zqzz' asks the next block to do the same.
//
// Threads. midi and render run on the audio thread and allocate, lock and
// log nothing. setParameter derives into atomics; the hit counters and the
// last hit pad are atomics the control side reads (and counts down).
// setPadSample runs on the control side: the new sample is
// published with one atomic store and the replaced one is freed by idle()
// only once the audio thread has finished a block after the swap.

#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class DrumModule : public qkDSP
{
public:
    static constexpr int kPads = 16;
    // The note of pad 1 at the default base key.
    static constexpr int kFirstNote = 48;
    // The parameter table: globals 0..4, 81 rows a pad from 5 (pad rows, then
    // layers A and B from 43 and 62), 15 data entries a pad from 1301, then
    // DeGlitch, LengthOn and MAKE_KIT_FROM_LOOP at 1541..1543.
    static constexpr int kPadRows = 81;
    static constexpr int kLayerARows = 43;
    static constexpr int kLayerBRows = 62;
    static constexpr long kPublicParameters = 1301;
    static constexpr long kFirstDataEntry = 1301;
    static constexpr int kPadDataEntries = 15;
    static constexpr long kDeGlitch = 1541;
    static constexpr long kLengthOn = 1542;
    static constexpr long kMakeKitFromLoop = 1543;
    static constexpr long kParameterCount = 1544;
    enum Global : long { kBaseKey = 0, kPadSolo, kPitch, kCutoff, kDecay };
    static const std::vector<qkParameterInfo>& parameterTable();
    // Folds a pad row or data entry to pad 1's index (5..85, 1301..1315) and
    // returns its pad; the globals and the trailing entries give pad 0 and
    // keep their index.
    static int padIndex(long& index) noexcept;
    static constexpr int kVoices = 32;
    // A pad's sample by path: data id kPadSamplePath + pad, a zero-terminated UTF-8 path.
    static constexpr long kPadSamplePath = 0x200;
    static constexpr long kStopAll = qkFourCC("Zqzz");
    // getData: the last hit pad (int32) once, then −1 until the next hit.
    static constexpr long kLastHitPad = 17;
    // getData: the display layout (five int32) and the hit counters (16 int32
    // each, counted down by one on every read); setData('PADs') zeroes them.
    static constexpr long kDisplayInfo = qkFourCC("CADi");
    static constexpr long kDisplayHits = qkFourCC("CADs");
    static constexpr long kPadHits = qkFourCC("PADs");

    // One pad's sample: interleaved floats.
    struct PadSample {
        std::vector<float> data;
        int channels = 1;
        long frames = 0;
        float sampleRate = 44100.0f;
    };
    // Loads a sample file for setData(kPadSamplePath + pad) instead of the
    // patch's content cache; null when the file cannot be read.
    using SampleLoader = std::unique_ptr<PadSample> (*)(const char* path);

    DrumModule(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~DrumModule() override;

    // Control side: replaces the pad's sample (null clears it); false for a pad out of range.
    bool setPadSample(int pad, std::unique_ptr<PadSample> sample);
    // The reader path samples go through (none: paths are refused).
    void setSampleLoader(SampleLoader loader) noexcept { m_loader = loader; }
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    // Indices outside the table are ignored.
    void setParameter(long index, float value) override;
    // The note pad 1 answers (BaseKey); pad p answers this + p.
    int baseKey() const noexcept { return m_baseKey.load(std::memory_order_relaxed); }
    // What setParameter derived from a pad row (0..42) or a layer row (0..18
    // of layer 0 = A, 1 = B): gains, pitch terms (natural log), integers as
    // floats; 0 for a row outside the table.
    float padValue(int pad, int row) const noexcept;
    float layerValue(int pad, int layer, int row) const noexcept;
    // The global pitch and cut-off offsets (natural log) and decay scale.
    float globalValue(long row) const noexcept;
    std::uint32_t muteMask() const noexcept { return m_muteMask.load(std::memory_order_relaxed); }
    std::uint32_t soloMask() const noexcept { return m_soloMask.load(std::memory_order_relaxed); }
    // The pad the last note record named (even a muted one); -1 before any.
    int lastHitPad() const noexcept { return m_lastHitPad.load(std::memory_order_relaxed); }

    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    void idle() override;

    // Voices sounding now (audio thread or while nothing renders).
    int activeVoices() const noexcept;

private:
    struct Voice {
        const PadSample* sample = nullptr;
        int pad = -1;
        long position = 0;
        float gain = 0.0f;
        float fade = 1.0f;
        float fadeStep = 0.0f; // > 0 while fading out
        std::uint64_t started = 0; // start order: higher is newer
    };

    // The sample through the patch's content cache; null without one or when it cannot be read.
    std::unique_ptr<PadSample> loadFromContent(const char* path);
    void startVoice(int pad, float gain) noexcept;
    void fadeOut(int pad) noexcept; // pad −1: every voice

    static constexpr int kPadOwnRows = 43;
    static constexpr int kLayerRows = 19;
    void derivePadRow(int pad, int row, float v, int integer) noexcept;
    void deriveLayerRow(int pad, int layer, int row, float v) noexcept;

    std::atomic<int> m_baseKey { kFirstNote };
    std::atomic<std::uint32_t> m_muteMask { 0 };
    std::atomic<std::uint32_t> m_soloMask { 0 };
    std::atomic<int> m_lastHitPad { -1 };
    std::atomic<int> m_lastHitReport { -1 };
    std::array<std::atomic<std::int32_t>, kPads> m_padHits {};
    std::array<std::atomic<std::int32_t>, kPads> m_displayHits {};
    std::array<std::int32_t, kPads> m_hitsRead {};
    std::int32_t m_intRead = 0;
    std::uint64_t m_voiceStarts = 0;
    std::atomic<std::uint32_t> m_stopAllRequests { 0 };
    std::uint32_t m_stopAllTaken = 0;
    // Counts the hits down on a read and copies them for the caller.
    const char* readHits(std::array<std::atomic<std::int32_t>, kPads>& hits, long& size) noexcept;
    void cutForPolyAndGroup(int pad) noexcept;
    std::atomic<bool> m_lengthOn { false };
    std::array<std::atomic<float>, 5> m_global {};
    std::array<std::array<std::atomic<float>, kPadOwnRows>, kPads> m_padValues {};
    std::array<std::array<std::array<std::atomic<float>, kLayerRows>, 2>, kPads> m_layerValues {};
    std::array<std::atomic<std::uint32_t>, kPads> m_padChanges {};
    float m_rate = 44100.0f;
    std::array<std::atomic<const PadSample*>, kPads> m_pads {};
    std::array<Voice, kVoices> m_voices {};
    int m_nextVoice = 0;
    float m_fadeStep = 1.0f / 220.0f;
    SampleLoader m_loader = nullptr;

    // Owned samples: the published ones and the replaced ones waiting for the audio thread.
    std::mutex m_ownedMutex;
    std::array<std::unique_ptr<PadSample>, kPads> m_owned;
    struct Retired {
        std::unique_ptr<PadSample> sample;
        std::uint64_t afterBlock = 0;
    };
    std::vector<Retired> m_retired;
    std::atomic<std::uint64_t> m_blocks { 0 };
};
