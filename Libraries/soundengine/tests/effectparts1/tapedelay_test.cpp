// The tape delay: delay times, feedback and gain laws against their closed
// forms, its presets, the tape's rate and length, and its silent paths.
#include "fx1rig.h"

#include "soundengine/parts/effects/tapedelay.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{

using fx1::Rig;
using fx1::Stereo;

TEST(TapeDelayFx, TimesFeedbacksAndGainsFollowTheirLaws)
{
    Rig<TapeDelay> rig;
    EXPECT_EQ(rig.part.numParameters(), 34);
    EXPECT_EQ(rig.part.getNumParameters(false), 33);
    EXPECT_EQ(rig.part.tapeLength(), 4 * 44100);
    rig.set(TapeDelay::kSync, 1.0f);
    rig.set(TapeDelay::kTime, 6.0f / 16.0f); // "4": one beat
    EXPECT_EQ(rig.text(TapeDelay::kTime), "4");
    rig.part.deriveTargets();
    EXPECT_FLOAT_EQ(rig.part.baseDelay(), 22047.0f);
    EXPECT_FLOAT_EQ(rig.part.tapDelayTarget(3), 22048.0f); // tap 4 at Del 1
    EXPECT_FLOAT_EQ(rig.part.tapDelayTarget(0), 0.25f * 22047.0f + 1.0f);
    // Free: (3.999 t² + 0.001) R - 3.
    rig.set(TapeDelay::kSync, 0.0f);
    rig.set(TapeDelay::kTime, 0.5f);
    rig.part.deriveTargets();
    EXPECT_NEAR(rig.part.baseDelay(), (3.999 * 0.25 + 0.001) * 44100.0 - 3.0, 0.05);

    // "Single": only tap 4 feeds back, 0.7 × Feedback.
    EXPECT_NEAR(rig.part.tapFeedbackTarget(3), 0.35f, 1e-6f);
    EXPECT_EQ(rig.part.tapFeedbackTarget(0), 0.0f);
    // Every tap at +100 % and Feedback 100 %: the four share 0.7.
    rig.set(TapeDelay::kFeedback, 1.0f);
    for (int tap = 0; tap < 4; ++tap)
        rig.set(TapeDelay::kOn1 + 5 * tap + 4, 1.0f);
    rig.part.deriveTargets();
    float sum = 0.0f;
    for (int tap = 0; tap < 4; ++tap)
        sum += rig.part.tapFeedbackTarget(tap);
    EXPECT_NEAR(sum, 0.7f, 1e-6f);
    // 'Zqzz' holds each at 0.25 at most until a feedback is set again.
    rig.set(TapeDelay::kOn1 + 4, 1.0f);
    rig.set(TapeDelay::kOn1 + 9, 0.5f);
    rig.set(TapeDelay::kOn1 + 14, 0.5f);
    rig.set(TapeDelay::kOn1 + 19, 0.5f);
    EXPECT_TRUE(rig.part.setData(qkFourCC("Zqzz"), nullptr, 0));
    rig.part.deriveTargets();
    EXPECT_FLOAT_EQ(rig.part.tapFeedbackTarget(0), 0.25f);
    rig.set(TapeDelay::kFeedback, 1.0f);
    rig.part.deriveTargets();
    EXPECT_FLOAT_EQ(rig.part.tapFeedbackTarget(0), 0.7f);
    EXPECT_FALSE(rig.part.setData(qkFourCC("DVCC"), nullptr, 0));

    // Output 0.5: Mix 0.49 and 0.5 on either side of the branch.
    rig.set(TapeDelay::kOutput, 0.5f);
    rig.set(TapeDelay::kMix, 0.49f);
    rig.part.deriveTargets();
    EXPECT_NEAR(rig.part.wetMaster(), 0.2401f, 1e-6f);
    EXPECT_FLOAT_EQ(rig.part.dryTarget(), 1.0f);
    rig.set(TapeDelay::kMix, 0.5f);
    rig.part.deriveTargets();
    EXPECT_FLOAT_EQ(rig.part.wetMaster(), 0.5f);
    EXPECT_FLOAT_EQ(rig.part.dryTarget(), 1.0f);
    // Tap 4 centred: (0.25 · 1.1716 + 0.7071) · wet.
    EXPECT_NEAR(rig.part.tapGainTarget(3), (0.25f * 1.1716f + 0.7071f) * 0.5f, 1e-6f);
    EXPECT_EQ(rig.part.tapGainTarget(0), 0.0f); // off
}

TEST(TapeDelayFx, PresetsAndData)
{
    TapeDelay part;
    long size = 0;
    const char* bytes = part.getData(TapeDelay::kPreset, size);
    ASSERT_EQ(size, 80);
    float record[20];
    std::memcpy(record, bytes, 80);
    EXPECT_EQ(record[15], 1.0f); // "Single": tap 4 on
    part.setParameter(TapeDelay::kPreset, 0.75f); // "Chaos"
    bytes = part.getData(TapeDelay::kPreset, size);
    std::memcpy(record, bytes, 80);
    EXPECT_FLOAT_EQ(record[1], 0.37f);
    EXPECT_FLOAT_EQ(record[18], 0.1f);
    EXPECT_EQ(part.getData(32, size), nullptr);
    EXPECT_EQ(size, 0);
    // The parameters of taps 1 to 4 start at "Single".
    for (int k = 0; k < 20; ++k)
        EXPECT_FLOAT_EQ(part.getParameter(TapeDelay::kOn1 + k), TapeDelay::tapPresets[0][static_cast<std::size_t>(k)]);
    // Sync switches only this part's Time record.
    TapeDelay other;
    part.setParameter(TapeDelay::kSync, 1.0f);
    int items = 0;
    EXPECT_NE(part.getParameterInfo(TapeDelay::kTime)->type->getItemText(items), nullptr);
    EXPECT_EQ(items, 17);
    EXPECT_EQ(other.getParameterInfo(TapeDelay::kTime)->type->getItemText(items), nullptr);
}

