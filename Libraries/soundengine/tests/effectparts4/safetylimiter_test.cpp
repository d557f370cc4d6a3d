// The safety limiter beside its envelope law: constant signals, a peak at a
// block end, the two channel limits, pure peak following, long blocks in
// chunks, silence and the render path.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/safetylimiter.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace safetylimitertest
{

using fx1::Stereo;
using Rig = fx1::Rig<SafetyLimiter>;

TEST(SafetyLimiterPart, CoefficientsFollowTheTimes)
{
    Rig rig;
    // The defaults: about 3.16 ms of attack, 1 s of release.
    EXPECT_NEAR(rig.part.attackCoefficient(), std::exp(-1.0 / (std::sqrt(1e-5) * 44100.0)), 1e-6);
    EXPECT_NEAR(rig.part.releaseCoefficient(), 1.0 - std::exp(-1.0 / 44100.0), 1e-8);
    EXPECT_EQ(rig.text(SafetyLimiter::kRelease), "1.00");
    rig.set(SafetyLimiter::kAttack, 0.0099f);
    EXPECT_EQ(rig.part.attackCoefficient(), 0.0f);
    rig.set(SafetyLimiter::kAttack, 1.0f);
    EXPECT_NEAR(rig.part.attackCoefficient(), std::exp(-1.0 / 44100.0), 1e-7);
    rig.set(SafetyLimiter::kAttack, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR(rig.part.attackCoefficient(), std::exp(-1.0 / 44100.0), 1e-7);
}

TEST(SafetyLimiterPart, ConstantHalfPassesUnchanged)
{
    Rig rig;
    const Stereo in(44100, 0.5f);
    const Stereo out = rig.render(in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
    EXPECT_LE(rig.part.runningEnvelope(), 0.99f);
}

TEST(SafetyLimiterPart, SpikeAtTheBlockEndIsHalvedAndTheFramesBeforeFollowTheAttack)
{
    Rig rig;
    const double a = rig.part.attackCoefficient();
    Stereo in(512, 0.0f);
    in.right[511] = 2.0f;
    const Stereo out = rig.render(in, 512);
    EXPECT_EQ(out.right[511], 1.0f);
    // In both channels the left's 0.001 counts: 2 / 2.001.
    Rig both;
    in.left[511] = 2.0f;
    const Stereo bothOut = both.render(in, 512);
    EXPECT_NEAR(bothOut.left[511], 2.0 / 2.001, 1e-6);
    EXPECT_NEAR(bothOut.right[511], 2.0 / 2.001, 1e-6);
    // The frames before the peak are divided by 2a, 2a², ... while that exceeds 1.
    Stereo level(512, 0.0f);
    for (std::size_t k = 0; k < 512; ++k)
        level.right[k] = 0.9f;
    level.right[511] = 2.0f;
    Rig ramp;
    const Stereo limited = ramp.render(level, 512);
    int reduced = 0;
    for (int back = 1; back < 511; ++back) {
        const double envelope = std::max(0.9, 2.0 * std::pow(a, back));
        const std::size_t k = 511 - static_cast<std::size_t>(back);
        if (envelope > 1.0 + 1e-5) {
            EXPECT_NEAR(limited.right[k], 0.9 / envelope, 1e-5) << back;
            ++reduced;
        } else if (envelope < 1.0 - 1e-5) {
            EXPECT_EQ(limited.right[k], 0.9f) << back;
        }
    }
    // About ln 2 / (1 - a) frames ahead of the peak: 96 at the default attack.
    EXPECT_NEAR(reduced, std::log(2.0) / -std::log(a), 1.5);
    EXPECT_EQ(limited.right[511], 1.0f);
}

TEST(SafetyLimiterPart, LeftLimitsAtPoint999RightAtOne)
{
    // A level held above 1 stays at or below 1 in every frame, not only where the envelope rises.
    struct Case {
        float left, right;
        bool leftLimited, rightLimited;
    };
    for (const Case c : { Case { 0.9989f, 0.0f, false, false }, Case { 0.9995f, 0.0f, true, false },
             Case { 0.0f, 0.9995f, false, false }, Case { 0.0f, 1.0005f, false, true } }) {
        Rig rig;
        Stereo in(4096, 0.0f);
        std::fill(in.left.begin(), in.left.end(), c.left);
        std::fill(in.right.begin(), in.right.end(), c.right);
        const Stereo out = rig.render(in);
        for (std::size_t k = 0; k < out.left.size(); ++k) {
            if (c.leftLimited) {
                ASSERT_LT(out.left[k], c.left) << k;
            } else {
                ASSERT_EQ(out.left[k], c.left) << k;
            }
            if (c.rightLimited) {
                ASSERT_LE(out.right[k], 1.0f) << k;
            } else {
                ASSERT_EQ(out.right[k], c.right) << k;
            }
        }
        if (c.leftLimited) {
            EXPECT_NEAR(out.left.back(), 0.999f, 1e-4f);
        }
    }
}

TEST(SafetyLimiterPart, WithoutAttackThePeakIsFollowedNotAnticipated)
{
    Rig rig;
    rig.set(SafetyLimiter::kAttack, 0.0f);
    Stereo in(512, 0.8f);
    in.right[300] = 4.0f;
    const Stereo out = rig.render(in);
    EXPECT_EQ(out.right[299], 0.8f);
    EXPECT_EQ(out.right[300], 1.0f);
    // After the peak the envelope falls by the release towards 0.99.
    const double r = rig.part.releaseCoefficient();
    double e = 4.0;
    for (std::size_t k = 301; k < 512; ++k) {
        e += (0.99 - e) * r;
        EXPECT_NEAR(out.right[k], 0.8 / e, 1e-5) << k;
    }
}

TEST(SafetyLimiterPart, BlocksAboveTheStreamMaximumGoInChunks)
{
    // A stream of 256-frame blocks handed a 4096-frame block: the same as
    // sixteen blocks of 256, never beyond the envelope buffer.
    Rig whole(44100.0f, 120.0, 0.0, 256);
    Rig pieces(44100.0f, 120.0, 0.0, 256);
    EXPECT_EQ(whole.part.chunkFrames(), 256);
    const Stereo in = fx1::seededNoise(4096, 3.0f, 11);
    const Stereo a = whole.render(in, 4096);
    const Stereo b = pieces.render(in, 256);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    // A stream maximum above the prepared buffer is chunked to the buffer.
    Rig huge(44100.0f, 120.0, 0.0, 100000);
    EXPECT_EQ(huge.part.chunkFrames(), SafetyLimiter::kPreparedFrames);
    const Stereo big = huge.render(fx1::seededNoise(20000, 3.0f, 5), 20000);
    for (std::size_t k = 0; k < big.left.size(); ++k) {
        ASSERT_LE(std::fabs(big.left[k]), 1.0f) << k;
        ASSERT_LE(std::fabs(big.right[k]), 1.0f) << k;
    }
}

TEST(SafetyLimiterPart, SilenceIdleTrackingAndTheRenderPath)
{
    Rig rig;
    Stereo loud = fx1::seededNoise(4096, 3.0f, 2);
    (void)rig.render(loud);
    EXPECT_GT(rig.part.runningEnvelope(), 1.0f);
    // Silent input beyond the 0.2 s tail: flagged silent, the envelope cleared.
    (void)rig.render(Stereo(44100), 512, ZqEffect::kInputSilent);
    EXPECT_TRUE(rig.lastFlags & ZqEffect::kOutputSilent);
    EXPECT_EQ(rig.part.runningEnvelope(), 0.0f);

    // Tracking starts with the first idle; the largest envelope is reported and cleared.
    EXPECT_EQ(rig.part.largestEnvelope(), 1.0f);
    rig.part.idle();
    (void)rig.render(loud);
    EXPECT_GT(rig.part.largestEnvelope(), 2.0f);
    rig.part.idle();
    EXPECT_EQ(rig.part.largestEnvelope(), 0.0f);

    for (const float rate : { 8000.0f, 192000.0f }) {
        Rig r(rate);
        const Stereo out = r.render(fx1::seededNoise(static_cast<std::size_t>(rate), 8.0f, 4), 1024);
        EXPECT_TRUE(fx1::allFinite(out)) << rate;
        for (std::size_t k = 0; k < out.left.size(); ++k)
            ASSERT_LE(std::fabs(out.right[k]), 1.0f) << rate;
    }

    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Stereo io = fx1::seededNoise(512, 2.0f, 9);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(SafetyLimiter::kRelease, 0.2f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace safetylimitertest
