#include "soundengine/parts/effects/dyn3compressor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr double kEpsilon = 1e-14;
constexpr float kLn2 = 0.693147f;
constexpr float kLevelFloor = 1e-10f;
constexpr float kMeterScale = -0.15f;
constexpr float kDbPerLog2 = 6.0206f;

struct Dyn3Types {
    qkParameterTypeFloat threshold { 0.0f, -60.0f, "%.1f", "dB" };
    qkParameterTypeRatioDyn3 ratio;
    qkParameterTypeFloat knee { 0.0f, 30.0f, "%.1f", "dB" };
    qkParameterTypeExp attack { 0.00001f, 0.3f, "", "s" };
    qkParameterTypeExp release { 0.005f, 4.0f, "", "s" };
};

const Dyn3Types& types()
{
    static const Dyn3Types t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const Dyn3Types& t = types();
    return {
        entry("Threshold", "Threshold", 0.8f, &t.threshold),
        entry("Ratio", "Ratio", 0.75f, &t.ratio),
        entry("Knee", "Knee", 0.5f, &t.knee),
        entry("Attack", "Attack", 0.5f, &t.attack),
        entry("Release", "Release", 0.5f, &t.release),
        entry("Output", "Output", 0.5f, &t.knee),
    };
}

float ratioOf(float v) noexcept
{
    return 1.0f / (1.0f - 0.99f * std::clamp(v, 0.0f, 1.0f));
}

// The coefficient with which the envelope covers 90 % of a step in `seconds`.
float envelopeCoeff(float seconds, float rate) noexcept
{
    return 2.3025851f / (2.3025851f + seconds * rate);
}

} // namespace

qkParameterTypeRatioDyn3::qkParameterTypeRatioDyn3()
    : qkParameterTypeFloat(1.0f, 100.0f, "%.1f:1", "")
{
}

void qkParameterTypeRatioDyn3::value2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%.1f:1", static_cast<double>(ratioOf(value)));
}

float qkParameterTypeRatioDyn3::string2value(const char* text, float current) const
{
    float x = 0.0f;
    if (!text || !readNumber(text, x) || !std::isfinite(x))
        return current;
    if (x < 1.0f)
        return 0.0f;
    if (x > 100.0f)
        return 1.0f;
    return std::min(1.0f, (1.0f - 1.0f / x) * 1.010101f);
}

