#include "soundengine/framework/zqparametertypes.h"

#define ZQ_TYPE(Type, name, ...)                                                                                       \
    const Type& ZqParameterTypes::name()                                                                               \
    {                                                                                                                  \
        static const Type type { __VA_ARGS__ };                                                                        \
        return type;                                                                                                   \
    }

ZQ_TYPE(qkParameterTypeOnOff, P_OffOn)
ZQ_TYPE(qkParameterTypePercent, P_Percent, "%.0f")
ZQ_TYPE(qkParameterTypeFloat, P_Bipolar, -100.0f, 100.0f, "%+.0f", "%")
ZQ_TYPE(qkParameterTypeFloat, P_Percent200, 0.0f, 200.0f, "%.0f", "%")
ZQ_TYPE(qkParameterTypeInt, P_Octave, -4, 4, "oct")
ZQ_TYPE(qkParameterTypeInt, P_Transpose, -12, 12, "semi")
ZQ_TYPE(qkParameterTypeFloat, P_FineTune, -100.0f, 100.0f, "%+.1f", "cents")
ZQ_TYPE(qkParameterTypedB, P_Atten, 0.0f, "%+.1f", "-Inf", -100.0f, "dB")
ZQ_TYPE(qkParameterTypedB, P_Level, 12.0f, "%+.1f", "-Inf", -100.0f, "dB")
ZQ_TYPE(qkParameterTypePan, P_Pan, 100, "LCR")
ZQ_TYPE(qkParameterTypeNote, P_KeyRange, 0, 127, "%s%d")
ZQ_TYPE(qkParameterTypeInt, P_VelRange, 1, 127)
ZQ_TYPE(qkParameterTypeInt, P_FadeRange, 0, 127)

#undef ZQ_TYPE
