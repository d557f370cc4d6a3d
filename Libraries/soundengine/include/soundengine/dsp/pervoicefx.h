#pragma once
// A small multi-mode effect inside each voice of a synth, on interleaved
// stereo samples: "None", EQ, Para EQ, Filter, Limiter, Comp, Gate, Autopan,
// Phaser, Clip, Tube, Crush and Ring Mod, each with up to four parameters.
// PerVoiceFxParams is one effect slot (its mode, values and the coefficients
// of every mode); PerVoiceFX is one voice's state of a slot. A voice runs
// three slots in a row (PerVoiceFxChain). Processing allocates, locks and
// logs nothing.

#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/qkparametertype.h"

#include <array>

class PerVoiceFxParams
{
public:
    static constexpr float TWO_PI = 6.2831855f;
    static constexpr int kModes = 13;
    static constexpr int kValues = 6;
    enum Mode : int { None = 0, EQ, ParaEQ, Filter, Limiter, Comp, Gate, Autopan, Phaser, Clip, Tube, Crush, RingMod };
    static const qkParameterTypeString& P_Mode();

    PerVoiceFxParams() = default;
    virtual ~PerVoiceFxParams() = default;

    void reset(float samplePeriod, int maxFrames, float* values) noexcept;
    // A new mode takes its coefficients from the current values.
    void setMode(int mode) noexcept;
    int mode() const noexcept { return m_mode; }
    void setParameter(long index, float v) noexcept;
    const qkParameterType* getParameterInfo(int index, const char** name, float* defaultValue) const;
    void getEQCurve(float* out, int count) const noexcept;
    float dezipStep(float& current, float target) const noexcept;

    // The coefficients, read by PerVoiceFX.
    float samplePeriod = 1.0f / 44100.0f;
    float rampStep = 0.01f;
    int controlPeriod = 100;
    float dezipRate = 0.0f;
    float* values = nullptr;
    struct {
        float lowGain = 0, lowCoef = 0, highGain = 0, highCoef = 0, midGain = 0, midK = 0.9f, midCoef = 0;
    } eq;
    struct {
        float gain = 0, k = 1, coef = 0;
    } para;
    struct {
        float w = 0, damping = 1, amount = 0, env = 0, attack = 0, release = 0;
        bool highSide = false;
    } filter;
    struct {
        float drive = 1, level = 0, attack = 1, release = 0;
    } dyn;
    struct {
        float threshold = 0, range = 1, attack = 1, release = 0, holdStep = 0;
    } gate;
    struct {
        float increment = 0, depth = 0, trem = 0, width = 0;
    } pan;
    struct {
        float increment = 0, range = 0, centre = 0, mix = 0, feedback = 0;
    } phaser;
    struct {
        float drive = 1, tone = 1, level = 0, thru = 0, crossover = 0;
    } clip;
    struct {
        float increment = 1, random = 0, levels = 1, offset = 100.001f, mix = 0, smoothing = 0;
    } crush;
    struct {
        float increment = 0, fmod = 0, noise = 0, mix = 0;
    } ring;

private:
    float value(long index) const noexcept { return values ? values[index] : 0.5f; }
    int m_mode = 0;
};

class PerVoiceFX
{
public:
    static constexpr float DENORM = 1e-8f;

    void init(PerVoiceFxParams* params) noexcept;
    void processInterleavedStereo(float* samples, int frames) noexcept;
    void setSeed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }

private:
    void glide(float& current, float target) noexcept;

    PerVoiceFxParams* m_params = nullptr;
    int m_mode = 0;
    // Glided values and memories of the mode (two channels).
    std::array<float, 4> m_glided {};
    std::array<std::array<float, 8>, 2> m_memory {};
    float m_envelope = 0.0f;
    float m_gain = 1.0f;
    float m_hold = 0.0f;
    float m_phase = 0.0f;
    float m_coefficient = 0.0f;
    float m_coefficientStep = 0.0f;
    std::array<float, 2> m_panGain { 1.0f, 1.0f };
    std::array<float, 2> m_panStep {};
    int m_counter = 0;
    ZqRandom m_random;
};

// Three slots in a row, as a voice runs them.
struct PerVoiceFxChain {
    static constexpr int kSlots = 3;
    std::array<PerVoiceFX, kSlots> effects;

    void init(std::array<PerVoiceFxParams, kSlots>& params) noexcept
    {
        for (int s = 0; s < kSlots; ++s)
            effects[static_cast<std::size_t>(s)].init(&params[static_cast<std::size_t>(s)]);
    }
    void processInterleavedStereo(float* samples, int frames) noexcept
    {
        for (PerVoiceFX& effect : effects)
            effect.processInterleavedStereo(samples, frames);
    }
};
