#include "soundengine/parts/effects/vintagephaser.h"

#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqpartfactory.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// A named namespace: the program is built in batches.
namespace vintagephasertest
{

using fx1::Stereo;
using Rig = fx1::Rig<VintagePhaser>;

Stereo noise(std::size_t frames, float gain = 0.5f, std::uint32_t seed = 21)
{
    return fx1::seededNoise(frames, gain, seed);
}

float model(int m)
{
    return static_cast<float>(m) / 3.0f;
}

TEST(VintagePhaserPart, TableAndTheOffsetRecordOfThisPart)
{
    (void)ZqPartFactory::builtIn().rows();
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("VintagePhaser"), 4);
    Rig rig, other;
    EXPECT_EQ(rig.text(VintagePhaser::kModel), "Ninety");
    EXPECT_EQ(rig.text(VintagePhaser::kOffset), "0");
    rig.set(VintagePhaser::kOffsetType, 1.0f);
    EXPECT_EQ(rig.text(VintagePhaser::kOffset), "100");
    EXPECT_EQ(other.text(VintagePhaser::kOffset), "0");
}

TEST(VintagePhaserPart, MixAndTheFeedbackEachModelUses)
{
    const struct {
        int model;
        float used;
    } rows[] = { { VintagePhaser::kVibe, -0.1f }, { VintagePhaser::kStone, 0.0f }, { VintagePhaser::kNinety, -0.1f },
        { VintagePhaser::kTron, 0.0f } };
    for (const auto& row : rows) {
        Rig rig;
        rig.set(VintagePhaser::kModel, model(row.model));
        for (int block = 0; block < 60; ++block)
            (void)rig.render(noise(512), 512);
        EXPECT_NEAR(rig.part.usedFeedback(), row.used, 1e-5f) << row.model;
        EXPECT_FLOAT_EQ(rig.part.wetGain(), 0.75f);
        EXPECT_FLOAT_EQ(rig.part.dryGain(), 0.75f);
    }
}

TEST(VintagePhaserPart, NoOffsetInPhaseModeGivesIdenticalChannels)
{
    Rig rig;
    Stereo in(30000);
    ZqRandom random(2);
    for (std::size_t k = 0; k < in.left.size(); ++k)
        in.left[k] = in.right[k] = 0.5f * random.bipolarRandom();
    const Stereo out = rig.render(in, 512);
    EXPECT_EQ(out.left, out.right);
    rig.set(VintagePhaser::kOffset, 0.0f); // 180 degrees
    const Stereo apart = rig.render(in, 512);
    EXPECT_NE(apart.left, apart.right);
}

TEST(VintagePhaserPart, HalfMixPassesThreeQuartersOfTheDrySignal)
{
    // The same sine through Mix 50 % and Mix 100 %: the all-pass chains run
    // alike, so what the half mix holds beyond 0.75 of the full one is its dry share.
    Stereo in(44100);
    for (std::size_t k = 0; k < in.left.size(); ++k)
        in.left[k] = in.right[k] = 0.5f * std::sin(2.0f * 3.14159265f * 3000.0f * static_cast<float>(k) / 44100.0f);
    Rig half, full;
    full.set(VintagePhaser::kMix, 1.0f);
    full.part.reset(&full.stream);
    const Stereo a = half.render(in, 512), b = full.render(in, 512);
    double dx = 0.0, xx = 0.0;
    for (std::size_t k = 0; k < in.left.size(); ++k) {
        const double dry = static_cast<double>(a.left[k]) - 0.75 * b.left[k];
        dx += dry * in.left[k];
        xx += static_cast<double>(in.left[k]) * in.left[k];
    }
    EXPECT_NEAR(dx / xx, 0.75, 1e-3);
    EXPECT_FLOAT_EQ(half.part.dryGain(), 0.75f);
    EXPECT_FLOAT_EQ(full.part.dryGain(), 0.0f);
}

TEST(VintagePhaserPart, LeavingTronClearsItsLowCut)
{
    Rig rig;
    rig.set(VintagePhaser::kModel, model(VintagePhaser::kTron));
    rig.set(VintagePhaser::kFeedback, 1.0f);
    (void)rig.render(noise(8192), 512);
    EXPECT_NE(rig.part.lowCutState(0), 0.0f);
    rig.set(VintagePhaser::kModel, model(VintagePhaser::kVibe));
    (void)rig.render(noise(512), 512);
    EXPECT_EQ(rig.part.lowCutState(0), 0.0f);
    EXPECT_EQ(rig.part.lowCutState(1), 0.0f);
}

TEST(VintagePhaserPart, TenSecondsAtFullFeedbackStayBoundedInEveryModel)
{
    for (int m = 0; m < 4; ++m) {
        Rig rig;
        rig.set(VintagePhaser::kModel, model(m));
        rig.set(VintagePhaser::kFeedback, 1.0f);
        rig.set(VintagePhaser::kDepth, 1.0f);
        rig.part.reset(&rig.stream);
        const Stereo out = rig.render(noise(10 * 44100, 1.0f), 512);
        ASSERT_TRUE(fx1::allFinite(out)) << m;
        auto peakBetween = [&](std::size_t a, std::size_t b) {
            float p = 0.0f;
            for (std::size_t k = a; k < b; ++k)
                p = std::max({ p, std::fabs(out.left[k]), std::fabs(out.right[k]) });
            return p;
        };
        const float first = peakBetween(0, 2 * 44100), last = peakBetween(8 * 44100, 10 * 44100);
        EXPECT_LT(last, 8.0f) << m;
        EXPECT_LT(last, 2.0f * first) << m; // resonant, not growing
    }
}

TEST(VintagePhaserPart, ExtremeRatesAndTheRenderPath)
{
    for (const float rate : { 8000.0f, 192000.0f }) {
        Rig rig(rate);
        rig.set(VintagePhaser::kFeedback, 1.0f);
        EXPECT_TRUE(fx1::allFinite(rig.render(noise(static_cast<std::size_t>(rate)), 1024))) << rate;
    }
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    Stereo io = noise(512);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [](int) {});
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace vintagephasertest
