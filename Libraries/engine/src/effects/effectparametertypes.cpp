#include "engine/effects/effectparametertypes.h"

#include <algorithm>
#include <cstdio>

namespace effecttypes
{

LfoRateType::LfoRateType()
    : qkParameterTypeFloat(0.01f, 10.0f, "%.2f", "Hz")
{
}

float LfoRateType::value2float(float value) const
{
    const float v = std::clamp(value, 0.0f, 1.0f);
    return v <= 0.5f ? 0.01f + (1.0f - 0.01f) * 2.0f * v : 1.0f + (10.0f - 1.0f) * (2.0f * v - 1.0f);
}

void LfoRateType::value2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%.2f", static_cast<double>(value2float(value)));
}

const LfoRateType& lfoRate()
{
    static const LfoRateType type;
    return type;
}

const qkParameterTypeExp& lowCut()
{
    static const qkParameterTypeExp type(20.0f, 1000.0f, "%.0f", "Hz");
    return type;
}

const qkParameterTypeFloat& degrees()
{
    static const qkParameterTypeFloat type(-180.0f, 180.0f, "%+.0f", "deg");
    return type;
}

std::vector<std::string> split(const char* choices)
{
    std::vector<std::string> items;
    std::string item;
    for (const char* c = choices;; ++c) {
        if (*c == '|' || *c == 0) {
            items.push_back(item);
            item.clear();
            if (*c == 0)
                break;
        } else {
            item += *c;
        }
    }
    return items;
}

int choice(float value, int steps) noexcept
{
    return std::clamp(static_cast<int>(static_cast<float>(steps) * value + 0.5f), 0, steps);
}

} // namespace effecttypes
