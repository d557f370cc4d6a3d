// The economy reverb: its table, the laws of T, g1 and g2, of mix and width,
// the filters' off switch, the size and the main line's span, the width's
// mono end, the fade around a change of size and the tail after the output
// last sounded.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/economyreverb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using ReverbRig = corefx::Rig<EconomyReverb>;

TEST(EconomyReverb, HasItsEightParametersAndIsMadeByTheFactory)
{
    ReverbRig rig;
    ASSERT_EQ(rig.part.numParameters(), 8);
    const char* const names[] = { "PreDelay", "RevTime", "LowCut", "HighCut", "Damping", "Size", "Width", "Mix" };
    const float defaults[] = { 0.0f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 0.5f, 0.5f };
    for (long i = 0; i < 8; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_EQ(rig.text(EconomyReverb::kLowCut), "141");
    EXPECT_EQ(rig.text(EconomyReverb::kPreDelay), "0");
    EXPECT_EQ(rig.part.mainLength(), 22051);
    EXPECT_EQ(rig.part.networkLength(), 8820);
    EXPECT_NE(ZqPartFactory::builtIn().create("EconomyReverb", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("EconomyReverb"), 4);
}

TEST(EconomyReverb, DerivesTAndTheAllpassGainsFromRevTime)
{
    struct Row {
        float v, t, g1, g2;
    };
    const float t1 = 1.0f - std::exp(-2.5f);
    const float d1 = 0.5f * (t1 + 0.5f * (t1 - t1 * t1));
    for (const Row& row : { Row { 0.0f, 0.0f, 0.35f, 0.3f }, Row { 1.0f, t1, 0.35f + d1, 0.3f + d1 } }) {
        ReverbRig rig;
        rig.set(EconomyReverb::kRevTime, row.v);
        EXPECT_NEAR(rig.part.networkGain(), row.t, 1e-6) << row.v;
        EXPECT_NEAR(rig.part.allpass1(), row.g1, 1e-6) << row.v;
        EXPECT_NEAR(rig.part.allpass2(), row.g2, 1e-6) << row.v;
    }
    EXPECT_NEAR(t1, 0.918f, 1e-3);
}

TEST(EconomyReverb, FollowsItsMixAndWidthLawsAndSwitchesItsFiltersOff)
{
    struct Row {
        float mix, width, dry, wet, widthAmount;
    };
    const Row rows[] = {
        { 0.5f, 0.0f, 0.75f, 0.37f * 0.5f, 0.5f },
        { 0.5f, 0.5f, 0.75f, 0.32f * 0.5f, 0.25f },
        { 0.5f, 1.0f, 0.75f, 0.27f * 0.5f, 0.0f },
        { 0.25f, 1.0f, 0.9375f, 0.27f * 0.125f, 0.0f },
        { 1.0f, 0.0f, 0.0f, 0.37f, 0.5f },
        { 0.0f, 0.0f, 1.0f, 0.0f, 0.5f },
    };
    for (const Row& row : rows) {
        ReverbRig rig;
        rig.set(EconomyReverb::kMix, row.mix);
        rig.set(EconomyReverb::kWidth, row.width);
        EXPECT_NEAR(rig.part.dryTarget(), row.dry, 1e-6) << row.mix << " " << row.width;
        EXPECT_NEAR(rig.part.wetTarget(), row.wet, 1e-6) << row.mix << " " << row.width;
        EXPECT_NEAR(rig.part.widthTarget(), row.widthAmount, 1e-6) << row.mix << " " << row.width;
    }
    ReverbRig rig;
    rig.set(EconomyReverb::kHighCut, 0.995f);
    rig.set(EconomyReverb::kDamping, 1.0f);
    EXPECT_EQ(rig.part.highCutCoeff(), 1.0f);
    EXPECT_EQ(rig.part.dampingCoeff(), 1.0f);
    rig.set(EconomyReverb::kHighCut, 0.5f);
    EXPECT_FLOAT_EQ(rig.part.highCutCoeff(), rig.part.param2cutoff(EconomyReverb::kHighCut, 0.5f));
    EXPECT_LT(rig.part.highCutCoeff(), 1.0f);
    EXPECT_FLOAT_EQ(rig.part.lowCutCoeff(), ZqEffect::onePoleCoeff(std::sqrt(20000.0f) / 44100.0f));
}

TEST(EconomyReverb, SizesItsNetworkAndKeepsTheMainLineSpanInsideTheLine)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        for (const float size : { 0.0f, 0.3f, 1.0f }) {
            for (const float preDelay : { 0.0f, 0.5f, 1.0f }) {
                ReverbRig rig(rate);
                rig.set(EconomyReverb::kSize, size);
                rig.set(EconomyReverb::kPreDelay, preDelay);
                rig.part.reset(&rig.stream);
                const float m = static_cast<float>(rig.part.networkLength());
                if (size == 1.0f) {
                    EXPECT_NEAR(rig.part.size(), 0.99f * m, 0.5f);
                }
                if (size == 0.0f) {
                    EXPECT_NEAR(rig.part.size(), 0.45f * m, 0.5f);
                }
                EXPECT_LT(rig.part.span(), rig.part.mainLength()) << rate << " " << size << " " << preDelay;
                const float a = 0.181f * rig.part.size();
                EXPECT_NEAR(rig.part.span(), 2.9216f * a + preDelay * preDelay * 0.25f * rate + 1.0f, 8.0f);
                std::vector<float> l = corefx::sine(8192, 700.0, 0.9, rate), r = l;
                rig.render(l, r);
                for (float s : l)
                    ASSERT_TRUE(std::isfinite(s));
            }
        }
    }
}

