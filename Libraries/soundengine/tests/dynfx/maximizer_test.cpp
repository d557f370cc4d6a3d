// The look-ahead limiter: its table and laws, the line length, the 8-sample
// latency at Latency 0, the hard and soft knees, the ceiling on raised
// noise, the click-free latency change, the meters and blocks larger than
// prepared.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/maximizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

using MaximizerRig = corefx::Rig<Maximizer>;

std::vector<float> noise(std::size_t frames, double amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(frames);
    for (float& s : x)
        s = static_cast<float>(amplitude) * u(random);
    return x;
}

TEST(Maximizer, HasItsSixParametersAndLawsAndIsMadeByTheFactory)
{
    MaximizerRig rig;
    ASSERT_EQ(rig.part.numParameters(), 6);
    const char* const names[] = { "Threshold", "Ceiling", "LookAhead", "Release", "Knee", "LowMono" };
    const float defaults[] = { 0.5f, 0.75f, 0.0f, 0.5f, 0.0f, 0.0f };
    for (long i = 0; i < 6; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_STREQ(rig.part.getParameterInfo(Maximizer::kLookAhead)->displayName, "Latency");
    EXPECT_EQ(rig.text(Maximizer::kThreshold), "-20.0");
    EXPECT_EQ(rig.text(Maximizer::kKnee), "Hard");
    EXPECT_NEAR(rig.part.inputGain(), 10.0f, 1e-3f);
    EXPECT_NEAR(rig.part.ceiling(), 0.99f * std::pow(10.0f, -0.25f), 1e-4f);
    EXPECT_TRUE(rig.part.minimalLatency());
    EXPECT_EQ(rig.part.lookAheadSamples(), 8);
    struct Row {
        float v;
        int samples;
        bool minimal;
    };
    for (const Row& row :
        { Row { 0.05f, 8, true }, Row { 0.1f, 8, false }, Row { 0.5f, 216, false }, Row { 1.0f, 880, false } }) {
        rig.set(Maximizer::kLookAhead, row.v);
        EXPECT_EQ(rig.part.lookAheadSamples(), row.samples) << row.v;
        EXPECT_EQ(rig.part.minimalLatency(), row.minimal) << row.v;
    }
    EXPECT_NE(ZqPartFactory::builtIn().create("Maximizer", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Maximizer"), 4);
}

TEST(Maximizer, ItsLinesHoldTheLongestLookAheadPlusOneBlock)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        MaximizerRig rig(rate);
        EXPECT_EQ(rig.part.lineLength(), static_cast<int>(0.022f * rate) + corefx::kBlock) << rate;
        EXPECT_EQ(rig.part.pieceFrames(), corefx::kBlock);
    }
}

TEST(Maximizer, LatencyZeroStillDelaysByEightSamples)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        MaximizerRig rig(rate);
        rig.set(Maximizer::kThreshold, 1.0f); // no raise
        rig.part.reset(&rig.stream);
        std::vector<float> l(2048, 0.0f);
        l[300] = 0.01f;
        std::vector<float> r = l;
        rig.render(l, r);
        const auto at
            = std::max_element(l.begin(), l.end(), [](float x, float y) { return std::fabs(x) < std::fabs(y); });
        EXPECT_EQ(at - l.begin(), 308) << rate;
        // The lines hold mid ± side: twice the raised input, then the ceiling.
        EXPECT_NEAR(*at, 2.0f * 0.01f * rig.part.ceiling(), 1e-6f);
    }
}

TEST(Maximizer, HardLeavesPeaksUpToOneAloneAndSoftAppliesOneOverPeakPlusOne)
{
    for (const int soft : { 0, 1 }) {
        MaximizerRig rig;
        rig.set(Maximizer::kThreshold, 1.0f);
        rig.set(Maximizer::kKnee, static_cast<float>(soft));
        rig.part.reset(&rig.stream);
        std::vector<float> l = corefx::sine(44100, 440.0, 0.4, 44100.0), r = l; // raised peak 0.8
        rig.render(l, r);
        const std::vector<float> meter = rig.data(Maximizer::kGainMeterId);
        ASSERT_EQ(meter.size(), 1u);
        if (soft == 0) {
            EXPECT_FLOAT_EQ(meter[0], 1.0f);
            EXPECT_NEAR(corefx::peak(l, 22050, 44100), 0.8 * rig.part.ceiling(), 1e-4);
        } else {
            EXPECT_NEAR(meter[0], 1.0f + 0.2171f * std::log(1.0f / 1.8f), 0.01f);
        }
        // A read with nothing processed since gives 1 again.
        EXPECT_FLOAT_EQ(rig.data(Maximizer::kGainMeterId)[0], 1.0f);
    }
}

