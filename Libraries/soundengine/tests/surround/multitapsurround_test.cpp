// The surround multi-tap delay: the default taps at 120 BPM and their places
// in the field (an impulse through the delay, feedback off), the Mix law, the
// loop and halving answers, the delay texts, a stereo stream (rear taps still
// land in buffers 2 and 3, nothing past the centre is written) and render
// without allocation.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/multitapsurround.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace multitapsurroundtest
{

constexpr int kBlock = 512;
constexpr int kBuffers = 8;
constexpr float kRate = 44100.0f;
constexpr float kMark = 12345.0f;
constexpr long kSix = 0x700000;

struct Rig {
    qkStreamInfo stream;
    MultiTapSurround part;
    std::vector<std::vector<float>> in, out;
    float* inputs[kBuffers] {};
    float* outputs[kBuffers] {};

    explicit Rig(double bpm = 120.0)
        : in(kBuffers, std::vector<float>(kBlock, 0.0f))
        , out(kBuffers, std::vector<float>(kBlock, kMark))
    {
        stream.setSampleRate(kRate);
        stream.setMaxFrames(kBlock);
        (void)stream.setTempo(bpm);
        part.prepare(kRate);
        part.reset(&stream);
        for (int c = 0; c < kBuffers; ++c) {
            inputs[c] = in[static_cast<size_t>(c)].data();
            outputs[c] = out[static_cast<size_t>(c)].data();
        }
    }

    long render(long flags = kSix)
    {
        part.render(inputs, outputs, kBlock, flags, 0);
        return flags;
    }

    // Renders `seconds` with an impulse on input `channel` at the first frame;
    // the outputs 0..4 in full, and whether buffers 5..7 kept their mark.
    std::vector<std::vector<float>> impulse(int channel, float seconds, long flags, bool& untouched)
    {
        // A silent block after the reset ends the input's fade-in.
        (void)render(kSix | ZqEffect::kInputSilent);
        std::vector<std::vector<float>> result(5);
        untouched = true;
        const int blocks = static_cast<int>(seconds * kRate) / kBlock + 1;
        for (int b = 0; b < blocks; ++b) {
            for (auto& buffer : in)
                std::fill(buffer.begin(), buffer.end(), 0.0f);
            if (b == 0)
                in[static_cast<size_t>(channel)][0] = 1.0f;
            (void)render(flags);
            for (int c = 0; c < 5; ++c)
                result[static_cast<size_t>(c)].insert(result[static_cast<size_t>(c)].end(),
                    out[static_cast<size_t>(c)].begin(), out[static_cast<size_t>(c)].end());
            for (int c = 5; c < kBuffers; ++c)
                for (float s : out[static_cast<size_t>(c)])
                    untouched = untouched && s == kMark;
        }
        return result;
    }
};

TEST(MultiTapSurround, DefaultTapsAtOneHundredTwentyBpmSitWhereTheirPansAndRearsSay)
{
    Rig rig;
    EXPECT_FLOAT_EQ(rig.part.masterDelay(), 44100.0f);
    const int expected[5] = { 11025, 16537, 27562, 33075, 44100 };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(rig.part.tapDelayTarget(k), expected[k]) << k;
    EXPECT_EQ(rig.part.fromTarget(), 44100);
    EXPECT_EQ(rig.part.toTarget(), 0);
    EXPECT_NEAR(rig.part.feedbackTarget(), 0.495f, 1e-6f);

    rig.part.setParameter(MultiTapSurround::kFeedback, 0.0f);
    rig.part.setParameter(MultiTapSurround::kMix, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.dryTarget(), 0.0f);
    EXPECT_FLOAT_EQ(rig.part.wetScale(), 0.6675f);
    rig.part.setParameter(MultiTapSurround::kTap1 + 5 * 2 + 4, 1.0f); // tap 3 (pan left) to the rear
    rig.part.reset(&rig.stream);
    bool untouched = false;
    const auto y = rig.impulse(4, 1.05f, kSix, untouched); // the centre input feeds the line like any other
    EXPECT_TRUE(untouched);
    const float wet = 0.6675f, centre = 0.6675f * 0.70711f;
    // Output buffer, its gain, per tap: L R Ls Rs C.
    const float gains[5][5] = {
        { centre, centre, 0, 0, 0 },
        { centre, centre, 0, 0, 0 },
        { 0, 0, wet, 0, 0 },
        { 0, wet, 0, 0, 0 },
        { centre, centre, 0, 0, 0 },
    };
    for (int k = 0; k < 5; ++k)
        for (int c = 0; c < 5; ++c)
            EXPECT_NEAR(y[static_cast<size_t>(c)][static_cast<size_t>(expected[k])], gains[k][c], 1e-4f)
                << "tap " << k << " output " << c;
    // Nothing before the first tap, and the centre output carries no tap signal at all.
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < expected[0]; ++i)
            ASSERT_EQ(y[static_cast<size_t>(c)][static_cast<size_t>(i)], 0.0f) << c << " " << i;
    for (float s : y[4])
        ASSERT_EQ(s, 0.0f);
}

