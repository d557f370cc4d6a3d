#include "trackdata/values/tribandcurves.h"
#include "trackdata/values/tribandenvelopes.h"
#include "trackdata/values/tribandvalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

void expectTriple(const TriBandFloat& value, float low, float mid, float high)
{
    EXPECT_FLOAT_EQ(value.low, low);
    EXPECT_FLOAT_EQ(value.mid, mid);
    EXPECT_FLOAT_EQ(value.high, high);
}

// The curve as the display defines it, in double precision.
double curve(double strength, double gainDb, double x)
{
    const double s = std::min(std::max(strength, 0.0), 1.0);
    const double k = 0.05 + (50.0 - 0.05) * (std::exp(2.7 * s) - 1.0) / (std::exp(2.7) - 1.0);
    return std::pow(10.0, gainDb * 0.05) * (std::exp(k * x) - 1.0) / (std::exp(k) - 1.0);
}

} // namespace

TEST(TriBandValues, FloatArithmeticBandByBand)
{
    TriBandFloat value(1.0f, 2.0f, 3.0f);
    value.add(TriBandFloat(0.5f));
    expectTriple(value, 1.5f, 2.5f, 3.5f);
    value.multiply(TriBandFloat(2.0f, 4.0f, 0.0f));
    expectTriple(value, 3.0f, 10.0f, 0.0f);
    value.divide(TriBandFloat(3.0f, 5.0f, 1.0f));
    expectTriple(value, 1.0f, 2.0f, 0.0f);
    value.multiply(3.0f);
    expectTriple(value, 3.0f, 6.0f, 0.0f);
    value.divide(0.0f);
    EXPECT_TRUE(std::isinf(value.low));
    EXPECT_TRUE(std::isnan(value.high)); // 0 / 0
    expectTriple(TriBandFloat(), 0.0f, 0.0f, 0.0f);
}

