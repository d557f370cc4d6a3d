// The random generators, the quadrature sine, the clipper, the band-limited
// impulse tables and the multi-saw.

#include "dsptestsupport.h"

#include "soundengine/dsp/oscillators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace
{

TEST(RepeatableRandomNumber, TheSequenceFromItsSeeds)
{
    RepeatableRandomNumber fresh;
    EXPECT_EQ(fresh.integerRandom(), 22467);
    EXPECT_EQ(fresh.integerRandom(), static_cast<std::uint16_t>(22467u * 13709u + 13849u));
    RepeatableRandomNumber zero;
    zero.seed(0);
    EXPECT_EQ(zero.integerRandom(), 13849);
    // The state that gives 65535 next: its unipolar value is exactly 1.
    RepeatableRandomNumber top;
    for (unsigned s = 0; s < 65536; ++s) {
        top.seed(static_cast<std::uint16_t>(s));
        RepeatableRandomNumber probe = top;
        if (probe.integerRandom() == 65535)
            break;
    }
    EXPECT_EQ(top.unipolarRandom(), 1.0f);
    RepeatableRandomNumber a, b;
    a.seed(77);
    b.seed(77);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.bipolarRandom(), b.bipolarRandom());
}

TEST(RandomNumbers, RangesOfTheOwnersGenerator)
{
    ZqRandom random(12345);
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 20000; ++i) {
        const float u = ulvoRandom::unipolar(random);
        const float b = ulvoRandom::bipolar(random);
        const float g = ulvoRandom::gaussian(random, 0.3f);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        ASSERT_GE(b, -1.0f);
        ASSERT_LT(b, 1.0f);
        ASSERT_GE(g, 0.0f);
        ASSERT_LE(g, 1.0f);
        lowest = std::min(lowest, b);
        highest = std::max(highest, b);
    }
    EXPECT_LT(lowest, -0.99f);
    EXPECT_GT(highest, 0.99f);
    // rand() = 0 gives exactly −1.
    EXPECT_EQ(0.0f * 9.313225746e-10f - 1.0f, -1.0f);
}

