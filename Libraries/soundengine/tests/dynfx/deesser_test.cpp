// The de-esser: its table, Key Listen's exact high band, the flat pass below
// the threshold, the held sibilance, re-tuning without clearing, the meter.
#include "corefxrig.h"

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/deesser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using DeEsserRig = corefx::Rig<DeEsser>;

// The high band of `x` through a crossover at `x1` for `split` samples, then at `x2`, states kept.
std::vector<float> highBand(const std::vector<float>& x, float x1, float x2, std::size_t split)
{
    WarpedLowpass5pole f;
    f.init();
    f.setFrequency(x1);
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i == split)
            f.setFrequency(x2);
        double h = 0.0;
        (void)f.process(static_cast<double>(x[i] + ZqEffect::DENORM), &h);
        y[i] = static_cast<float>(h);
    }
    return y;
}

TEST(DeEsser, HasItsFourParametersAndLawsAndIsMadeByTheFactory)
{
    DeEsserRig rig;
    ASSERT_EQ(rig.part.numParameters(), 4);
    const char* const names[] = { "Mode", "Freq", "Thresh", "Pressure" };
    const char* const shown[] = { "Key Listen", "Tune", "Threshold", "Pressure" };
    const float defaults[] = { 0.0f, 0.5f, 0.5f, 0.0f };
    for (long i = 0; i < 4; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_STREQ(rig.part.getParameterInfo(i)->displayName, shown[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_NEAR(rig.part.crossoverTarget(), 1.5f * 4000.0f / 44100.0f, 1e-5f);
    EXPECT_NEAR(rig.part.thresholdGain(), 31.62f, 0.01f); // -30 dB
    EXPECT_FLOAT_EQ(rig.part.pressure(), 1.0f);
    EXPECT_EQ(rig.text(DeEsser::kThresh), "-30.0");
    rig.set(DeEsser::kPressure, 1.0f);
    EXPECT_NEAR(rig.part.pressure(), 10.0f, 1e-3f);
    EXPECT_EQ(rig.text(DeEsser::kPressure), "20.0");
    EXPECT_NE(ZqPartFactory::builtIn().create("DeEsser", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("DeEsser"), 4);
}

TEST(DeEsser, KeyListenOutputsExactlyTheHighBandAndTuneRetunesWithoutClearing)
{
    DeEsserRig rig;
    rig.set(DeEsser::kMode, 1.0f);
    std::vector<float> x = corefx::sine(4 * corefx::kBlock, 6000.0, 0.4, 44100.0);
    const std::vector<float> lowTone = corefx::sine(x.size(), 300.0, 0.4, 44100.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += lowTone[i];
    const float x1 = rig.part.crossoverTarget();
    std::vector<float> l(x.begin(), x.begin() + 2 * corefx::kBlock), r = l;
    rig.render(l, r);
    rig.set(DeEsser::kFreq, 0.8f); // taken at the next block
    const float x2 = rig.part.crossoverTarget();
    std::vector<float> l2(x.begin() + 2 * corefx::kBlock, x.end()), r2 = l2;
    rig.render(l2, r2);
    EXPECT_FLOAT_EQ(rig.part.appliedCrossover(), x2);
    l.insert(l.end(), l2.begin(), l2.end());
    const std::vector<float> expected = highBand(x, x1, x2, 2 * corefx::kBlock);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_FLOAT_EQ(l[i], expected[i]) << i;
}

TEST(DeEsser, BelowTheThresholdAtPressureZeroTheMagnitudeIsFlat)
{
    for (const double hz : { 100.0, 1000.0, 4000.0, 9000.0, 15000.0 }) {
        DeEsserRig rig;
        const std::vector<float> x = corefx::sine(22050, hz, 0.01, 44100.0); // -40 dB
        std::vector<float> l = x, r = x;
        rig.render(l, r);
        EXPECT_FLOAT_EQ(rig.part.gain(), 1.0f);
        const double ratio
            = corefx::goertzel(l, 11025, 22050, hz, 44100.0) / corefx::goertzel(x, 11025, 22050, hz, 44100.0);
        EXPECT_NEAR(corefx::dB(ratio), 0.0, 0.01) << hz;
    }
}

TEST(DeEsser, HoldsLoudSibilanceNearTheThresholdAndMetersTheGain)
{
    DeEsserRig rig;
    const std::vector<float> x = corefx::sine(22050, 9000.0, 0.5, 44100.0);
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    // The high band's peak is held at 1 / threshold gain (-30 dB).
    EXPECT_NEAR(corefx::dB(corefx::peak(l, 11025, 22050)), -30.0, 1.5);
    const std::vector<float> first = rig.data(DeEsser::kMeterId);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_LT(first[0], 0.1f);
    EXPECT_EQ(rig.data(DeEsser::kMeterId), first); // nothing processed since
    EXPECT_TRUE(rig.data(6).empty());
}

} // namespace
