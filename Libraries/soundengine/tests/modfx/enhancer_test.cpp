// The exciter: its table and gain laws, the defaults' clean pass, the
// inverted harmonics, the mono bass band, High Freq changes made during
// silence, Output 0 and the tail.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/enhancer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using EnhancerRig = corefx::Rig<Enhancer>;

TEST(Enhancer, HasItsSevenParametersAndGainLawsAndIsMadeByTheFactory)
{
    EnhancerRig rig;
    ASSERT_EQ(rig.part.numParameters(), 7);
    const char* const names[] = { "LowGain", "LowFreq", "HighGain", "HighFreq", "Harmonics", "HarmPhase", "Output" };
    const float defaults[] = { 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f };
    for (long i = 0; i < 7; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_EQ(rig.text(Enhancer::kLowFreq), "160");
    EXPECT_EQ(rig.text(Enhancer::kHighFreq), "3162");
    EXPECT_EQ(rig.text(Enhancer::kHarmPhase), "+");
    struct Row {
        float v, bass, presence, harmonics, output;
    };
    for (const Row& row : { Row { 0.5f, 0.5f, 0.1875f, 1.0f, 0.25f }, Row { 1.0f, 2.0f, 0.75f, 4.0f, 1.0f } }) {
        rig.set(Enhancer::kLowGain, row.v);
        rig.set(Enhancer::kHighGain, row.v);
        rig.set(Enhancer::kHarmonics, row.v);
        rig.set(Enhancer::kOutput, row.v);
        EXPECT_FLOAT_EQ(rig.part.bassTarget(), row.bass);
        EXPECT_FLOAT_EQ(rig.part.presenceTarget(), row.presence);
        EXPECT_FLOAT_EQ(rig.part.harmonicsTarget(), row.harmonics);
        EXPECT_FLOAT_EQ(rig.part.outputTarget(), row.output);
    }
    rig.set(Enhancer::kHarmPhase, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.harmonicsTarget(), -4.0f);
    EXPECT_NE(ZqPartFactory::builtIn().create("Enhancer", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Enhancer"), 4);
}

TEST(Enhancer, TheDefaultsPassTheInputWithinATenthOfAMillionth)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        EnhancerRig rig(rate);
        std::vector<float> x = corefx::sine(static_cast<std::size_t>(rate), 3000.0, 0.9, rate);
        for (std::size_t i = 0; i < x.size(); i += 7)
            x[i] += 0.05f * std::sin(0.3f * static_cast<float>(i));
        std::vector<float> l = x, r = x;
        rig.render(l, r);
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max(
                { worst, static_cast<double>(std::fabs(l[i] - x[i])), static_cast<double>(std::fabs(r[i] - x[i])) });
        EXPECT_LT(worst, 1e-7) << rate;
    }
}

TEST(Enhancer, TheMinusPhaseInvertsTheHarmonics)
{
    std::vector<float> added[2];
    for (int phase = 0; phase < 2; ++phase) {
        EnhancerRig rig;
        rig.set(Enhancer::kHarmonics, 1.0f);
        rig.set(Enhancer::kHarmPhase, static_cast<float>(phase));
        rig.part.reset(&rig.stream);
        const std::vector<float> x = corefx::sine(22050, 2000.0, 0.5, 44100.0);
        std::vector<float> l = x, r = x;
        rig.render(l, r);
        for (std::size_t i = 0; i < x.size(); ++i)
            added[phase].push_back(l[i] - x[i]);
    }
    EXPECT_GT(corefx::peak(added[0], 4410, added[0].size()), 0.05);
    for (std::size_t i = 4410; i < added[0].size(); ++i)
        ASSERT_NEAR(added[0][i], -added[1][i], 1e-5) << i;
}

TEST(Enhancer, TheBassBandIsMono)
{
    EnhancerRig rig;
    rig.set(Enhancer::kLowGain, 1.0f);
    rig.part.reset(&rig.stream);
    const std::vector<float> x = corefx::sine(22050, 80.0, 0.5, 44100.0);
    std::vector<float> l = x, r(x.size(), 0.0f);
    rig.render(l, r);
    EXPECT_GT(corefx::goertzel(r, 4410, r.size(), 80.0, 44100.0), 0.1);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(l[i] - x[i], r[i], 1e-5) << i;
}

TEST(Enhancer, AHighFreqChangeDuringSilenceReachesTheFiltersAtTheFirstRenderedBlock)
{
    EnhancerRig rig;
    const float before = rig.part.appliedHighFreq();
    std::vector<float> s(corefx::kBlock, 0.0f), t = s;
    for (int i = 0; i < 30; ++i)
        rig.render(s, t, ZqEffect::kInputSilent);
    rig.set(Enhancer::kHighFreq, 1.0f);
    EXPECT_TRUE(rig.render(s, t, ZqEffect::kInputSilent) & ZqEffect::kOutputSilent);
    EXPECT_FLOAT_EQ(rig.part.appliedHighFreq(), before);
    std::vector<float> l = corefx::sine(corefx::kBlock, 440.0, 0.5, 44100.0), r = l;
    EXPECT_FALSE(rig.render(l, r) & ZqEffect::kOutputSilent);
    EXPECT_FLOAT_EQ(rig.part.appliedHighFreq(), 10000.0f / 44100.0f);
}

TEST(Enhancer, OutputZeroSilencesAndTheTailEndsAfterTheHold)
{
    EnhancerRig rig;
    rig.set(Enhancer::kOutput, 0.0f);
    rig.part.reset(&rig.stream);
    std::vector<float> l = corefx::sine(4096, 440.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    EXPECT_EQ(corefx::peak(l, 0, l.size()), 0.0);
    EXPECT_EQ(corefx::peak(r, 0, r.size()), 0.0);

    std::vector<float> a(corefx::kBlock, 0.0f), b = a;
    const long blocks = rig.blocksUntilOutputSilent(a, b);
    EXPECT_EQ(blocks, 19);
    std::fill(a.begin(), a.end(), 0.25f);
    EXPECT_TRUE(rig.render(a, b, ZqEffect::kInputSilent) & ZqEffect::kOutputSilent);
    EXPECT_EQ(a[1], 0.25f);
}

} // namespace
