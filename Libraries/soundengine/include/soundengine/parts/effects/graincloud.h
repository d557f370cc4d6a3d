#pragma once
// The grain cloud part: a granular delay. The input is written into a
// 16-second stereo ring; at a steady rate (with a probability) a grain starts
// reading the ring some delay behind the write position, forwards or
// backwards, pitched by a random and quantised amount, with a smooth attack
// and release and a random stereo position. Up to eight grains sound at once
// (a tick that finds its slot busy is dropped); their sum passes a high-cut
// and a low-cut one-pole filter, is mixed with the dry signal and can be fed
// back into the ring after a feedback delay.
//
// Threads. prepare sizes the ring on the control side; setParameter stores
// single values as relaxed atomics; reset, resync and render run on the
// rendering thread and allocate, lock and log nothing. The part draws from
// a generator of its own.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class GrainCloud : public ZqEffect
{
public:
    enum Parameter : int {
        kRateSync = 0,
        kRate,
        kLength,
        kAttack,
        kDirection,
        kProbability,
        kRandomPan,
        kPitch,
        kRandomPitch,
        kPitchQuantize,
        kDelaySync,
        kDelay,
        kRandomDelay,
        kAltDelay,
        kFeedback,
        kFeedbackDelay,
        kLowCut,
        kHighCut,
        kMix,
        kParameters, // 19
    };
    enum Direction : int { kForwards = 0, kReverse, kAlternating, kRandom };
    enum Quantize : int { kOff = 0, kSemi1, kSemi2, kMajor, kMinor, kFifths, kOctaves, kQuantizeModes };
    static constexpr int MAX_DELAY_SEC = 16;
    static constexpr int kGrains = 8;

    // One grain: an envelope over a read position moving through the ring.
    struct Grain {
        float envelope = 0.0f; // above 0 while the grain sounds
        float envelopeStep = 0.0f;
        float releaseStep = 0.0f;
        float fraction = 0.0f;
        float speed = 0.0f; // per half step, signed (negative reads towards newer frames)
        float leftGain = 1.0f, rightGain = 1.0f;
        std::int32_t index = 0; // even
        bool sounding() const noexcept { return envelope > 0.0f; }
        void init(GrainCloud& cloud) noexcept;
        void render(float& left, float& right, const float* buffer, std::int32_t length) noexcept;

    private:
        void advance(std::int32_t length) noexcept;
    };

    GrainCloud(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~GrainCloud() override;

    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double beats) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;

    // The semitones a quantise mode makes of p (-12 .. 12).
    static float quantized(int mode, float semitones) noexcept;

    // Rendering side (tests).
    const Grain& grain(int slot) const noexcept { return m_grains[slot]; }
    int soundingGrains() const noexcept;
    std::int64_t grainsStarted() const noexcept { return m_started; }
    std::int64_t ticksDropped() const noexcept { return m_dropped; }
    float grainLength() const noexcept { return m_grainLength.load(std::memory_order_relaxed); }
    std::int32_t ringLength() const noexcept { return m_length; }
    std::int32_t writePosition() const noexcept { return m_write; }

private:
    static std::int32_t ringFloatsFor(float sampleRate) noexcept;
    void apply(long index, float v) noexcept;
    void applyRate() noexcept;
    void applyDelays() noexcept;
    void refreshGuard() noexcept;
    void silenceGrains() noexcept;

    // Control side writes, rendering side reads.
    std::atomic<float> m_rate { 0.0f }; // cycles per frame
    std::atomic<float> m_grainLength { 0.0f }; // frames
    std::atomic<float> m_attack { 0.0f };
    std::atomic<float> m_probability { 1.0f };
    std::atomic<float> m_randomPan { 0.0f };
    std::atomic<float> m_pitch { 0.0f };
    std::atomic<float> m_randomPitch { 0.0f };
    std::atomic<int> m_quantize { 0 };
    std::atomic<int> m_direction { 0 };
    std::atomic<float> m_delay { 1.0f }; // frames
    std::atomic<float> m_randomDelay { 0.0f };
    std::atomic<float> m_altDelay { 0.0f };
    std::atomic<std::int32_t> m_feedbackDelay { 2 }; // floats
    std::atomic<float> m_feedbackGain { 0.0f };
    std::atomic<float> m_lowCut { 0.0f };
    std::atomic<float> m_highCut { 1.0f };
    std::atomic<float> m_wet { 1.0f };
    std::atomic<float> m_dry { 0.0f };
    std::atomic<bool> m_rateSync { false };
    std::atomic<bool> m_delaySync { false };

    // Rendering thread.
    FloatBuffer m_ring;
    std::int32_t m_length = 0; // floats, even
    std::int32_t m_write = 0;
    float m_phase = 0.0f;
    bool m_alternate = false;
    int m_nextSlot = 0;
    Grain m_grains[kGrains];
    float m_highL = 0.0f, m_highR = 0.0f, m_lowL = 0.0f, m_lowR = 0.0f;
    ZqRandom m_random;
    std::int64_t m_started = 0;
    std::int64_t m_dropped = 0;
};
