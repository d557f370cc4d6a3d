#include "soundengine/parts/effects/killeq.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct KillEQTypes {
    qkParameterTypeString kill { "Thru|Kill", -1 };
    qkParameterTypeExp lowFreq { 50.0f, 800.0f, "", "Hz" };
    qkParameterTypeExp highFreq { 500.0f, 8000.0f, "", "Hz" };
};

const KillEQTypes& types()
{
    static const KillEQTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const KillEQTypes& t = types();
    return {
        entry("Low", "Low", 0.0f, &t.kill),
        entry("Mid", "Mid", 0.0f, &t.kill),
        entry("High", "High", 0.0f, &t.kill),
        entry("LowGain", "Low Gain", 0.5f, &ZqEffect::P_dB_12()),
        entry("LowFreq", "Low Freq", 0.5f, &t.lowFreq),
        entry("MidGain", "Mid Gain", 0.5f, &ZqEffect::P_dB_12()),
        entry("HighFreq", "High Freq", 0.5f, &t.highFreq),
        entry("HighGain", "High Gain", 0.5f, &ZqEffect::P_dB_12()),
        entry("FreqOffset", "Freq Offset", 0.5f, &ZqEffect::P_Bipolar()),
        entry("Output", "Output", 0.5001f, &ZqEffect::P_dB_Trim()),
    };
}

// min × (max / min)^u for any u: the offset takes the curve past both ends.
float frequencyAt(float minimum, float maximum, float u) noexcept
{
    return minimum * std::pow(maximum / minimum, u);
}

} // namespace

double KillEQ::PhaseMatch::process(double x, const WarpedLowpass5pole& split) noexcept
{
    const double y = x2 + split.branch1c1 * (y1 - x1) + split.branch1c2 * (y2 - x);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

KillEQ::KillEQ(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (int c = 0; c < 2; ++c) {
        m_highSplit[c].init();
        m_lowSplit[c].init();
    }
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

KillEQ::~KillEQ() = default;

void KillEQ::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void KillEQ::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    switch (index) {
    case kLow:
    case kMid:
    case kHigh:
        derive(kLowGain + 2 * index);
        return;
    case kLowGain:
    case kMidGain:
    case kHighGain: {
        const int band = (static_cast<int>(index) - kLowGain) / 2;
        const float v = getParameter(index);
        const bool killed = getParameter(band) > 0.5f;
        m_target[band].store(killed ? 0.0f : m_outputFactor.load(relaxed) * v * v, relaxed);
        break;
    }
    case kLowFreq:
    case kHighFreq: {
        const float u = 4.0f * getParameter(kFreqOffset) - 2.0f + getParameter(index);
        const bool low = index == kLowFreq;
        const float f = low ? frequencyAt(50.0f, 800.0f, u) : frequencyAt(500.0f, 8000.0f, u);
        (low ? m_lowX : m_highX).store(std::min(0.9f, 2.0f * f / rate), relaxed);
        m_changes.fetch_add(1, relaxed);
        break;
    }
    case kFreqOffset:
        derive(kLowFreq);
        derive(kHighFreq);
        return;
    case kOutput:
        m_outputFactor.store(0.4f * std::exp(4.60517f * getParameter(kOutput)), relaxed);
        derive(kLowGain);
        derive(kMidGain);
        derive(kHighGain);
        return;
    default:
        return;
    }
    m_gainsChanged.store(true, std::memory_order_release);
}

void KillEQ::updateFilterFreqs() noexcept
{
    m_appliedLow = m_lowX.load(std::memory_order_relaxed);
    const float high = m_highX.load(std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c) {
        m_lowSplit[c].setFrequency(m_appliedLow);
        m_highSplit[c].setFrequency(high);
    }
}

void KillEQ::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (int c = 0; c < 2; ++c) {
        m_highSplit[c].init();
        m_lowSplit[c].init();
        m_highPhase[c] = PhaseMatch();
    }
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    updateFilterFreqs();
    m_applied = m_changes.load(std::memory_order_relaxed);
    for (int b = 0; b < kBands; ++b) {
        m_current[b] = bandTarget(b);
        m_step[b] = 0.0f;
    }
    m_gainsChanged.store(false, std::memory_order_release);
}

void KillEQ::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        for (int b = 0; b < kBands; ++b)
            m_current[b] = bandTarget(b);
        m_gainsChanged.store(false, std::memory_order_release);
        return;
    }
    const std::int32_t changes = m_changes.load(std::memory_order_relaxed);
    if (changes != m_applied) {
        m_applied = changes;
        updateFilterFreqs();
    }
    bool glides = false;
    if (m_gainsChanged.exchange(false, std::memory_order_acquire)) {
        const float dezip = dezipStep();
        bool again = false;
        for (int b = 0; b < kBands; ++b) {
            const float target = bandTarget(b);
            m_step[b] = (target - m_current[b]) * dezip;
            if (std::fabs(m_step[b]) < ZqEffect::SILENT) {
                m_current[b] = target;
                m_step[b] = 0.0f;
            } else {
                again = true;
            }
        }
        glides = again;
        if (again)
            m_gainsChanged.store(true, std::memory_order_release);
    }
    const float* input[2] = { in[0] + offset, in[1] + offset };
    float* output[2] = { out[0] + offset, out[1] + offset };
    for (long n = 0; n < frames; ++n) {
        if (glides)
            for (int b = 0; b < kBands; ++b)
                m_current[b] += m_step[b];
        for (int c = 0; c < 2; ++c) {
            double h = 0.0;
            const double lowMid = m_highSplit[c].process(static_cast<double>(input[c][n] + ZqEffect::DENORM), &h);
            const float high = static_cast<float>(m_highPhase[c].process(h, m_lowSplit[c]));
            double m = 0.0;
            const float low
                = static_cast<float>(m_lowSplit[c].process(static_cast<double>(static_cast<float>(lowMid)), &m));
            const float mid = static_cast<float>(m);
            output[c][n] = high * m_current[kHighBand] + (mid * m_current[kMidBand] + low * m_current[kLowBand]);
        }
    }
    for (int c = 0; c < 2; ++c) {
        if (!std::isfinite(m_highSplit[c].b1state + m_highSplit[c].w1state + m_lowSplit[c].b1state
                + m_lowSplit[c].w1state + m_highPhase[c].y1)) {
            m_highSplit[c].init();
            m_lowSplit[c].init();
            m_highPhase[c] = PhaseMatch();
            updateFilterFreqs();
        }
    }
}
