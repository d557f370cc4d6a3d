#pragma once
// The initial states most effect parameters are declared with.

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"

namespace effecttypes
{

// `minimum`..`maximum` on `curve`, starting and defaulting at position `value`, no grid.
inline auto rangeState(float value, float minimum, float maximum, const char* display, int curve)
{
    return NormalizedFloatTranslator::createInitialState(value, value, minimum, maximum, -1.0f, display, curve);
}

// -100 %..+100 % around the centre, starting and defaulting there, no grid.
inline auto bipolarPercentState()
{
    return BiLinearTranslator::createInitialState(0.5f, 0.5f, -100.0f, 0.0f, 100.0f, -1.0f, "%.0f %%");
}

} // namespace effecttypes
