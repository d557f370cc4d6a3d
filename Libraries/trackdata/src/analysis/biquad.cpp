#include "trackdata/analysis/biquad.h"

#include <cmath>

namespace Biquad
{

void initBandpass(float frequency, float sampleRate, Bandpass& section)
{
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kHalfLn2 = 0.34657359f; // bandwidth of one octave
    const float w0 = frequency * kTwoPi / sampleRate;
    const float s = std::sin(w0);
    const float c = std::cos(w0);
    const float alpha = s * std::sinh(kHalfLn2 * w0 / s);
    section.b0 = alpha / (1.0f + alpha);
    section.b2 = -section.b0;
    section.a1 = -2.0f * c / (1.0f + alpha);
    section.a2 = (1.0f - alpha) / (1.0f + alpha);
    section.w1 = 0.0f;
    section.w2 = 0.0f;
}

} // namespace Biquad
