// The multi-voice chorus: its table and mix and width laws, the low cut's
// floor, the pre-delay's floor, the fade-in after a change of voices, the
// cascade of six triangle voices and the dry path at Mix 0.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/multichorus.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using MultiChorusRig = corefx::Rig<MultiChorus>;

TEST(MultiChorus, HasItsEightParametersAndIsMadeByTheFactory)
{
    MultiChorusRig rig;
    ASSERT_EQ(rig.part.numParameters(), 8);
    const char* const names[] = { "Rate", "Depth", "PreDelay", "Width", "LowCut", "Mode", "LfoWave", "Mix" };
    const float defaults[] = { 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.5f };
    for (long i = 0; i < 8; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_EQ(rig.text(MultiChorus::kMode), "4");
    EXPECT_EQ(rig.text(MultiChorus::kLfoWave), "Sine");
    EXPECT_EQ(rig.part.modeInUse(), 1);
    EXPECT_NE(ZqPartFactory::builtIn().create("MultiChorus", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("MultiChorus"), 4);
}

TEST(MultiChorus, FollowsItsMixAndWidthLaws)
{
    struct Row {
        float mix, width, dry, wet, widthAmount;
    };
    const Row rows[] = {
        { 0.0f, 1.0f, 1.0f, 0.0f, 0.0f },
        { 1.0f, 1.0f, 0.0f, 0.33f * (1.0f - 0.293f), 0.0f },
        { 1.0f, 0.0f, 0.0f, 0.33f, 0.5f },
        { 0.5f, 1.0f, 0.5f + 0.2071f, 0.33f * (0.5f + 0.2071f) * (1.0f - 0.293f), 0.0f },
    };
    for (const Row& row : rows) {
        MultiChorusRig rig;
        rig.set(MultiChorus::kWidth, row.width);
        rig.set(MultiChorus::kMix, row.mix);
        EXPECT_NEAR(rig.part.dryTarget(), row.dry, 1e-5) << row.mix << " " << row.width;
        EXPECT_NEAR(rig.part.wetTarget(), row.wet, 1e-5) << row.mix << " " << row.width;
        EXPECT_NEAR(rig.part.widthTarget(), row.widthAmount, 1e-6) << row.mix << " " << row.width;
    }
}

TEST(MultiChorus, LowCutAndPreDelayKeepTheirFloors)
{
    MultiChorusRig rig;
    rig.set(MultiChorus::kLowCut, 0.0f);
    EXPECT_FLOAT_EQ(rig.part.lowCutTarget(), ZqEffect::onePoleCoeff(5.0f / 44100.0f));
    EXPECT_GT(rig.part.lowCutTarget(), 0.0f);
    rig.set(MultiChorus::kLowCut, 1.0f);
    EXPECT_NEAR(rig.part.lowCutTarget(), ZqEffect::onePoleCoeff(2000.0f / 44100.0f), 1e-6);
    rig.set(MultiChorus::kPreDelay, 0.0f);
    EXPECT_FLOAT_EQ(rig.part.preDelayTarget(), 1.01f);
}

TEST(MultiChorus, TheLargestDelaysStayInsideTheLines)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        MultiChorusRig rig(rate);
        rig.set(MultiChorus::kDepth, 1.0f);
        rig.set(MultiChorus::kPreDelay, 1.0f);
        EXPECT_EQ(rig.part.ringTop(), static_cast<int>(0.055f * rate));
        EXPECT_LT(rig.part.largestTarget() + 3.0f, static_cast<float>(rig.part.ringTop())) << rate;
        for (const float mode : { 0.0f, 0.5f, 1.0f })
            for (const float wave : { 0.0f, 1.0f }) {
                rig.set(MultiChorus::kMode, mode);
                rig.set(MultiChorus::kLfoWave, wave);
                rig.set(MultiChorus::kRate, 1.0f);
                std::vector<float> l = corefx::sine(8192, 900.0, 0.5, rate), r = l;
                rig.render(l, r);
                EXPECT_LT(corefx::peak(l, 0, l.size()), 4.0) << mode << " " << wave;
                for (float s : l)
                    ASSERT_TRUE(std::isfinite(s));
            }
    }
}

TEST(MultiChorus, AChangeOfVoicesFadesTheWetInAndSixTriangleVoicesCascade)
{
    MultiChorusRig rig;
    std::vector<float> l = corefx::sine(22050, 900.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    EXPECT_NEAR(rig.part.currentWet(), rig.part.wetTarget(), 1e-4);
    rig.set(MultiChorus::kMode, 1.0f);
    rig.set(MultiChorus::kLfoWave, 0.0f);
    std::vector<float> one(1, 0.1f), two(1, 0.1f);
    rig.render(one, two);
    EXPECT_TRUE(rig.part.cascadeInUse());
    EXPECT_LT(rig.part.currentWet(), 0.01f);
    l = corefx::sine(22050, 900.0, 0.5, 44100.0);
    r = l;
    rig.render(l, r);
    EXPECT_NEAR(rig.part.currentWet(), rig.part.wetTarget(), 1e-4);
    // The smoothed triangle with six voices takes the general path.
    rig.set(MultiChorus::kLfoWave, 1.0f);
    rig.render(one, two);
    EXPECT_FALSE(rig.part.cascadeInUse());
}

TEST(MultiChorus, MixZeroPassesTheInputOnceTheLinesHaveEmptied)
{
    MultiChorusRig rig;
    rig.set(MultiChorus::kMix, 0.0f);
    rig.set(MultiChorus::kLowCut, 0.5f);
    std::vector<float> x = corefx::sine(66150, 440.0, 0.5, 44100.0), l = x, r = x;
    rig.render(l, r);
    // The dry gain has glided from the default mix's to 1 by half a second.
    EXPECT_LT(corefx::largestDifference(l, r, x, 22050), 1e-6);
}

TEST(MultiChorus, StopsTouchingTheBuffersTheHoldAfterTheLastSoundingBlock)
{
    // The sounding block comes while the wet still fades in after reset: it
    // reloads the tail all the same, so the tail is not cut short.
    MultiChorusRig rig;
    std::vector<float> l = corefx::sine(corefx::kBlock, 440.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    std::vector<float> s(corefx::kBlock, 0.0f), t = s;
    const long blocks = rig.blocksUntilOutputSilent(s, t);
    EXPECT_EQ(blocks, 19);
    std::fill(s.begin(), s.end(), 0.25f);
    EXPECT_TRUE(rig.render(s, t, ZqEffect::kInputSilent) & ZqEffect::kOutputSilent);
    EXPECT_EQ(s[3], 0.25f);
}

} // namespace
