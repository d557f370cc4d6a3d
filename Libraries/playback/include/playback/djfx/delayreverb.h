#pragma once
// The two effects of a mixer channel's DJ effect: a beat-synced single echo
// with a dry/wet mix, and a short gated reverb added on top of the dry
// signal. Their setters run on the audio thread (the channel applies its
// queued events at the start of its callback), or before processing starts.

#include "playback/djfx/utilities.h"

#include <array>
#include <cstddef>
#include <memory>

namespace djfx
{

class Delay
{
public:
    // The longest delay the memory holds.
    static constexpr int kMaxDelay = static_cast<int>(RingBuffer::kCapacity) - 1;

    Delay();

    // Keeps the memory's contents: the first frames after a reset can replay
    // what was written before it.
    void reset(float sampleRate) noexcept;
    // Lengths are kept within the memory; NaN and negative times are refused.
    void setTime(float ms) noexcept;
    // A tempo of 0 or less (or NaN) is refused.
    void setTempo(float tempo, float beats) noexcept;
    // Clamped to ±kMaxFeedback, so repeats always die away; NaN is refused.
    void setFeedback(float f) noexcept;
    static constexpr float kMaxFeedback = 0.99f;
    // 0 dry to 1 wet; NaN is refused, others clamped.
    void setMix(float m) noexcept;

    void process(float** in, float** out, std::size_t frames) noexcept;

    int currentDelay() const noexcept { return m_currentDelay; }
    int targetDelay() const noexcept { return m_targetDelay; }
    float time() const noexcept { return m_timeMs; }
    const ValueSmoother& mix() const noexcept { return m_mix; }
    float feedback() const noexcept { return m_feedback; }

private:
    void setTargetFromTime() noexcept;

    float m_sampleRate = 44100.0f;
    int m_currentDelay = 0;
    int m_previousDelay = 0;
    int m_targetDelay = 22050;
    float m_timeMs = 500.0f;
    float m_feedback = 0.0f;
    ValueSmoother m_mix;
    float m_feedbackLeft = 0.0f;
    float m_feedbackRight = 0.0f;
    float m_fadePosition = -1.0f;
    float m_fadeStep = 1000.0f / 44100.0f;
    RingBuffer m_memory;
};

class ReverbinGate
{
public:
    static const std::array<float, 6> kRingAllpassDelayMs;
    static const std::array<float, 6> kRingHighShelfDelayMs;
    static const std::array<float, 6> kRingDelayMs;
    static const std::array<int, 4> kEarlyReflectionOffsets;
    static const std::array<float, 6> kRingDecayScales;
    static const std::array<float, 6> kOutputTapWeight;
    static constexpr int kPreDelay = 4103 & ~7;

    // Holds its delay lines for rates up to 192 kHz.
    ReverbinGate();

    void reset(float sampleRate) noexcept;
    // The reverb's level added to the dry signal, 0 to 1 (NaN refused,
    // others clamped).
    void setMix(float m) noexcept;
    // 0 to 1, giving a ring decay of 0.1 to 1.895. The ring applies at most
    // kMaxRingDecay, so that its gain round the loop stays below 1 and a
    // tail always dies away.
    void setDecay(float d) noexcept;
    static const float kMaxRingDecay;

    void process(float** in, float** out, std::size_t frames) noexcept;

    const ValueSmoother& mix() const noexcept { return m_mix; }
    const ValueSmoother& decay() const noexcept { return m_decay; }
    float limiterGain() const noexcept { return m_limiterGain; }

private:
    // Sized for 192 kHz (the longest ring delay, 129.8 ms, is 24 922 frames
    // there); lengths beyond them are clamped.
    static constexpr std::size_t kPreDelayLine = 8192;
    static constexpr std::size_t kDiffuserLine = 512;
    static constexpr std::size_t kRingShortLine = 8192;
    static constexpr std::size_t kRingLine = 32768;
    using ShortLines = std::array<std::array<float, kRingShortLine>, 6>;
    using RingLines = std::array<std::array<float, kRingLine>, 6>;

    float processSampleEarlyReflection(float x) noexcept;
    // Returns the six taps of the ring lines just written.
    void processSampleReverbRing(float e, float& left, float& right) noexcept;
    void updateLimiter(float& left, float& right) noexcept;
    float processSampleAllpass(float x, float* line, int length, float g) noexcept;
    float processSampleHighPass(float x, float& state) const noexcept;
    float processSampleHighShelf(float x, float& state) const noexcept;
    float processSampleRingAllpass(float x, float* line, int length) noexcept;

    float m_sampleRate = 44100.0f;
    std::array<int, 6> m_ringAllpassLength {};
    std::array<int, 6> m_ringHighShelfLength {};
    std::array<int, 6> m_ringLength {};
    int m_preDelay = kPreDelay;
    float m_direct = 0.575f;
    float m_earlyAllpass = 0.46f;
    float m_ringAllpass = 0.55f;
    ValueSmoother m_mix;
    ValueSmoother m_decay;
    std::array<float, kPreDelayLine> m_preDelayLine {};
    std::size_t m_preDelayIndex = 0;
    std::array<std::array<float, kDiffuserLine>, 4> m_diffuser {};
    std::size_t m_diffuserIndex = 0;
    std::unique_ptr<ShortLines> m_ringAllpassLine;
    std::size_t m_ringAllpassIndex = 0;
    std::unique_ptr<ShortLines> m_ringShelfLine;
    std::size_t m_ringShelfIndex = 0;
    std::unique_ptr<RingLines> m_ringLine;
    std::size_t m_ringIndex = 0;
    float m_hpA = 0.99580657f;
    float m_hpB = 0.99790329f;
    float m_hpC = -0.0041934252f;
    std::array<float, 6> m_ringShelfState {};
    float m_shelfP = -0.34589306f;
    float m_shelfS = 0.67134893f;
    float m_shelfT = 0.32705349f;
    float m_highPassState = 0.0f;
    float m_inputShelfState = 0.0f;
    float m_limiterGain = 1.0f;
};

} // namespace djfx
