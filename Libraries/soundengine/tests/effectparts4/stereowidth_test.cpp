// The stereo width part in its three modes: the pass-through, mono and
// delay cases, the comb's minimum delay, the all-pass "Off" corner, the
// per-instance types, the mode fade and the render path.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/stereowidth.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace stereowidthtest
{

using fx1::Stereo;
using Rig = fx1::Rig<StereoWidth>;

constexpr float kComb = 0.5f;
constexpr float kPhase = 1.0f;

float worstDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from = 0)
{
    float worst = 0.0f;
    for (std::size_t k = from; k < a.size(); ++k)
        worst = std::max(worst, std::fabs(a[k] - b[k]));
    return worst;
}

TEST(StereoWidthPart, AdjustDefaultsPassTheInput)
{
    Rig rig;
    const Stereo in = fx1::seededNoise(44100, 0.8f, 5);
    const Stereo out = rig.render(in);
    EXPECT_LT(worstDifference(out.left, in.left), 1e-6f);
    EXPECT_LT(worstDifference(out.right, in.right), 1e-6f);
}

TEST(StereoWidthPart, WidthZeroGivesTheMonoMid)
{
    Rig rig;
    rig.set(StereoWidth::kWidth, 0.0f);
    rig.part.reset(&rig.stream);
    const Stereo in = fx1::seededNoise(8192, 0.8f, 6);
    const Stereo out = rig.render(in);
    for (std::size_t k = 0; k < in.left.size(); ++k) {
        const float mid = (in.left[k] + in.right[k]) * 0.5f;
        ASSERT_NEAR(out.left[k], mid, 1e-6f) << k;
        ASSERT_NEAR(out.right[k], mid, 1e-6f) << k;
    }
}

TEST(StereoWidthPart, FullDelayHoldsTheRightChannelBackByEightMilliseconds)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        Rig rig(rate);
        rig.set(StereoWidth::kDelay, 1.0f);
        rig.part.reset(&rig.stream);
        EXPECT_EQ(rig.text(StereoWidth::kDelay), "8.0");
        const long expected = static_cast<long>(std::floor(rate * 0.008f));
        EXPECT_EQ(rig.part.delayTarget(), static_cast<float>(expected)) << rate;
        Stereo in(2048);
        in.left[100] = in.right[100] = 1.0f;
        const Stereo out = rig.render(in, 256);
        const auto peak = std::max_element(
            out.right.begin(), out.right.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(peak - out.right.begin(), 100 + expected) << rate;
        EXPECT_NEAR(*peak, 1.0f, 1e-5f);
        EXPECT_NEAR(out.left[100], 1.0f, 1e-5f);
    }
    EXPECT_EQ(Rig().part.lineLength(), 441);
}

TEST(StereoWidthPart, CombKeepsItsMinimumDelay)
{
    Rig rig;
    rig.set(StereoWidth::kMode, kComb);
    EXPECT_EQ(rig.text(StereoWidth::kMode), "Comb");
    // 8 ms × 0.076² at 44.1 kHz: 2 frames, with Delay at 0.
    EXPECT_EQ(rig.part.delayTarget(), std::floor(44100.0f * 8.0f * 0.076f * 0.076f * 0.001f));
    EXPECT_EQ(rig.part.delayTarget(), 2.0f);
    rig.set(StereoWidth::kDelay, 0.5f);
    EXPECT_EQ(rig.part.delayTarget(), std::floor(44100.0f * 2.0f * 0.001f));
    rig.set(StereoWidth::kMode, 0.0f);
    rig.set(StereoWidth::kDelay, 0.0f);
    EXPECT_EQ(rig.part.delayTarget(), 0.0f);
}