TEST(TapeDelayFx, TheTapeHoldsFourSecondsAtHalfOrAQuarterOfHighRates)
{
    const struct {
        float rate, tape;
    } rows[] = { { 44100, 44100 }, { 48000, 48000 }, { 88200, 44100 }, { 96000, 48000 }, { 192000, 48000 },
        { 176400, 44100 } };
    for (const auto& row : rows) {
        EXPECT_FLOAT_EQ(TapeDelay::tapeRate(row.rate), row.tape) << row.rate;
        Rig<TapeDelay> rig(row.rate);
        EXPECT_EQ(rig.part.tapeLength(), static_cast<int>(4.0f * row.tape)) << row.rate;
        rig.part.deriveTargets();
        EXPECT_NEAR(rig.part.speedTarget(), row.tape / row.rate, 1e-6f);
        Stereo impulse(static_cast<std::size_t>(row.rate));
        impulse.left[100] = 1.0f;
        EXPECT_TRUE(fx1::allFinite(rig.render(impulse)));
    }
}

TEST(TapeDelayFx, AnEchoEveryBaseDelayAndTheSameWhateverTheBlock)
{
    std::vector<float> reference;
    for (const long block : { 512L, 1L, 64L, 511L, 1024L }) {
        Rig<TapeDelay> rig;
        rig.set(TapeDelay::kSync, 1.0f);
        rig.set(TapeDelay::kTime, 6.0f / 16.0f);
        rig.set(TapeDelay::kFlutter, 0.0f);
        rig.set(TapeDelay::kMix, 1.0f); // wet only
        rig.part.reset(&rig.stream);
        Stereo in(44100 * 2);
        in.left[44100] = in.right[44100] = 1.0f;
        const Stereo out = rig.render(in, block);
        EXPECT_TRUE(fx1::allFinite(out));
        // The first echo rises 22048 tape samples (and a few of filtering) after the impulse.
        std::size_t onset = 0;
        for (std::size_t i = 44100; i < out.left.size() && !onset; ++i)
            if (std::fabs(out.left[i] - out.left[44099]) > 0.01f)
                onset = i;
        EXPECT_GE(onset, 44100u + 22048u) << block;
        EXPECT_LE(onset, 44100u + 22048u + 8u) << block;
        if (reference.empty())
            reference = out.left;
        for (std::size_t i = 0; i < reference.size(); ++i)
            ASSERT_NEAR(out.left[i], reference[i], 1e-4f) << block << " frame " << i;
    }
}

TEST(TapeDelayFx, SilentInputRunsOnForTheTapeAndSpeedZeroNeverFallsSilent)
{
    for (const float speed : { 1.0f, 0.0f }) {
        Rig<TapeDelay> rig;
        rig.set(TapeDelay::kSpeed, speed);
        (void)rig.render(Stereo(4096, 0.5f));
        long blocks = 0;
        Stereo s(512);
        ulvo::RealtimeScope scope;
        for (; blocks < 44100 * 8 / 512; ++blocks) {
            std::fill(s.left.begin(), s.left.end(), 0.0f);
            std::fill(s.right.begin(), s.right.end(), 0.0f);
            float* io[2] = { s.left.data(), s.right.data() };
            long flags = ZqEffect::kInputSilent;
            rig.part.render(io, io, 512, flags, 0);
            if (flags & ZqEffect::kOutputSilent)
                break;
        }
        EXPECT_TRUE(scope.counts().clean());
        if (speed == 0.0f) {
            EXPECT_EQ(blocks, 44100 * 8 / 512); // never silent
        } else {
            EXPECT_GE(blocks * 512, 4 * 44100);
            EXPECT_LT(blocks, 44100 * 8 / 512);
        }
    }
}

TEST(TapeDelayFx, HostileInputs)
{
    // Before any reset the input passes.
    TapeDelay part;
    Stereo s(256, 0.3f);
    const Stereo in = s;
    float* io[2] = { s.left.data(), s.right.data() };
    long flags = 0;
    part.render(io, io, 256, flags, 0);
    EXPECT_EQ(s.left, in.left);
    // Tempo 0 with Sync on, NaN values.
    Rig<TapeDelay> rig(44100.0f, 0.0);
    rig.set(TapeDelay::kSync, 1.0f);
    rig.set(TapeDelay::kTime, 1.0f);
    rig.set(TapeDelay::kFeedback, std::numeric_limits<float>::quiet_NaN());
    rig.part.resync(qkDSP::kResyncTempo, 0.0);
    rig.part.deriveTargets();
    EXPECT_GT(rig.part.baseDelay(), 0.0f);
    EXPECT_LT(rig.part.baseDelay(), static_cast<float>(rig.part.tapeLength()));
    Stereo noise(44100);
    for (std::size_t i = 0; i < noise.left.size(); ++i)
        noise.left[i] = noise.right[i] = std::sin(0.1f * static_cast<float>(i));
    EXPECT_TRUE(fx1::allFinite(rig.render(noise)));
}

} // namespace
