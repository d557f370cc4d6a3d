// The fuzz and wah part: pass-through with both stages off, the mono fuzz,
// its fade-in, the envelope switch and bad values.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/fuzzwah.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A named namespace: the program is built in batches.
namespace fuzzwahtest
{

using fx1::Stereo;
using Rig = fx1::Rig<FuzzWah>;

TEST(FuzzWahPart, BothOffPassesTheInputAndHoldsNoState)
{
    Rig rig;
    rig.set(FuzzWah::kWah, 0.0f);
    (void)rig.render(fx1::seededNoise(44100, 0.5f, 3)); // the wah mix fades out
    const Stereo in = fx1::seededNoise(4096, 0.5f, 4);
    const Stereo out = rig.render(in);
    EXPECT_FALSE(rig.part.fuzzActive());
    EXPECT_FALSE(rig.part.wahActive());
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f);
        ASSERT_NEAR(out.right[i], in.right[i], 1e-6f);
    }
}

TEST(FuzzWahPart, FuzzIsMonoAndFadesIn)
{
    Rig rig;
    rig.set(FuzzWah::kWah, 0.0f);
    (void)rig.render(fx1::seededNoise(44100, 0.5f, 3));
    rig.set(FuzzWah::kFuzz, 1.0f);
    const Stereo first = rig.render(fx1::seededNoise(512, 0.5f, 5), 512);
    const Stereo settled = rig.render(fx1::seededNoise(44100, 0.5f, 6));
    // Fully wet the fuzz writes one signal to both channels.
    for (std::size_t i = 40000; i < settled.left.size(); ++i)
        ASSERT_NEAR(settled.left[i], settled.right[i], 1e-6f);
    // The first block is still mostly dry: the channels differ.
    float differ = 0.0f;
    for (std::size_t i = 0; i < first.left.size(); ++i)
        differ = std::max(differ, std::fabs(first.left[i] - first.right[i]));
    EXPECT_GT(differ, 0.01f);
}

TEST(FuzzWahPart, DataIdsAndBadValues)
{
    Rig rig;
    EXPECT_FALSE(rig.part.envMode());
    EXPECT_FALSE(rig.part.setData(0x58585858, nullptr, 0));
    EXPECT_TRUE(rig.part.setData(0x44564343, nullptr, 0)); // 'DVCC'
    EXPECT_TRUE(rig.part.envMode());
    rig.set(FuzzWah::kFuzz, 1.0f);
    rig.set(FuzzWah::kDrive, std::numeric_limits<float>::quiet_NaN());
    for (const float rate : { 8000.0f, 16000.0f, 192000.0f }) {
        Rig r(rate);
        r.set(FuzzWah::kFuzz, 1.0f);
        r.set(FuzzWah::kMaxFreq, 1.0f);
        Stereo in = fx1::seededNoise(8192, 0.8f, 7);
        in.left[10] = std::numeric_limits<float>::infinity();
        const Stereo out = r.render(in);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << rate;
    }
}

TEST(FuzzWahPart, RendersWithoutAllocationLockOrLog)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(FuzzWah::kFuzz, 1.0f);
    Stereo io = fx1::seededNoise(512, 0.5f, 8);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 50)
            rig.part.setParameter(FuzzWah::kModMode, 1.0f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace fuzzwahtest
