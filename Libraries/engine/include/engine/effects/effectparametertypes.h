#pragma once
// Parameter types and helpers the deck-effect algorithms share beyond those
// of ZqEffect: the free LFO rate, the feedback low cut, the stereo phase
// offset in degrees, and the reading of a choice from a normalized value.
// Types are built once on first use and only read afterwards.

#include "soundengine/qkparametertype.h"

#include <string>
#include <vector>

namespace effecttypes
{

// 0.01 .. 10 Hz, linear from 0.01 to 1 Hz below the centre and from 1 to 10 Hz above it.
class LfoRateType : public qkParameterTypeFloat
{
public:
    LfoRateType();
    float value2float(float value) const;
    void value2string(char* buffer, float value) const override;
};

const LfoRateType& lfoRate();
// 20 .. 1000 Hz on an exponential curve.
const qkParameterTypeExp& lowCut();
// -180 .. 180 degrees.
const qkParameterTypeFloat& degrees();

// The items of a "a|b|c" list.
std::vector<std::string> split(const char* choices);
// The choice 0 .. steps a normalized value stands for (nearest).
int choice(float value, int steps) noexcept;

} // namespace effecttypes
