#include "soundengine/parts/effects/enhancer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct EnhancerTypes {
    qkParameterTypeFloat gain { 0.0f, 12.0f, "%.1f", "dB" };
    qkParameterTypeExp lowFreq { 40.0f, 640.0f, "%.0f", "Hz" };
    qkParameterTypeExp highFreq { 1000.0f, 10000.0f, "%.0f", "Hz" };
    qkParameterTypeString phase { "+|-", -1 };
};

const EnhancerTypes& types()
{
    static const EnhancerTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const EnhancerTypes& t = types();
    return {
        entry("LowGain", "Low Gain", 0.0f, &t.gain),
        entry("LowFreq", "Low Freq", 0.5f, &t.lowFreq),
        entry("HighGain", "High Gain", 0.0f, &t.gain),
        entry("HighFreq", "High Freq", 0.5f, &t.highFreq),
        entry("Harmonics", "Harmonics", 0.0f, &t.gain),
        entry("HarmPhase", "Harm. Phase", 0.0f, &t.phase),
        entry("Output", "Output", 1.0f, &ZqEffect::P_dB_0()),
    };
}

// The high-pass output of one step of a warped filter.
float highPass(WarpedLowpass5pole& filter, float x) noexcept
{
    double high = 0.0;
    (void)filter.process(static_cast<double>(x), &high);
    return static_cast<float>(high);
}

} // namespace

Enhancer::Enhancer(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

Enhancer::~Enhancer() = default;

void Enhancer::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void Enhancer::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    const bool listed = index >= 0 && index < kParameters;
    const float v = listed ? getParameter(index) : 0.0f;
    switch (index) {
    case kLowGain:
        m_gains.set(kBass, 2.0f * v * v);
        break;
    case kLowFreq:
        m_bassCoeff.store(onePoleCoeff(types().lowFreq.value2float(v) / rate), relaxed);
        break;
    case kHighGain:
        m_gains.set(kPresence, 0.75f * v * v);
        break;
    case kHighFreq:
        // Taken over by render at its next block, through the counter.
        m_highFreq.store(types().highFreq.value2float(v) / rate, relaxed);
        m_highFreqChanges.fetch_add(1, relaxed);
        break;
    case kHarmonics:
    case kHarmPhase: {
        const float h = getParameter(kHarmonics);
        const float sign = getParameter(kHarmPhase) < 0.5f ? 1.0f : -1.0f;
        m_gains.set(kHarm, sign * 4.0f * h * h);
        break;
    }
    case kOutput:
        m_gains.set(kOut, v * v);
        break;
    default:
        break;
    }
    m_gains.request();
}

void Enhancer::updateFilterFreqs() noexcept
{
    const float f = m_highFreq.load(std::memory_order_relaxed);
    m_appliedHighFreq = f;
    m_harmonics[0].setFrequency(2.0f * f);
    m_harmonics[1].setFrequency(2.0f * f);
    m_presenceG = onePoleCoeff(f);
    m_presenceQ = 2.16f - 0.9f * m_presenceG * m_presenceG;
}

void Enhancer::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (int c = 0; c < 2; ++c) {
        m_preRectifier[c].init();
        m_harmonics[c].init();
        m_preRectifier[c].setFrequency(1500.0f / sampleRate()); // a 750 Hz crossover
        m_presence1[c] = m_presence2[c] = 0.0f;
    }
    m_bass1 = m_bass2 = 0.0f;
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    updateFilterFreqs();
    m_appliedChanges = m_highFreqChanges.load(std::memory_order_relaxed);
    m_gains.settle();
    m_gains.dropRequest();
}

void Enhancer::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_gains.settle();
        m_gains.dropRequest();
        return;
    }
    const std::int32_t changes = m_highFreqChanges.load(std::memory_order_relaxed);
    if (changes != m_appliedChanges) {
        m_appliedChanges = changes;
        updateFilterFreqs();
    }
    const bool glides = m_gains.glide(dezipStep());
    const float bassCoeff = m_bassCoeff.load(std::memory_order_relaxed);
    const float g = m_presenceG;
    const float q = m_presenceQ;
    const float* input[2] = { in[0] + offset, in[1] + offset };
    float* output[2] = { out[0] + offset, out[1] + offset };
    const GlidingTargets<kSmoothed>& v = m_gains;
    for (long n = 0; n < frames; ++n) {
        if (glides)
            m_gains.step();
        const float x[2] = { input[0][n] + ZqEffect::DENORM, input[1][n] + ZqEffect::DENORM };
        // The bass band is mono: the sum of both channels.
        m_bass1 += ((x[0] + x[1]) * v[kBass] - m_bass1) * bassCoeff;
        m_bass2 += (m_bass1 - m_bass2) * bassCoeff;
        const float bass = m_bass2 - 0.15f * m_bass1;
        for (int c = 0; c < 2; ++c) {
            const float h = highPass(m_preRectifier[c], x[c]);
            const float r = h > 1e-8f ? h * v[kHarm] : 1e-8f; // half-wave rectified
            const float harm = highPass(m_harmonics[c], r);
            const float t = (x[c] * q - m_presence1[c]) * q - m_presence2[c];
            m_presence1[c] += g * t;
            m_presence2[c] += g * m_presence1[c];
            const float presence = (t - m_presence1[c]) * v[kPresence];
            output[c][n] = (x[c] + bass + presence + harm) * v[kOut];
        }
    }
}
