#include "engine/effects/effectparametertypes.h"

#include <algorithm>

namespace effecttypes
{

const qkParameterTypeString& rateChoices()
{
    static const qkParameterTypeString type(split(kBeatDivisions));
    return type;
}

const qkParameterType* lfoRateType(bool synced)
{
    return synced ? &rateChoices() : static_cast<const qkParameterType*>(&ZqEffect::P_LfoRate());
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

float wrap(float x) noexcept
{
    float w = std::fmod(x + 1.0f, 2.0f) - 1.0f;
    if (w < -1.0f)
        w += 2.0f;
    return w;
}

} // namespace effecttypes
