// The spectral gate part: the default band, a reversed band, the level gate
// and limit, the dissolve mask, the left channel only, bad values and the
// audio thread.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace spectraltest
{

using fx1::Stereo;
using Rig = fx1::Rig<Spectral>;

Stereo sine(std::size_t frames, float hz, float gain, float rate = 44100.0f, float dc = 0.0f)
{
    Stereo s(frames);
    for (std::size_t k = 0; k < frames; ++k)
        s.left[k] = s.right[k]
            = dc + gain * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(k) / rate));
    return s;
}

// RMS of the left channel from `start` on.
double rms(const std::vector<float>& x, std::size_t start)
{
    double sum = 0.0;
    for (std::size_t i = start; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - start));
}

double mean(const std::vector<float>& x, std::size_t start)
{
    double sum = 0.0;
    for (std::size_t i = start; i < x.size(); ++i)
        sum += x[i];
    return sum / static_cast<double>(x.size() - start);
}

double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

TEST(SpectralPart, DefaultsPassTheBandAndRemoveDcAndTheTopBins)
{
    Rig rig;
    EXPECT_EQ(rig.part.bandMinimum(), 2); // 20 Hz: the real part of bin 1
    EXPECT_EQ(rig.part.bandMaximum(), 1858); // 20 kHz
    const Stereo in = sine(44100, 1000.0f, 0.03f, 44100.0f, 0.02f);
    const Stereo out = rig.render(in);
    const double m = mean(out.left, 8192);
    const double ac = std::sqrt(rms(out.left, 8192) * rms(out.left, 8192) - m * m);
    EXPECT_NEAR(decibels(ac / (0.03 / std::sqrt(2.0))), 0.0, 0.1);
    // The DC bin is removed; what the window spreads of DC into bin 1 is halved.
    EXPECT_LT(std::fabs(mean(out.left, 8192)), 0.25 * 0.02);
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ(out.left[i], out.right[i]);
    Rig top;
    const Stereo high = top.render(sine(44100, 21000.0f, 0.03f));
    EXPECT_LT(decibels(rms(high.left, 8192) / (0.03 / std::sqrt(2.0))), -40.0);
}

TEST(SpectralPart, MinFreqAboveMaxFreqNotchesTheBandBetween)
{
    auto through = [](float hz) {
        Rig rig;
        rig.set(Spectral::kMinFreq, 0.6f); // about 1.26 kHz
        rig.set(Spectral::kMaxFreq, 0.4f); // about 317 Hz
        const Stereo out = rig.render(sine(44100, hz, 0.03f));
        return decibels(rms(out.left, 8192) / (0.03 / std::sqrt(2.0)));
    };
    EXPECT_LT(through(700.0f), -40.0);
    EXPECT_NEAR(through(150.0f), 0.0, 0.2);
    EXPECT_NEAR(through(4000.0f), 0.0, 0.2);
}

TEST(SpectralPart, LevelsGateQuietBinsAndLimitLoudOnes)
{
    Rig gate;
    gate.set(Spectral::kMinLev, 0.9f); // a power of e^-2.3
    EXPECT_LT(decibels(rms(gate.render(sine(44100, 1000.0f, 0.003f)).left, 8192) / (0.003 / std::sqrt(2.0))), -40.0);
    Rig open;
    open.set(Spectral::kMinLev, 0.005f); // below 0.01: no gate
    EXPECT_NEAR(
        decibels(rms(open.render(sine(44100, 1000.0f, 0.003f)).left, 8192) / (0.003 / std::sqrt(2.0))), 0.0, 0.1);
    Rig limit;
    const double loud = decibels(rms(limit.render(sine(44100, 1000.0f, 0.9f)).left, 8192) / (0.9 / std::sqrt(2.0)));
    EXPECT_LT(loud, -6.0);
}

TEST(SpectralPart, FullDissolveAtRateZeroRedrawsEveryFrameFromTheSecond)
{
    Rig rig;
    rig.set(Spectral::kDissolve, 1.0f);
    EXPECT_NEAR(rig.part.dissolveProbability(), 1.0f - std::exp(-6.9f), 1e-6f);
    (void)rig.render(Stereo(683 * 2 + 10), 1);
    // Three staggered frames: the first analysed spectrum leaves the mask clear.
    const std::int64_t spectra = rig.part.spectraProcessed();
    ASSERT_GE(spectra, 2);
    Stereo more(44100);
    const Stereo out = rig.render(sine(44100, 1000.0f, 0.03f));
    EXPECT_EQ(rig.part.maskDraws(), rig.part.spectraProcessed() - 1);
    EXPECT_GT(rig.part.maskedBins(), 1010);
    EXPECT_LT(decibels(rms(out.left, 8192) / (0.03 / std::sqrt(2.0))), -20.0);
    Rig none;
    (void)none.render(Stereo(8192));
    EXPECT_EQ(none.part.maskedBins(), 0);
}

TEST(SpectralPart, TheRightInputIsIgnored)
{
    Rig a, b;
    Stereo in = sine(16384, 440.0f, 0.02f);
    const Stereo first = a.render(in);
    in.right = fx1::seededNoise(16384, 0.5f, 1).right;
    const Stereo second = b.render(in);
    for (std::size_t i = 0; i < first.left.size(); ++i) {
        ASSERT_EQ(first.left[i], second.left[i]);
        ASSERT_EQ(second.left[i], second.right[i]);
    }
}

TEST(SpectralPart, BadValuesRatesAndBlockSizes)
{
    for (const float rate : { 8000.0f, 44100.0f, 192000.0f }) {
        Rig rig(rate);
        rig.set(Spectral::kAttack, 1.0f);
        rig.set(Spectral::kRelease, std::numeric_limits<float>::quiet_NaN());
        rig.set(Spectral::kDissolve, 0.5f);
        Stereo in = fx1::seededNoise(static_cast<std::size_t>(rate), 0.9f, 2);
        in.left[10] = std::numeric_limits<float>::infinity();
        in.left[30] = std::numeric_limits<float>::quiet_NaN();
        ASSERT_TRUE(fx1::allFinite(rig.render(in, 700))) << rate;
    }
    // Odd block sizes give the same result as one frame at a time.
    Rig whole, frames;
    const Stereo in = fx1::seededNoise(10000, 0.1f, 3);
    const Stereo a = whole.render(in, 1000);
    const Stereo b = frames.render(in, 1);
    for (std::size_t i = 0; i < a.left.size(); ++i)
        ASSERT_EQ(a.left[i], b.left[i]) << i;
}

TEST(SpectralPart, FallsSilentAfterItsTailAndRendersWithoutAllocationLockOrLog)
{
    Rig quiet(8000.0f);
    (void)quiet.render(fx1::seededNoise(8000, 0.1f, 4));
    (void)quiet.render(Stereo(4096), 512, Spectral::kInputSilent);
    EXPECT_EQ(quiet.lastFlags & Spectral::kOutputSilent, 0); // the last frame still plays out
    (void)quiet.render(Stereo(2048), 512, Spectral::kInputSilent);
    EXPECT_NE(quiet.lastFlags & Spectral::kOutputSilent, 0);
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(Spectral::kDissolve, 0.7f);
    Stereo io = fx1::seededNoise(512, 0.5f, 5);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(Spectral::kMinFreq, 0.7f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace spectraltest
