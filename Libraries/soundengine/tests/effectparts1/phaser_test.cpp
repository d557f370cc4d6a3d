// The phaser part: its update interval in single precision, the mix ends,
// the channel offset, the pole switch, the feedback cap and the synced drift.
#include "fx1rig.h"

#include "soundengine/parts/effects/phaser.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

namespace
{

using fx1::Rig;
using fx1::Stereo;

Stereo phaserTone(std::size_t frames, float hz = 700.0f, float rate = 44100.0f)
{
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = 0.5f * std::sin(6.2831853f * hz * static_cast<float>(i) / rate);
    return s;
}

double correlation(
    const std::vector<float>& a, std::size_t fromA, const std::vector<float>& b, std::size_t fromB, std::size_t n)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[fromA + i]) * b[fromB + i];
        aa += static_cast<double>(a[fromA + i]) * a[fromA + i];
        bb += static_cast<double>(b[fromB + i]) * b[fromB + i];
    }
    return ab / std::sqrt(aa * bb);
}

TEST(PhaserFx, TheUpdateIntervalIsComputedInSinglePrecision)
{
    EXPECT_EQ(Phaser::updateInterval(44100.0f), 16);
    EXPECT_EQ(Phaser::updateInterval(48000.0f), 17);
    EXPECT_EQ(static_cast<int>(44100.0 * 0.000362811785), 15); // what double would give
    Rig<Phaser> rig(48000.0f);
    EXPECT_EQ(rig.part.interval(), 17);
    rig.set(Phaser::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.feedbackTarget(), 0.92f);
    EXPECT_EQ(rig.part.poles(), 6);
    EXPECT_STREQ(rig.part.getParameterInfo(Phaser::kLowCut)->description, "Reduce bass boost caused by feedback");
}

TEST(PhaserFx, MixZeroIsTheDryInput)
{
    const Stereo in = phaserTone(20000);
    for (const float poles : { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f }) {
        Rig<Phaser> rig;
        rig.set(Phaser::kPoles, poles);
        rig.set(Phaser::kMix, 0.0f);
        rig.part.reset(&rig.stream);
        const Stereo out = rig.render(in);
        for (std::size_t i = 0; i < in.left.size(); ++i)
            ASSERT_NEAR(out.left[i], in.left[i], 2e-8f) << poles << " frame " << i; // the 1e-8 guard at most
        if (poles > 0.5f) {
            EXPECT_EQ(out.left, in.left);
        }
    }
}

TEST(PhaserFx, OffsetZeroSweepsBothAlikeAndHalfACycleApartAtTheEnds)
{
    const Stereo in = phaserTone(44100 * 3);
    Rig<Phaser> same;
    const Stereo together = same.render(in);
    // Alike up to the rounding of the right phase (phase + 2, wrapped): well under -80 dB.
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR(together.left[i], together.right[i], 1e-4f) << i;
    // 180 degrees, 1 Hz: the right channel now is the left half a second later.
    Rig<Phaser> apart;
    apart.set(Phaser::kOffset, 1.0f);
    apart.part.reset(&apart.stream);
    const Stereo out = apart.render(in);
    const std::size_t n = 44100;
    EXPECT_GT(correlation(out.left, 44100 + 22050, out.right, 44100, n), 0.99);
    EXPECT_LT(correlation(out.left, 44100, out.right, 44100, n), 0.99);
}

TEST(PhaserFx, EightPolesToTwoClearsTheUnusedStages)
{
    Rig<Phaser> rig;
    rig.set(Phaser::kPoles, 1.0f);
    (void)rig.render(phaserTone(4096));
    EXPECT_NE(rig.part.stages(0)[7], 0.0f);
    rig.set(Phaser::kPoles, 0.0f);
    (void)rig.render(phaserTone(512));
    for (int c = 0; c < 2; ++c)
        for (std::size_t s = 4; s < 8; ++s)
            EXPECT_EQ(rig.part.stages(c)[s], 0.0f) << c << " stage " << s;
}

TEST(PhaserFx, TheSyncedPhaseDriftsToTheTransport)
{
    Rig<Phaser> rig(44100.0f, 120.0, 0.0);
    rig.set(Phaser::kSync, 1.0f);
    rig.set(Phaser::kRate, 9.0f / 15.0f); // "4": a cycle a beat
    char text[kParameterTextSize] = {};
    rig.part.getParameterInfo(Phaser::kRate)->type->value2string(text, rig.part.getParameter(Phaser::kRate));
    EXPECT_STREQ(text, "4");
    rig.part.reset(&rig.stream);
    // Jump the transport half a cycle away: the LFO drifts there, it does not jump.
    rig.stream.setCurrentBeat(100.5);
    const float before = rig.part.lfoPhase();
    (void)rig.render(phaserTone(512), 512);
    const float moved = std::fabs(rig.part.lfoPhase() - before);
    EXPECT_LT(moved, 0.5f);
    (void)rig.render(phaserTone(44100), 512);
    // Where the transport is now, within a little of the lock.
    const double beat = rig.stream.getCurrentBeat();
    const double target = std::fmod(beat * 2.0 + 9.0 / 15.0 * 2.0, 2.0) - 1.0;
    double gap = std::fabs(static_cast<double>(rig.part.lfoPhase()) - target);
    gap = std::min(gap, 2.0 - gap);
    EXPECT_LT(gap, 0.05);
    // Tempo 0: finite.
    (void)rig.stream.setTempo(0.0);
    rig.part.resync(qkDSP::kResyncTempo, 0.0);
    EXPECT_TRUE(fx1::allFinite(rig.render(phaserTone(4096))));
}

TEST(PhaserFx, BlocksChangeNothingAndRenderIsClean)
{
    const Stereo in = phaserTone(30000);
    std::vector<float> reference;
    for (const long block : { 512L, 1L, 64L, 511L, 1024L }) {
        Rig<Phaser> rig;
        rig.set(Phaser::kFeedback, 0.9f);
        rig.part.reset(&rig.stream);
        Stereo out = in;
        {
            ulvo::RealtimeScope scope;
            for (std::size_t at = 0; at < in.left.size(); at += static_cast<std::size_t>(block)) {
                const long n
                    = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(block), in.left.size() - at));
                float* io[2] = { out.left.data() + at, out.right.data() + at };
                long flags = 0;
                rig.part.render(io, io, n, flags, 0);
            }
            EXPECT_TRUE(scope.counts().clean());
        }
        if (reference.empty())
            reference = out.left;
        for (std::size_t i = 0; i < reference.size(); ++i)
            ASSERT_NEAR(out.left[i], reference[i], 1e-5f) << block << " frame " << i;
    }
}

} // namespace
