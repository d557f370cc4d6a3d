// The vinyl part: the needle path and its stereo sign, the surface level
// that follows, holds and releases, 'Zqzz', pop and click rates, bad values
// and the audio thread.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/vinyl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace vinyltest
{

using fx1::Stereo;
using Rig = fx1::Rig<Vinyl>;

// The same noise in both channels.
Stereo monoNoise(std::size_t frames, float gain, std::uint32_t seed)
{
    Stereo s = fx1::seededNoise(frames, gain, seed);
    s.right = s.left;
    return s;
}

TEST(VinylPart, WithoutNoiseOnlyTheNeedleAddsAndWideInvertsItsRight)
{
    Rig rig;
    rig.set(Vinyl::kNoise, 0.0f);
    (void)rig.render(monoNoise(44100, 0.5f, 1)); // the level settles at 0, the filters ring out
    const Stereo in = monoNoise(8192, 0.5f, 2);
    const Stereo dry = rig.render(in);
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_NEAR(dry.left[i], in.left[i], 1e-5f) << i;
        ASSERT_NEAR(dry.right[i], in.right[i], 1e-5f) << i;
    }
    rig.set(Vinyl::kDrive, 0.6f);
    const Stereo driven = rig.render(in);
    float added = 0.0f;
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        const float l = driven.left[i] - in.left[i];
        const float r = driven.right[i] - in.right[i];
        ASSERT_NEAR(l, -r, 1e-4f) << i;
        added = std::max(added, std::fabs(l));
    }
    EXPECT_GT(added, 0.05f);
    rig.set(Vinyl::kWide, 0.0f);
    const Stereo narrow = rig.render(in);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR(narrow.left[i], narrow.right[i], 1e-4f) << i;
}

TEST(VinylPart, SurfaceNoiseHoldsThenReleasesThenFallsSilent)
{
    Rig rig;
    rig.set(Vinyl::kHold, 0.5f); // about 0.32 s
    rig.set(Vinyl::kRelease, 0.3f);
    const std::int32_t hold = rig.part.holdLength();
    EXPECT_EQ(hold, static_cast<std::int32_t>(0.01f * std::pow(1000.0f, 0.5f) * 44100.0f));
    const float level = rig.part.targetLevel();
    EXPECT_NEAR(level, 0.25f, 1e-6f);
    (void)rig.render(fx1::seededNoise(22050, 0.5f, 3));
    EXPECT_FLOAT_EQ(rig.part.currentLevel(), level);
    // Silence: the level holds, then decays, and the noise keeps sounding.
    Stereo quiet(static_cast<std::size_t>(hold) - 1024);
    (void)rig.render(quiet, 512, Vinyl::kInputSilent);
    EXPECT_FLOAT_EQ(rig.part.currentLevel(), level);
    const Stereo fading = rig.render(Stereo(8192), 512, Vinyl::kInputSilent);
    EXPECT_LT(rig.part.currentLevel(), level);
    EXPECT_EQ(rig.lastFlags & Vinyl::kOutputSilent, 0);
    double energy = 0.0;
    for (const float v : fading.left)
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 0.0);
    // Once quiet the part reports silence and leaves the buffers alone.
    for (int i = 0; i < 400 && (rig.lastFlags & Vinyl::kOutputSilent) == 0; ++i)
        (void)rig.render(Stereo(4096), 512, Vinyl::kInputSilent);
    EXPECT_NE(rig.lastFlags & Vinyl::kOutputSilent, 0);
    EXPECT_LT(rig.part.currentLevel(), Vinyl::kQuietLevel);
    const Stereo after = rig.render(Stereo(512, 0.25f), 512, Vinyl::kInputSilent);
    EXPECT_EQ(after.left[100], 0.25f);
}

TEST(VinylPart, ZqzzCutsTheHoldToOneSecondAndShortensALongRelease)
{
    Rig rig;
    rig.set(Vinyl::kHold, 1.0f);
    rig.set(Vinyl::kRelease, 0.9f);
    EXPECT_EQ(rig.part.holdLength(), 441000);
    EXPECT_TRUE(rig.part.setData(qkFourCC("Zqzz"), nullptr, 0));
    EXPECT_EQ(rig.part.holdLength(), 44100);
    EXPECT_FLOAT_EQ(rig.part.releaseCoefficient(), std::exp(-7.3f / 44100.0f));
    EXPECT_FALSE(rig.part.setData(qkFourCC("DVCC"), nullptr, 0));
    // A short hold and release stay as they are.
    Rig brief;
    brief.set(Vinyl::kHold, 0.2f);
    brief.set(Vinyl::kRelease, 0.4f);
    const std::int32_t hold = brief.part.holdLength();
    const float release = brief.part.releaseCoefficient();
    EXPECT_TRUE(brief.part.setData(qkFourCC("Zqzz"), nullptr, 0));
    EXPECT_EQ(brief.part.holdLength(), hold);
    EXPECT_EQ(brief.part.releaseCoefficient(), release);
}

TEST(VinylPart, FullDensityPopsAboutAHundredTimesASecondAndClicksOnEightPercent)
{
    Rig rig;
    rig.set(Vinyl::kDensity, 1.0f);
    EXPECT_NEAR(rig.part.popIntervalScale(), 0.0498f, 5e-4f);
    (void)rig.render(fx1::seededNoise(441000, 0.3f, 4));
    // Intervals of R m^4 scale frames: a mean of scale / 5 seconds.
    const double perSecond = static_cast<double>(rig.part.popCount()) / 10.0;
    EXPECT_GT(perSecond, 75.0);
    EXPECT_LT(perSecond, 130.0);
    const double clickShare = static_cast<double>(rig.part.clickCount()) / 441000.0;
    EXPECT_NEAR(clickShare, 0.08, 0.01);
    // Sparse density: pops are rare.
    Rig sparse;
    sparse.set(Vinyl::kDensity, 0.0f);
    (void)sparse.render(fx1::seededNoise(441000, 0.3f, 4));
    EXPECT_LT(sparse.part.popCount(), 40);
}

TEST(VinylPart, BadValuesAndRatesStayFinite)
{
    for (const float rate : { 8000.0f, 44100.0f, 192000.0f }) {
        Rig rig(rate);
        for (long p = 0; p < Vinyl::kParameters; ++p)
            rig.set(p, 1.0f);
        rig.set(Vinyl::kDensity, std::numeric_limits<float>::quiet_NaN());
        Stereo in = fx1::seededNoise(static_cast<std::size_t>(rate), 0.9f, 5);
        in.left[10] = std::numeric_limits<float>::infinity();
        in.right[20] = std::numeric_limits<float>::quiet_NaN();
        const Stereo out = rig.render(in);
        ASSERT_TRUE(fx1::allFinite(out)) << rate;
        float peak = 0.0f;
        for (std::size_t i = 100; i < out.left.size(); ++i)
            peak = std::max(peak, std::fabs(out.left[i]));
        EXPECT_LT(peak, 100.0f) << rate;
    }
}

TEST(VinylPart, RendersWithoutAllocationLockOrLog)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(Vinyl::kDrive, 0.5f);
    Stereo io = fx1::seededNoise(512, 0.5f, 6);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(Vinyl::kTone, 0.3f);
        if (block == 60)
            (void)rig.part.setData(qkFourCC("Zqzz"), nullptr, 0);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace vinyltest
