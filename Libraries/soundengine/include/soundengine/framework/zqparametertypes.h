#pragma once
// The parameter types parts, patches and the instance share in their
// parameter tables; process-wide, built on first use, never destroyed early.
#include "soundengine/framework/qkparametertype.h"

struct ZqParameterTypes {
    static const qkParameterTypeOnOff& P_OffOn();
    static const qkParameterTypePercent& P_Percent();
    static const qkParameterTypeFloat& P_Bipolar();
    static const qkParameterTypeFloat& P_Percent200();
    static const qkParameterTypeInt& P_Octave();
    static const qkParameterTypeInt& P_Transpose();
    static const qkParameterTypeFloat& P_FineTune();
    static const qkParameterTypedB& P_Atten();
    static const qkParameterTypedB& P_Level();
    static const qkParameterTypePan& P_Pan();
    static const qkParameterTypeNote& P_KeyRange();
    static const qkParameterTypeInt& P_VelRange();
    static const qkParameterTypeInt& P_FadeRange();
};
