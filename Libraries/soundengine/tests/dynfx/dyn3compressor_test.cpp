// The log-domain compressor: its table and laws, the curve segments, the
// log table, the static curve rendered from sines, the meter and the silent
// path.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/dyn3compressor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Dyn3Rig = corefx::Rig<Dyn3Compressor>;
constexpr float kDbPerLog2 = 6.0206f;

TEST(Dyn3Compressor, HasItsSixParametersAndTheirTextsAndIsMadeByTheFactory)
{
    Dyn3Rig rig;
    ASSERT_EQ(rig.part.numParameters(), 6);
    const char* const names[] = { "Threshold", "Ratio", "Knee", "Attack", "Release", "Output" };
    const float defaults[] = { 0.8f, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f };
    for (long i = 0; i < 6; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_EQ(rig.text(Dyn3Compressor::kThreshold), "-48.0");
    EXPECT_EQ(rig.text(Dyn3Compressor::kRatio), "3.9:1");
    EXPECT_EQ(rig.text(Dyn3Compressor::kKnee), "15.0");
    EXPECT_EQ(rig.text(Dyn3Compressor::kOutput), "15.0");
    const qkParameterType& ratio = *rig.part.getParameterInfo(Dyn3Compressor::kRatio)->type;
    EXPECT_FLOAT_EQ(ratio.string2value("0.5", 0.3f), 0.0f);
    EXPECT_FLOAT_EQ(ratio.string2value("500", 0.3f), 1.0f);
    EXPECT_NEAR(ratio.string2value("2", 0.3f), 0.50505f, 1e-5f);
    EXPECT_FLOAT_EQ(ratio.string2value("soft", 0.3f), 0.3f);
    // 1.73 ms and 141 ms at the defaults.
    EXPECT_NEAR(rig.part.attackCoeff(), 2.3025851f / (2.3025851f + 0.0017320508f * 44100.0f), 1e-5f);
    EXPECT_NEAR(rig.part.releaseCoeff(), 2.3025851f / (2.3025851f + 0.14142136f * 44100.0f), 1e-6f);
    EXPECT_NE(ZqPartFactory::builtIn().create("Dyn3Compressor", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Dyn3Compressor"), 4);
}

TEST(Dyn3Compressor, MakeUpAndTheLogTableFollowTheirLaws)
{
    struct Row {
        float v, dB;
    };
    for (const Row& row : { Row { 0.0f, 0.0f }, Row { 0.5f, 16.3f }, Row { 1.0f, 21.1f } })
        EXPECT_NEAR(Dyn3Compressor::makeUp(row.v) * kDbPerLog2, row.dB, 0.05f) << row.v;
    Dyn3Rig rig;
    EXPECT_FLOAT_EQ(rig.part.tableLog2(0.0f), -10.0f);
    for (const float x : { 0.001f, 0.01f, 0.25f, 0.5f, 0.9f, 1.0f })
        EXPECT_NEAR(rig.part.tableLog2(x), std::log2(x), x < 0.01f ? 0.02f : 1e-3f) << x;
    // Above 1 the last step goes on in a straight line.
    const float step = rig.part.tableLog2(1.0f) - rig.part.tableLog2(4095.0f / 4096.0f);
    EXPECT_NEAR(rig.part.tableLog2(2.0f), rig.part.tableLog2(1.0f) + 4096.0f * step, 1e-2f);
}

TEST(Dyn3Compressor, TheCurveIsFlatBelowTheKneeQuadraticInItAndARatioAboveIt)
{
    struct Row {
        float threshold, ratio, knee, level, expected;
    };
    const float t = -4.0f; // log2 units, about -24 dB
    const float r = 4.0f;
    const float w = 2.0f;
    const float e = (1.0f - 1.0f / r) / (2.0f * w);
    const Row rows[] = {
        { t, r, w, -8.0f, 0.0f }, // below the knee
        { t, r, w, t - w / 2, 0.0f }, // the knee's start
        { t, r, w, t, -e * 1.0f }, // its middle: x = W / 2
        { t, r, w, t + w / 2 - 1e-3f, -e * (w - 1e-3f) * (w - 1e-3f) },
        { t, r, w, t + w / 2, -(1.0f - 1.0f / r) * w / 2 }, // its end meets the line
        { t, r, w, 0.0f, -(1.0f - 1.0f / r) * (0.0f - t) },
        // Knee 0: a hard knee at T.
        { t, r, 0.0f, t - 0.01f, 0.0f },
        { t, r, 0.0f, t + 1.0f, -(1.0f - 1.0f / r) },
        // Ratio 1: nothing anywhere.
        { t, 1.0f, w, -1.0f, 0.0f },
        { t, 1.0f, 0.0f, 1.0f, 0.0f },
    };
    for (const Row& row : rows) {
        const Dyn3Compressor::Curve curve = Dyn3Compressor::design(row.threshold, row.ratio, row.knee, 0.0f);
        EXPECT_NEAR(Dyn3Compressor::gainChange(curve, row.level), row.expected, 1e-4f)
            << row.ratio << " " << row.knee << " " << row.level;
    }
}

// The gain in dB a steady sine of `dBFS` gets once the envelope settled.
double renderedGain(float rate, float dBFS, float threshold, float ratio, float knee, float output)
{
    Dyn3Rig rig(rate);
    rig.set(Dyn3Compressor::kThreshold, threshold);
    rig.set(Dyn3Compressor::kRatio, ratio);
    rig.set(Dyn3Compressor::kKnee, knee);
    rig.set(Dyn3Compressor::kOutput, output);
    rig.set(Dyn3Compressor::kAttack, 0.0f);
    rig.set(Dyn3Compressor::kRelease, 0.5f); // 141 ms: little ripple, and down from the 0.1 start in time
    rig.part.reset(&rig.stream);
    const double amplitude = std::pow(10.0, dBFS / 20.0);
    const std::size_t frames = static_cast<std::size_t>(rate);
    const std::vector<float> x = corefx::sine(frames, 997.0, amplitude, rate);
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    return corefx::dB(corefx::peak(l, frames / 2, frames) / corefx::peak(x, frames / 2, frames));
}

TEST(Dyn3Compressor, RenderedSinesFollowTheStaticCurveWithinAThirdOfADecibel)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        for (const float knee : { 0.0f, 0.5f }) {
            const float t = -60.0f * 0.5f / kDbPerLog2;
            const Dyn3Compressor::Curve curve = Dyn3Compressor::design(
                t, 1.0f / (1.0f - 0.99f * 0.75f), 1.5f * knee / 0.30103f, Dyn3Compressor::makeUp(0.0f));
            for (float level = -60.0f; level <= 0.0f; level += 6.0f) {
                const double expected
                    = (Dyn3Compressor::gainChange(curve, level / kDbPerLog2) + curve.v[0]) * kDbPerLog2;
                EXPECT_NEAR(renderedGain(rate, level, 0.5f, 0.75f, knee, 0.0f), expected, 0.3)
                    << rate << " " << knee << " " << level;
            }
        }
    }
}

TEST(Dyn3Compressor, RatioZeroOnlyAppliesTheMakeUp)
{
    for (const float output : { 0.0f, 0.5f, 1.0f })
        EXPECT_NEAR(
            renderedGain(44100.0f, -6.0f, 1.0f, 0.0f, 0.5f, output), Dyn3Compressor::makeUp(output) * kDbPerLog2, 0.05)
            << output;
}

TEST(Dyn3Compressor, TheMeterRestartsAtEachRead)
{
    Dyn3Rig rig;
    std::vector<float> l = corefx::sine(8192, 440.0, 0.9, 44100.0), r = l;
    rig.render(l, r);
    const std::vector<float> first = rig.data(Dyn3Compressor::kMeterId);
    ASSERT_EQ(first.size(), 1u);
    // Compressing: -0.15 (1 + 0.15 gc) with gc below 0.
    EXPECT_GT(first[0], -0.1f);
    const std::vector<float> second = rig.data(Dyn3Compressor::kMeterId);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FLOAT_EQ(second[0], -0.15f);
    EXPECT_TRUE(rig.data(0x6D657473).empty());
}

TEST(Dyn3Compressor, ASilentInputAfterTheTailLeavesTheBuffersAndRestartsTheEnvelope)
{
    Dyn3Rig rig;
    std::vector<float> l = corefx::sine(4096, 440.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    EXPECT_GT(rig.part.envelope(), 0.3f);
    std::vector<float> quiet(corefx::kBlock, 0.25f); // marked silent, so never touched
    long flags = 0;
    int blocks = 0;
    while (!(flags & ZqEffect::kOutputSilent) && blocks < 100) {
        std::vector<float> a = quiet, b = quiet;
        float* io[2] = { a.data(), b.data() };
        flags = ZqEffect::kInputSilent;
        rig.part.render(io, io, corefx::kBlock, flags, 0);
        ++blocks;
        if (flags & ZqEffect::kOutputSilent) {
            EXPECT_EQ(a, quiet);
            EXPECT_EQ(b, quiet);
        }
    }
    EXPECT_EQ(blocks, 8820 / corefx::kBlock + 2);
    EXPECT_FLOAT_EQ(rig.part.envelope(), 0.0f);
}

} // namespace