TEST(MultiTapSurround, TheLoopAndHalvingAnswersAndThePresetRecord)
{
    Rig rig;
    long size = 0;
    EXPECT_NE(rig.part.getData(MultiTapSurround::kLoopId, size), nullptr); // from tap 5 into the input
    EXPECT_EQ(size, 8);
    rig.part.setParameter(MultiTapSurround::kFrom, 0.25f); // Tap 2
    rig.part.setParameter(MultiTapSurround::kTo, 0.6f); // Tap 3: To after From
    EXPECT_EQ(rig.part.getData(MultiTapSurround::kLoopId, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_NE(rig.part.getData(MultiTapSurround::kFitsId, size), nullptr);
    EXPECT_EQ(size, 8);

    Rig slow(30.0); // four beats at 30 BPM: 8 s, halved to 4 s
    slow.part.setParameter(MultiTapSurround::kDelay, 1.0f);
    EXPECT_FLOAT_EQ(slow.part.masterDelay(), 4.0f * kRate);
    EXPECT_EQ(slow.part.getData(MultiTapSurround::kFitsId, size), nullptr);
    EXPECT_EQ(size, 0);

    slow.part.setParameter(MultiTapSurround::kPreset, 1.0f); // "Four Taps"
    const auto* row = reinterpret_cast<const float*>(slow.part.getData(MultiTapSurround::kPresetRecordId, size));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(size, 100);
    EXPECT_FLOAT_EQ(row[8], 1.1f);
    EXPECT_FLOAT_EQ(row[19], 1.0f);
}

TEST(MultiTapSurround, DelayTextsInSixteenthsOrTime)
{
    Rig rig;
    char text[64] {}, units[64] {};
    const qkParameterInfo* delay = rig.part.getParameterInfo(MultiTapSurround::kDelay);
    delay->type->value2string(text, 0.5f);
    delay->type->units2string(units, 0.5f);
    EXPECT_STREQ(text, "8.00");
    EXPECT_STREQ(units, "/16th");
    rig.part.setParameter(MultiTapSurround::kSync, 0.0f);
    delay = rig.part.getParameterInfo(MultiTapSurround::kDelay);
    delay->type->value2string(text, 0.5f);
    delay->type->units2string(units, 0.5f);
    EXPECT_STREQ(text, "1.00");
    EXPECT_STREQ(units, " s");
    const qkParameterInfo* tap = rig.part.getParameterInfo(MultiTapSurround::kTap1 + 1);
    tap->type->value2string(text, 0.25f);
    tap->type->units2string(units, 0.25f);
    EXPECT_STREQ(text, "250");
    EXPECT_STREQ(units, " ms");
}

TEST(MultiTapSurround, AStereoStreamGetsRearTapsInBuffersTwoAndThreeAndTheFiveChannelLayout)
{
    Rig rig;
    rig.part.setParameter(MultiTapSurround::kFeedback, 0.0f);
    rig.part.setParameter(MultiTapSurround::kMix, 1.0f);
    for (int k = 0; k < 5; ++k)
        rig.part.setParameter(MultiTapSurround::kTap1 + 5 * k + 4, 1.0f);
    rig.part.reset(&rig.stream);
    bool untouched = false;
    const auto y = rig.impulse(0, 0.3f, 0, untouched);
    EXPECT_TRUE(untouched);
    EXPECT_NEAR(y[2][11025], 0.6675f * 0.70711f, 1e-4f);
    EXPECT_NEAR(y[3][11025], 0.6675f * 0.70711f, 1e-4f);
    EXPECT_NEAR(y[0][11025], 0.0f, 1e-6f);
    for (float s : y[4])
        ASSERT_EQ(s, 0.0f);

    // Stale data in a stereo stream's unused buffers does not come through the dry path.
    Rig fresh;
    for (int c = 0; c < 5; ++c)
        std::fill(fresh.in[static_cast<size_t>(c)].begin(), fresh.in[static_cast<size_t>(c)].end(), 0.25f);
    long flags = 0;
    fresh.part.render(fresh.inputs, fresh.outputs, kBlock, flags, 0);
    EXPECT_EQ(flags & MultiTapSurround::kFiveChannelLayout, MultiTapSurround::kFiveChannelLayout);
    EXPECT_NEAR(fresh.out[0][kBlock - 1], 0.25f * (1.0f - 0.25f * 0.25f), 1e-6f);
    for (int c = 2; c < 5; ++c)
        for (float s : fresh.out[static_cast<size_t>(c)])
            ASSERT_EQ(s, 0.0f) << c;
}
TEST(MultiTapSurround, AfterTheInputStopsItRingsOutTheWholeTailThenFallsSilent)
{
    Rig rig;
    rig.part.setParameter(MultiTapSurround::kFeedback, 0.0f);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (int c = 0; c < 6; ++c)
        for (float& s : rig.in[static_cast<size_t>(c)])
            s = uniform(random);
    (void)rig.render();
    for (auto& buffer : rig.in)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    long frames = 0;
    long flags = 0;
    while (!(flags & ZqEffect::kOutputSilent) && frames < 20 * 44100) {
        flags = rig.render(kSix | ZqEffect::kInputSilent);
        frames += kBlock;
    }
    // At least the line's length (4 s and a block), and the last echo (1 s) plus the cut's decay at most.
    EXPECT_GE(frames, rig.part.lineLength());
    EXPECT_LE(frames, rig.part.lineLength() + 2 * 44100);
    EXPECT_TRUE(flags & ZqEffect::kOutputSilent);
}

TEST(MultiTapSurround, RenderAllocatesNothing)
{
    Rig rig;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (int c = 0; c < 6; ++c)
        for (float& s : rig.in[static_cast<size_t>(c)])
            s = uniform(random);
    (void)rig.render();
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks";
    const ulvo::RealtimeScope scope;
    for (int b = 0; b < 12; ++b) {
        if (b == 4)
            rig.part.setParameter(MultiTapSurround::kTo, 0.6f);
        (void)rig.render(b % 3 ? kSix : 0);
    }
    EXPECT_TRUE(scope.counts().clean());
}

} // namespace multitapsurroundtest
