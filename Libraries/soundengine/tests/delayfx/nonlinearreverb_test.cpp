// The gated and reverse reverb: its table and laws, the comb rows and the
// layout they give, the reverse shape's mid-only output, the dry-delay jump,
// a rebuild behind the faded wet signal, and 'DVCC' kept to its instance.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/nonlinearreverb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using ReverbRig = corefx::Rig<NonLinearReverb>;

TEST(NonLinearReverb, HasItsNineParametersAndIsMadeByTheFactory)
{
    ReverbRig rig;
    ASSERT_EQ(rig.part.numParameters(), 9);
    const char* const names[]
        = { "DryDelay", "PreDelay", "RevTime", "Diffusion", "LowCut", "HighCut", "Width", "Shape", "Mix" };
    const float defaults[] = { 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.75f, 0.5f, 0.0f, 0.5f };
    for (long i = 0; i < 9; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_EQ(rig.text(NonLinearReverb::kRevTime), "250");
    EXPECT_EQ(rig.text(NonLinearReverb::kShape), "Gated");
    EXPECT_FLOAT_EQ(rig.part.dryTarget(), 0.75f);
    EXPECT_FLOAT_EQ(rig.part.wetTarget(), 0.04f);
    EXPECT_NE(ZqPartFactory::builtIn().create("NonLinearReverb", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("NonLinearReverb"), 4);
}

TEST(NonLinearReverb, TheMixAndWidthLawsGiveTheGains)
{
    struct Row {
        float mix, width, wet, dry;
    };
    for (const Row& row : { Row { 0.25f, 0.0f, 0.1f * 2.0f * 0.0625f, 0.9375f }, Row { 0.5f, 0.5f, 0.04f, 0.75f },
             Row { 0.75f, 0.0f, 0.075f, 0.4375f }, Row { 1.0f, 1.0f, 0.06f, 0.0f }, Row { 0.0f, 0.3f, 0.0f, 1.0f } }) {
        ReverbRig rig;
        rig.set(NonLinearReverb::kMix, row.mix);
        rig.set(NonLinearReverb::kWidth, row.width);
        EXPECT_NEAR(rig.part.wetTarget(), row.wet, 1e-6f) << row.mix << " " << row.width;
        EXPECT_NEAR(rig.part.dryTarget(), row.dry, 1e-6f) << row.mix << " " << row.width;
    }
}

TEST(NonLinearReverb, TheTimePicksTheCombRow)
{
    struct Row {
        float n; // 0.716 T^2 sr
        int row, g;
    };
    for (const Row& row : { Row { 500.0f, 0, 1 }, Row { 1500.0f, 1, 1 }, Row { 2500.0f, 2, 1 }, Row { 3500.0f, 3, 1 },
             Row { 4500.0f, 4, 2 }, Row { 6000.0f, 5, 2 }, Row { 7000.0f, 6, 3 }, Row { 7559.0f, 6, 3 },
             Row { 7894.0f, 2, 3 }, Row { 12000.0f, 2, 4 } }) {
        const float t = std::sqrt(row.n / (0.716f * 44100.0f));
        const NonLinearReverb::GatedLayout layout = NonLinearReverb::gatedLayout(t, 44100.0f, 72766);
        EXPECT_EQ(layout.row, row.row) << row.n;
        EXPECT_EQ(layout.g, row.g) << row.n;
    }
    // The defaults at 44.1 kHz: n = 7894, g = 3 on row 2.
    ReverbRig rig;
    EXPECT_EQ(rig.part.layout().row, 2);
    EXPECT_EQ(rig.part.layout().g, 3);
    // A layout that would overrun the memory brings g down until it fits.
    const NonLinearReverb::GatedLayout tight = NonLinearReverb::gatedLayout(1.0f, 192000.0f, 316800);
    EXPECT_LT(tight.g, 0.716f * 192000.0f / 2520.0f);
}

TEST(NonLinearReverb, TheGatedLayoutSpansTheTrainAfterTheSixAllpasses)
{
    ReverbRig rig;
    const auto& p = rig.part.positions();
    const float e = 44100.0f * 3.0f * 0.1f / 48000.0f;
    const int allpasses[6] = { 659, 971, 1433, 2113, 3119, 4603 };
    EXPECT_EQ(p[0], 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p[static_cast<std::size_t>(i + 1)] - p[static_cast<std::size_t>(i)],
            static_cast<int>(static_cast<float>(allpasses[i]) * e))
            << i;
    // The delay of g × G0 (the train's length) and the four combs g × G1 .. G4.
    const int taps[5] = { 2520, 504, 360, 315, 280 };
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(p[static_cast<std::size_t>(7 + j)] - p[static_cast<std::size_t>(6 + j)], 3 * taps[j]) << j;
}

TEST(NonLinearReverb, ReverseAtWidthZeroPutsOnlyTheMidOutTheRightLouder)
{
    ReverbRig rig;
    rig.set(NonLinearReverb::kShape, 1.0f);
    rig.set(NonLinearReverb::kWidth, 0.0f);
    rig.set(NonLinearReverb::kMix, 1.0f);
    rig.part.reset(&rig.stream);
    std::vector<float> l = corefx::sine(22050, 440.0, 0.5, 44100.0), r = corefx::sine(22050, 660.0, 0.3, 44100.0);
    rig.render(l, r);
    double worst = 0.0, loud = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(r[i] - 1.155f * l[i])));
        loud = std::max(loud, static_cast<double>(std::fabs(l[i])));
    }
    EXPECT_GT(loud, 1e-3);
    EXPECT_LT(worst, 1e-6 * std::max(1.0, loud));
}

