// The three-voice ensemble: its table and mix laws, the taps' start and
// glide, the width's side signal, the dry path at Mix 0 and the tail.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/ensemble.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using EnsembleRig = corefx::Rig<Ensemble>;

TEST(Ensemble, HasItsSixParametersAndIsMadeByTheFactory)
{
    EnsembleRig rig;
    ASSERT_EQ(rig.part.numParameters(), 6);
    struct Row {
        const char* name;
        float value;
        const char* text;
    };
    const Row rows[] = { { "Rate", 0.5f, "1.00" }, { "Depth", 0.5f, "6.00" }, { "Delay", 0.0f, "0.00" },
        { "Shimmer", 0.5f, "50" }, { "Width", 1.0f, "100" }, { "Mix", 0.75f, "75" } };
    for (long i = 0; i < 6; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, rows[i].name);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), rows[i].value) << rows[i].name;
        EXPECT_EQ(rig.text(i).rfind(rows[i].text, 0), 0u) << rows[i].name << " " << rig.text(i);
    }
    EXPECT_NE(ZqPartFactory::builtIn().create("Ensemble", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Ensemble"), 4);
}

TEST(Ensemble, DerivesItsTargetsFromTheParameters)
{
    EnsembleRig rig;
    struct Row {
        float mix, dry, lineIn;
    };
    for (const Row& row : { Row { 0.0f, 1.0f, 0.0f }, Row { 0.5f, 0.75f, 0.1125f }, Row { 1.0f, 0.0f, 0.15f } }) {
        rig.set(Ensemble::kMix, row.mix);
        EXPECT_FLOAT_EQ(rig.part.dryTarget(), row.dry) << row.mix;
        EXPECT_NEAR(rig.part.lineGainTarget(), row.lineIn, 1e-6) << row.mix;
    }
    rig.set(Ensemble::kWidth, 0.0f);
    EXPECT_FLOAT_EQ(rig.part.widthTarget(), 0.0f);
    rig.set(Ensemble::kWidth, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.widthTarget(), 1.5f);
    rig.set(Ensemble::kShimmer, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.shimmerTarget(), 0.1f);
    rig.set(Ensemble::kDepth, 1.0f);
    EXPECT_NEAR(rig.part.depthTarget(), 0.024f * 44100.0f, 1e-2);
    rig.set(Ensemble::kDelay, 0.0f);
    EXPECT_NEAR(rig.part.delayTarget(), 0.001f, 1e-6);
}

TEST(Ensemble, TheLargestTargetFitsTheRingAtEachRate)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        EnsembleRig rig(rate);
        rig.set(Ensemble::kDepth, 1.0f);
        rig.set(Ensemble::kDelay, 1.0f);
        rig.set(Ensemble::kShimmer, 1.0f);
        rig.part.reset(&rig.stream);
        EXPECT_EQ(rig.part.ringLength(), static_cast<int>(0.05f * rate));
        // 45.6 ms for taps 1 and 3, inside the 50 ms ring.
        EXPECT_NEAR(rig.part.largestTarget() / rate * 1000.0f, 45.6f, 0.05f) << rate;
        std::vector<float> l = corefx::sine(rate, 300.0, 0.5, rate), r = l;
        rig.render(l, r);
        for (float s : l)
            ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(Ensemble, TheTapsStartAHundredSamplesBackAndReachTheirTargetsInOneTick)
{
    EnsembleRig rig;
    for (int t = 0; t < Ensemble::kTaps; ++t)
        EXPECT_FLOAT_EQ(rig.part.tapDelay(t), 100.0f);
    std::vector<float> l(Ensemble::kTick, 0.0f), r = l;
    rig.render(l, r);
    // The first tick aims each head at its target 64 samples on: at the
    // default 6 ms depth and 0 ms delay every tap sits between 0.35 and 0.9 of the depth.
    const float depth = 0.006f * 44100.0f;
    for (int t = 0; t < Ensemble::kTaps; ++t) {
        EXPECT_GT(rig.part.tapDelay(t), 0.1f * depth) << t;
        EXPECT_LT(rig.part.tapDelay(t), 0.95f * depth) << t;
        EXPECT_NE(rig.part.tapDelay(t), 100.0f) << t;
    }
}

TEST(Ensemble, WidthZeroGivesEqualWetSidesAndWidthOneASideSignal)
{
    // A mono input and no dry: the two outputs differ by 2 × side only.
    for (const float width : { 0.0f, 1.0f }) {
        EnsembleRig rig;
        rig.set(Ensemble::kMix, 1.0f);
        rig.set(Ensemble::kWidth, width);
        rig.part.reset(&rig.stream);
        std::vector<float> l = corefx::sine(22050, 500.0, 0.5, 44100.0), r = l;
        rig.render(l, r);
        double difference = 0.0;
        for (std::size_t i = 11025; i < l.size(); ++i)
            difference = std::max(difference, static_cast<double>(std::fabs(l[i] - r[i])));
        if (width == 0.0f)
            EXPECT_LT(difference, 1e-6);
        else
            EXPECT_GT(difference, 0.01);
    }
}

TEST(Ensemble, MixZeroPassesTheInputOnceTheLineHasDiedAway)
{
    EnsembleRig rig;
    std::vector<float> l = corefx::sine(22050, 440.0, 0.5, 44100.0), r = l;
    rig.render(l, r); // the line fills at the default mix
    rig.set(Ensemble::kMix, 0.0f);
    std::vector<float> x = corefx::sine(44100 * 2, 440.0, 0.5, 44100.0);
    l = x;
    r = x;
    rig.render(l, r);
    EXPECT_LT(corefx::largestDifference(l, r, x, 44100), 1e-6);
}

TEST(Ensemble, RendersItsTailForTheHoldAfterTheLastSoundingBlock)
{
    EnsembleRig rig;
    std::vector<float> l = corefx::sine(corefx::kBlock, 440.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    std::vector<float> s(corefx::kBlock, 0.0f), t = s;
    // Let the smoothing settle, then count silent blocks until the flag comes.
    long blocks = 0;
    long flags = 0;
    do {
        std::fill(s.begin(), s.end(), 0.0f);
        std::fill(t.begin(), t.end(), 0.0f);
        flags = rig.render(s, t, ZqEffect::kInputSilent);
        ++blocks;
    } while (!(flags & ZqEffect::kOutputSilent) && blocks < 1000);
    // 0.2 s is 8820 samples: 17.2 blocks of 512; the flag comes with the 19th silent block.
    EXPECT_EQ(blocks, 19);
    // Then the buffers are left alone.
    std::fill(s.begin(), s.end(), 0.25f);
    flags = rig.render(s, t, ZqEffect::kInputSilent);
    EXPECT_TRUE(flags & ZqEffect::kOutputSilent);
    EXPECT_EQ(s[7], 0.25f);
}

} // namespace
