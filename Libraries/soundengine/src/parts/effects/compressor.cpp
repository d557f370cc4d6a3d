#include "soundengine/parts/effects/compressor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// Ratio 1 / (1 - 0.99 v), shown as "2.0:1" .. "100:1".
class qkParameterTypeCompressorRatio : public qkParameterTypeFloat
{
public:
    qkParameterTypeCompressorRatio()
        : qkParameterTypeFloat(1.0f, 100.0f, "%.1f:1", "")
    {
    }
    void value2string(char* buffer, float value) const override
    {
        const float v = std::clamp(value, 0.0f, 1.0f);
        const float ratio = 1.0f / (1.0f - 0.99f * v);
        std::snprintf(buffer, kParameterTextSize, v > 0.906f ? "%.0f:1" : "%.1f:1", static_cast<double>(ratio));
    }
    float string2value(const char* text, float current) const override
    {
        if (!text)
            return current;
        char* end = nullptr;
        const float x = std::strtof(text, &end);
        if (end == text || !std::isfinite(x))
            return current;
        if (x < 1.0f)
            return 0.0f;
        if (x > 100.0f)
            return 1.0f;
        return std::min(1.0f, (1.0f - 1.0f / x) * 1.010101f);
    }
};

struct CompressorTypes {
    qkParameterTypeString mode { "Peak|RMS|Opto", -1 };
    qkParameterTypeFloat threshold { -40.0f, 0.0f, "%.1f", "dB" };
    qkParameterTypeCompressorRatio ratio;
    qkParameterTypeExp attack { 0.00001f, 0.1f, "", "s" };
    qkParameterTypeExp release { 0.01f, 10.0f, "", "s" };
    qkParameterTypeCutBoost sensitivity { 12.0f, "dB", "%+.1f" };
    qkParameterTypeCutBoost output { 20.0f, "dB", "%+.1f" };
};

const CompressorTypes& types()
{
    static const CompressorTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const CompressorTypes& t = types();
    return {
        entry("Mode", "Mode", 0.0f, &t.mode),
        entry("Knee", "Knee", 0.5f, &ZqEffect::P_Bipolar()),
        entry("Threshold", "Threshold", 0.5f, &t.threshold),
        entry("Ratio", "Ratio", 0.505f, &t.ratio),
        entry("Attack", "Attack", 0.5f, &t.attack),
        entry("Release", "Release", 0.5f, &t.release),
        entry("LowSens", "Low Sens", 0.5f, &t.sensitivity),
        entry("HighSens", "High Sens", 0.5f, &t.sensitivity),
        entry("Output", "Output", 0.5f, &t.output),
        entry("Punch", "Punch", 0.5f, &ZqEffect::P_Percent()),
        entry("Adapt", "Adapt", 0.0f, &ZqEffect::P_Percent()),
        entry("AdaptRate", "Adapt Rate", 0.33f, &ZqEffect::P_Percent()),
    };
}

const std::vector<qkParameterInfo>& table()
{
    static const std::vector<qkParameterInfo> t = parameterTable();
    return t;
}

// 1 - e^(-e^(a - b v) / sr): a one-pole coefficient of an exponential rate.
float rateCoeff(float a, float b, float v, float rate) noexcept
{
    return 1.0f - std::exp(-std::exp(a - b * v) / rate);
}

} // namespace

const float Compressor::kneePresets[5][kCurvePoints] = {
    { -18.0f, -15.5f, -13.1f, -11.1f, -9.0f, -7.3f, -5.6f, -4.2f, -3.0f, -2.0f, -1.3f, -0.7f, -0.4f, -0.2f, 0.0f, 0.0f,
        0.0f },
    { -18.0f, -15.0f, -12.0f, -9.0f, -6.3f, -4.2f, -2.7f, -1.4f, -0.6f, -0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
        0.0f },
    { -18.0f, -15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { -18.0f, -15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f, 2.2f, 3.2f, 3.0f, 2.1f, 1.2f, 0.7f, 0.3f, 0.2f, 0.0f, 0.0f },
    { -18.0f, -15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f, 1.8f, 2.5f, 2.5f, 2.2f, 2.8f, 4.1f, 6.3f, 9.0f, 12.0f, 15.0f },
};

Compressor::Compressor(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    initParams(table().data(), kPublicParameters, kParameters);
    applyModePresets();
    for (long i = 0; i < kParameters; ++i)
        if (i != kRatio)
            derive(i);
}

Compressor::~Compressor() = default;

float Compressor::gainEntry(int i) const noexcept
{
    return m_gainTables[static_cast<std::size_t>(m_gainTable.load(std::memory_order_acquire))]
                       [static_cast<std::size_t>(std::clamp(i, 0, kGainEntries - 1))];
}

void Compressor::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index == kMode)
        applyModePresets();
    derive(index);
}

