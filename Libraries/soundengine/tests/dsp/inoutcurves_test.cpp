#include "soundengine/dsp/inoutcurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ulvoInOutCurves::NormExponential;

namespace
{

double expectedK(double strength)
{
    return 0.05 + (50.0 - 0.05) * (std::exp(2.7 * strength) - 1.0) / (std::exp(2.7) - 1.0);
}

} // namespace

TEST(NormExponential, Defaults)
{
    const NormExponential curve;
    EXPECT_FLOAT_EQ(curve.p(), 0.05f);
    EXPECT_FLOAT_EQ(curve.gain(), 1.0f);
    EXPECT_EQ(curve.mapInput(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve.mapInput(1.0f), 1.0f);
    // Nearly a straight line.
    EXPECT_NEAR(curve.mapInput(0.5f), 0.5f, 0.01f);
}

TEST(NormExponential, StrengthIsLimitedToZeroToOne)
{
    const struct {
        float strength;
        double k;
    } cases[] = {
        { 0.0f, 0.05 },
        { 0.5f, expectedK(0.5) },
        { 1.0f, 50.0 },
        { 7.0f, 50.0 },
        { -3.0f, 0.05 },
        { std::numeric_limits<float>::quiet_NaN(), 0.05 },
    };
    for (const auto& c : cases) {
        NormExponential curve;
        curve.setStrength(c.strength);
        EXPECT_NEAR(curve.p(), c.k, 1e-4 * c.k) << c.strength;
    }
}

TEST(NormExponential, MapsThroughGainAndShape)
{
    NormExponential curve;
    curve.setStrength(0.3f);
    curve.setGainDb(6.0f);
    const double k = expectedK(0.3);
    const double g = std::pow(10.0, 6.0 * 0.05);
    for (float x : { 0.0f, 0.1f, 0.5f, 0.9f, 1.0f })
        EXPECT_NEAR(curve.mapInput(x), g * (std::exp(k * x) - 1.0) / (std::exp(k) - 1.0), 1e-5) << x;
    EXPECT_NEAR(curve.mapInput(1.0f), g, 1e-5);
}
