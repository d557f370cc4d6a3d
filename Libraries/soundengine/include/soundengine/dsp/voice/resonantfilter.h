#pragma once
// The resonant multimode filter the slice player's and the stretcher's voices
// run: a smoothing input stage into a state-variable filter with a soft
// limit on its band state, read as low pass, band pass, high pass or EQ
// (modes 0 to 3). Off, the input stage alone runs at twice the gain.
//
// A part keeps the controls its voices read (ResonantFilterControls: set on
// the host side, the cutoff glided on the rendering side); a voice keeps the
// filter (ResonantFilter), sets its coefficients once per control step and
// runs it per sample. Plain arithmetic on 32-bit floats: it allocates, locks
// and logs nothing.

#include <algorithm>
#include <atomic>
#include <cmath>

class ResonantFilter
{
public:
    float f = 0.0f, damping = 1.0f, correction = 0.0f, inputCoefficient = 1.35f;
    float smoothed[2] = {}, previous[2] = {}, band[2] = {}, low[2] = {};

    void clear() noexcept
    {
        for (int c = 0; c < 2; ++c)
            smoothed[c] = previous[c] = band[c] = low[c] = 0.0f;
    }
    // The coefficients for the damping `d` at the cutoff e^exponent; answers
    // the divisor of the voice's gain (above 1 where band and high pass are
    // pushed past the filter's range).
    float setCoefficients(float d, float exponent, int mode, bool on) noexcept
    {
        const float w = std::exp(exponent);
        float ff = w < 2.5f ? w - 0.0416f * w * w * w : w - 0.65f;
        const float limit = 1.9f - 0.8f * d;
        float divisor = 1.0f;
        if (ff > limit) {
            float excess = ff - limit;
            if (mode == 1 || mode == 2)
                divisor = 1.0f + excess;
            excess = std::min(1.0f, excess);
            d += ((mode == 0 ? 0.74f : 0.48f) - d) * excess;
            ff = std::min(ff, 1.9f - 0.8f * d);
        }
        f = std::max(0.0f, ff);
        damping = d;
        const float g = std::min(1.0f, f);
        correction = 4.0f - 4.0f * g;
        inputCoefficient = on && mode <= 1 ? 1.35f * g : 1.35f;
        return divisor;
    }
    // One sample of channel c (channel 0 alone when the voice is mono).
    float process(int c, float x, bool on, int mode, bool stereo) noexcept
    {
        float& s = smoothed[c];
        if (!on) {
            s += (2.0f * x + 1e-8f - s) * inputCoefficient;
            return s;
        }
        s += (x + 1e-8f - s) * inputCoefficient;
        const float hp = previous[c] + s - damping * band[c] - low[c];
        band[c] += f * hp;
        if (stereo) {
            low[c] += f * band[c];
            band[c] -= 0.001f * band[c] * band[c] * band[c];
        } else {
            band[c] -= 0.001f * band[c] * band[c] * band[c];
            low[c] += f * band[c];
        }
        previous[c] = s;
        switch (mode) {
        case 0:
            return low[c];
        case 1:
            return band[c];
        case 2:
            return (s - x) * correction + hp;
        default:
            return 2.0f * s - band[c];
        }
    }
};

// The part's side: what its voices' filters follow.
struct ResonantFilterControls {
    std::atomic<bool> on { true };
    std::atomic<int> mode { 0 };
    std::atomic<float> cutoffTarget { 0.0f };
    float cutoffSmoothed = 0.0f; // rendering side
    std::atomic<float> damping { 1.0f };
    std::atomic<float> envelopeDepth { 0.0f };

    // Mode 0 .. 3 with the resonance 0 .. 1.
    void setModeAndResonance(int filterMode, float resonance) noexcept
    {
        mode.store(filterMode);
        const float q = filterMode < 3 ? 1.0f - resonance : 0.8f - 0.45f * resonance;
        damping.store(1.5f * q * q + 0.003f);
    }
    // The cutoff's exponent for a Cutoff value 0 .. 1 at `rate`.
    void setCutoff(float value, float rate) noexcept
    {
        cutoffTarget.store(std::log(125.66371f / rate) + 7.6009f * value);
    }
    // The filter envelope's depth for a value 0 .. 1 (0.5 none).
    void setEnvelopeDepth(float value) noexcept
    {
        const float x = value - 0.5f;
        envelopeDepth.store(6.9f * (x + 3.5f * x * x * std::fabs(x)));
    }
    // The smoothed cutoff at its target (reset).
    void settleCutoff() noexcept { cutoffSmoothed = cutoffTarget.load(std::memory_order_relaxed); }
    // One block's glide of the smoothed cutoff toward its target, `step` at the most.
    void glideCutoff(float step) noexcept
    {
        const float target = cutoffTarget.load(std::memory_order_relaxed);
        cutoffSmoothed = cutoffSmoothed < target ? std::min(target, cutoffSmoothed + step)
                                                 : std::max(target, cutoffSmoothed - step);
    }
};
