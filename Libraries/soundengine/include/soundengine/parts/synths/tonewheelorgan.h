#pragma once
// An organ on a recorded tonewheel set: one content item holds 12 looped
// groups of 8 interleaved 16-bit tracks (96 tonewheels). Every tonewheel is
// mixed with an integer gain into a ring at the set's own rate, and the ring
// is resampled to the output rate; bend and patch transpose change the
// playback speed (a full downward bend almost stops the wheels).
//
// The wheels: wheel w (0..95) is track w / 12 of group w % 12, so a group
// holds one pitch class in eight octaves, and wheel w sounds MIDI note
// kLowestNote + w at the set's tuning. Each held key sounds, for each of the
// nine drawbars, the wheel of its footage (16', 5 1/3', 8', 4', 2 2/3', 2',
// 1 3/5', 1 1/3', 1': -12, +7, 0, +12, +19, +24, +28, +31, +36 semitones
// from the key), an octave up or down until it lies inside the set (the
// fold-back at its ends), at the drawbar's level: the level table's entry
// of its setting 0..8, about 3 dB a step. Keys sharing a wheel add up. The
// leakage is added to every wheel beneath. With Key Click on, every key
// down adds a short noise burst (2 ms decay, 10 ms long).
//
// Set layout (host byte order): float at byte 4 the tuning (natural log; the
// recording rate is 44100 × e^tuning), int32 at 16 + 4i the start of group i
// in 16-bit units from the block's start, int32 at 64 + 4i its loop length
// in 16-bit units (a positive multiple of 8), then the groups' samples.
//
// Threads. setData loads and checks a set on the calling (control) thread and
// publishes it in one store; a replaced set waits in an unload queue until
// render no longer plays it and then goes to the cache's deferred release.
// render and midi allocate, lock and log nothing; the wheels' gains are
// worked out on the audio thread at the next block after a key or a drawbar
// changed (the drawbars' gains are atomics the control side writes).

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>

class TonewheelOrgan : public qkDSP
{
public:
    static constexpr int kGroups = 12;
    static constexpr int kTracks = 8;
    static constexpr int kWheels = kGroups * kTracks;
    static constexpr int kDrawbars = 9;
    // The note wheel 0 sounds at the set's tuning.
    static constexpr int kLowestNote = 24;
    // Each drawbar's footage in semitones from the key (8' is the key itself).
    static constexpr std::array<int, kDrawbars> kFootages = { -12, 7, 0, 12, 19, 24, 28, 31, 36 };
    // A drawbar's gain for its settings 0..8.
    static constexpr std::array<int, kDrawbars> kLevels = { 0, 100, 140, 200, 280, 400, 560, 790, 1120 };
    // The key click: its peak at Key Click on, its decay and its length.
    static constexpr float kClickPeak = 0.125f;
    static constexpr float kClickDecaySeconds = 0.002f;
    static constexpr float kClickSeconds = 0.01f;
    static constexpr long kContent = 11;
    static constexpr long kPublic = 11;
    static constexpr long kTotal = 12;
    enum Parameter : int { kDrawbar1 = 0, kLeakage = 9, kKeyClick = 10 };
    // The fastest ring read the ring is sized for; faster pitches are held there.
    static constexpr float kMaxRatio = 8.0f;
    static constexpr int kHeaderBytes = 112;
    static const qkParameterInfo PI[kTotal];

    // The part's view of a checked set.
    struct Group {
        std::int32_t start = 0; // in 16-bit units from the block's start
        std::int32_t loop = 0; // in 16-bit units, a multiple of 8
    };
    // Why a block is refused, or Ok.
    enum class SetCheck { Ok, TooShort, BadTuning, BadStart, BadLoop };
    // Checks a tonewheel block of `size` bytes; on Ok fills `groups` and `tuning`.
    static SetCheck checkSet(
        const char* data, std::int64_t size, std::array<Group, kGroups>& groups, float& tuning) noexcept;

    TonewheelOrgan(qkDSP_Parent* parent, qkStreamInfo* info, ZqContent* content = nullptr);
    ~TonewheelOrgan() override;

    // Id 11: the set's name. False (the current set keeps playing) when it
    // does not load or its layout is refused.
    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    void setParameter(long index, float value) override;

    float pitchFactor() const noexcept { return m_pitchFactor; }
    int leakage() const noexcept { return m_leakage.load(std::memory_order_relaxed); }
    int drawbarGain(int i) const noexcept
    {
        return m_drawbarGains[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    }
    // The wheel a drawbar sounds for `note`, folded into the set.
    static int wheelOf(int note, int drawbar) noexcept;
    // Rendering side, between blocks: the gain of wheel w (without the leakage).
    int wheelGain(int wheel) const noexcept
    {
        return m_gains[static_cast<std::size_t>(wheel % kGroups)][static_cast<std::size_t>(wheel / kGroups)];
    }
    float keyClickGain() const noexcept { return m_keyClickGain.load(std::memory_order_relaxed); }
    // The rate factor of the set render plays: e^tuning × 44100 / sample rate.
    float rateFactor() const noexcept { return m_rateFactor; }
    const HeldNotes& heldNotes() const noexcept { return m_held; }
    std::size_t ringSize() const noexcept { return m_ringSize; }

private:
    // What render takes of the set it plays (copied when the published set changes).
    struct Playing {
        const ZqContentItem* item = nullptr;
        const std::int16_t* samples = nullptr;
        std::array<Group, kGroups> groups {};
    };
    // Mixes n samples of every sounding group into dst; whether any sounded.
    bool renderTonewheels(float* dst, int n) noexcept;
    void renderBlock(float* left, float* right, long frames, bool& sounded) noexcept;
    // Follows the published set and retires the replaced one once render let go of it.
    void takePublishedSet() noexcept;
    // The wheels' gains from the held keys and the drawbars.
    void updateWheelGains() noexcept;
    void renderClick(float* left, float* right, long frames) noexcept;

    ZqContent* m_content = nullptr;
    HeldNotes m_held;
    // The set setData published (one reference) and the one render plays.
    std::atomic<ZqContentItem*> m_published { nullptr };
    Playing m_playing;
    ContentUnloadQueue m_unload;
    float m_sampleRate = 44100.0f;
    float m_rateFactor = 1.0f;
    float m_pitchFactor = 1.0f;
    std::array<std::atomic<int>, kDrawbars> m_drawbarGains {};
    std::atomic<int> m_leakage { 0 };
    std::atomic<float> m_keyClickGain { 0.0f };
    // Set when the keys or the drawbars changed; the next block works the gains out.
    std::atomic<bool> m_wheelsChanged { true };
    std::array<std::array<int, kTracks>, kGroups> m_gains {};
    ZqRandom m_clickNoise;
    long m_clickFrames = 0;
    float m_clickEnvelope = 0.0f;
    float m_clickDecay = 0.0f;
    std::array<std::int32_t, kGroups> m_positions {};
    FloatBuffer m_ring;
    std::size_t m_ringSize = 0;
    std::size_t m_maxFrames = 512;
    std::size_t m_write = 0;
    std::size_t m_read = 0;
    float m_position = 0.0f;
    float m_last = 0.0f;
};
