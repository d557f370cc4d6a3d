#include "soundengine/parts/effects/rotaryspeaker.h"

#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// A named namespace: the program is built in batches.
namespace rotaryspeakertest
{

using fx1::Stereo;
using Rig = fx1::Rig<RotarySpeaker>;

Stereo noise(std::size_t frames, float gain = 0.5f, std::uint32_t seed = 13)
{
    return fx1::seededNoise(frames, gain, seed);
}

TEST(RotarySpeakerPart, ItsTableAndTypes)
{
    (void)ZqPartFactory::builtIn().rows();
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("RotarySpeaker"), 4);
    Rig rig;
    EXPECT_EQ(rig.part.getNumParameters(false), 9);
    EXPECT_EQ(rig.part.getNumParameters(true), 12);
    EXPECT_EQ(rig.text(RotarySpeaker::kSpeed), "Fast");
    EXPECT_EQ(rig.text(RotarySpeaker::kBalance), "50:50");
    rig.set(RotarySpeaker::kBalance, 0.25f);
    EXPECT_EQ(rig.text(RotarySpeaker::kBalance), "75:25");
    EXPECT_EQ(rig.text(RotarySpeaker::kModel), "A");
}

TEST(RotarySpeakerPart, TheLatticeRunsThreeOrSixRowsByRate)
{
    const struct {
        float rate;
        long rows;
    } rows[] = { { 44100.0f, 3 }, { 48000.0f, 3 }, { 96000.0f, 6 }, { 192000.0f, 12 }, { 8000.0f, 3 } };
    for (const auto& row : rows) {
        Rig rig(row.rate);
        EXPECT_EQ(rig.part.latticeRows(), row.rows) << row.rate;
        rig.set(RotarySpeaker::kModel, 1.0f);
        EXPECT_TRUE(fx1::allFinite(rig.render(noise(static_cast<std::size_t>(row.rate)), 1024))) << row.rate;
    }
}

TEST(RotarySpeakerPart, StopBringsTheHornForwardToItsRestAngle)
{
    Rig rig;
    (void)rig.render(noise(44100 / 3), 512); // spinning fast
    rig.set(RotarySpeaker::kSpeed, 0.5f); // "Stop"
    float previous = rig.part.hornAngle();
    bool wrapped = false;
    for (int block = 0; block < 800; ++block) {
        (void)rig.render(noise(512, 0.5f, static_cast<std::uint32_t>(block + 2)), 512);
        const float angle = rig.part.hornAngle();
        if (angle < previous - 8.0f) {
            wrapped = true; // through 16 back to 0: forward
        } else if (previous > 2.3f && !wrapped) {
            EXPECT_GE(angle, previous - 1e-3f) << block;
        }
        previous = angle;
    }
    // The stopped speed dithers by one acceleration step round 0: close to the rest, not on it.
    EXPECT_NEAR(rig.part.hornAngle(), 2.2f, 0.05f);
    EXPECT_NEAR(rig.part.drumAngle(), 0.33f, 0.01f);
}

TEST(RotarySpeakerPart, WidthBalanceAndMix)
{
    {
        Rig rig;
        rig.set(RotarySpeaker::kWidth, 0.0f);
        const Stereo out = rig.render(noise(20000), 512);
        for (std::size_t k = 0; k < out.left.size(); ++k)
            ASSERT_NEAR(out.left[k], out.right[k], 1e-6f) << k;
    }
    {
        Rig rig;
        rig.set(RotarySpeaker::kMix, 0.0f);
        rig.part.reset(&rig.stream);
        const Stereo in = noise(20000);
        const Stereo out = rig.render(in, 512);
        EXPECT_EQ(out.left, in.left);
        EXPECT_EQ(out.right, in.right);
    }
    // Balance 0: no horn, the drum alone (its band modulated); 100 %: the drum band at 0.05 only.
    auto hornOnly = [](float balance) {
        Rig rig;
        rig.set(RotarySpeaker::kBalance, balance);
        rig.set(RotarySpeaker::kXover, 1.0f);
        rig.part.reset(&rig.stream);
        Stereo in(44100);
        for (std::size_t k = 0; k < in.left.size(); ++k)
            in.left[k] = in.right[k] = 0.25f * std::sin(0.0427f * static_cast<float>(k)); // 300 Hz, below the crossover
        const Stereo out = rig.render(in, 512);
        double sum = 0.0;
        for (std::size_t k = 22050; k < out.left.size(); ++k)
            sum += static_cast<double>(out.left[k]) * out.left[k];
        return std::sqrt(sum / 22050.0);
    };
    const double full = hornOnly(0.0), none = hornOnly(1.0);
    EXPECT_GT(full, 4.0 * none);
    EXPECT_GT(none, 0.0);
}

TEST(RotarySpeakerPart, TenSecondsAtFullOverdriveStayBelowSixDecibels)
{
    Rig rig;
    rig.set(RotarySpeaker::kDrive, 1.0f);
    rig.part.reset(&rig.stream);
    const Stereo out = rig.render(noise(10 * 44100, 1.0f), 512);
    EXPECT_TRUE(fx1::allFinite(out));
    float peak = 0.0f;
    for (const auto* ch : { &out.left, &out.right })
        for (const float v : *ch)
            peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 2.0f);
}

TEST(RotarySpeakerPart, RenderAllocatesLocksAndLogsNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(RotarySpeaker::kModel, 1.0f);
    Stereo io = noise(512);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [](int) {});
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace rotaryspeakertest
