#pragma once
// The parameter types the slice player and the stretcher both list: pitch,
// fine tune and bend range, polyphony, the filter's mode and cutoff, the
// envelopes' milliseconds, percentages, level and tempo. Immutable once
// made, so any thread may read them.

#include "soundengine/framework/qkparametertype.h"

struct SamplePlayerTypes {
    qkParameterTypeInt pitch { -24, 24, "semi" };
    qkParameterTypeFloat fine { -100.0f, 100.0f, "%+.0f", "cent" };
    qkParameterTypeInt bendRange { 0, 12, "semi" };
    qkParameterTypeInt polyphony { 1, 16, "voices" };
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeBiPercent biPercent { "%+.0f" };
    qkParameterTypeOnOff onOff;
    qkParameterTypeString filterMode { "LP|BP|HP|EQ", -1 };
    qkParameterTypeExp cutoff { 20.0f, 40000.0f, "", "Hz" };
    qkParameterTypeSquared ms { 0.0f, 500.0f, "%.1f", "ms" };
    qkParameterTypedB level { 12.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    qkParameterTypeFloat tempo { 0.0f, 1000.0f, "%.2f", "bpm" };
};