void Compressor::applyModePresets()
{
    // A mode choice brings its own punch and adapt settings (observers see them).
    static constexpr float kPresets[3][2] = { { 0.0f, 0.75f }, { 0.4f, 0.0f }, { 0.1f, 0.25f } };
    const int mode = std::clamp(types().mode.value2int(getParameter(kMode)), 0, 2);
    setParameter(kPunch, kPresets[mode][0]);
    setParameter(kAdapt, kPresets[mode][1]);
}

void Compressor::rebuildCurve() noexcept
{
    const float k = getParameter(kKnee);
    const float r = getParameter(kRatio);
    const float pos = std::clamp(k, 0.0f, 1.0f) * 3.999f;
    const int row = std::min(3, static_cast<int>(pos));
    const float frac = pos - static_cast<float>(row);
    std::array<float, kGainEntries> gains {};
    for (int i = 0; i < kCurvePoints; ++i) {
        const float in = -18.0f + 3.0f * static_cast<float>(i);
        const float p = kneePresets[row][i] + (kneePresets[row + 1][i] - kneePresets[row][i]) * frac;
        const float curve = (p - in) * r + in;
        m_curve[static_cast<std::size_t>(i)] = curve;
        gains[static_cast<std::size_t>(i)] = std::exp((curve - in) * 0.1155245f);
    }
    const float q = gains[16] / gains[15];
    for (int i = 17; i < kGainEntries; ++i)
        gains[static_cast<std::size_t>(i)] = gains[static_cast<std::size_t>(i - 1)] * q;
    const int next = 1 - m_gainTable.load(std::memory_order_relaxed);
    for (int i = 0; i < kGainEntries; ++i)
        m_gainTables[static_cast<std::size_t>(next)][static_cast<std::size_t>(i)].store(
            gains[static_cast<std::size_t>(i)], std::memory_order_relaxed);
    m_gainTable.store(next, std::memory_order_release);
}

void Compressor::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    const float v = index >= 0 && index < kParameters ? getParameter(index) : 0.0f;
    auto set = [this](Coefficient c, float x) { m_coeff[c].store(x, std::memory_order_relaxed); };
    auto updateEqActive = [this] {
        m_eqActive.store(std::fabs(coeff(kLowGain)) + std::fabs(coeff(kHighGain)) > 0.05f, std::memory_order_relaxed);
    };
    switch (index) {
    case kMode: {
        const int mode = types().mode.value2int(v);
        m_opto.store(mode == 2, relaxed);
        set(kDetectorCoeff, mode == 1 ? std::min(1.0f, 1000.0f / rate) : 1.0f);
        derive(kThreshold);
        break;
    }
    case kKnee:
    case kRatio:
        rebuildCurve();
        break;
    case kThreshold:
        set(kThresholdFactor, std::exp((1.45f - v) * 9.21034f) * (m_opto.load(relaxed) ? 4.0f : 2.0f));
        break;
    case kAttack:
        set(kAttackCoeff, v < 0.01f ? 1.0f : rateCoeff(12.0f, 10.0f, v, rate));
        break;
    case kRelease:
        set(kReleaseCoeff, rateCoeff(4.5f, 6.7f, v, rate));
        break;
    case kLowSens:
        set(kLowGain, 4.0f * v * v - 1.0f);
        set(kLowCoeff, onePoleCoeff((v > 0.5f ? 100.0f : 250.0f) / rate));
        updateEqActive();
        break;
    case kHighSens:
        set(kHighGain, 4.0f * v * v - 1.0f);
        set(kHighCoeff, onePoleCoeff((v > 0.5f ? 2500.0f : 800.0f) / rate));
        updateEqActive();
        break;
    case kOutput:
        set(kOutputTarget, std::exp((v - 0.5f) * 4.60517f));
        break;
    case kPunch:
        set(kPunchCoeff, rateCoeff(8.0f, 8.0f, v, rate));
        break;
    case kAdapt:
        set(kAdaptAmount, v);
        break;
    case kAdaptRate:
        set(kAdaptRateCoeff, rateCoeff(10.0f, 12.0f, v, rate));
        break;
    default:
        break;
    }
}

