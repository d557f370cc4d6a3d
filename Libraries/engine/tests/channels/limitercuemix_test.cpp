#include "channeltestsupport.h"

#include "playback/mixer/blocks/channellimiter.h"
#include "playback/mixer/blocks/cuemix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

using channeltest::run;
using channeltest::Stereo;
using channeltest::streamAt;
using ulvo::refptr;

namespace
{

refptr<ChannelLimiter> limiterAt(float rate, qkStreamInfo& info)
{
    refptr<ChannelLimiter> limiter(new ChannelLimiter);
    info = streamAt(rate);
    EXPECT_TRUE(limiter->reset(&info));
    return limiter;
}

} // namespace

TEST(ChannelLimiter, LooksAheadAndDelaysAnImpulseByLMinusOne)
{
    const struct {
        float rate;
        int lookAhead;
    } rows[] = { { 44100.0f, 61 }, { 48000.0f, 67 }, { 96000.0f, 134 }, { 192000.0f, 268 } };
    for (const auto& row : rows) {
        qkStreamInfo info;
        refptr<ChannelLimiter> limiter = limiterAt(row.rate, info);
        EXPECT_EQ(limiter->lookAhead(), row.lookAhead) << row.rate;
        Stereo in(512), out(512);
        in.left[0] = 0.5f;
        in.right[0] = -0.25f;
        run(*limiter, in, out, 512);
        for (int i = 0; i < 512; ++i) {
            const float expectL = i == row.lookAhead - 1 ? 0.5f : 0.0f;
            const float expectR = i == row.lookAhead - 1 ? -0.25f : 0.0f;
            ASSERT_EQ(out.left[static_cast<size_t>(i)], expectL) << row.rate << " " << i;
            ASSERT_EQ(out.right[static_cast<size_t>(i)], expectR) << row.rate << " " << i;
        }
        EXPECT_EQ(limiter->getCurrentGainReduction(), 0.0f);
    }
}

TEST(ChannelLimiter, AudioBeforeResetIsSafe)
{
    ChannelLimiter limiter;
    Stereo in(256, 0.1f), out(256);
    run(limiter, in, out, 256);
    EXPECT_EQ(limiter.lookAhead(), 61);
    EXPECT_EQ(out.left[255], 0.1f);
}

TEST(ChannelLimiter, SettersMapAndClampAndRefuseValuesThatAreNotFinite)
{
    ChannelLimiter limiter;
    const struct {
        float x, thresh, knee;
    } rows[] = { { 2.0f, 1.0f, 1.0f }, { -1.0f, 0.0f, 0.0f }, { 0.5f, 0.5f, 0.5f } };
    for (const auto& row : rows) {
        limiter.setThresh(row.x);
        limiter.setSoftKnee(row.x);
        EXPECT_FLOAT_EQ(limiter.getThresh(), row.thresh) << row.x;
        EXPECT_NEAR(limiter.getSoftKnee(), row.knee, 1e-6) << row.x;
    }
    limiter.setThresh(NAN);
    limiter.setSoftKnee(INFINITY);
    EXPECT_FLOAT_EQ(limiter.getThresh(), 0.5f);
    EXPECT_NEAR(limiter.getSoftKnee(), 0.5f, 1e-6);
}

// Settings written whole from a control thread while the block renders: it
// ends on the last record, each value mapped as its own setter maps it.
TEST(ChannelLimiter, TakesWholeSettingsRecordsWhileRendering)
{
    qkStreamInfo info;
    refptr<ChannelLimiter> limiter = limiterAt(44100.0f, info);
    std::atomic<bool> stop { false };
    std::thread control([&]() {
        for (int i = 0; i < 2000 && !stop.load(); ++i) {
            const float x = static_cast<float>(i % 2);
            limiter->setSettings({ x, x, x, x });
        }
        limiter->setSettings({ 0.75f, 0.25f, 0.5f, 0.1f });
    });
    Stereo in(64, 0.5f), out(64);
    for (int block = 0; block < 4000; ++block)
        run(*limiter, in, out, 64);
    stop.store(true);
    control.join();
    for (int block = 0; block < 20000 && limiter->parametersPending(); ++block)
        run(*limiter, in, out, 64);
    EXPECT_FLOAT_EQ(limiter->getThresh(), 0.75f);
    EXPECT_NEAR(limiter->getSoftKnee(), 0.25f, 1e-6);
    EXPECT_NEAR(limiter->threshold(), 40.0f * 0.75f - 40.0f, 1e-3);
    EXPECT_NEAR(limiter->knee(), 20.0f * 0.25f + 0.1f, 1e-3);
    EXPECT_NEAR(limiter->makeUp(), 40.0f * 0.5f, 1e-3);
    refptr<ChannelLimiter> single = limiterAt(44100.0f, info);
    single->setSmoothRelTime(0.1f);
    for (int block = 0; block < 20000 && single->parametersPending(); ++block)
        run(*single, in, out, 64);
    EXPECT_FLOAT_EQ(limiter->releaseCoefficient(), single->releaseCoefficient());
    // A value that is not finite leaves its own setting and takes the others.
    limiter->setSettings({ NAN, 0.5f, 0.5f, 0.1f });
    EXPECT_FLOAT_EQ(limiter->getThresh(), 0.75f);
    EXPECT_NEAR(limiter->getSoftKnee(), 0.5f, 1e-6);
}

