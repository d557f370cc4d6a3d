#include "trackdata/loudness/loudnessanalyzer.h"

#include <cmath>
#include <limits>

namespace
{

constexpr float kSmoothingMs = 100.0f;

// A sample whose power is not a finite number (NaN, infinity, or a value too
// large to square) would stick in the smoother for the rest of the track; it
// counts as silence instead.
inline float finitePower(float x)
{
    const float power = x * x;
    return power <= std::numeric_limits<float>::max() ? power : 0.0f;
}

} // namespace

LoudnessAnalyzer::LoudnessAnalyzer(float sampleRate)
    : m_envelope(sampleRate, kSmoothingMs, kSmoothingMs)
{
}

LoudnessAnalyzer::~LoudnessAnalyzer() = default;

void LoudnessAnalyzer::process(const float* samples, unsigned long count)
{
    const float rms = processBlockMaxRms(samples, count);
    if (rms > m_maxRms)
        m_maxRms = rms;
}

float LoudnessAnalyzer::processBlockMaxRms(const float* samples, unsigned long count)
{
    float maximum = 0.0f;
    for (unsigned long i = 0; i < count; ++i) {
        const float smoothed = m_envelope.processSample(finitePower(samples[i]));
        if (smoothed > maximum)
            maximum = smoothed;
    }
    return std::sqrt(maximum);
}
