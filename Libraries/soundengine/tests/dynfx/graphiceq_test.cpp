// The graphic equaliser: its table, the flat bank against its transfer function, the neighbour law, the
// correction rows and the glides a silent block settles.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/graphiceq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{

using GraphicEQRig = corefx::Rig<GraphicEQ>;

TEST(GraphicEQ, HasTenBandsAndTheOutputAndIsMadeByTheFactory)
{
    GraphicEQRig rig;
    ASSERT_EQ(rig.part.numParameters(), 11);
    const char* const names[] = { "Band31", "Band63", "Band125", "Band250", "Band500", "Band1k", "Band2k", "Band4k",
        "Band8k", "Band16k", "Output" };
    for (long i = 0; i < 11; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), 0.5f);
    }
    EXPECT_STREQ(rig.part.getParameterInfo(5)->displayName, "1 kHz");
    EXPECT_NE(ZqPartFactory::builtIn().create("GraphicEQ", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("GraphicEQ"), 4);
}

// The flat bank's magnitude at `hz` from its transfer function, worked out
// apart from the part in double precision: the low correction's one-pole,
// bands 0..8 as (1 - z^-2) / (1 - A z^-1 - E z^-2), band 9 on (1 - z^-1),
// each at its scale, all times the output scale. The resonators an octave
// apart do not sum flat: the bank ripples from about -2.4 to +0.9 dB.
double flatBankDb(double rate, double hz)
{
    const float* t = GraphicEQ::kCorrection[GraphicEQ::correctionRow(static_cast<float>(rate))];
    const double a = 156.25 / rate;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.14159265358979323846 * hz / rate);
    std::complex<double> sum = -4.0 * 0.2 * a / (1.0 - (1.0 - 0.2 * a) * z1);
    double c0 = 0.5 * a, c1 = a;
    for (int i = 0; i < GraphicEQ::kBands; ++i) {
        if (i == 8) {
            c0 *= t[0];
            c1 *= t[1];
        } else if (i == 9) {
            c0 *= t[2];
            c1 *= t[3];
        }
        const double e = -(1.0 - c0) * (1.0 - c0);
        const double A = 4.0 * std::cos(c1) * e / (e - 1.0);
        const double d = c1 * (1.0 - 0.33 * c1) * (i == 9 ? t[4] : 1.0);
        const std::complex<double> zeros = i == 9 ? 1.0 - z1 : 1.0 - z1 * z1;
        sum += d * zeros / (1.0 - A * z1 - e * z1 * z1);
        c0 *= 2.0;
        c1 *= 2.0;
    }
    return 20.0 * std::log10(std::abs(0.318 * sum));
}

TEST(GraphicEQ, TheFlatSettingGivesUnitGainsAndRendersTheBanksSum)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        GraphicEQRig rig(rate);
        for (int j = 0; j < GraphicEQ::kSlots; ++j)
            EXPECT_FLOAT_EQ(rig.part.designedGains().gain[static_cast<std::size_t>(j)], 1.0f) << j;
        EXPECT_FLOAT_EQ(rig.part.designedGains().k0, -4.0f);
        EXPECT_FLOAT_EQ(rig.part.channel(0).k0(), -4.0f);
        for (const double hz : { 40.0, 100.0, 440.0, 1000.0, 3000.0, 6000.0, 12000.0 }) {
            GraphicEQRig one(rate);
            const std::vector<float> x = corefx::sine(static_cast<std::size_t>(rate), hz, 0.5, rate);
            std::vector<float> l = x, r = x;
            one.render(l, r);
            const std::size_t half = x.size() / 2;
            const double gain
                = corefx::goertzel(l, half, x.size(), hz, rate) / corefx::goertzel(x, half, x.size(), hz, rate);
            const double expected = flatBankDb(rate, hz);
            EXPECT_NEAR(corefx::dB(gain), expected, 0.05) << rate << " " << hz;
            EXPECT_GT(expected, -2.5);
            EXPECT_LT(expected, 0.9);
        }
    }
}

