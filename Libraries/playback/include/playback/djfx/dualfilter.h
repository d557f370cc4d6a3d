#pragma once
// The second-order filter section of the mixer's blocks, and the one-knob
// filter of a mixer channel: left of the centre a resonant low-pass whose
// cutoff falls with the knob, right of it a resonant high-pass whose cutoff
// rises, a narrow bypass zone at the centre, and at either end an optional
// fade to silence.

#include "playback/djfx/controlrecord.h"
#include "playback/djfx/utilities.h"

#include <array>
#include <cstddef>

namespace djfx
{

enum Channel : int { Left = 0, Right = 1 };

// y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2, with its own histories per channel
// (c1 and c2 carry their sign: c1 = −a1 / a0, c2 = −a2 / a0).
struct Filter {
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    float x1[2] = { 0.0f, 0.0f };
    float x2[2] = { 0.0f, 0.0f };
    float y1[2] = { 0.0f, 0.0f };
    float y2[2] = { 0.0f, 0.0f };

    float processSample(float x, Channel ch) noexcept
    {
        const float y = b0 * x + b1 * x1[ch] + b2 * x2[ch] + c1 * y1[ch] + c2 * y2[ch];
        x2[ch] = x1[ch];
        x1[ch] = x;
        y2[ch] = y1[ch];
        y1[ch] = y;
        return y;
    }
    // processSample over a block of one channel (out may be in), with the
    // same arithmetic per sample.
    void processBlock(const float* in, float* out, std::size_t frames, Channel ch) noexcept
    {
        const float a0 = b0, a1 = b1, a2 = b2, f1 = c1, f2 = c2;
        float h1 = x1[ch], h2 = x2[ch], o1 = y1[ch], o2 = y2[ch];
        for (std::size_t i = 0; i < frames; ++i) {
            const float x = in[i];
            const float y = a0 * x + a1 * h1 + a2 * h2 + f1 * o1 + f2 * o2;
            h2 = h1;
            h1 = x;
            o2 = o1;
            o1 = y;
            out[i] = y;
        }
        x1[ch] = h1;
        x2[ch] = h2;
        y1[ch] = o1;
        y2[ch] = o2;
    }
    // Clears the histories; the coefficients stay.
    void reset() noexcept;
    void setCoefficients(const std::array<float, 5>& c) noexcept;
    std::array<float, 5> coefficients() const noexcept { return { b0, b1, b2, c1, c2 }; }
};

class DualFilter
{
public:
    static const std::array<unsigned, 128> dualFilterFreqTable;
    static const std::array<float, 16> dualFilterResTable;

    DualFilter() noexcept;

    // Called before processing starts or on the audio thread.
    void reset(float sampleRate) noexcept;

    // An owner calls the setters either from its control threads or from
    // its audio thread, never from both; process applies them at block
    // start. NaN is refused, other values are clamped to 0..1.
    void setFreq(float x) noexcept;
    void setResonance(float x) noexcept;
    void setExtremeType(unsigned t) noexcept;

    void process(float** in, float** out, std::size_t frames) noexcept;

    static unsigned freqLookup(float x) noexcept;
    static float resonanceLookup(float x) noexcept;

    // The applied state, for tests and tools (audio side).
    bool isNeutral() const noexcept { return m_neutral; }
    bool isLowPass() const noexcept { return m_isLowPass; }
    unsigned lowPassCutoff() const noexcept { return m_lpCutoff; }
    unsigned highPassCutoff() const noexcept { return m_hpCutoff; }
    float q() const noexcept { return m_q; }
    const Filter& lowPass() const noexcept { return m_lowPass; }
    const Filter& highPass() const noexcept { return m_highPass; }
    float gainTarget() const noexcept { return m_gain.getTarget(); }

private:
    using Step = float (DualFilter::*)(float, Channel) noexcept;
    struct Controls {
        Setting<float> freq;
        Setting<float> resonance;
        Setting<unsigned> extremeType;
    };

    void applyControls() noexcept;
    void applyFreq(float x) noexcept;
    bool isRunning(bool lowPass) const noexcept;
    void setCoefficients() noexcept;
    void calcLpf() noexcept;
    void calcHpf() noexcept;
    void setFilterFunction() noexcept;
    float processLP(float x, Channel ch) noexcept;
    float processHP(float x, Channel ch) noexcept;
    float processTransition(float x, Channel ch) noexcept;

    Step m_step = &DualFilter::processHP;
    float m_sampleRate = 44100.0f;
    unsigned m_hpCutoff = 20000;
    unsigned m_lpCutoff = 60;
    float m_q = 0.7f;
    unsigned m_extremeType = 0;
    Filter m_lowPass;
    Filter m_highPass;
    bool m_isLowPass = false;
    bool m_neutral = true;
    ValueSmoother m_wet;
    ValueSmoother m_transition;
    ValueSmoother m_gain;

    ControlRecord<Controls> m_controls;
    std::uint32_t m_appliedFreq = 0;
    std::uint32_t m_appliedResonance = 0;
    std::uint32_t m_appliedExtreme = 0;
};

// The cutoff actually designed: below the Nyquist frequency of the running
// rate, so that a low rate never makes a section unstable.
float designFrequency(float hz, float sampleRate) noexcept;

} // namespace djfx
