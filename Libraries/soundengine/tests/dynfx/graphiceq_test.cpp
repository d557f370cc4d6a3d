// The graphic equaliser: its table, the flat setting measured by a sine sweep, the bands' shapes against the
// bank's transfer function, the neighbour law, the correction rows and the glides a silent block settles.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/graphiceq.h"

#include <gtest/gtest.h>

#include <array>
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

// The bank's magnitude at `hz` with band gains `g` and low gain `k0`, from its
// transfer function worked out apart from the part in double precision: the
// low correction's one-pole, bands 0..8 as (1 - z^-2) / (1 - A z^-1 - E z^-2),
// band 9 on (1 - z^-1), each at its scale, all times the output scale. The
// resonators an octave apart do not sum flat: at unit gains the bank ripples
// from about -2.4 to +0.9 dB, which the part takes out.
double bankMagnitude(double rate, double hz, const std::array<float, GraphicEQ::kSlots>& g, double k0)
{
    const float* t = GraphicEQ::kCorrection[GraphicEQ::correctionRow(static_cast<float>(rate))];
    const double a = 156.25 / rate;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.14159265358979323846 * hz / rate);
    std::complex<double> sum = k0 * 0.2 * a / (1.0 - (1.0 - 0.2 * a) * z1);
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
        sum += static_cast<double>(g[static_cast<std::size_t>(i)]) * d * zeros / (1.0 - A * z1 - e * z1 * z1);
        c0 *= 2.0;
        c1 *= 2.0;
    }
    return std::abs(0.318 * sum);
}

double flatBankDb(double rate, double hz)
{
    std::array<float, GraphicEQ::kSlots> unit;
    unit.fill(1.0f);
    return corefx::dB(bankMagnitude(rate, hz, unit, -4.0));
}

// The part's gain at `hz` in dB: a steady sine of 1.5 seconds, measured over
// the whole periods of its last second.
double measuredDb(GraphicEQRig& rig, double rate, double hz)
{
    const std::vector<float> x = corefx::sine(static_cast<std::size_t>(1.5 * rate), hz, 0.25, rate);
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    const auto periods = static_cast<std::size_t>(std::floor(hz));
    const std::size_t span = static_cast<std::size_t>(std::lround(static_cast<double>(periods) * rate / hz));
    const std::size_t from = x.size() - span;
    return corefx::dB(corefx::goertzel(l, from, x.size(), hz, rate) / corefx::goertzel(x, from, x.size(), hz, rate));
}

// Sweep points from 20 Hz to 16 kHz, six to the octave.
std::vector<double> sweep()
{
    std::vector<double> hz;
    for (double f = 20.0; f <= 16000.0 * 1.0001; f *= std::pow(2.0, 1.0 / 6.0))
        hz.push_back(std::min(f, 16000.0));
    if (hz.back() < 16000.0)
        hz.push_back(16000.0);
    return hz;
}

TEST(GraphicEQ, TheFlatSettingIsUnityFrom20HzTo16kHz)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        GraphicEQRig rig(rate);
        for (int j = 0; j < GraphicEQ::kSlots; ++j)
            EXPECT_FLOAT_EQ(rig.part.designedGains().gain[static_cast<std::size_t>(j)], 1.0f) << j;
        EXPECT_FLOAT_EQ(rig.part.designedGains().k0, -4.0f);
        EXPECT_FLOAT_EQ(rig.part.channel(0).k0(), -4.0f);
        EXPECT_TRUE(rig.part.channel(0).compensated());
        // The bank alone would ripple by more than 2 dB.
        EXPECT_LT(flatBankDb(rate, 11000.0), -1.0);
        for (const double hz : sweep()) {
            GraphicEQRig one(rate);
            EXPECT_NEAR(measuredDb(one, rate, hz), 0.0, 0.05) << rate << " Hz " << hz;
        }
    }
}

TEST(GraphicEQ, ABoostedOrCutBandKeepsItsShapeAgainstTheFlatBank)
{
    // Each band at +12 and -12 dB (the neighbour law included): the part's
    // gain is the bank's at those gains over the flat bank's, at the band's
    // centre, an octave either side and two octaves above.
    const double centres[GraphicEQ::kBands]
        = { 31.25, 62.5, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };
    for (const float rate : { 44100.0f, 48000.0f }) {
        for (int band = 0; band < GraphicEQ::kBands; ++band) {
            for (const float v : { 0.0f, 1.0f }) {
                GraphicEQRig rig(rate);
                rig.set(band, v);
                const auto& g = rig.part.designedGains();
                for (const double octave : { -1.0, 0.0, 1.0, 2.0 }) {
                    const double hz = centres[band] * std::pow(2.0, octave);
                    if (hz < 20.0 || hz > 16000.0)
                        continue;
                    const double expected = corefx::dB(bankMagnitude(rate, hz, g.gain, g.k0)) - flatBankDb(rate, hz);
                    GraphicEQRig one(rate);
                    one.set(band, v);
                    EXPECT_NEAR(measuredDb(one, rate, hz), expected, 0.05)
                        << rate << " band " << band << " at " << v << ", " << hz << " Hz";
                    if (octave == 0.0) {
                        EXPECT_GT(std::fabs(expected), 7.0) << band;
                    }
                }
            }
        }
    }
}

TEST(GraphicEQ, EveryRateKeepsTheBankStable)
{
    // Where the flat sum cannot be inverted (its top bands past the Nyquist
    // frequency) the bank plays its own sum; everywhere an impulse dies away.
    struct Row {
        float rate;
        bool compensated;
    };
    for (const Row& row : { Row { 8000.0f, false }, Row { 22050.0f, false }, Row { 32000.0f, true },
             Row { 44100.0f, true }, Row { 96000.0f, true }, Row { 192000.0f, true } }) {
        GraphicEQRig rig(row.rate);
        EXPECT_EQ(rig.part.channel(0).compensated(), row.compensated) << row.rate;
        std::vector<float> l(static_cast<std::size_t>(2.0f * row.rate), 0.0f);
        l[0] = 1.0f;
        std::vector<float> r = l;
        rig.render(l, r);
        EXPECT_LT(corefx::peak(l, l.size() - static_cast<std::size_t>(row.rate / 10.0f), l.size()), 1e-5) << row.rate;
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
