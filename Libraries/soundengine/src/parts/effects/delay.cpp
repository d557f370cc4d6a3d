#include "soundengine/parts/effects/delay.h"

#include <vector>

namespace
{

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    std::vector<qkParameterInfo> table {
        entry("Mode", "Mode", 0.0f, &StereoEcho::modeType()),
        entry("Sync", "Sync", 1.0f, &ZqEffect::P_OffOn()),
        entry("Time", "Delay", 0.3532f, &StereoEcho::noteType()),
        entry("Feedback", "Feedback", 0.5f, &ZqEffect::P_Percent()),
        entry("Ratio", "L/R Ratio", 0.5f, &ZqEffect::P_DelayRatio()),
        entry("Width", "Width", 1.0f, &ZqEffect::P_Percent()),
        entry("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut()),
        entry("HighCut", "High Cut", 1.0f, &ZqEffect::P_HighCut()),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
    table[Delay::kMode].flags = 2;
    table[Delay::kRatio].description = "Balance of left and right delay times";
    return table;
}

} // namespace

Delay::Delay(qkDSP_Parent* parent, qkStreamInfo* info)
    : StereoEcho(parameterTable(), kMix, false, parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        deriveEcho(i);
}

Delay::~Delay() = default;

void Delay::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    deriveEcho(index);
    if (index == kSync)
        // Kind 2 tells hosts to fetch the changed type of the time parameter.
        notifyObservers(qkObserver::kParameterChanged, kTime, getParameter(kTime), nullptr, 0);
}