TEST(ChannelLimiter, TablesCoverTheKneeRange)
{
    ChannelLimiter limiter;
    const struct {
        float level, db;
    } rows[] = { { 1.0f, 0.0f }, { 0.5f, -6.0206f }, { 0.01f, -40.0f }, { 10.0f, 20.0f } };
    for (const auto& row : rows) {
        EXPECT_NEAR(limiter.linToDBFS(row.level), row.db, 0.01) << row.level;
        EXPECT_NEAR(limiter.dBFSToLin(row.db), row.level, row.level * 0.002) << row.db;
    }
}

TEST(ChannelLimiter, HoldsAFullScaleBurstToThresholdPlusKneeAndReportsFullReduction)
{
    qkStreamInfo info;
    refptr<ChannelLimiter> limiter = limiterAt(44100.0f, info);
    limiter->setThresh(0.0f); // -40 dB
    limiter->setSoftKnee(0.0f); // 0.1 dB
    limiter->setMakeUpGain(0.0f);
    // Let the threshold glide down on silence-free quiet input first.
    Stereo quiet(512, 1e-4f), sink(512);
    for (int block = 0; block < 400 && limiter->parametersPending(); ++block)
        run(*limiter, quiet, sink, 512);
    ASSERT_FALSE(limiter->parametersPending());
    EXPECT_NEAR(limiter->threshold(), -40.0f, 0.01f);
    const float ceiling = std::pow(10.0f, (-40.0f + 0.1f) / 20.0f);
    float peakAfterAttack = 0.0f;
    for (int block = 0; block < 20; ++block) {
        Stereo burst(512, 1.0f), out(512);
        run(*limiter, burst, out, 512);
        if (block > 0) {
            for (float v : out.left)
                peakAfterAttack = std::max(peakAfterAttack, std::fabs(v));
        }
    }
    EXPECT_LE(peakAfterAttack, ceiling * 1.001f);
    EXPECT_NEAR(peakAfterAttack, 0.01f, 0.0005f);
    EXPECT_EQ(limiter->getCurrentGainReduction(), 1.0f);
}

TEST(ChannelLimiter, SwitchedOffGlidesBackToUnityWithoutAJump)
{
    qkStreamInfo info;
    refptr<ChannelLimiter> limiter = limiterAt(44100.0f, info);
    limiter->setThresh(0.0f);
    Stereo loud(512, 0.5f), out(512);
    for (int block = 0; block < 200; ++block)
        run(*limiter, loud, out, 512);
    ASSERT_LT(limiter->gain(), 0.1f);
    limiter->setLimitingOnOff(false);
    float last = limiter->gain();
    int blocks = 0;
    for (; blocks < 2000 && limiter->gain() < 1.0f; ++blocks) {
        run(*limiter, loud, out, 512);
        EXPECT_GE(limiter->gain(), last);
        for (size_t i = 1; i < 512; ++i)
            ASSERT_LT(std::fabs(out.left[i] - out.left[i - 1]), 0.001f) << "no jump, frame " << i;
        last = limiter->gain();
    }
    EXPECT_EQ(limiter->gain(), 1.0f);
    EXPECT_GT(blocks, 3);
}

