#pragma once
// The tone and fader kernels the channel blocks run: the shelving and the
// isolator three-band equalisers, the one-knob dual filter and the channel
// fader. The filters here leave the signal as it is until their designs
// join; the fader glides its gain with the smoother (a linear law until
// the hardware table joins). Setters take effect at the next process call.

#include "engine/mixer/fadercurves.h"

namespace djfx
{

// Shelving three-band equaliser.
class Eq
{
public:
    void reset(float sampleRate) noexcept { m_sampleRate = sampleRate; }
    void setLowGain(float gain) noexcept { m_low = gain; }
    void setMidGain(float gain) noexcept { m_mid = gain; }
    void setHighGain(float gain) noexcept { m_high = gain; }
    // A stereo block from buffer start.
    void process(float** in, float** out, const unsigned long& frames) noexcept;

private:
    float m_sampleRate = 44100.0f;
    float m_low = 0.0f;
    float m_mid = 0.0f;
    float m_high = 0.0f;
};

// Isolator three-band equaliser.
class EqISO
{
public:
    void reset(float sampleRate) noexcept { m_sampleRate = sampleRate; }
    void setLowCrossoverFreq(float value) noexcept { m_lowCrossover = value; }
    void setHighCrossoverFreq(float value) noexcept { m_highCrossover = value; }
    void setLowGain(float gain) noexcept { m_low = gain; }
    void setMidGain(float gain) noexcept { m_mid = gain; }
    void setHighGain(float gain) noexcept { m_high = gain; }
    void process(float** in, float** out, const unsigned long& frames) noexcept;

private:
    float m_sampleRate = 44100.0f;
    float m_lowCrossover = 0.0f;
    float m_highCrossover = 0.0f;
    float m_low = 0.0f;
    float m_mid = 0.0f;
    float m_high = 0.0f;
};

// One-knob low-pass / high-pass filter.
class DualFilter
{
public:
    void reset(float sampleRate) noexcept { m_sampleRate = sampleRate; }
    void setFreq(float knob) noexcept { m_knob = knob; }
    void setResonance(float resonance) noexcept { m_resonance = resonance; }
    void setExtremeType(unsigned int type) noexcept { m_extremeType = type; }
    void process(float** in, float** out, unsigned long frames) noexcept;

private:
    float m_sampleRate = 44100.0f;
    float m_knob = 0.5f;
    float m_resonance = 0.0f;
    unsigned int m_extremeType = 0;
};

// The channel fader: the gain at the fader position glides through the smoother.
class ChannelFader
{
public:
    void setFaderPosition(float position) noexcept;
    // The position's gain at once, without a glide (before the stream runs).
    void jumpTo(float position) noexcept;
    float getTargetVolume() const noexcept { return m_smoother.getTarget(); }
    void setSampleRate(float sampleRate) noexcept { m_smoother.setSampleRate(sampleRate); }
    // Per frame one smoother step, then both channels times the gain.
    void process(float** in, float** out, unsigned long frames) noexcept;

private:
    ValueSmoother m_smoother;
    float m_curvePosition = 0.5f;
    float m_faderPosition = 0.0f;
};

} // namespace djfx