TEST(StereoWidthPart, PhaseCornersReadOffAtTheTopAndTypesArePerPart)
{
    Rig phase;
    Rig adjust;
    phase.set(StereoWidth::kMode, kPhase);
    phase.set(StereoWidth::kMid, 1.0f);
    EXPECT_EQ(phase.part.allpassTarget(1, 0), -0.999f);
    EXPECT_EQ(phase.part.allpassTarget(1, 1), -0.999f);
    char value[kParameterTextSize] = {}, unit[kParameterTextSize] = {};
    const qkParameterType* mid = phase.part.getParameterInfo(StereoWidth::kMid)->type;
    mid->value2string(value, 1.0f);
    mid->units2string(unit, 1.0f);
    EXPECT_STREQ(value, "");
    EXPECT_STREQ(unit, "Off");
    mid->units2string(unit, 0.2f); // 191 Hz
    EXPECT_STREQ(unit, "Hz");
    // The other part, in Adjust mode, keeps its percentages.
    adjust.set(StereoWidth::kMid, 1.0f);
    EXPECT_EQ(adjust.text(StereoWidth::kMid), "200");
    EXPECT_NE(adjust.part.getParameterInfo(StereoWidth::kMid)->type, mid);
    EXPECT_NE(
        phase.part.getParameterInfo(StereoWidth::kLow)->type, adjust.part.getParameterInfo(StereoWidth::kLow)->type);
    EXPECT_EQ(phase.part.getParameterInfo(StereoWidth::kLow)->name, std::string("Low"));
    // Width spreads the right chain's corners: ratio 9 v² + 1.
    phase.set(StereoWidth::kLow, 0.3f);
    EXPECT_EQ(phase.part.allpassTarget(0, 0), phase.part.apfFreq(0.3f, 1.0f));
    EXPECT_EQ(phase.part.allpassTarget(0, 1), phase.part.apfFreq(0.3f, 3.25f));

    // Phase mode renders different all-pass chains: still the level of the input.
    phase.part.reset(&phase.stream);
    const Stereo in = fx1::seededNoise(44100, 0.5f, 8);
    const Stereo out = phase.render(in);
    double inEnergy = 0.0, outEnergy = 0.0;
    for (std::size_t k = 4410; k < in.left.size(); ++k) {
        inEnergy += in.left[k] * in.left[k];
        outEnergy += out.left[k] * out.left[k];
    }
    EXPECT_NEAR(outEnergy / inEnergy, 1.0, 0.05);
    EXPECT_GT(worstDifference(out.left, in.left), 0.1f);
}

TEST(StereoWidthPart, ModeChangesFadeDownAndUpAgain)
{
    Rig rig;
    Stereo in(44100, 0.5f);
    for (std::size_t k = 0; k < in.right.size(); ++k)
        in.right[k] = 0.25f;
    (void)rig.render(Stereo(4096, 0.5f));
    rig.set(StereoWidth::kMode, kComb);
    EXPECT_EQ(rig.part.modeInEffect(), StereoWidth::kAdjust);
    const Stereo out = rig.render(in);
    EXPECT_EQ(rig.part.modeInEffect(), StereoWidth::kComb);
    float least = 1.0f, jump = 0.0f;
    for (std::size_t k = 1; k < out.left.size(); ++k) {
        least = std::min(least, std::fabs(out.left[k]));
        jump = std::max(jump, std::fabs(out.left[k] - out.left[k - 1]));
    }
    EXPECT_LT(least, 0.01f); // faded down
    EXPECT_LT(jump, 0.01f); // never switched abruptly
    EXPECT_GT(std::fabs(out.left.back()), 0.1f); // and back up
}

TEST(StereoWidthPart, BadValuesRatesAndTheRenderPath)
{
    for (const float rate : { 8000.0f, 192000.0f }) {
        for (const float mode : { 0.0f, kComb, kPhase }) {
            Rig rig(rate);
            rig.set(StereoWidth::kMode, mode);
            rig.set(StereoWidth::kDelay, 1.0f);
            rig.set(StereoWidth::kWidth, 1.0f);
            rig.part.reset(&rig.stream);
            const Stereo out = rig.render(fx1::seededNoise(static_cast<std::size_t>(rate), 1.0f, 3), 1024);
            EXPECT_TRUE(fx1::allFinite(out)) << rate << " " << mode;
        }
    }
    Rig rig;
    rig.set(StereoWidth::kWidth, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rig.part.getParameter(StereoWidth::kWidth), 0.5f);

    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Stereo io = fx1::seededNoise(512, 0.5f, 9);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 20)
            rig.part.setParameter(StereoWidth::kMode, kPhase);
        if (block == 80)
            rig.part.setParameter(StereoWidth::kDelay, 0.7f);
        if (block == 120)
            rig.part.setParameter(StereoWidth::kMode, kComb);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace stereowidthtest
