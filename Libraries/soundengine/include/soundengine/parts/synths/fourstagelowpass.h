#pragma once
// The resonant low-pass of the sampler and super-analogue voices: four
// one-pole stages with the fourth stage fed back through a soft limiter.
// Plain structure; per sample, allocation-free.

#include <algorithm>

struct FourStageLowPass {
    float input = 0.0f; // the previous feedback-corrected input
    float stage[4] = {};
    float coefficient = 0.0f;
    float resonanceGain = 0.0f;

    void clear() noexcept
    {
        input = 0.0f;
        std::fill(stage, stage + 4, 0.0f);
    }
    // From the voice's normalised angular cutoff and its resonance (0..1); the
    // coefficient stops at its maximum once 0.278 · cutoff (warped) reaches 0.99.
    void setCutoff(float cutoff, float resonance) noexcept
    {
        float k = cutoff * 0.278f;
        k = std::min(k + 0.426f * k * k, 0.99f);
        coefficient = k + 0.8f * k * (1.0f - k);
        const float q = (k - 0.366f) * (k - 0.366f);
        resonanceGain = ((20.0f * q + 7.0f) * q + 2.5f) * (resonance * 1.0576f) * (1.0f - k);
    }
    float process(float x) noexcept
    {
        float e = stage[3] - x;
        if (e >= 2.0f)
            e = 2.0f;
        else if (e <= -2.0f)
            e = -2.0f;
        const float u = x - resonanceGain * (e - e * e * e * (1.0f / 12.0f));
        float previous = input;
        float current = u;
        input = u;
        for (float& s : stage) {
            const float before = s;
            s = (previous + current - 2.0f * s) * coefficient + s;
            previous = before;
            current = s;
        }
        return stage[3];
    }
};