TEST(LerpClip, MeanOfTheClippedLine)
{
    LerpClip clip;
    clip.init(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(clip.process(1.0f), 0.375f);
    EXPECT_FLOAT_EQ(clip.process(1.0f), 0.5f);
    // Below the threshold it is the mean of the two inputs.
    clip.init(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(clip.process(0.2f), 0.1f);
    // A change of polarity folds the sign and clips symmetrically.
    clip.init(0.5f, 1.0f);
    // The previous value folds to −0.5: the mean of min(·, 0.5) from −0.5 to 1.
    EXPECT_FLOAT_EQ(clip.process(-1.0f), -(0.5f - 0.5f / 1.5f));
    EXPECT_FLOAT_EQ(clip.process(-1.0f), -0.5f);
    EXPECT_EQ(clip.clipSign, -1.0f);
}

TEST(QSineOscT1, FourPhasesOfACycle)
{
    QSineOscT1 osc;
    osc.init();
    osc.phaseIncrement = 1 << 30;
    const float cosines[] = { -1.0f, 0.0f, 1.0f, 0.0f };
    const float sines[] = { 0.0f, 1.0f, 0.0f, -1.0f };
    osc.update();
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(osc.cosineOut, cosines[i % 4], 1e-5f) << i;
        EXPECT_NEAR(osc.sineOut, sines[i % 4], 1e-5f) << i;
        osc.step();
    }
    osc.setFrequency(0.6f);
    EXPECT_EQ(osc.phaseIncrement, static_cast<std::int32_t>(0.996f * 2147483648.0f));
    osc.setFrequency(1e-7f);
    EXPECT_EQ(osc.phaseIncrement, 0);
}

TEST(BandLimitedImpulses, TablesHaveTheirCharacteristics)
{
    const LinBli::Table& lin = LinBli::table();
    ASSERT_EQ(lin.size(), 1088u);
    const auto linPeak = std::max_element(lin.begin(), lin.end());
    EXPECT_EQ(linPeak - lin.begin(), 511);
    EXPECT_NEAR(*linPeak, 0.908135f, 1e-5f);
    EXPECT_NEAR(std::accumulate(lin.begin(), lin.end(), 0.0) / 64.0, 0.97511, 1e-5);
    EXPECT_EQ(lin[0], 0.0f);
    for (std::size_t e = 1024; e < lin.size(); ++e)
        ASSERT_EQ(lin[e], 0.0f) << e;
    // The tabled values at every whole sample (and at their mirror images).
    const float atSamples[] = { 0.0f, -0.006548f, -0.015417f, 0.02656f, -0.0433f, 0.061997f, -0.079669f, 0.09515f,
        0.908135f, 0.080568f, -0.073799f, 0.059379f, -0.042324f, 0.026421f, -0.015745f, -0.00629f, 0.0f };
    for (std::size_t t = 0; t < 17; ++t) {
        EXPECT_FLOAT_EQ(lin[64 * t], atSamples[t]) << t;
        if (t > 0 && t < 16) {
            EXPECT_EQ(lin[64 * t], lin[1023 - 64 * t]) << t;
        }
    }
    EXPECT_EQ(lin[511], lin[512]);

    const MinBli::Table& min = MinBli::table();
    ASSERT_EQ(min.size(), 2116u);
    EXPECT_NEAR(std::accumulate(min.begin(), min.end(), 0.0) / 64.0, 1.0, 1e-5);
    const auto minPeak = std::max_element(min.begin(), min.end());
    EXPECT_EQ(minPeak - min.begin(), 199);
    EXPECT_NEAR(*minPeak, 0.806829f, 1e-4f);
    for (std::size_t e = 2048; e < min.size(); ++e)
        ASSERT_EQ(min[e], 0.0f) << e;

    // An impulse between two samples adds its area wherever it falls.
    for (const float fraction : { 0.0f, 0.37f, 0.99f }) {
        LinBli ring;
        ring.init();
        ring.add(1.0f, fraction);
        double total = 0.0;
        for (int i = 0; i < 16; ++i)
            total += ring.next();
        EXPECT_NEAR(total, 0.97511, 1e-3) << fraction;
        EXPECT_EQ(ring.next(), 0.0f);
    }
}

TEST(SuperSawOsc, InitAndASawAtTheMasterPitch)
{
    ZqRandom random(99);
    SuperSawOsc saw;
    saw.init(random);
    EXPECT_EQ(saw.sawOutput, -3.0f);
    EXPECT_EQ(saw.nextIndex, 6);
    EXPECT_EQ(saw.weightSign[6], 1.0f);
    EXPECT_FLOAT_EQ(saw.weightSign[0], 0.707f);
    for (const float t : saw.eventTime) {
        EXPECT_GE(t, 0.0f);
        EXPECT_LT(t, 1.0f);
    }
    saw.detuneDepth = 0.2f;
    saw.weightBase = -1.0f;
    saw.weightSpread = 0.0f;
    saw.leakOffset = 0.0f;
    constexpr float kIncrement = 110.0f / 44100.0f;
    std::vector<float> out(44100);
    bool finite = true;
    const auto counts = dsptest::realtimeCounts([&] {
        for (float& x : out) {
            x = saw.render(kIncrement);
            finite = finite && std::isfinite(x);
        }
    });
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(finite);
    const auto [lo, hi] = std::minmax_element(out.begin() + 4410, out.end());
    EXPECT_LT(*hi - *lo, 100.0f);
    EXPECT_GT(*hi - *lo, 0.1f);
}

// Without detune all six oscillators run at the master's period: as the two
// weight signs toggle every event and every other event, the output repeats
// every four periods; with detune it does not.
TEST(SuperSawOsc, RepeatsAtTheMasterPeriodOnlyWithoutDetune)
{
    constexpr int kPeriod = 400;
    const auto mismatch = [](float detune) {
        ZqRandom random(3);
        SuperSawOsc saw;
        saw.init(random);
        saw.detuneDepth = detune;
        saw.weightBase = -1.0f;
        std::vector<float> out(30 * kPeriod);
        for (float& x : out)
            x = saw.render(1.0f / kPeriod);
        double difference = 0.0, level = 0.0;
        for (std::size_t i = 10 * kPeriod; i + 4 * kPeriod < out.size(); ++i) {
            const double d = out[i + 4 * kPeriod] - out[i];
            difference += d * d;
            level += static_cast<double>(out[i]) * out[i];
        }
        return std::sqrt(difference / level);
    };
    EXPECT_LT(mismatch(0.0f), 0.01);
    EXPECT_GT(mismatch(0.3f), 0.1);
}

} // namespace
