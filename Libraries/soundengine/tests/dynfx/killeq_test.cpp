// The isolator: its table and laws, the unity reconstruction, the kill fade,
// Freq Offset and its hold at 0.9, and re-tuning without clearing.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/killeq.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using KillEQRig = corefx::Rig<KillEQ>;

double gainAt(KillEQRig& rig, double hz, float rate)
{
    const std::vector<float> x = corefx::sine(static_cast<std::size_t>(rate), hz, 0.5, rate);
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    const std::size_t half = x.size() / 2;
    return corefx::goertzel(l, half, x.size(), hz, rate) / corefx::goertzel(x, half, x.size(), hz, rate);
}

TEST(KillEQ, HasItsTenParametersAndLawsAndIsMadeByTheFactory)
{
    KillEQRig rig;
    ASSERT_EQ(rig.part.numParameters(), 10);
    const char* const names[]
        = { "Low", "Mid", "High", "LowGain", "LowFreq", "MidGain", "HighFreq", "HighGain", "FreqOffset", "Output" };
    const float defaults[] = { 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5001f };
    for (long i = 0; i < 10; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_EQ(rig.text(KillEQ::kLow), "Thru");
    for (int b = 0; b < KillEQ::kBands; ++b)
        EXPECT_NEAR(rig.part.bandTarget(b), 1.0f, 1e-3f);
    EXPECT_NEAR(rig.part.lowCrossover(), 400.0f / 44100.0f, 1e-5f);
    EXPECT_NEAR(rig.part.highCrossover(), 4000.0f / 44100.0f, 1e-5f);
    EXPECT_NE(ZqPartFactory::builtIn().create("KillEQ", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("KillEQ"), 4);
}

TEST(KillEQ, TheDefaultsReconstructTheInputAtUnityMagnitude)
{
    // The defaults (crossovers at 200 Hz and 2 kHz), and both moved; the
    // crossovers themselves are where an unmatched high band would rise.
    struct Row {
        float lowFreq, highFreq;
    };
    for (const Row& row : { Row { 0.5f, 0.5f }, Row { 0.1f, 0.9f }, Row { 0.9f, 0.1f } })
        for (const float rate : { 44100.0f, 48000.0f })
            for (const double hz : { 30.0, 150.0, 200.0, 700.0, 1500.0, 2000.0, 2800.0, 5000.0, 15000.0 }) {
                KillEQRig rig(rate);
                rig.set(KillEQ::kLowFreq, row.lowFreq);
                rig.set(KillEQ::kHighFreq, row.highFreq);
                rig.part.reset(&rig.stream);
                EXPECT_NEAR(corefx::dB(gainAt(rig, hz, rate)), 0.0, 0.02)
                    << rate << " " << hz << " " << row.lowFreq << " " << row.highFreq;
            }
}

TEST(KillEQ, AKilledBandFadesOutOverTheDezipGlide)
{
    KillEQRig rig;
    rig.set(KillEQ::kLow, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.bandTarget(KillEQ::kLowBand), 0.0f);
    std::vector<float> l(corefx::kBlock, 0.0f), r = l;
    rig.render(l, r);
    EXPECT_GT(rig.part.bandGain(KillEQ::kLowBand), 0.0f); // on its way, not there
    EXPECT_LT(rig.part.bandGain(KillEQ::kLowBand), 1.0f);
    KillEQRig killed;
    killed.set(KillEQ::kLow, 1.0f);
    (void)gainAt(killed, 50.0, 44100.0f);
    EXPECT_LT(corefx::dB(gainAt(killed, 50.0, 44100.0f)), -40.0);
}

TEST(KillEQ, FreqOffsetMovesBothCrossoversAndHighFrequenciesHoldAtPointNine)
{
    KillEQRig rig;
    // Offset 0.25 is one whole range down: the curve at 0.5 - 1, a sixteenth of the defaults.
    rig.set(KillEQ::kFreqOffset, 0.25f);
    EXPECT_NEAR(rig.part.lowCrossover(), 2.0f * (200.0f / 16.0f) / 44100.0f, 1e-6f);
    EXPECT_NEAR(rig.part.highCrossover(), 2.0f * (2000.0f / 16.0f) / 44100.0f, 1e-6f);
    // Two ranges up: LowFreq at its bottom maps to 12.8 kHz, under the hold; the
    // high crossover (512 kHz) and LowFreq at its top (205 kHz) hold at 0.9.
    rig.set(KillEQ::kLowFreq, 0.0f);
    rig.set(KillEQ::kFreqOffset, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.highCrossover(), 0.9f);
    EXPECT_NEAR(rig.part.lowCrossover(), 2.0f * 12800.0f / 44100.0f, 1e-5f);
    rig.set(KillEQ::kLowFreq, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.lowCrossover(), 0.9f);
}

TEST(KillEQ, AFrequencyChangeRetunesAtTheNextBlockWithoutClearing)
{
    KillEQRig a, b;
    std::vector<float> x = corefx::sine(2 * corefx::kBlock, 300.0, 0.5, 44100.0);
    std::vector<float> l = x, r = x;
    a.render(l, r);
    a.set(KillEQ::kLowFreq, 0.8f);
    EXPECT_NE(a.part.appliedLowCrossover(), a.part.lowCrossover());
    std::vector<float> l2 = x, r2 = x;
    a.render(l2, r2);
    EXPECT_FLOAT_EQ(a.part.appliedLowCrossover(), a.part.lowCrossover());
    // A fresh part at the new frequency starts from cleared states: the kept ones differ at first.
    b.set(KillEQ::kLowFreq, 0.8f);
    b.part.reset(&b.stream);
    std::vector<float> l3 = x, r3 = x;
    b.render(l3, r3);
    EXPECT_NE(l2[0], l3[0]);
}

} // namespace