Dyn3Compressor::Dyn3Compressor(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_log[0] = -10.0f;
    for (int i = 1; i < kLogEntries; ++i)
        m_log[static_cast<std::size_t>(i)] = static_cast<float>(std::log2(static_cast<double>(i) / 4096.0));
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

Dyn3Compressor::~Dyn3Compressor() = default;

float Dyn3Compressor::makeUp(float v) noexcept
{
    return 0.4f * std::log2(v * v + 0.00233f + 1e-14f) + 3.5f;
}

Dyn3Compressor::Curve Dyn3Compressor::design(float threshold, float ratio, float knee, float makeUpGain) noexcept
{
    const double t = threshold;
    const double w = knee;
    const double d = 1.0 / static_cast<double>(ratio);
    const double s = 1.0 - d;
    const double e = w != 0.0 ? s / (2.0 * w) : 0.0;
    const double ks = t - w / 2.0 + kEpsilon;
    const double ke = t + w / 2.0 + kEpsilon;
    const double kw = ke - ks + kEpsilon;
    Curve c;
    auto put = [&c](int at, double value) { c.v[static_cast<std::size_t>(at)] = static_cast<float>(value + kEpsilon); };
    c.v[Curve::kMakeUp] = makeUpGain;
    put(Curve::kLower, 0.0);
    put(Curve::kLower + 1, 0.0);
    put(Curve::kLower + 2, 0.0);
    put(Curve::kKnee, -e);
    put(Curve::kKnee + 1, 2.0 * e * (ks - ke));
    put(Curve::kKnee + 2, e * (2.0 * ks * ke - ke * ke - ks * ks));
    put(Curve::kUpper, 0.0);
    put(Curve::kUpper + 1, d - 1.0);
    put(Curve::kUpper + 2, (1.0 - d) * t + (d - 1.0) * ke);
    c.v[Curve::kKneeStart] = static_cast<float>(ks);
    c.v[Curve::kKneeSpan] = static_cast<float>(kw);
    return c;
}

float Dyn3Compressor::gainChange(const Curve& curve, float level) noexcept
{
    const float x = level - curve.v[Curve::kKneeStart];
    const float span = curve.v[Curve::kKneeSpan];
    const int segment = x < 0.0f ? Curve::kLower : (x < span ? Curve::kKnee : Curve::kUpper);
    const float f = x < 0.0f ? x : x - span;
    const float* abc = curve.v.data() + segment;
    return (abc[0] * f + abc[1]) * f + abc[2];
}

float Dyn3Compressor::tableLog2(float x) const noexcept
{
    const float y = std::max(0.0f, x) * 4095.999f;
    const int i = static_cast<int>(std::min(y, 4095.0f));
    const float low = m_log[static_cast<std::size_t>(i)];
    return low + (m_log[static_cast<std::size_t>(i) + 1] - low) * (y - static_cast<float>(i));
}

void Dyn3Compressor::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void Dyn3Compressor::derive(long index) noexcept
{
    const float rate = sampleRate();
    switch (index) {
    case kAttack:
        m_attack.store(
            envelopeCoeff(types().attack.value2float(getParameter(kAttack)), rate), std::memory_order_relaxed);
        return;
    case kRelease:
        m_release.store(
            envelopeCoeff(types().release.value2float(getParameter(kRelease)), rate), std::memory_order_relaxed);
        return;
    case kThreshold:
    case kRatio:
    case kKnee:
    case kOutput:
        break;
    default:
        return;
    }
    const float threshold = -60.0f * getParameter(kThreshold) / kDbPerLog2;
    const float knee = 1.5f * getParameter(kKnee) / 0.30103f;
    m_designed = design(threshold, ratioOf(getParameter(kRatio)), knee, makeUp(getParameter(kOutput)));
    m_curve.publish(m_designed);
}

const char* Dyn3Compressor::getData(long id, long& size)
{
    if (id != kMeterId) {
        size = 0;
        return nullptr;
    }
    m_meterValue = kMeterScale * m_meterMinimum.exchange(1.0f, std::memory_order_acq_rel);
    size = static_cast<long>(sizeof m_meterValue);
    return reinterpret_cast<const char*>(&m_meterValue);
}

void Dyn3Compressor::publishMeter(float lowest) noexcept
{
    float seen = m_meterMinimum.load(std::memory_order_relaxed);
    while (lowest < seen && !m_meterMinimum.compare_exchange_weak(seen, lowest, std::memory_order_acq_rel))
        ;
}

void Dyn3Compressor::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_counter = 1;
    m_envelope = 0.1f;
    // The curve does not depend on the rate: only setParameter designs it.
    derive(kAttack);
    derive(kRelease);
    m_smoothed = m_curve.read();
    m_meterMinimum.store(1.0f, std::memory_order_relaxed);
}

void Dyn3Compressor::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    const Curve& target = m_curve.read();
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_envelope = 0.0f;
        for (const int i : { Curve::kMakeUp, Curve::kKneeStart, Curve::kKneeSpan })
            m_smoothed.v[static_cast<std::size_t>(i)] = target.v[static_cast<std::size_t>(i)];
        return;
    }
    const float glide = 265.0f / sampleRate();
    const float attack = m_attack.load(std::memory_order_relaxed);
    const float release = m_release.load(std::memory_order_relaxed);
    const float* input[2] = { in[0] + offset, in[1] + offset };
    float* output[2] = { out[0] + offset, out[1] + offset };
    float lowest = 1.0f;
    float envelope = m_envelope;
    for (long n = 0; n < frames; ++n) {
        if (--m_counter <= 0) {
            m_counter = kControlPeriod;
            for (std::size_t i = 0; i < m_smoothed.v.size(); ++i)
                m_smoothed.v[i] += (target.v[i] - m_smoothed.v[i]) * glide;
        }
        const float l = input[0][n];
        const float r = input[1][n];
        const float m = std::max(std::fabs(l), std::fabs(r)) + kLevelFloor;
        if (m >= envelope)
            envelope += (m - envelope) * attack;
        else
            envelope -= envelope * release;
        const float gc = gainChange(m_smoothed, tableLog2(envelope));
        lowest = std::min(lowest, 1.0f + 0.15f * gc);
        const float gain = std::exp((gc + m_smoothed.v[Curve::kMakeUp]) * kLn2);
        output[0][n] = l * gain;
        output[1][n] = r * gain;
    }
    // A non-finite input must not hold the envelope for good.
    m_envelope = std::isfinite(envelope) ? envelope : 0.0f;
    publishMeter(lowest);
}
