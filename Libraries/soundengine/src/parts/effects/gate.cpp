#include "soundengine/parts/effects/gate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct GateTypes {
    qkParameterTypeFloat threshold { -60.0f, 0.0f, "%.1f", "dB" };
    qkParameterTypeExp attack { 0.00001f, 1.0f, "", "s" };
    qkParameterTypeExp hold { 0.001f, 10.0f, "", "s" };
    qkParameterTypeExp highpass { 20.0f, 20000.0f, "", "Hz" };
    qkParameterTypeExp lowpass { 20.0f, 20000.0f, "", "Hz" };
    qkParameterTypeString keyFilter { "Out|In|Listen", -1 };
};

const GateTypes& types()
{
    static const GateTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const GateTypes& t = types();
    return {
        entry("Thresh", "Threshold", 0.5f, &t.threshold),
        entry("Attack", "Attack", 0.0f, &t.attack),
        entry("Hold", "Hold", 0.5f, &t.hold),
        entry("Release", "Release", 0.25f, &t.hold),
        entry("Range", "Range", 1.0f, &ZqEffect::P_Bipolar()),
        entry("Highpass", "Highpass", 0.0f, &t.highpass),
        entry("Lowpass", "Lowpass", 1.0f, &t.lowpass),
        entry("KeyFilter", "Key Filter", 0.0f, &t.keyFilter),
    };
}

float timeCoeff(float seconds, float rate) noexcept
{
    return 1.0f - std::exp(-1.0f / (seconds * rate));
}

float highOf(WarpedLowpass5pole& filter, float x) noexcept
{
    double high = 0.0;
    (void)filter.process(static_cast<double>(x), &high);
    return static_cast<float>(high);
}

} // namespace

Gate::Gate(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (WarpedLowpass5pole& f : m_filter)
        f.init();
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

Gate::~Gate() = default;

Gate::Gains Gate::gainsOf(float range) noexcept
{
    const float r = 2.0f * std::clamp(range, 0.0f, 1.0f) - 1.0f;
    Gains g;
    if (r > 0.0f)
        g.closed = std::max((1.0f - r) * (1.0f - r), ZqEffect::DENORM);
    else
        g.open = std::max((1.0f + r) * (1.0f + r), ZqEffect::DENORM);
    return g;
}

void Gate::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void Gate::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 0 || index >= kParameters)
        return;
    const GateTypes& t = types();
    const float rate = sampleRate();
    const float v = getParameter(index);
    switch (index) {
    case kThresh:
        m_threshold.store(std::pow(10.0f, t.threshold.value2float(v) / 20.0f), relaxed);
        break;
    case kAttack:
        m_attack.store(v < 0.001f ? 1.0f : timeCoeff(t.attack.value2float(v), rate), relaxed);
        break;
    case kHold:
        m_holdFrames.store(static_cast<std::int32_t>(t.hold.value2float(v) * rate), relaxed);
        break;
    case kRelease:
        m_release.store(timeCoeff(t.hold.value2float(v), rate), relaxed);
        break;
    case kRange:
        m_gains.publish(gainsOf(v));
        break;
    case kHighpass:
        m_keyHighpass.store(2.0f * t.highpass.value2float(v) / rate, relaxed);
        break;
    case kLowpass:
        m_keyLowpass.store(v > 0.999f ? 1.0f : ZqEffect::onePoleCoeff(t.lowpass.value2float(v) / rate), relaxed);
        break;
    case kKeyFilter:
        m_keyMode.store(std::clamp(t.keyFilter.value2int(v), 0, 2), relaxed);
        break;
    default:
        break;
    }
}

const char* Gate::getData(long id, long& size)
{
    if (id != kStatusId) {
        size = 0;
        return nullptr;
    }
    m_statusValue = m_status.load(std::memory_order_relaxed);
    size = static_cast<long>(sizeof m_statusValue);
    return reinterpret_cast<const char*>(&m_statusValue);
}

void Gate::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (int c = 0; c < 2; ++c) {
        m_s1[c] = m_s2[c] = 0.0f;
        m_filter[c].init();
    }
    // The gains do not depend on the rate: only setParameter publishes them.
    for (long i = 0; i < kParameters; ++i)
        if (i != kRange)
            derive(i);
    m_envelope = 0.0f;
    m_smoothed = m_gains.read();
    m_appliedHighpass = -1.0f;
    m_status.store(0, std::memory_order_relaxed);
}