TEST(EconomyReverb, WidthZeroGivesEqualOutputsAndWidthOneTwoSides)
{
    for (const float width : { 0.0f, 1.0f }) {
        ReverbRig rig;
        rig.set(EconomyReverb::kMix, 1.0f);
        rig.set(EconomyReverb::kWidth, width);
        rig.part.reset(&rig.stream);
        std::vector<float> l = corefx::sine(22050, 700.0, 0.5, 44100.0), r(l.size(), 0.0f);
        rig.render(l, r);
        double difference = 0.0;
        for (std::size_t i = 0; i < l.size(); ++i)
            difference = std::max(difference, static_cast<double>(std::fabs(l[i] - r[i])));
        if (width == 0.0f)
            EXPECT_LT(difference, 1e-6);
        else
            EXPECT_GT(difference, 1e-3);
    }
}

TEST(EconomyReverb, TwoQuickSizeChangesMoveTheTapsOnceAfterTheWetHasFaded)
{
    ReverbRig rig;
    std::vector<float> l(corefx::kBlock), r(corefx::kBlock);
    auto block = [&] {
        l = corefx::sine(corefx::kBlock, 700.0, 0.5, 44100.0);
        r = l;
        rig.render(l, r);
    };
    for (int i = 0; i < 10; ++i)
        block();
    const float wet = rig.part.wetTarget();
    EXPECT_NEAR(rig.part.currentWet(), wet, 1e-4);
    rig.set(EconomyReverb::kSize, 0.5f);
    block();
    EXPECT_GT(rig.part.currentWet(), 0.01f); // still fading
    EXPECT_EQ(rig.part.resizes(), 0);
    rig.set(EconomyReverb::kSize, 0.2f); // restarts the 0.5 s countdown
    const float before = rig.part.size();
    int blocks = 0;
    while (blocks * corefx::kBlock < 0.45 * 44100.0) {
        block();
        ++blocks;
        EXPECT_LE(rig.part.resizes(), 1);
    }
    EXPECT_EQ(rig.part.resizes(), 1);
    EXPECT_NE(rig.part.size(), before);
    EXPECT_LT(rig.part.currentWet(), 1e-6f);
    for (int i = 0; i < 40; ++i)
        block();
    EXPECT_NEAR(rig.part.currentWet(), wet, 1e-3);
    EXPECT_EQ(rig.part.resizes(), 1);
}

TEST(EconomyReverb, TheTailRunsHalfASecondPastTheLastSoundingOutput)
{
    ReverbRig rig;
    rig.set(EconomyReverb::kRevTime, 0.2f);
    rig.part.reset(&rig.stream);
    std::vector<float> l(corefx::kBlock, 0.0f), r(corefx::kBlock, 0.0f);
    l[0] = r[0] = 1.0f;
    rig.render(l, r);
    long lastLoud = -1;
    long flagged = -1;
    for (long b = 0; b < 2000 && flagged < 0; ++b) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        const long flags = rig.render(l, r, ZqEffect::kInputSilent);
        if (flags & ZqEffect::kOutputSilent)
            flagged = b;
        else if (corefx::peak(l, 0, l.size()) > 1e-6 || corefx::peak(r, 0, r.size()) > 1e-6)
            lastLoud = b;
    }
    ASSERT_GT(lastLoud, 10);
    ASSERT_GT(flagged, 0);
    const long hold = static_cast<long>(0.5 * 44100.0) / corefx::kBlock; // 43 blocks
    EXPECT_GE(flagged - lastLoud, hold);
    EXPECT_LE(flagged - lastLoud, hold + 2);
}

} // namespace