TEST(TriBandValues, BytesClampTruncateAndReadBackOver255)
{
    TriBandRms bytes;
    bytes.floatToUChar(TriBandFloat(-0.5f, 0.5f, 1.5f));
    EXPECT_EQ(bytes.low, 0);
    EXPECT_EQ(bytes.mid, 127);
    EXPECT_EQ(bytes.high, 255);

    bytes.floatToUChar(TriBandFloat(1.0f, 0.999f, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(bytes.low, 255);
    EXPECT_EQ(bytes.mid, 254);
    EXPECT_EQ(bytes.high, 0);

    EXPECT_EQ(TriBandRms(255).getFloat().low, 1.0f);
    expectTriple(TriBandRms(0, 51, 255).getFloat(), 0.0f, 0.2f, 1.0f);
}

TEST(TriBandValues, Blocks)
{
    WaveformBlockFloat block(TriBandFloat(0.2f, 0.7f, 3.0f), TriBandFloat(0.0f, 1.0f, 1.1f));
    block.clipTop(1.0f);
    expectTriple(block.first, 0.2f, 0.7f, 1.0f);
    expectTriple(block.second, 0.0f, 1.0f, 1.0f);

    WaveformBlockFloat other(TriBandFloat(2.0f));
    block.multiply(other);
    expectTriple(block.first, 0.4f, 1.4f, 2.0f);
    block.add(other);
    block.divide(WaveformBlockFloat(TriBandFloat(2.0f), TriBandFloat(1.0f)));
    expectTriple(block.first, 1.2f, 1.7f, 2.0f);
    expectTriple(block.second, 2.0f, 4.0f, 4.0f);
    block.clipTop(-1.0f); // no lower bound
    expectTriple(block.second, -1.0f, -1.0f, -1.0f);
    block.setAll(0.25f);
    expectTriple(block.first, 0.25f, 0.25f, 0.25f);
    expectTriple(block.second, 0.25f, 0.25f, 0.25f);

    WaveformBlockRms bytes;
    bytes.floatToUChar(WaveformBlockFloat(TriBandFloat(-0.5f, 0.5f, 1.5f), TriBandFloat(1.0f)));
    EXPECT_EQ(bytes.first.mid, 127);
    EXPECT_EQ(bytes.second.low, 255);
    const WaveformBlockFloat back = bytes.getFloat();
    expectTriple(back.first, 0.0f, 127.0f / 255.0f, 1.0f);
    expectTriple(back.second, 1.0f, 1.0f, 1.0f);
}

TEST(TriBandValues, EnvelopesCopyUntilTimesAreSet)
{
    TriBandEnv envelope(44100.0f);
    expectTriple(envelope.processSamples(TriBandFloat(0.3f, 0.6f, 0.9f)), 0.3f, 0.6f, 0.9f);
    expectTriple(envelope.processSamples(TriBandFloat(0.1f, 0.0f, 1.0f)), 0.1f, 0.0f, 1.0f);
}

TEST(TriBandValues, EnvelopesUsePerBandTimes)
{
    constexpr float kRate = 1000.0f;
    WaveformBlockEnvelope envelope(kRate);
    envelope.setAttack(WaveformBlockFloat(TriBandFloat(1.0f, 2.0f, 0.0f), TriBandFloat(4.0f)));
    envelope.setRelease(WaveformBlockFloat(TriBandFloat(8.0f)));
    const auto coefficient = [&](float ms) { return 1.0f - std::exp(-1000.0f / (ms * kRate)); };

    const WaveformBlockFloat up = envelope.processSamples(WaveformBlockFloat(TriBandFloat(1.0f)));
    expectTriple(up.first, coefficient(1.0f), coefficient(2.0f), 1.0f);
    expectTriple(up.second, coefficient(4.0f), coefficient(4.0f), coefficient(4.0f));

    const WaveformBlockFloat down = envelope.processSamples(WaveformBlockFloat());
    const float keep = 1.0f - coefficient(8.0f);
    expectTriple(down.first, keep * up.first.low, keep * up.first.mid, keep * 1.0f);
}

TEST(TriBandValues, CurvesLeaveLowAlone)
{
    const struct {
        float midStrength, midGain, highStrength, highGain;
    } settings[] = { { 0.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, 20.0f, 0.5f, -6.0f }, { -2.0f, -40.0f, 9.0f, 3.0f } };
    for (const auto& s : settings) {
        const TriBandInOutCurve curveOfSetting(s.midStrength, s.midGain, s.highStrength, s.highGain);
        for (float x : { -1.0f, 0.0f, 0.37f, 1.0f, 12.0f }) {
            const TriBandFloat mapped = curveOfSetting.mapInput(TriBandFloat(x, 0.5f, 0.5f));
            EXPECT_EQ(mapped.low, x);
            EXPECT_NEAR(mapped.mid, curve(s.midStrength, s.midGain, 0.5), 1e-4 * std::abs(mapped.mid) + 1e-6);
            EXPECT_NEAR(mapped.high, curve(s.highStrength, s.highGain, 0.5), 1e-4 * std::abs(mapped.high) + 1e-6);
        }
    }
}

TEST(TriBandValues, TheWaveformViewsCurves)
{
    const WaveformBlockInOutCurve curves;
    for (float x : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f }) {
        const WaveformBlockFloat mapped = curves.mapInput(WaveformBlockFloat(TriBandFloat(x)));
        EXPECT_EQ(mapped.first.low, x);
        EXPECT_EQ(mapped.second.low, x);
        EXPECT_NEAR(mapped.first.mid, curve(0.116, 0.854, x), 1e-5) << x;
        EXPECT_NEAR(mapped.first.high, curve(0.214, 2.006, x), 1e-5) << x;
        EXPECT_NEAR(mapped.second.mid, curve(0.268, 11.546, x), 1e-4) << x;
        EXPECT_NEAR(mapped.second.high, curve(0.046, 5.367, x), 1e-5) << x;
    }
    // At full scale each curve gives its gain.
    const WaveformBlockFloat top = curves.mapInput(WaveformBlockFloat(TriBandFloat(1.0f)));
    EXPECT_NEAR(top.second.mid, std::pow(10.0, 11.546 * 0.05), 1e-4);
}
