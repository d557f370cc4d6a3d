#pragma once
// What the deck-effect algorithms share beyond ZqEffect's parameter types:
// the beat-division list of a synced rate, the reading of a choice from a
// normalized value, the wrapping of an LFO phase, and a smoothed value the
// control side sets and the rendering thread glides to. The list type is
// built once on first use and only read afterwards.

#include "soundengine/framework/zqeffect.h"
#include "soundengine/framework/qkparametertype.h"

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace effecttypes
{

// The beat divisions of a synced rate, longest first.
inline constexpr const char* kBeatDivisions = "2 Bars|1 Bar|2|1|1t|1/2|1/4";
// kBeatDivisions as a list type.
const qkParameterTypeString& rateChoices();
// The type an LFO rate shows: the beat divisions while synced, else the
// free rate of the effects' shared types.
const qkParameterType* lfoRateType(bool synced);

// The items of a "a|b|c" list.
std::vector<std::string> split(const char* choices);
// The choice 0 .. steps a normalized value stands for (nearest).
int choice(float value, int steps) noexcept;
// A phase wrapped into -1 .. 1.
float wrap(float x) noexcept;

// A parameter the control side sets (target) and the rendering thread
// glides to (current) by the dezip step of the distance per frame.
struct Smoothed {
    std::atomic<float> target { 0.0f };
    float current = 0.0f;
    void step(float dezip) noexcept { stepTo(target.load(std::memory_order_relaxed), dezip); }
    void stepTo(float t, float dezip) noexcept
    {
        const float s = (t - current) * dezip;
        current = std::fabs(s) < ZqEffect::SILENT ? t : current + s;
    }
    void jump() noexcept { current = target.load(std::memory_order_relaxed); }
};

} // namespace effecttypes
