// The tube drive part beside a double-precision model of its saturation,
// on silence, at extreme rates and on the render path.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/tubedrive.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace tubedrivetest
{

using fx1::Stereo;
using Rig = fx1::Rig<TubeDrive>;

Stereo noise(std::size_t frames, float level = 0.5f, unsigned seed = 3)
{
    return fx1::seededNoise(frames, level, seed);
}

double onePole(double f)
{
    return ((f * f - f) * 17.7 + 6.2831855) * f;
}

// The saturation in double precision at fixed settings (no glide: the
// settings are those of the reset).
std::vector<double> model(
    const std::vector<float>& in, double rate, double drive, double headroom, double saturation, double output)
{
    const double k1 = 24.0 * std::exp(2.0 - 4.0 * headroom), k2 = 6.66667 / k1;
    const double q = (drive * drive + 0.5) * drive + 0.072;
    const double inGain = (0.072 + 2.0 * headroom * (q - 0.072)) * k1;
    const double g = q < 0.1 ? 0.15 / q : 0.5 - std::log10(q);
    const double outGain = std::exp((output - 0.5) * 4.6) * k2 * g;
    const double p = onePole(std::exp(9.9 - 4.38 * saturation) / rate);
    const double post = p * (p * p * p * p - 0.862 * p * p * p + 0.4452 * p * p + 0.1599 * p + 0.25);
    double pre = 0.0, dc = -0.21891, lp = 0.0;
    std::vector<double> out;
    for (const float v : in) {
        const double x = v + 1e-8;
        pre += (x - pre) * p;
        double a = ((x - pre) * 3.0 + x) * inGain - 0.22;
        a = std::max(-2.0, std::min(2.0, a));
        double y = a + a * a * a * (0.002914 * a * a - 0.1025);
        dc += (y - dc) * (250.0 / rate);
        y = (y - dc) * outGain;
        lp += (y - lp) * post;
        out.push_back(y - (y - lp) * 0.75);
    }
    return out;
}

TEST(TubeDrivePart, FollowsTheDoubleModelAtSeveralSettings)
{
    struct Case {
        float drive, headroom, saturation, output;
    };
    for (const Case c : { Case { 0.0f, 0.5f, 0.5f, 0.5f }, Case { 1.0f, 0.5f, 0.5f, 0.5f },
             Case { 0.6f, 0.0f, 1.0f, 0.8f }, Case { 0.3f, 1.0f, 0.0f, 0.2f } }) {
        Rig rig;
        rig.set(TubeDrive::kDrive, c.drive);
        rig.set(TubeDrive::kHeadroom, c.headroom);
        rig.set(TubeDrive::kSaturation, c.saturation);
        rig.set(TubeDrive::kOutput, c.output);
        rig.part.reset(&rig.stream);
        const Stereo in = noise(44100);
        const Stereo out = rig.render(in);
        const std::vector<double> left = model(in.left, 44100.0, c.drive, c.headroom, c.saturation, c.output);
        const std::vector<double> right = model(in.right, 44100.0, c.drive, c.headroom, c.saturation, c.output);
        double worst = 0.0, peak = 0.0;
        for (std::size_t k = 0; k < left.size(); ++k) {
            worst = std::max({ worst, std::fabs(out.left[k] - left[k]), std::fabs(out.right[k] - right[k]) });
            peak = std::max(peak, std::fabs(left[k]));
        }
        EXPECT_GT(peak, 0.05) << c.drive;
        EXPECT_LT(worst, 1e-4 * std::max(1.0, peak)) << c.drive << " " << c.headroom;
    }
}

TEST(TubeDrivePart, HeadroomSetsTheInputGainAndTheCurveIsBounded)
{
    Rig rig;
    for (const float drive : { 0.0f, 0.4f, 1.0f }) {
        rig.set(TubeDrive::kDrive, drive);
        const float q = (drive * drive + 0.5f) * drive + 0.072f;
        EXPECT_NEAR(rig.part.inputGainTarget(), 24.0f * q, 1e-4f * 24.0f) << drive;
    }
    rig.set(TubeDrive::kHeadroom, 0.0f);
    const float atZero = rig.part.inputGainTarget();
    rig.set(TubeDrive::kDrive, 0.0f);
    EXPECT_FLOAT_EQ(rig.part.inputGainTarget(), atZero); // Drive no longer counts
    EXPECT_NEAR(atZero, 0.072f * 24.0f * std::exp(2.0f), 1e-3f);
    EXPECT_NEAR(TubeDrive::shape(2.0f), 1.273f, 1e-3f);
    EXPECT_FLOAT_EQ(TubeDrive::shape(50.0f), TubeDrive::shape(2.0f));
    EXPECT_FLOAT_EQ(TubeDrive::shape(-50.0f), -TubeDrive::shape(2.0f));
    EXPECT_NEAR(TubeDrive::shape(-0.22f), TubeDrive::kSilentDc, 1e-6f);
}

TEST(TubeDrivePart, SilenceGivesSilenceFromTheFirstFrame)
{
    for (const float drive : { 0.0f, 1.0f }) {
        Rig rig;
        rig.set(TubeDrive::kDrive, drive);
        rig.part.reset(&rig.stream);
        const Stereo out = rig.render(Stereo(44100));
        float peak = 0.0f;
        for (std::size_t k = 0; k < out.left.size(); ++k)
            peak = std::max({ peak, std::fabs(out.left[k]), std::fabs(out.right[k]) });
        EXPECT_LT(peak, 1e-6f) << drive;
    }
}

TEST(TubeDrivePart, BadValuesRatesAndTheRenderPath)
{
    for (const float rate : { 8000.0f, 16000.0f, 192000.0f }) {
        Rig rig(rate);
        rig.set(TubeDrive::kDrive, 1.0f);
        rig.set(TubeDrive::kSaturation, 0.0f);
        EXPECT_TRUE(fx1::allFinite(rig.render(noise(static_cast<std::size_t>(rate), 4.0f), 1024))) << rate;
    }
    Rig rig;
    rig.set(TubeDrive::kDrive, std::numeric_limits<float>::quiet_NaN());
    rig.set(TubeDrive::kOutput, std::numeric_limits<float>::infinity());
    Stereo in = noise(4096);
    in.left[100] = std::numeric_limits<float>::quiet_NaN();
    in.right[200] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(fx1::allFinite(rig.render(in, 4096)));
    EXPECT_TRUE(fx1::allFinite(rig.render(noise(4096))));

    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Stereo io = noise(512);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(TubeDrive::kDrive, 0.9f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace tubedrivetest
