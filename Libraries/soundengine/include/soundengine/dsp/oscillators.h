#pragma once
// Small building blocks of the synths and effects: random numbers scaled as
// the process `rand` is (0 to 2^31 − 1) but drawn from the owner's own
// lock-free generator, a repeatable 16-bit random sequence, a quadrature sine
// oscillator, an anti-aliased hard clipper and a detuned multi-saw
// oscillator. Plain structures; nothing allocates, locks or logs.

#include "soundengine/dsp/linbli.h"
#include "soundengine/dsp/zqrandom.h"

#include <array>
#include <cstdint>

namespace ulvoRandom
{

constexpr std::int32_t kRandMax = 0x7FFFFFFF;

// A value of 0 to 2^31 − 1, as the process `rand` gives.
inline std::int32_t randomInteger(ZqRandom& random) noexcept
{
    return static_cast<std::int32_t>(random.next() >> 1);
}
// rand() × 2^−31: 0 up to (not quite) 1.
inline float unipolar(ZqRandom& random) noexcept
{
    return static_cast<float>(randomInteger(random)) * 4.656612873e-10f;
}
// rand() × 2^−30 − 1: exactly −1 for 0, never +1.
inline float bipolar(ZqRandom& random) noexcept
{
    return static_cast<float>(randomInteger(random)) * 9.313225746e-10f - 1.0f;
}
// |N(0, sigma)| by the polar method; a value above 1 is replaced by a fresh
// unipolar one, so the result lies in 0..1.
float gaussian(ZqRandom& random, float sigma) noexcept;

} // namespace ulvoRandom

// A linear congruential 16-bit sequence: the same seed always gives the same
// values. From construction (state 1234) the first integer is 22467.
struct RepeatableRandomNumber {
    std::uint16_t multiplier = 13709;
    std::uint16_t increment = 13849;
    std::uint16_t state = 1234;

    void seed(std::uint16_t s) noexcept { state = s; }
    std::uint16_t integerRandom() noexcept
    {
        state = static_cast<std::uint16_t>(static_cast<std::uint32_t>(state) * multiplier + increment);
        return state;
    }
    // 0..1 (state / 65535).
    float unipolarRandom() noexcept { return static_cast<float>(integerRandom()) * (1.0f / 65535.0f); }
    // −1..1.
    float bipolarRandom() noexcept { return static_cast<float>(integerRandom()) * (2.0f / 65535.0f) - 1.0f; }
};

// A sine and cosine pair from a 32-bit phase (a full cycle is 2^32 units)
// through a polynomial: cosineOut ≈ −cos(π x) and sineOut ≈ sin(π x) for
// x = phase · 2^−31 read as signed.
struct QSineOscT1 {
    std::int32_t phase = 0;
    std::int32_t phaseIncrement = 0;
    float sineOut = 0.0f;
    float cosineOut = 0.0f;

    void init() noexcept { *this = QSineOscT1(); }
    // 2^31 · min(0.996, |2 · f / rate|); 0 below 2e-6.
    void setFrequency(float cyclesPerSample) noexcept;
    // The outputs for the current phase.
    void update() noexcept;
    // Advances the phase by its increment (modulo 2^32) and updates.
    void step() noexcept
    {
        phase
            = static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) + static_cast<std::uint32_t>(phaseIncrement));
        update();
    }
    // s(x) ≈ sin(π x / 2) for x in −1..1.
    static float halfSine(float x) noexcept
    {
        const float x2 = x * x;
        return x * (1.5707948f + x2 * (-0.645921f + x2 * (0.07948767f - 0.004362476f * x2)));
    }
};

// A hard clip at ±threshold with first-order anti-aliasing: each output is
// the mean of the clipped signal along the straight line from the previous
// input to this one, worked in the sign-folded domain.
struct LerpClip {
    float clipSign = 1.0f;
    float clipPrevious = 0.0f;
    float clipThreshold = 1.0f;

    void init(float threshold, float start) noexcept;
    float process(float x) noexcept;
};

// The state of six detuned saws and their master, rendered as band-limited
// impulses into a minimum-phase ring and integrated.
struct SuperSawOsc {
    static constexpr int kOscillators = 6;
    static constexpr int kMaster = 6;
    static const std::array<float, kOscillators> det;

    MinBli bli;
    float sawOutput = -3.0f;
    float detuneDepth = 0.0f;
    float weightBase = 0.0f;
    float weightSpread = 0.0f;
    float leakOffset = 0.0f;
    float masterTime = 1.0f;
    std::int64_t nextIndex = kMaster;
    float nextTime = 1.0f;
    std::array<float, kOscillators> eventTime {};
    std::array<float, kOscillators + 1> weightSign {};
    std::array<float, kOscillators + 1> weightSign2 {};

    // The start phases are independent uniform values of 0..1 from `random`.
    void init(ZqRandom& random) noexcept;
    // One sample at the master increment (cycles per sample, above 0).
    float render(float increment) noexcept;

private:
    void emitEvent(float increment) noexcept;
};