TEST(ChannelLimiter, StopsWritingOnFlaggedSilenceButStillTakesAParameterChange)
{
    qkStreamInfo info;
    refptr<ChannelLimiter> limiter = limiterAt(44100.0f, info);
    Stereo silence(512), out(512, 3.0f);
    // 0.2 s of tail: 8820 frames.
    long status = 0;
    int blocks = 0;
    for (; blocks < 100; ++blocks) {
        status = run(*limiter, silence, out, 512, ulvo::Dsp::kInputSilent);
        if (status & ulvo::Dsp::kOutputSilent)
            break;
    }
    EXPECT_EQ(blocks, 0) << "fresh, there is no tail to play out";
    Stereo sound(512, 0.25f);
    run(*limiter, sound, out, 512);
    for (blocks = 0; blocks < 100; ++blocks) {
        status = run(*limiter, silence, out, 512, ulvo::Dsp::kInputSilent);
        if (status & ulvo::Dsp::kOutputSilent)
            break;
    }
    EXPECT_EQ(blocks, 18); // ceil(8820 / 512) blocks of tail
    Stereo untouched(512, 3.0f);
    status = run(*limiter, silence, untouched, 512, ulvo::Dsp::kInputSilent);
    EXPECT_TRUE(status & ulvo::Dsp::kOutputSilent);
    EXPECT_EQ(untouched.left[0], 3.0f) << "nothing written";
    limiter->setThresh(0.2f);
    status = run(*limiter, silence, untouched, 512, ulvo::Dsp::kInputSilent);
    EXPECT_TRUE(status & ulvo::Dsp::kOutputSilent);
    EXPECT_LT(limiter->threshold(), 0.0f) << "the change was processed";
}

TEST(CueMix, TargetsFollowTheBlendEqualPowerOrSplit)
{
    const struct {
        float blend;
        bool split;
        CueMix::Gains gains;
    } rows[] = {
        { 0.5f, false, { 0.70710678f, 0.70710678f, 0.70710678f, 0.70710678f } },
        { 0.25f, true, { 0.0f, 0.5f, 1.0f, 0.5f } },
        { 0.5f, true, { 0.0f, 1.0f, 1.0f, 0.0f } },
        { 0.0f, true, { 0.0f, 0.0f, 1.0f, 1.0f } },
        { 1.0f, true, { 1.0f, 1.0f, 0.0f, 0.0f } },
        { 0.0f, false, { 0.0f, 0.0f, 1.0f, 1.0f } },
    };
    for (const auto& row : rows) {
        const CueMix::Gains g = CueMix::targetsFor(row.blend, row.split);
        EXPECT_FLOAT_EQ(g.mainLeft, row.gains.mainLeft) << row.blend << row.split;
        EXPECT_FLOAT_EQ(g.mainRight, row.gains.mainRight);
        EXPECT_FLOAT_EQ(g.cueLeft, row.gains.cueLeft);
        EXPECT_FLOAT_EQ(g.cueRight, row.gains.cueRight);
    }
    EXPECT_FLOAT_EQ(CueMix::cueFactor(1.0f), 1.0f);
    EXPECT_NEAR(CueMix::cueFactor(2.0f), 0.708f, 0.001f);
    EXPECT_NEAR(CueMix::cueFactor(3.0f), 0.501f, 0.001f);
}

TEST(CueMix, BlendsMainAndScaledCueSendsAndOverwritesItsOutput)
{
    const struct {
        int senders;
        float blend;
        bool split;
        float left, right;
    } rows[] = {
        // main 0.5 left / 0.25 right; each sender 0.1 per side.
        { 0, 0.25f, true, 0.0f, 0.125f },
        { 1, 0.25f, true, 0.1f, 0.125f + 0.05f },
        { 2, 0.0f, false, 0.2f * 0.70794578f, 0.2f * 0.70794578f },
        { 1, 1.0f, false, 0.5f, 0.25f },
    };
    for (const auto& row : rows) {
        refptr<CueMix> mix(new CueMix(1));
        mix->setBlend(row.blend);
        mix->setSplitCue(row.split);
        qkStreamInfo info = streamAt(44100.0f);
        ASSERT_TRUE(mix->reset(&info));
        Stereo send(64, 0.1f);
        Stereo in(64), out(64, 9.0f);
        std::fill(in.left.begin(), in.left.end(), 0.5f);
        std::fill(in.right.begin(), in.right.end(), 0.25f);
        // The senders' factor glides in, as a blend change does.
        for (int blocks = 0; blocks < 2000 && (blocks == 0 || mix->rampPending()); ++blocks) {
            for (int s = 0; s < row.senders; ++s) {
                long status = 0;
                mix->sidechainAudio(2, send.data(), 64, 0, status, 0);
            }
            run(*mix, in, out, 64);
        }
        EXPECT_NEAR(out.left[63], row.left, 1e-6) << row.senders << " " << row.blend;
        EXPECT_NEAR(out.right[63], row.right, 1e-6) << row.senders << " " << row.blend;
        // The side chain was consumed.
        run(*mix, in, out, 64);
        EXPECT_NEAR(out.left[0], in.left[0] * mix->currentGains().mainLeft, 1e-6);
    }
}

