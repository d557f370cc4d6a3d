#pragma once
// One band-pass section in direct form II (the audio-EQ cookbook's
// constant-0-dB-peak band-pass, one octave wide). b1 is zero and b2 is -b0.

namespace Biquad
{

struct Bandpass {
    float b0 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float w1 = 0.0f; // last intermediate value
    float w2 = 0.0f; // the one before
};

void initBandpass(float frequency, float sampleRate, Bandpass& section);

inline float processBandpass(float x, Bandpass& s)
{
    const float w = x - s.a1 * s.w1 - s.a2 * s.w2;
    const float y = s.b0 * (w - s.w2);
    s.w2 = s.w1;
    s.w1 = w;
    return y;
}

} // namespace Biquad
