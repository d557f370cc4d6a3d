// The riser voice: sweep curves, the shared tables, the noise seeds, the
// loudness compensation and a voice that renders without an owner.
#include "soundengine/parts/riser/riser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class ConstantNoise : public RiserNoiseSource
{
public:
    float getNoiseSignal(double, float, int) noexcept override { return 0.25f; }
};

} // namespace

TEST(RiserSweep, CurveValues)
{
    Riser::fillExpTable();
    struct Case {
        double curve, position, expected, tolerance;
    };
    const Case cases[] = {
        { 0.5, 0.5, (std::sqrt(1.2) - 1.0) / 0.2, 1e-4 }, // 0.477
        { 1.0, 0.01, 0.15, 0.01 },
        { 1.0, 0.1, 0.80, 0.01 },
        { 0.0, 0.9, 0.20, 0.01 },
        { 0.5, 0.0, 0.0, 1e-9 },
        { 0.5, 1.0, 1.0, 1e-4 },
    };
    for (const Case& c : cases) {
        double position = c.position, lfo = 0.0;
        RiserSweep sweep;
        sweep.wire(&position, &lfo, &lfo);
        sweep.curve = c.curve;
        EXPECT_NEAR(sweep.evaluate(RiserSweep::Linear), c.expected, c.tolerance) << c.curve << " @ " << c.position;
    }
    double position = 0.3, lfo = 0.0;
    RiserSweep flat;
    flat.wire(&position, &lfo, &lfo);
    flat.start = flat.end = 0.4;
    for (const double curve : { 0.0, 0.5, 1.0 }) {
        flat.curve = curve;
        flat.curveDirty = true;
        EXPECT_NEAR(flat.plain(), 0.4, 1e-12);
    }
    flat.curve = 1.0;
    flat.curveDirty = true;
    (void)flat.plain();
    EXPECT_NEAR(flat.steepness(), 1e7 + 0.2, 1e-3); // k = q^3 · 10^7 + 0.2
}

TEST(RiserSweep, FrequencyEndsInHertzAreCappedAndModulatedTenfoldUpwards)
{
    Riser::fillExpTable();
    double position = 1.0, lfo = 1.0;
    RiserSweep sweep;
    sweep.wire(&position, &lfo, &lfo);
    sweep.curve = 0.5;
    sweep.start = 100.0;
    sweep.end = 8000.0;
    sweep.depth = 0.1;
    EXPECT_NEAR(sweep.evaluate(RiserSweep::Frequency, 25, 10000, 44100.0), 10000.0 / 44100.0, 1e-5);
    lfo = -1.0;
    EXPECT_NEAR(sweep.evaluate(RiserSweep::Frequency, 25, 10000, 44100.0), 8000.0 * 0.9 / 44100.0, 1e-6);
}

TEST(Riser, SharedTablesAndSeeds)
{
    const Riser voice;
    EXPECT_FLOAT_EQ(Riser::expTable()[0], 1.0f);
    EXPECT_FLOAT_EQ(Riser::expTable()[16999], static_cast<float>(std::exp(16.999)));
    EXPECT_NEAR(Riser::getExp(2.5), std::exp(2.5), 1e-5 * std::exp(2.5));
    EXPECT_EQ(RiserNoise::kSeed1, static_cast<std::int32_t>(0xEFCDAB89u));
    EXPECT_EQ(RiserNoise::kSeed2, 0x67452301);
    RiserNoise::restart();
    RiserNoise noise;
    EXPECT_DOUBLE_EQ(noise.render(), 2.0 * static_cast<std::int32_t>(0xEFCDAB89u) / 4294967295.0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_LE(std::fabs(noise.render()), 1.0);
    EXPECT_EQ(voice.sweeps[1].start, 0.001);
    EXPECT_EQ(voice.sweeps[6].end, 0.2);
    // B(1000 Hz) is close to 1: the compensation only corrects the extremes.
    EXPECT_NEAR(Riser::loudnessCompensation(1000.0f), 1.0f, 0.05f);
    EXPECT_FLOAT_EQ(Riser::loudnessCompensation(50.0f), Riser::loudnessCompensation(200.0f));
}

TEST(Riser, WithoutOwnerRendersNothingAndMovesNothing)
{
    Riser voice;
    float block[17] = {};
    EXPECT_EQ(voice.render(block, 0, 44100.0f), 0.0f);
    EXPECT_EQ(voice.lfo1Value, 0.0);
    for (const float v : block)
        EXPECT_EQ(v, 0.0f);
}

TEST(Riser, ExtremeSweepsStayFinite)
{
    ConstantNoise noise;
    Riser voice;
    voice.owner = &noise;
    voice.reset(48000.0);
    voice.noiseLevel = voice.leadLevel = voice.chordLevel = 1.0f;
    voice.leadToFilter = voice.chordsToFilter = true;
    voice.gain = { 1.0, 1.0, 1.0 };
    for (auto& sweep : voice.sweeps) {
        sweep.start = 0.0;
        sweep.end = 1.0;
        sweep.curve = 1.0;
        sweep.depth = 1.0;
    }
    voice.distortion.mode = 2;
    float block[17];
    for (int i = 0; i < 48000; ++i) {
        voice.position = i / 48000.0;
        const float out = voice.render(block, 0, 48000.0f);
        ASSERT_TRUE(std::isfinite(out)) << i;
        if (i == 100) {
            float copy[17];
            std::copy(block, block + 17, copy);
            Riser second;
            second.owner = &noise;
            (void)second.render(block, 1, 48000.0f);
            for (int k = 0; k < 17; ++k)
                ASSERT_EQ(block[k], copy[k]);
        }
    }
}
