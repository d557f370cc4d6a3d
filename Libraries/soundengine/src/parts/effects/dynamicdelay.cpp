#include "soundengine/parts/effects/dynamicdelay.h"

#include <cmath>
#include <vector>

namespace
{

const qkParameterTypeExp& rateType()
{
    static const qkParameterTypeExp t { 0.01f, 1.0f, "", "s" };
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    std::vector<qkParameterInfo> table {
        entry("Mode", "Mode", 0.0f, &StereoEcho::modeType()),
        entry("Sync", "Sync", 1.0f, &ZqEffect::P_OffOn()),
        entry("Time", "Delay", 0.3532f, &StereoEcho::noteType()),
        entry("Feedback", "Feedback", 0.5f, &ZqEffect::P_Percent()),
        entry("Ratio", "Ratio", 0.5f, &ZqEffect::P_DelayRatio()),
        entry("Width", "Width", 1.0f, &ZqEffect::P_Percent()),
        entry("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut()),
        entry("HighCut", "High Cut", 1.0f, &ZqEffect::P_HighCut()),
        entry("EnvFbk", "Env > Fbk", 0.25f, &ZqEffect::P_Bipolar()),
        entry("EnvMix", "Env > Mix", 0.0f, &ZqEffect::P_Bipolar()),
        entry("EnvRate", "Env Rate", 0.5f, &rateType()),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
    table[DynamicDelay::kRatio].description = "Balance of left and right delay times";
    return table;
}

// Scale 40 x |x| and offset 1 - 2.2 x above the centre (x = v - 0.5): at
// -100 % the level is 1 - 10 × envelope, at +100 % 10 × envelope - 0.1.
void envelopeLaw(float v, float& scale, float& offset) noexcept
{
    const float x = v - 0.5f;
    scale = 40.0f * x * std::fabs(x);
    offset = x > 0.0f ? 1.0f - 2.2f * x : 1.0f;
}

} // namespace

DynamicDelay::DynamicDelay(qkDSP_Parent* parent, qkStreamInfo* info)
    : StereoEcho(parameterTable(), kMix, true, parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        DynamicDelay::derive(i);
}

DynamicDelay::~DynamicDelay() = default;

float DynamicDelay::envelopeSeconds(float v) noexcept
{
    return std::exp(4.0f * v - 5.0f);
}

void DynamicDelay::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
    if (index == kSync)
        // Kind 2 tells hosts to fetch the changed type of the time parameter.
        notifyObservers(qkObserver::kParameterChanged, kTime, getParameter(kTime), nullptr, 0);
}

void DynamicDelay::derive(long index) noexcept
{
    float scale = 0.0f, offset = 1.0f;
    switch (index) {
    case kEnvFbk:
        envelopeLaw(getParameter(index), scale, offset);
        setFeedbackEnvelope(scale, offset);
        break;
    case kEnvMix:
        envelopeLaw(getParameter(index), scale, offset);
        setWetEnvelope(scale, offset);
        break;
    case kEnvRate:
        setEnvelopeCoeff(1.0f - std::exp(-std::exp(5.0f - 4.0f * getParameter(index)) / sampleRate()));
        break;
    default:
        break;
    }
    deriveEcho(index); // the shared indexes and Mix, and the change count of every index
}

bool DynamicDelay::setData(long id, const void*, long)
{
    if (id != kSyncOffId)
        return false;
    setParameter(kSync, 0.0f);
    return true;
}
