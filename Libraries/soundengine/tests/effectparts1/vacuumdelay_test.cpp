// The vacuum delay: its filter laws, its buffer made in reset, controller
// 120, hostile tempi and the same echoes whatever the block.
#include "fx1rig.h"

#include "soundengine/parts/effects/vacuumdelay.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using fx1::Rig;
using fx1::Stereo;

double onePole(double x)
{
    return ((x * x - x) * 17.7 + 2.0 * 3.14159265358979) * x;
}

TEST(VacuumDelayFx, FilterAndGainLaws)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Rig<VacuumDelay> rig(rate);
        for (const float v : { 0.0f, 0.1f, 0.5f, 1.0f }) {
            rig.set(VacuumDelay::kLowCut, v);
            // 20 · e^(3.912 v) Hz: 20 Hz to 1 kHz.
            EXPECT_NEAR(rig.part.getParameter(VacuumDelay::kLowCut), v, 0.0f);
            rig.set(VacuumDelay::kHighCut, v);
            const double high = v > 0.99f ? 1.0 : onePole(1000.0 * std::exp(2.9957323 * v) / rate);
            EXPECT_NEAR(rig.part.highCutCoefficient(), high, 1e-5) << v;
            rig.set(VacuumDelay::kFeedback, v);
            EXPECT_NEAR(rig.part.feedbackTarget(), (1.0 - (1.0 - v) * (1.0 - v)) * 0.98, 1e-6);
        }
        rig.set(VacuumDelay::kHighCut, 0.995f);
        EXPECT_FLOAT_EQ(rig.part.highCutCoefficient(), 1.0f);
        // Sync "8" at 120 BPM: a loop of a beat, the right tap half of it.
        rig.set(VacuumDelay::kTime, 6.0f / 19.0f);
        EXPECT_EQ(rig.part.delay1Target(), 2 * static_cast<int>(rate / 2.0f));
        EXPECT_EQ(rig.part.delay2Target(), 2 * static_cast<int>(rate / 4.0f) - 1);
    }
}

TEST(VacuumDelayFx, TheBufferIsMadeInResetAndARenderBeforePassesTheInput)
{
    VacuumDelay delay;
    EXPECT_EQ(delay.bufferLength(), 2 * 44100 * 8);
    Stereo s(1024, 0.25f);
    s.left[3] = -0.5f;
    const Stereo in = s;
    float* io[2] = { s.left.data(), s.right.data() };
    long flags = ZqEffect::kOutputSilent;
    {
        ulvo::RealtimeScope scope;
        delay.render(io, io, 1024, flags, 0);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(s.left, in.left);
    EXPECT_EQ(flags & ZqEffect::kOutputSilent, 0);
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    delay.reset(&stream);
    EXPECT_EQ(delay.bufferLength(), 2 * 48000 * 8);
}

TEST(VacuumDelayFx, TheSameEchoesWhateverTheBlock)
{
    Stereo in(44100 * 3);
    in.left[44100] = 1.0f; // after the echo path has faded in
    in.right[50000] = 0.5f;
    std::vector<float> reference;
    for (const long block : { 512L, 1L, 64L, 511L, 1024L }) {
        for (const float mode : { 1.0f, 0.0f }) {
            Rig<VacuumDelay> rig(44100.0f, 120.0, 0.0, 1024);
            rig.set(VacuumDelay::kMode, mode);
            rig.set(VacuumDelay::kTime, 6.0f / 19.0f);
            rig.part.reset(&rig.stream);
            const Stereo out = rig.render(in, block);
            EXPECT_TRUE(fx1::allFinite(out));
            if (mode == 1.0f) {
                if (reference.empty())
                    reference = out.right;
                for (std::size_t i = 0; i < reference.size(); ++i)
                    ASSERT_NEAR(out.right[i], reference[i], 1e-5f) << block << " frame " << i;
            }
        }
    }
}

TEST(VacuumDelayFx, MixEndsAndHostileTempi)
{
    Stereo noise(20000);
    for (std::size_t i = 0; i < noise.left.size(); ++i) {
        noise.left[i] = std::sin(0.05f * static_cast<float>(i));
        noise.right[i] = std::cos(0.031f * static_cast<float>(i));
    }
    Rig<VacuumDelay> dry;
    dry.set(VacuumDelay::kMix, 0.0f);
    dry.part.reset(&dry.stream);
    EXPECT_EQ(dry.render(noise).left, noise.left);

    // Mix 1: echoes only, nothing of the input before the first one.
    Rig<VacuumDelay> wet;
    wet.set(VacuumDelay::kMix, 1.0f);
    wet.part.reset(&wet.stream);
    const Stereo echoes = wet.render(noise);
    for (std::size_t i = 0; i < 11000; ++i)
        ASSERT_LT(std::fabs(echoes.right[i]), 1e-6f) << i;

    // Tempo 0 and a tempo that is not finite: a finite loop, finite output.
    for (const double tempo : { 0.0, std::numeric_limits<double>::infinity(), -5.0 }) {
        Rig<VacuumDelay> rig(44100.0f, tempo);
        rig.set(VacuumDelay::kTime, 1.0f);
        rig.part.resync(qkDSP::kResyncTempo, tempo);
        EXPECT_GT(rig.part.delay1Target(), 0);
        EXPECT_LE(rig.part.delay1Target(), rig.part.bufferLength());
        EXPECT_TRUE(fx1::allFinite(rig.render(noise)));
    }
    // NaN values are refused.
    wet.set(VacuumDelay::kFeedback, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(wet.part.feedbackTarget()));
}

} // namespace

namespace
{

TEST(VacuumDelayFx, SilentInputNeverCutsAnEchoOff)
{
    // Two beats of loop (1.0 s between a left echo and the next): far longer than the 0.2 s tail.
    Rig<VacuumDelay> rig;
    rig.set(VacuumDelay::kMix, 1.0f);
    rig.set(VacuumDelay::kTime, 9.0f / 19.0f);
    rig.part.reset(&rig.stream);
    (void)rig.render(Stereo(44100));
    Stereo impulse(512);
    impulse.left[0] = 1.0f;
    (void)rig.render(impulse);
    std::vector<long> echoes;
    long silentAt = -1;
    for (long block = 1; block < 44100 * 30 / 512 && silentAt < 0; ++block) {
        const Stereo out = rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
        if (rig.lastFlags & ZqEffect::kOutputSilent)
            silentAt = block;
        for (long i = 0; i < 512; ++i)
            if (std::fabs(out.left[static_cast<std::size_t>(i)]) + std::fabs(out.right[static_cast<std::size_t>(i)])
                > 1e-3f)
                if (echoes.empty() || block * 512 + i - echoes.back() > 1000)
                    echoes.push_back(block * 512 + i);
    }
    ASSERT_GE(echoes.size(), 3u);
    EXPECT_NEAR(static_cast<double>(echoes[0]), 22050.0, 2.0);
    EXPECT_NEAR(static_cast<double>(echoes[1] - echoes[0]), 22050.0, 2.0);
    // It does fall silent once the echoes have died away.
    EXPECT_GT(silentAt, 0);
}

} // namespace
