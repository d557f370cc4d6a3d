// The parameter types every effect shares: their ranges, curves and texts.
#include "soundengine/framework/zqeffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

std::string text(const qkParameterType& type, float value)
{
    char buffer[kParameterTextSize];
    type.value2string(buffer, value);
    return buffer;
}

std::string units(const qkParameterType& type)
{
    char buffer[kParameterTextSize];
    type.units2string(buffer, 0.0f);
    return buffer;
}

TEST(ZqEffectTypes, TheSharedTypesReadAsTheirUsersShowThem)
{
    struct Case {
        const qkParameterType& type;
        float value;
        const char* text;
    };
    const Case cases[] = {
        // Decibels of an amplitude in square-root form, "-Inf" below -100 dB.
        { ZqEffect::P_dB_0(), 1.0f, "0.0" }, // a zero without its sign
        { ZqEffect::P_dB_0(), std::pow(10.0f, -0.15f), "-6.0" },
        { ZqEffect::P_dB_0(), 0.004f, "-95.9" },
        { ZqEffect::P_dB_0(), 0.003f, "-Inf" },
        { ZqEffect::P_dB_0(), 0.0f, "-Inf" },
        // Linear to 1 Hz, cubic above.
        { ZqEffect::P_LfoRate(), 0.0f, "0.01" },
        { ZqEffect::P_LfoRate(), 0.25f, "0.50" },
        { ZqEffect::P_LfoRate(), 0.5f, "1.00" },
        { ZqEffect::P_LfoRate(), 0.75f, "2.50" },
        { ZqEffect::P_LfoRate(), 1.0f, "10.0" },
        { ZqEffect::P_LowCut(), 0.0f, "20" },
        { ZqEffect::P_LowCut(), 1.0f, "1000" },
        { ZqEffect::P_HighCut(), 0.0f, "1000" },
        { ZqEffect::P_HighCut(), 1.0f, "20000" },
        { ZqEffect::P_Degrees(), 0.0f, "-180" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.type, c.value), c.text) << c.value;
    EXPECT_EQ(units(ZqEffect::P_dB_0()), "dB");
    EXPECT_EQ(units(ZqEffect::P_LfoRate()), "Hz");
    EXPECT_EQ(units(ZqEffect::P_LowCut()), "Hz");
    EXPECT_EQ(units(ZqEffect::P_HighCut()), "Hz");
    EXPECT_EQ(units(ZqEffect::P_Degrees()), "deg");
    EXPECT_FLOAT_EQ(ZqEffect::P_Degrees().displayValue(0.75f), 90.0f);
    EXPECT_FLOAT_EQ(ZqEffect::P_dB_0().value2float(0.5f), 40.0f * std::log10(0.5f));
    EXPECT_FLOAT_EQ(ZqEffect::P_dB_0().value2float(0.0f), -200.0f);
    EXPECT_NEAR(ZqEffect::P_LfoRate().value2float(0.75f), 1.0f + 0.25f * (1.98f + 64.08f * 0.0625f), 1e-5f);
    // Built once: every call hands out the same object.
    EXPECT_EQ(&ZqEffect::P_LfoRate(), &ZqEffect::P_LfoRate());
}

} // namespace
