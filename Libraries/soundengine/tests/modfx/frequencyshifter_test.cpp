// The frequency shifter: its table, the sidebands of Up, Down and Stereo at
// two rates, the ring modulation of Up & Down, the dry path at Mix 0, the
// fade around a mode switch, the feedback loop's bound and the tail.
#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/frequencyshifter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using ShifterRig = corefx::Rig<FrequencyShifter>;

// Freq's normalised value for `hz` (0.01 × 10^(6v)).
float freqValue(double hz)
{
    return static_cast<float>(std::log10(hz / 0.01) / 6.0);
}

float modeValue(int mode)
{
    return static_cast<float>(mode) / 3.0f;
}

TEST(FrequencyShifter, HasItsFourParametersAndIsMadeByTheFactory)
{
    ShifterRig rig;
    ASSERT_EQ(rig.part.numParameters(), 4);
    const char* const names[] = { "Mode", "Freq", "Feedback", "Mix" };
    const float defaults[] = { 0.0f, 0.25f, 0.0f, 1.0f };
    for (long i = 0; i < 4; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_EQ(rig.text(FrequencyShifter::kMode), "Up");
    EXPECT_EQ(rig.text(FrequencyShifter::kFreq), "0.32");
    rig.set(FrequencyShifter::kMode, modeValue(2));
    EXPECT_EQ(rig.text(FrequencyShifter::kMode), "Up & Down");
    rig.set(FrequencyShifter::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.feedbackTarget(), 0.95f);
    rig.set(FrequencyShifter::kFreq, 1.0f);
    EXPECT_NEAR(rig.part.phaseIncrement(), 2.0 * 10000.0 / 44100.0 * 2147483648.0, 256.0);
    // The shift is limited to 0.498 of the rate.
    ShifterRig slow(16000.0f);
    slow.set(FrequencyShifter::kFreq, 1.0f);
    EXPECT_EQ(slow.part.phaseIncrement(), static_cast<std::int32_t>(0.996f * 2147483648.0f));
    EXPECT_NE(ZqPartFactory::builtIn().create("FrequencyShifter", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("FrequencyShifter"), 4);
}

TEST(FrequencyShifter, KeepsTheUpperOrTheLowerSidebandAtEachRate)
{
    struct Row {
        int mode;
        double left, right; // the kept sidebands
    };
    const Row rows[] = { { FrequencyShifter::kUp, 1100.0, 1100.0 }, { FrequencyShifter::kDown, 900.0, 900.0 },
        { FrequencyShifter::kStereo, 900.0, 1100.0 } };
    for (const double rate : { 44100.0, 48000.0 }) {
        for (const Row& row : rows) {
            ShifterRig rig(static_cast<float>(rate));
            rig.set(FrequencyShifter::kMode, modeValue(row.mode));
            rig.set(FrequencyShifter::kFreq, freqValue(100.0));
            rig.part.reset(&rig.stream);
            std::vector<float> l = corefx::sine(static_cast<std::size_t>(rate), 1000.0, 0.5, rate), r = l;
            rig.render(l, r);
            const std::size_t from = static_cast<std::size_t>(rate / 4), to = l.size();
            for (int c = 0; c < 2; ++c) {
                const std::vector<float>& y = c == 0 ? l : r;
                const double kept = c == 0 ? row.left : row.right;
                const double other = 2000.0 - kept;
                const double a = corefx::goertzel(y, from, to, kept, rate);
                const double b = corefx::goertzel(y, from, to, other, rate);
                EXPECT_NEAR(a, 0.5, 0.02) << rate << " mode " << row.mode << " channel " << c;
                EXPECT_GT(corefx::dB(a) - corefx::dB(b), 35.0) << rate << " mode " << row.mode << " channel " << c;
                EXPECT_LT(corefx::goertzel(y, from, to, 1000.0, rate), 0.005);
            }
        }
    }
}

TEST(FrequencyShifter, UpAndDownWithoutFeedbackGivesBothSidebandsAtTheInputsLevel)
{
    ShifterRig rig;
    rig.set(FrequencyShifter::kMode, modeValue(FrequencyShifter::kUpAndDown));
    rig.set(FrequencyShifter::kFreq, freqValue(100.0));
    rig.part.reset(&rig.stream);
    std::vector<float> l = corefx::sine(44100, 1000.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    EXPECT_NEAR(corefx::goertzel(l, 11025, 44100, 900.0, 44100.0), 0.5, 0.01);
    EXPECT_NEAR(corefx::goertzel(l, 11025, 44100, 1100.0, 44100.0), 0.5, 0.01);
    EXPECT_LT(corefx::goertzel(l, 11025, 44100, 1000.0, 44100.0), 0.005);
    EXPECT_NEAR(corefx::peak(l, 11025, 44100), 1.0, 0.02);
}

TEST(FrequencyShifter, MixZeroPassesTheInputPlusTheDenormalOffset)
{
    ShifterRig rig;
    rig.set(FrequencyShifter::kMix, 0.0f);
    rig.set(FrequencyShifter::kFreq, freqValue(100.0));
    rig.part.reset(&rig.stream);
    const std::vector<float> x = corefx::sine(8192, 1000.0, 0.5, 44100.0);
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(l[i], x[i] + ZqEffect::DENORM) << i;
}

TEST(FrequencyShifter, AModeSwitchFadesTheWetOutSwitchesAndFadesItIn)
{
    ShifterRig rig;
    rig.set(FrequencyShifter::kFreq, freqValue(100.0));
    std::vector<float> l(corefx::kBlock), r(corefx::kBlock);
    auto block = [&] {
        l = corefx::sine(corefx::kBlock, 1000.0, 0.5, 44100.0);
        r = l;
        rig.render(l, r);
    };
    block();
    rig.set(FrequencyShifter::kMode, modeValue(FrequencyShifter::kDown));
    float lowest = 1.0f;
    int blocks = 0;
    while (rig.part.modeInUse() == FrequencyShifter::kUp && blocks < 200) {
        lowest = std::min(lowest, rig.part.currentMix());
        block();
        ++blocks;
    }
    EXPECT_EQ(rig.part.modeInUse(), FrequencyShifter::kDown);
    EXPECT_GT(blocks, 3); // it faded first
    EXPECT_LT(rig.part.currentMix(), 0.01f);
    for (int i = 0; i < 100; ++i)
        block();
    EXPECT_FLOAT_EQ(rig.part.currentMix(), 1.0f);
}

TEST(FrequencyShifter, FullFeedbackStaysBoundedAndTheTailEndsAfterTheHold)
{
    ShifterRig rig;
    rig.set(FrequencyShifter::kFeedback, 1.0f);
    rig.set(FrequencyShifter::kFreq, freqValue(3.0));
    rig.part.reset(&rig.stream);
    std::vector<float> l(44100 * 5), r(44100 * 5);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < l.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        l[i] = r[i] = 0.1f + 0.4f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f); // noise with an offset
    }
    rig.render(l, r);
    for (float s : l)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_LT(corefx::peak(l, 0, l.size()), 10.0);

    std::vector<float> a(corefx::kBlock, 0.0f), b = a;
    const long blocks = rig.blocksUntilOutputSilent(a, b);
    EXPECT_EQ(blocks, 19);
    std::fill(a.begin(), a.end(), 0.25f);
    EXPECT_TRUE(rig.render(a, b, ZqEffect::kInputSilent) & ZqEffect::kOutputSilent);
    EXPECT_EQ(a[9], 0.25f);
}

TEST(FrequencyShifter, StaysBoundedForTenMinutesAtFullFeedback)
{
    // A low rate keeps the ten minutes quick; the accumulator wraps every cycle all the same.
    constexpr double rate = 8000.0;
    ShifterRig rig(static_cast<float>(rate));
    rig.set(FrequencyShifter::kFreq, freqValue(100.0));
    rig.set(FrequencyShifter::kFeedback, 1.0f);
    rig.part.reset(&rig.stream);
    std::vector<float> l(corefx::kBlock), r(corefx::kBlock);
    const long blocks = static_cast<long>(600.0 * rate) / corefx::kBlock;
    double peak = 0.0, lastPeak = 0.0;
    for (long b = 0; b < blocks; ++b) {
        for (long i = 0; i < corefx::kBlock; ++i)
            l[i] = r[i] = 0.5f
                * static_cast<float>(
                    std::sin(2.0 * corefx::kPi * 1000.0 * static_cast<double>(b * corefx::kBlock + i) / rate));
        float* io[2] = { l.data(), r.data() };
        long flags = 0;
        rig.part.render(io, io, corefx::kBlock, flags, 0);
        const double p = corefx::peak(l, 0, l.size());
        ASSERT_TRUE(std::isfinite(p)) << b;
        peak = std::max(peak, p);
        if (b >= blocks - 100)
            lastPeak = std::max(lastPeak, p);
    }
    EXPECT_LT(peak, 20.0);
    EXPECT_GT(lastPeak, 0.1); // still shifting at the end
}

} // namespace