void Gate::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    const std::int32_t holdFrames = m_holdFrames.load(std::memory_order_relaxed);
    const float attack = m_attack.load(std::memory_order_relaxed);
    const float release = m_release.load(std::memory_order_relaxed);
    const Gains& target = m_gains.read();
    m_holdCounter = std::min(m_holdCounter, holdFrames);
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_smoothed = target;
        const std::int64_t h = m_holdCounter;
        if (h >= frames) {
            m_holdCounter = static_cast<std::int32_t>(h - frames);
        } else {
            m_holdCounter = 0;
            const float closed = m_smoothed.closed;
            if (m_envelope != closed) {
                const float k = closed > m_envelope ? attack : release;
                const float decay = std::exp(std::log1p(-std::min(k, 0.999999f)) * static_cast<float>(frames - h));
                m_envelope = closed + (m_envelope - closed) * decay;
                if (std::fabs(m_envelope - closed) < 1e-8f)
                    m_envelope = closed;
            }
        }
        return;
    }
    const float highpass = m_keyHighpass.load(std::memory_order_relaxed);
    if (highpass != m_appliedHighpass) {
        m_appliedHighpass = highpass;
        for (WarpedLowpass5pole& f : m_filter)
            f.setFrequency(highpass);
    }
    const float dezip = dezipStep();
    float dO = (target.open - m_smoothed.open) * dezip;
    if (std::fabs(dO) < ZqEffect::SILENT) {
        m_smoothed.open = target.open;
        dO = 0.0f;
    }
    float dC = (target.closed - m_smoothed.closed) * dezip;
    if (std::fabs(dC) < ZqEffect::SILENT) {
        m_smoothed.closed = target.closed;
        dC = 0.0f;
    }
    const int mode = m_keyMode.load(std::memory_order_relaxed);
    const float threshold = m_threshold.load(std::memory_order_relaxed);
    const float c = m_keyLowpass.load(std::memory_order_relaxed);
    const float* input[2] = { in[0] + offset, in[1] + offset };
    float* output[2] = { out[0] + offset, out[1] + offset };
    float envelope = m_envelope;
    std::int32_t hold = m_holdCounter;
    bool triggered = false;
    for (long n = 0; n < frames; ++n) {
        const float x[2] = { input[0][n], input[1][n] };
        float key[2] = { x[0], x[1] };
        if (mode != kKeyOut) {
            for (int ch = 0; ch < 2; ++ch) {
                m_s1[ch] += c * (x[ch] + ZqEffect::DENORM - m_s1[ch] - m_s2[ch]);
                m_s2[ch] += c * m_s1[ch];
                key[ch] = highOf(m_filter[ch], m_s2[ch]);
            }
        }
        const float d = std::max(std::fabs(key[0]), std::fabs(key[1]));
        if (d > threshold) {
            hold = holdFrames;
            envelope += (m_smoothed.open - envelope) * attack;
            triggered = true;
        } else if (hold != 0) {
            --hold;
            const float open = mode == kKeyOut ? m_smoothed.open : target.open;
            envelope += (open - envelope) * attack;
        } else {
            envelope += (m_smoothed.closed - envelope) * release;
        }
        m_smoothed.open += dO;
        m_smoothed.closed += dC;
        if (mode == kKeyListen) {
            output[0][n] = key[0];
            output[1][n] = key[1];
        } else {
            output[0][n] = x[0] * envelope;
            output[1][n] = x[1] * envelope;
        }
    }
    if (mode == kKeyOut) {
        for (int ch = 0; ch < 2; ++ch) {
            m_s1[ch] = m_s2[ch] = 0.0f;
            (void)m_filter[ch].process(0.0);
        }
    }
    // A non-finite input must not hold the gate or its key filters for good.
    m_envelope = std::isfinite(envelope) ? envelope : m_smoothed.closed;
    for (int ch = 0; ch < 2; ++ch) {
        if (!std::isfinite(m_s1[ch] + m_s2[ch] + static_cast<float>(m_filter[ch].b1state + m_filter[ch].w1state))) {
            m_s1[ch] = m_s2[ch] = 0.0f;
            m_filter[ch].init();
            m_filter[ch].setFrequency(highpass);
        }
    }
    m_holdCounter = hold;
    m_status.store(triggered ? 2 : (holdFrames != 0 ? 1 : 0), std::memory_order_relaxed);
}