TEST(NonLinearReverb, ADryDelayChangeFadesOutJumpsAndFadesIn)
{
    ReverbRig rig;
    EXPECT_EQ(rig.part.dryOffset(), 0);
    rig.set(NonLinearReverb::kDryDelay, 0.5f); // 1500 × 0.25 = 375 ms
    const int wanted = 2 * static_cast<int>(375.0f * 0.001f * 44100.0f);
    bool jumpedWhileQuiet = false;
    for (int block = 0; block < 40; ++block) {
        const float dryBefore = rig.part.currentDry();
        std::vector<float> l = corefx::sine(corefx::kBlock, 440.0, 0.5, 44100.0), r = l;
        rig.render(l, r);
        if (rig.part.dryOffset() == wanted && !jumpedWhileQuiet) {
            jumpedWhileQuiet = true;
            EXPECT_LT(dryBefore, 0.01f) << block;
        }
    }
    EXPECT_TRUE(jumpedWhileQuiet);
    EXPECT_FLOAT_EQ(rig.part.currentDry(), 0.75f);
}

TEST(NonLinearReverb, ATimeChangeRebuildsBehindTheFadedWetAndHoldsItOff)
{
    ReverbRig rig;
    rig.set(NonLinearReverb::kRevTime, 0.3f); // n = 2842: row 2, g = 1
    const long holdOff = static_cast<long>(0.3f * 1.2f * 44100.0f);
    long frames = 0;
    bool rebuilt = false;
    while (frames < holdOff + 60 * corefx::kBlock) {
        const float wetBefore = rig.part.currentWet();
        std::vector<float> l(corefx::kBlock, 0.1f), r = l;
        rig.render(l, r);
        frames += corefx::kBlock;
        if (!rebuilt && rig.part.layout().g == 1) {
            rebuilt = true;
            EXPECT_LT(wetBefore, 0.01f);
        }
        if (frames < holdOff) {
            EXPECT_LT(rig.part.currentWet(), 0.04f);
        }
    }
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(rig.part.layout().row, 2);
    EXPECT_FLOAT_EQ(rig.part.currentWet(), 0.04f);
}

TEST(NonLinearReverb, DvccMakesThisInstanceFullyWetAndNoOther)
{
    ReverbRig rig;
    EXPECT_FALSE(rig.part.setData(qkFourCC("DVCD"), nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.getParameter(NonLinearReverb::kMix), 0.5f);
    EXPECT_TRUE(rig.part.setData(NonLinearReverb::kFullyWetId, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.getParameter(NonLinearReverb::kMix), 1.0f);
    EXPECT_FLOAT_EQ(rig.part.getParameterInfo(NonLinearReverb::kMix)->defaultValue, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.dryTarget(), 0.0f);
    ReverbRig other;
    EXPECT_FLOAT_EQ(other.part.getParameterInfo(NonLinearReverb::kMix)->defaultValue, 0.5f);
    EXPECT_FLOAT_EQ(other.part.getParameter(NonLinearReverb::kMix), 0.5f);
}

} // namespace
