#include "soundengine/dsp/oscillators.h"

#include <cmath>

namespace ulvoRandom
{

float gaussian(ZqRandom& random, float sigma) noexcept
{
    float u = 0.0f, v = 0.0f, s = 0.0f;
    do {
        u = 2.0f * static_cast<float>(randomInteger(random)) * 4.656612873e-10f - 1.0f;
        v = 2.0f * static_cast<float>(randomInteger(random)) * 4.656612873e-10f - 1.0f;
        s = u * u + v * v;
    } while (!(s > 0.0f && s < 1.0f));
    const float g = std::fabs(u * std::sqrt(-2.0f * std::log(s) / s) * sigma);
    return g <= 1.0f ? g : unipolar(random);
}

} // namespace ulvoRandom

void QSineOscT1::setFrequency(float cyclesPerSample) noexcept
{
    const float f = std::fabs(2.0f * cyclesPerSample);
    if (!(f >= 2e-6f)) {
        phaseIncrement = 0;
        return;
    }
    phaseIncrement = static_cast<std::int32_t>((f < 0.996f ? f : 0.996f) * 2147483648.0f);
}

void QSineOscT1::update() noexcept
{
    constexpr float kScale = 4.656612873e-10f; // 2^−31
    const float s = halfSine(static_cast<float>(phase) * kScale);
    const auto shifted = static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) + 0x40000000u);
    const float s2 = halfSine(static_cast<float>(shifted) * kScale);
    cosineOut = 2.0f * s * s - 1.0f;
    sineOut = 2.0f * s2 * s2 - 1.0f;
}

void LerpClip::init(float threshold, float start) noexcept
{
    clipThreshold = threshold;
    if (start < 0.0f) {
        clipSign = -1.0f;
        clipPrevious = -start;
    } else {
        clipSign = 1.0f;
        clipPrevious = start;
    }
}

float LerpClip::process(float x) noexcept
{
    const float t = clipThreshold;
    float v = clipSign * x;
    if (v < 0.0f) {
        const float old = clipPrevious;
        clipSign = -clipSign;
        clipPrevious = -clipPrevious;
        if (old > t)
            clipPrevious = -t;
        v = clipSign * x;
    }
    const float p = clipPrevious;
    float y;
    if (v < t && p < t)
        y = (p + v) * 0.5f;
    else if (v < t) // t <= p
        y = t + (t - v) * ((v - t) * 0.5f) / (p - v);
    else if (p < t) // t <= v
        y = t + (t - p) * ((p - t) * 0.5f) / (v - p);
    else
        y = t;
    clipPrevious = v;
    return clipSign * y;
}

const std::array<float, SuperSawOsc::kOscillators> SuperSawOsc::det
    = { -0.2775f, 0.04995f, 0.17205f, -0.06105f, 0.2775f, -0.160025f };

void SuperSawOsc::init(ZqRandom& random) noexcept
{
    bli.init();
    sawOutput = -3.0f;
    leakOffset = 0.0f;
    masterTime = 1.0f;
    nextIndex = kMaster;
    nextTime = 1.0f;
    for (float& t : eventTime)
        t = ulvoRandom::unipolar(random);
    for (std::size_t c = 0; c < kOscillators; ++c) {
        weightSign[c] = 0.707f;
        weightSign2[c] = 0.707f;
    }
    weightSign[kMaster] = 1.0f;
    weightSign2[kMaster] = 1.0f;
}

void SuperSawOsc::emitEvent(float increment) noexcept
{
    const auto c = static_cast<std::size_t>(nextIndex);
    const float ago = (masterTime - nextTime) / increment;
    bli.add(weightBase + weightSign[c] + weightSpread * weightSign2[c], ago);
    const bool wasNegative = weightSign[c] < 0.0f;
    weightSign[c] = -weightSign[c];
    if (wasNegative)
        weightSign2[c] = -weightSign2[c];
    if (nextIndex == kMaster) {
        for (float& t : eventTime) {
            if (t >= 1.0f)
                t -= 1.0f;
        }
        masterTime -= 1.0f;
    }
    nextTime = eventTime[0] < 1.0f ? eventTime[0] : 1.0f;
    nextIndex = eventTime[0] < 1.0f ? 0 : kMaster;
    for (std::size_t i = 1; i < kOscillators; ++i) {
        if (eventTime[i] < nextTime) {
            nextTime = eventTime[i];
            nextIndex = static_cast<std::int64_t>(i);
        }
    }
    if (nextIndex < kMaster) {
        const auto i = static_cast<std::size_t>(nextIndex);
        eventTime[i] += 1.0f + detuneDepth * det[i];
    }
}

float SuperSawOsc::render(float increment) noexcept
{
    masterTime += increment;
    // A bounded number of events per sample, whatever the increment.
    for (int events = 0; masterTime > nextTime && events < 64; ++events)
        emitEvent(increment);
    const float r = bli.next();
    sawOutput = sawOutput + r - (leakOffset + sawOutput) * increment;
    return sawOutput;
}