TEST(CueMix, ASenderJoiningOrLeavingGlidesTheCue)
{
    refptr<CueMix> mix(new CueMix(1));
    mix->setBlend(0.0f);
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(mix->reset(&info));
    Stereo send(256, 0.1f), in(256, 0.0f), out(256);
    const auto block = [&](int senders) {
        for (int s = 0; s < senders; ++s) {
            long status = 0;
            mix->sidechainAudio(2, send.data(), 256, 0, status, 0);
        }
        run(*mix, in, out, 256);
    };
    // The sends sum to 0.1 a sender; the gain on that sum glides.
    const std::pair<int, int> rows[] = { { 1, 2 }, { 2, 1 }, { 1, 3 } };
    for (const auto& [before, after] : rows) {
        for (int i = 0; i < 2000 && (i == 0 || mix->rampPending()); ++i)
            block(before);
        const float from = CueMix::cueFactor(static_cast<float>(before));
        const float to = CueMix::cueFactor(static_cast<float>(after));
        EXPECT_NEAR(out.left[255], 0.1f * before * from, 1e-5f);
        block(after);
        const float sum = 0.1f * static_cast<float>(after);
        // The first frames move by no more than a small part of the change.
        EXPECT_LT(std::fabs(out.left[0] / sum - from), 0.05f * std::fabs(to - from)) << before << " -> " << after;
        EXPECT_LT(std::fabs(out.left[1] / sum - out.left[0] / sum), 0.05f * std::fabs(to - from));
        for (int i = 0; i < 2000 && mix->rampPending(); ++i)
            block(after);
        EXPECT_NEAR(out.left[255], sum * to, 1e-5f) << before << " -> " << after;
    }
}

TEST(CueMix, OneChannelInOrOutWritesNothingAndKeepsTheSends)
{
    refptr<CueMix> mix(new CueMix(1));
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(mix->reset(&info));
    Stereo send(16, 0.1f), in(16, 0.5f), out(16, 9.0f);
    long status = 0;
    mix->sidechainAudio(2, send.data(), 16, 0, status, 0);
    mix->audio(1, in.data(), 2, out.data(), 16, status, 0);
    mix->audio(2, in.data(), 1, out.data(), 16, status, 0);
    EXPECT_EQ(out.left[0], 9.0f);
    run(*mix, in, out, 16);
    EXPECT_NEAR(out.left[0], 0.1f, 1e-6) << "blend 0: the cue send alone";
}

TEST(CueMix, ABlendChangeGlidesOverSeveralBlocksAndResetMakesItInstant)
{
    refptr<CueMix> mix(new CueMix(1));
    qkStreamInfo info = streamAt(44100.0f);
    ASSERT_TRUE(mix->reset(&info));
    mix->setBlend(1.0f);
    Stereo in(512, 0.5f), out(512);
    int blocks = 0;
    float last = 0.0f;
    for (; blocks < 1000 && mix->rampPending(); ++blocks) {
        run(*mix, in, out, 512);
        EXPECT_GE(out.left[511], last);
        last = out.left[511];
    }
    EXPECT_GT(blocks, 3);
    EXPECT_FLOAT_EQ(mix->currentGains().mainLeft, 1.0f);
    mix->setBlend(0.0f);
    ASSERT_TRUE(mix->reset(&info));
    run(*mix, in, out, 512);
    EXPECT_EQ(out.left[0], 0.0f);
    mix->setBlend(NAN);
    EXPECT_EQ(mix->blend(), 0.0f);
}
