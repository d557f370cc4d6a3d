#include "soundengine/parts/effects/deesser.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct DeEsserTypes {
    qkParameterTypeExp tune { 1000.0f, 16000.0f, "", "Hz" };
    qkParameterTypeFloat threshold { -60.0f, 0.0f, "%.1f", "dB" };
    qkParameterTypeFloat pressure { 0.0f, 20.0f, "%.1f", "dB" };
    // The fixed attack and release times: 0.1 ms (0.25 of the first) and 31.6 ms (0.5 of the second).
    qkParameterTypeExp attack { 0.00001f, 0.1f, "", "s" };
    qkParameterTypeExp release { 0.001f, 1.0f, "", "s" };
};

const DeEsserTypes& types()
{
    static const DeEsserTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const DeEsserTypes& t = types();
    return {
        entry("Mode", "Key Listen", 0.0f, &ZqEffect::P_OffOn()),
        entry("Freq", "Tune", 0.5f, &t.tune),
        entry("Thresh", "Threshold", 0.5f, &t.threshold),
        entry("Pressure", "Pressure", 0.0f, &t.pressure),
    };
}

float timeCoeff(float seconds, float rate) noexcept
{
    return 1.0f - std::exp(-1.0f / (seconds * rate));
}

} // namespace

DeEsser::DeEsser(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (WarpedLowpass5pole& f : m_filter)
        f.init();
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

DeEsser::~DeEsser() = default;

void DeEsser::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void DeEsser::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 0 || index >= kParameters)
        return;
    const float v = getParameter(index);
    switch (index) {
    case kMode:
        m_mode.store(getParameterInfo(kMode)->type->value2int(v) + 1, relaxed);
        break;
    case kFreq:
        m_crossover.store(1.5f * types().tune.value2float(v) / sampleRate(), relaxed);
        break;
    case kThresh:
        m_thresholdGain.store(std::exp((1.0f - v) * 6.9078f), relaxed);
        break;
    case kPressure:
        m_pressure.store(std::exp(v * 2.3026f), relaxed);
        break;
    default:
        break;
    }
}

const char* DeEsser::getData(long id, long& size)
{
    if (id != kMeterId) {
        size = 0;
        return nullptr;
    }
    const float lowest = m_meterMinimum.exchange(2.0f, std::memory_order_acq_rel);
    if (lowest <= 1.5f)
        m_meterValue = lowest;
    size = static_cast<long>(sizeof m_meterValue);
    return reinterpret_cast<const char*>(&m_meterValue);
}

void DeEsser::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    const float rate = sampleRate();
    m_attack.store(timeCoeff(types().attack.value2float(0.25f), rate), std::memory_order_relaxed);
    m_release.store(timeCoeff(types().release.value2float(0.5f), rate), std::memory_order_relaxed);
    m_gain = 1.0f;
    m_meterValue = 1.0f;
    m_meterMinimum.store(2.0f, std::memory_order_relaxed);
    m_appliedCrossover = -1.0f; // the filter states are kept
}

void DeEsser::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_meterMinimum.store(1.0f, std::memory_order_relaxed);
        m_gain = 1.0f;
        return;
    }
    const float crossover = m_crossover.load(std::memory_order_relaxed);
    if (crossover != m_appliedCrossover) {
        m_appliedCrossover = crossover;
        for (WarpedLowpass5pole& f : m_filter)
            f.setFrequency(crossover);
    }
    const bool listen = m_mode.load(std::memory_order_relaxed) == 2;
    const float thresholdGain = m_thresholdGain.load(std::memory_order_relaxed);
    const float pressure = m_pressure.load(std::memory_order_relaxed);
    const float attack = m_attack.load(std::memory_order_relaxed);
    const float release = m_release.load(std::memory_order_relaxed);
    const float* input[2] = { in[0] + offset, in[1] + offset };
    float* output[2] = { out[0] + offset, out[1] + offset };
    float gain = m_gain;
    float lowest = 2.0f;
    for (long n = 0; n < frames; ++n) {
        float low[2], high[2];
        for (int c = 0; c < 2; ++c) {
            double h = 0.0;
            low[c] = static_cast<float>(m_filter[c].process(static_cast<double>(input[c][n] + ZqEffect::DENORM), &h));
            high[c] = static_cast<float>(h);
        }
        const float level = std::max(std::fabs(high[0]), std::fabs(high[1])) * thresholdGain * pressure;
        const float target = level < 1.0f ? 1.0f : 1.0f / level;
        gain += (target - gain) * (gain > target ? attack : release);
        lowest = std::min(lowest, gain);
        for (int c = 0; c < 2; ++c)
            output[c][n] = listen ? high[c] : low[c] + pressure * gain * high[c];
    }
    // A non-finite input must not hold the gain for good.
    m_gain = std::isfinite(gain) ? gain : 1.0f;
    for (WarpedLowpass5pole& f : m_filter) {
        if (!std::isfinite(f.b1state + f.a1state + f.w1state)) {
            f.init();
            f.setFrequency(crossover);
        }
    }
    float seen = m_meterMinimum.load(std::memory_order_relaxed);
    while (lowest < seen && !m_meterMinimum.compare_exchange_weak(seen, lowest, std::memory_order_acq_rel))
        ;
}