TEST(GraphicEQ, ACutLowersItsNeighboursAndABoostDoesNot)
{
    struct Row {
        float v;
        bool neighboursLower;
    };
    for (const Row& row : { Row { 0.2f, true }, Row { 0.8f, false } }) {
        GraphicEQRig rig;
        rig.set(5, row.v);
        const auto& g = rig.part.designedGains().gain;
        EXPECT_EQ(g[4] < 1.0f, row.neighboursLower) << row.v;
        EXPECT_EQ(g[6] < 1.0f, row.neighboursLower) << row.v;
        EXPECT_FLOAT_EQ(g[3], 1.0f);
        EXPECT_FLOAT_EQ(g[7], 1.0f);
        // The band itself, between flat neighbours: e^(3.7 (x - 0.5)).
        const float x = row.v;
        EXPECT_NEAR(g[5], std::exp(3.7f * (x - 0.5f)), 1e-5f) << row.v;
        // A neighbour of the cut: n = x - 0.5 with its own f = 1 - 0.6 × 0.5.
        if (row.neighboursLower) {
            EXPECT_NEAR(g[4], std::exp(3.7f * (0.7f * (x - 0.5f))), 1e-5f);
        }
    }
    GraphicEQRig rig;
    rig.set(0, 0.0f);
    EXPECT_FLOAT_EQ(rig.part.designedGains().k0, -4.0f * rig.part.designedGains().gain[0]);
    rig.set(GraphicEQ::kOutput, 1.0f);
    EXPECT_NEAR(rig.part.designedGains().gain[GraphicEQ::kOutput], 10.0f, 1e-3f);
}

TEST(GraphicEQ, TheTopBandsTakeTheirCorrectionRowFromTheRate)
{
    struct Row {
        float rate;
        int row;
    };
    for (const Row& row : { Row { 44100.0f, 0 }, Row { 48000.0f, 1 }, Row { 88200.0f, 2 }, Row { 96000.0f, 3 },
             Row { 176400.0f, 4 }, Row { 192000.0f, 5 } })
        EXPECT_EQ(GraphicEQ::correctionRow(row.rate), row.row) << row.rate;
    GraphicEQ::Channel low, high;
    low.reset(44100.0f);
    high.reset(96000.0f);
    // d_9 carries t4: 1.8 at 44.1 kHz, 2.5 above 65 kHz.
    // c1 of band 9 = a × 256 × t1 (band 8), doubled, × t3.
    const float c1At44 = 156.25f / 44100.0f * 512.0f * 1.27f * 0.91f;
    EXPECT_NEAR(low.bandScale(9), c1At44 * (1.0f - 0.33f * c1At44) * 1.8f, 1e-5f);
    const float c1At96 = 156.25f / 96000.0f * 512.0f * 0.96f * 0.93f;
    EXPECT_NEAR(high.bandScale(9), c1At96 * (1.0f - 0.33f * c1At96) * 2.5f, 1e-5f);
}

TEST(GraphicEQ, ASilentBlockAfterTheTailSettlesTheGlidesAndLeavesTheBuffers)
{
    GraphicEQRig rig;
    std::vector<float> l = corefx::sine(2048, 440.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    rig.set(3, 1.0f);
    std::vector<float> quiet(corefx::kBlock, 0.125f);
    long flags = 0;
    int blocks = 0;
    while (!(flags & ZqEffect::kOutputSilent) && blocks < 100) {
        std::vector<float> a = quiet, b = quiet;
        flags = rig.render(a, b, ZqEffect::kInputSilent);
        ++blocks;
        if (flags & ZqEffect::kOutputSilent) {
            EXPECT_EQ(a, quiet);
        }
    }
    ASSERT_TRUE(flags & ZqEffect::kOutputSilent);
    for (int j = 0; j < GraphicEQ::kSlots; ++j)
        EXPECT_FLOAT_EQ(rig.part.channel(0).current(j), rig.part.channel(0).target(j)) << j;
}

} // namespace