const char* Compressor::getData(long id, long& size)
{
    if (id == kKneeId || id == kKneeNumberId) {
        size = static_cast<long>(sizeof m_curve);
        return reinterpret_cast<const char*>(m_curve.data());
    }
    if (id == kMeterId) {
        const float lowest = m_meterMinimum.exchange(2.0f, std::memory_order_acq_rel);
        if (lowest <= 1.5f)
            m_meterValue = lowest;
        size = static_cast<long>(sizeof m_meterValue);
        return reinterpret_cast<const char*>(&m_meterValue);
    }
    size = 0;
    return nullptr;
}

void Compressor::publishMeter(float lowest) noexcept
{
    float seen = m_meterMinimum.load(std::memory_order_relaxed);
    while (lowest < seen && !m_meterMinimum.compare_exchange_weak(seen, lowest, std::memory_order_acq_rel))
        ;
}

void Compressor::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_lowL = m_lowR = m_highL = m_highR = 0.0f;
    for (long i = 0; i < kParameters; ++i)
        if (i != kKnee)
            derive(i);
    m_adaptive = 0.0f;
    m_gain = 1.0f;
    m_envelope = 0.0f;
    m_detector = 0.0f;
    m_meterMinimum.store(1.0f, std::memory_order_relaxed);
    m_meterValue = 1.0f;
    m_outputCurrent = coeff(kOutputTarget);
}

void Compressor::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_adaptive = m_envelope = m_detector = 0.0f;
        if (m_gain > 0.99f)
            m_gain = 1.0f;
        else
            m_gain
                = 1.0f - (1.0f - m_gain) * std::exp(std::log(1.0f - coeff(kReleaseCoeff)) * static_cast<float>(frames));
        publishMeter(m_gain);
        return;
    }

    const bool eq = m_eqActive.load(std::memory_order_relaxed);
    const bool opto = m_opto.load(std::memory_order_relaxed);
    const float lowCoeff = coeff(kLowCoeff), lowGain = coeff(kLowGain);
    const float highCoeff = coeff(kHighCoeff), highGain = coeff(kHighGain);
    const float threshold = coeff(kThresholdFactor);
    const float detectorCoeff = coeff(kDetectorCoeff);
    const float punch = coeff(kPunchCoeff);
    const float attack = coeff(kAttackCoeff), release = coeff(kReleaseCoeff);
    const float adaptAmount = coeff(kAdaptAmount), adaptRate = coeff(kAdaptRateCoeff);
    const float outputTarget = coeff(kOutputTarget);
    const float dezip = dezipStep();
    const auto& gains = m_gainTables[static_cast<std::size_t>(m_gainTable.load(std::memory_order_acquire))];

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float lowest = 2.0f;
    for (long n = 0; n < frames; ++n) {
        const float xL = inL[n];
        const float xR = inR[n];
        float sL = xL, sR = xR;
        if (eq) {
            sL += DENORM;
            sR += DENORM;
            m_lowL += lowCoeff * (sL - m_lowL);
            m_lowR += lowCoeff * (sR - m_lowR);
            m_highL += highCoeff * (sL - m_highL);
            m_highR += highCoeff * (sR - m_highR);
            sL = sL + lowGain * m_lowL + highGain * (sL - m_highL);
            sR = sR + lowGain * m_lowR + highGain * (sR - m_highR);
        }
        const float p = std::max(sL * sL, sR * sR);
        m_detector += detectorCoeff * (p - m_detector);
        m_adaptive += adaptRate * (adaptAmount * m_detector + DENORM - m_adaptive);
        if (m_detector > m_envelope)
            m_envelope = m_detector;
        else
            m_envelope += punch * (m_adaptive - m_envelope);
        float level = m_envelope * threshold;
        if (opto)
            level *= m_gain;
        float g = 1.0f;
        if (level > 2.0f && std::isfinite(level)) {
            // Exponent/mantissa split: level = m · 2^e with 1 <= m < 2.
            int e = 0;
            const float m = 2.0f * std::frexp(level, &e);
            const int j = std::min(e - 2, 30);
            const float t = 2.0f - m;
            const float w = (t * t + t) * 0.5f;
            const float upper = gains[static_cast<std::size_t>(j + 1)].load(std::memory_order_relaxed);
            const float lower = gains[static_cast<std::size_t>(j)].load(std::memory_order_relaxed);
            g = upper + (lower - upper) * w;
        }
        m_gain += (m_gain > g ? attack : release) * (g - m_gain);
        lowest = std::min(lowest, m_gain);
        m_outputCurrent += dezip * (outputTarget - m_outputCurrent);
        const float gain = m_gain * m_outputCurrent;
        outL[n] = xL * gain;
        outR[n] = xR * gain;
    }
    if (!eq)
        m_lowL = m_lowR = m_highL = m_highR = DENORM;
    publishMeter(lowest);
}
