#include "soundengine/framework/zqeffect.h"

#include <algorithm>
#include <cstdio>

qkParameterTypeDelayRatio::qkParameterTypeDelayRatio()
    : qkParameterTypeFloat(0.0f, 100.0f, "%.2f", "")
{
}

void qkParameterTypeDelayRatio::value2string(char* buffer, float value) const
{
    if (value > 0.5f)
        std::snprintf(buffer, kParameterTextSize, "100:%.0f", static_cast<double>(150.0f - 100.0f * value));
    else
        std::snprintf(buffer, kParameterTextSize, "%.0f:100", static_cast<double>(100.0f * value + 50.0f));
}

float qkParameterTypeDelayRatio::string2value(const char* text, float current) const
{
    float x = 100.0f;
    float y = 100.0f;
    if (!text || std::sscanf(text, "%f:%f", &x, &y) < 1)
        return current;
    float r = x;
    if (x > 0.1f && x >= y)
        r = 1.5f - y / x;
    else if (y > x && y > 0.1f)
        r = x / y - 0.5f;
    return std::clamp(r, 0.0f, 1.0f);
}

const qkParameterTypeDelayRatio& ZqEffect::P_DelayRatio()
{
    static const qkParameterTypeDelayRatio type;
    return type;
}

ZqEffect::ZqEffect(std::vector<qkParameterInfo> parameters, qkDSP_Parent* parent, qkStreamInfo* info)
    : qkDSP(std::move(parameters), parent, info)
    , m_parent(parent)
{
    if (info)
        takeStream(*info);
}

ZqEffect::~ZqEffect() = default;

void ZqEffect::takeStream(const qkStreamInfo& info) noexcept
{
    const float rate = info.getSampleRate() > 0.0f ? info.getSampleRate() : 44100.0f;
    m_sampleRate.store(rate, std::memory_order_relaxed);
    m_samplePeriod.store(1.0f / rate, std::memory_order_relaxed);
    m_dezip.store(ulvoSilence::dezipStep(rate, info.getMaxFrames()), std::memory_order_relaxed);
    m_tailLength = ulvoSilence::tailFrames(rate);
    m_beatsPerFrame.store(info.getBeatsPerFrame(), std::memory_order_relaxed);
    m_framesPerBeat.store(info.getFramesPerBeat(), std::memory_order_relaxed);
}

void ZqEffect::takeTempo() noexcept
{
    if (!m_info)
        return;
    m_beatsPerFrame.store(m_info->getBeatsPerFrame(), std::memory_order_relaxed);
    m_framesPerBeat.store(m_info->getFramesPerBeat(), std::memory_order_relaxed);
}

void ZqEffect::reset(qkStreamInfo* info) noexcept
{
    if (info) {
        m_info = info;
        takeStream(*info);
    }
    m_tailCounter = 0;
}

void ZqEffect::resync(long, double) noexcept { }

bool ZqEffect::tailContinues(long flags, long frames) noexcept
{
    return ulvoSilence::tailContinues(m_tailCounter, m_tailLength, flags, frames);
}

float ZqEffect::onePoleCoeff(float f) noexcept
{
    return ((f * f - f) * 17.7f + 6.2831855f) * f;
}

bool ZqEffect::outputIsSilent(float** out, long frames, long offset, int channels, float threshold) noexcept
{
    return ulvoSilence::outputIsSilent(out, frames, offset, channels, threshold);
}

const qkParameterType& ZqEffect::P_OffOn()
{
    static const qkParameterTypeOnOff type;
    return type;
}

const qkParameterType& ZqEffect::P_Percent()
{
    static const qkParameterTypeFloat type(0.0f, 100.0f, "%.0f", "%");
    return type;
}

const qkParameterType& ZqEffect::P_Bipolar()
{
    static const qkParameterTypeFloat type(-100.0f, 100.0f, "%+.0f", "%");
    return type;
}

const qkParameterTypedB& ZqEffect::P_dB_0()
{
    static const qkParameterTypedB type(0.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}

const qkParameterTypeLfoRate& ZqEffect::P_LfoRate()
{
    static const qkParameterTypeLfoRate type(0.01f, 10.0f, "Hz");
    return type;
}

const qkParameterTypeExp& ZqEffect::P_LowCut()
{
    static const qkParameterTypeExp type(20.0f, 1000.0f, "%.0f", "Hz");
    return type;
}

const qkParameterTypeExp& ZqEffect::P_HighCut()
{
    static const qkParameterTypeExp type(1000.0f, 20000.0f, "%.0f", "Hz");
    return type;
}

const qkParameterTypeFloat& ZqEffect::P_Degrees()
{
    static const qkParameterTypeFloat type(-180.0f, 180.0f, "%+.0f", "deg");
    return type;
}

const qkParameterTypeString& ZqEffect::P_OutIn()
{
    static const qkParameterTypeString type("Out|In", -1);
    return type;
}

const qkParameterTypeFloat& ZqEffect::P_Percent200()
{
    static const qkParameterTypeFloat type(0.0f, 200.0f, "%.0f", "%");
    return type;
}

const qkParameterTypedB& ZqEffect::P_dB_12()
{
    static const qkParameterTypedB type(12.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}

const qkParameterTypeCutBoost& ZqEffect::P_dB_Trim()
{
    static const qkParameterTypeCutBoost type(20.0f, "dB", "%+.1f");
    return type;
}

const qkParameterTypePan& ZqEffect::P_Pan()
{
    static const qkParameterTypePan type(100, "LCR");
    return type;
}
