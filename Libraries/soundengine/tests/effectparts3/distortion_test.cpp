// The distortion part: the shape of its modes, the hard-mode bound, the
// high cut at its top, mono mixing, and bad values on the render path.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/dsp/antialiasedclip.h"
#include "soundengine/parts/effects/distortion.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace distortiontest
{

using fx1::Stereo;
using Rig = fx1::Rig<Distortion>;

Stereo noise(std::size_t frames, float level = 0.5f, unsigned seed = 5)
{
    return fx1::seededNoise(frames, level, seed);
}

float peak(const std::vector<float>& v)
{
    float p = 0.0f;
    for (const float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

TEST(DistortionPart, ModeShapesAndTheClip)
{
    EXPECT_FLOAT_EQ(Distortion::shape(0.25f, 0.0f), 0.25f);
    EXPECT_NEAR(Distortion::shape(0.25f, 110.0f), 0.22f, 0.005f);
    EXPECT_NEAR(Distortion::shape(0.25f, 220.0f), 0.03f, 0.005f);
    EXPECT_NEAR(Distortion::shape(1e-3f, 110.0f) / 1e-3f, 1.66f, 1e-3f);
    EXPECT_NEAR(Distortion::shape(1e-3f, 220.0f) / 1e-3f, 2.32f, 1e-3f);
    // The clip: the mean of min(., h) along each segment, in both polarities.
    AntiAliasedClip clip;
    clip.reset(0.25f);
    EXPECT_FLOAT_EQ(clip.process(0.1f), 0.05f);
    EXPECT_FLOAT_EQ(clip.process(1.0f), 0.25f - 0.15f * 0.15f / 1.8f);
    EXPECT_FLOAT_EQ(clip.process(2.0f), 0.25f);
    // A jump through zero restarts the segment at the far threshold.
    EXPECT_FLOAT_EQ(clip.process(-2.0f), -(0.25f - 0.25f / 4.5f));
    EXPECT_FLOAT_EQ(clip.process(-0.1f), -(0.25f - 0.15f * 0.15f / 3.8f));
}

TEST(DistortionPart, HardModePeaksAtAQuarterOfTheOutputGain)
{
    for (const float output : { 1.0f, 0.5f }) {
        Rig rig;
        rig.set(Distortion::kDrive, 1.0f);
        rig.set(Distortion::kOutput, output);
        rig.set(Distortion::kHighCut, 0.7f); // below the boost that lifts the top
        rig.part.reset(&rig.stream);
        const Stereo out = rig.render(noise(44100));
        const float gain = rig.part.outputGainTarget();
        EXPECT_GT(peak(out.left), 0.1f * gain) << output;
        // The DC follower may swing the clipped signal by up to its own level.
        EXPECT_LE(peak(out.left), 0.25f * gain * 2.0f + 1e-4f) << output;
    }
    Rig rig;
    EXPECT_FLOAT_EQ(rig.part.highCutTarget(), 1.5f); // gain 1 at DC, 3 at half the rate
}

TEST(DistortionPart, MonoMixesOneSignalWithEachDryInput)
{
    Rig rig;
    rig.set(Distortion::kMix, std::sqrt(0.5f));
    rig.part.reset(&rig.stream);
    const Stereo in = noise(8192);
    const Stereo out = rig.render(in);
    double worst = 0.0;
    for (std::size_t k = 0; k < in.left.size(); ++k) {
        // out = dry + (wet - dry) / 2 on each side, one wet for both.
        const double wetL = 2.0 * out.left[k] - in.left[k], wetR = 2.0 * out.right[k] - in.right[k];
        worst = std::max(worst, std::fabs(wetL - wetR));
    }
    EXPECT_LT(worst, 1e-5);
    Rig stereo;
    stereo.set(Distortion::kStereo, 1.0f);
    stereo.part.reset(&stereo.stream);
    const Stereo two = stereo.render(in);
    double apart = 0.0;
    for (std::size_t k = 0; k < in.left.size(); ++k)
        apart = std::max(apart, std::fabs(static_cast<double>(two.left[k]) - two.right[k]));
    EXPECT_GT(apart, 0.01);
}

TEST(DistortionPart, BadValuesRatesAndTheRenderPath)
{
    for (const float rate : { 8000.0f, 16000.0f, 192000.0f }) {
        for (const float mode : { 0.0f, 0.5f, 1.0f }) {
            Rig rig(rate);
            rig.set(Distortion::kDrive, 1.0f);
            rig.set(Distortion::kMode, mode);
            rig.set(Distortion::kStereo, 1.0f);
            EXPECT_TRUE(fx1::allFinite(rig.render(noise(static_cast<std::size_t>(rate), 4.0f), 1024))) << rate;
        }
    }
    Rig rig;
    rig.set(Distortion::kDrive, std::numeric_limits<float>::quiet_NaN());
    rig.set(Distortion::kMix, std::numeric_limits<float>::infinity());
    Stereo in = noise(4096);
    in.left[100] = std::numeric_limits<float>::quiet_NaN();
    in.right[200] = -std::numeric_limits<float>::infinity();
    EXPECT_TRUE(fx1::allFinite(rig.render(in, 4096)));

    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Stereo io = noise(512);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(Distortion::kMode, 0.5f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace distortiontest