TEST(Maximizer, TheHardKneeWithALookAheadKeepsRaisedNoiseUnderTheCeiling)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        for (const float lookAhead : { 0.1f, 0.3f, 1.0f }) {
            MaximizerRig rig(rate);
            rig.set(Maximizer::kLookAhead, lookAhead);
            rig.part.reset(&rig.stream);
            std::vector<float> l = noise(static_cast<std::size_t>(rate), 0.5, 7), r = noise(l.size(), 0.5, 8);
            rig.render(l, r);
            const double ceiling = rig.part.ceiling() * std::pow(10.0, 0.01 / 20.0);
            EXPECT_LE(corefx::peak(l, 0, l.size()), ceiling) << rate << " " << lookAhead;
            EXPECT_LE(corefx::peak(r, 0, r.size()), ceiling) << rate << " " << lookAhead;
            EXPECT_LT(rig.data(Maximizer::kGainMeterId)[0], 0.9f);
        }
    }
}

TEST(Maximizer, ANewLatencyCrossfadesWithoutAClick)
{
    MaximizerRig rig;
    rig.set(Maximizer::kThreshold, 1.0f);
    rig.part.reset(&rig.stream);
    const std::vector<float> x = corefx::sine(44100, 200.0, 0.3, 44100.0);
    std::vector<float> l(x.begin(), x.begin() + 8192), r = l;
    rig.render(l, r);
    rig.set(Maximizer::kLookAhead, 0.6f); // 312 samples: a jump of over a fifth of the 200 Hz period
    std::vector<float> l2(x.begin() + 8192, x.end()), r2 = l2;
    rig.render(l2, r2);
    double steady = 0.0, worst = 0.0;
    for (std::size_t i = 4097; i < 8192; ++i)
        steady = std::max(steady, static_cast<double>(std::fabs(l[i] - l[i - 1])));
    for (std::size_t i = 1; i < l2.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(l2[i] - l2[i - 1])));
    // The fade adds at most 0.001 of the taps' difference per sample; a jump would be far larger.
    EXPECT_LT(worst, 1.25 * steady);
    EXPECT_EQ(rig.part.lookAheadSamples(), 312);
}

TEST(Maximizer, TheInputPeakMeterMovesTowardZeroOnEachRead)
{
    MaximizerRig rig;
    std::vector<float> l(corefx::kBlock, 0.0f);
    l[10] = 0.7f;
    l[20] = -1.5f; // the meter stops at 1
    std::vector<float> r = l;
    rig.render(l, r);
    EXPECT_FLOAT_EQ(rig.data(Maximizer::kMeterId)[0], 1.0f);
    EXPECT_NEAR(rig.data(Maximizer::kMeterId)[0], 0.9f, 1e-6f);
    EXPECT_TRUE(rig.data(0x6D657433).empty());
}

TEST(Maximizer, ABlockLargerThanPreparedRendersInPiecesUnderTheCeiling)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(1024);
    Maximizer part;
    part.prepare(44100.0f);
    part.setParameter(Maximizer::kLookAhead, 0.5f);
    part.reset(&stream);
    EXPECT_EQ(part.pieceFrames(), 1024);
    std::vector<float> l = noise(4096 * 8, 0.5, 3), r = noise(l.size(), 0.5, 4);
    for (std::size_t at = 0; at < l.size(); at += 4096) {
        float* io[2] = { l.data() + at, r.data() + at };
        long flags = 0;
        part.render(io, io, 4096, flags, 0);
    }
    for (const float s : l)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_LE(corefx::peak(l, 0, l.size()), part.ceiling() * 1.0012);
}

} // namespace
