#include "soundengine/dsp/blocksilence.h"
#include "soundengine/framework/zqeffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

TEST(BlockSilence, DezipStepAndTailFollowTheRateAndTheLargestBlock)
{
    const struct {
        float rate;
        int maxFrames;
        float dezip;
        std::int64_t tail;
    } rows[] = {
        { 44100.0f, 1024, 32.0f / 44100.0f, 8820 },
        { 48000.0f, 0, 32.0f / 48000.0f, 9600 },
        { 44100.0f, 2048, 1.0f / 2048.0f, 8820 }, // 2048 · 32 / 44100 > 1: capped
        { 96000.0f, 4096, 1.0f / 4096.0f, 19200 },
        { 192000.0f, 1024, 32.0f / 192000.0f, 38400 },
    };
    for (const auto& row : rows) {
        EXPECT_FLOAT_EQ(ulvoSilence::dezipStep(row.rate, row.maxFrames), row.dezip) << row.rate << " " << row.maxFrames;
        EXPECT_EQ(ulvoSilence::tailFrames(row.rate), row.tail) << row.rate;
    }
}

TEST(BlockSilence, ASampleAboveTheThresholdOrNotFiniteIsLoud)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float sample;
        float threshold;
        bool silent;
    } rows[] = {
        { 0.0f, ulvoSilence::kSilent, true },
        { 1e-6f, ulvoSilence::kSilent, true },
        { -1e-6f, ulvoSilence::kSilent, true },
        { 2e-6f, ulvoSilence::kSilent, false },
        { -0.5f, ulvoSilence::kSilent, false },
        { 0.01f, 0.1f, true },
        { 0.2f, 0.1f, false },
        { nan, ulvoSilence::kSilent, false },
        { -nan, 0.1f, false },
        { inf, ulvoSilence::kSilent, false },
        { -inf, ulvoSilence::kSilent, false },
        { 0.0f, 0.0f, true },
        { 0.0f, -0.0f, true },
        { 0.0f, -1.0f, false },
    };
    for (const auto& row : rows) {
        // The sample at either end of a long block, behind a silent left channel.
        for (const std::size_t at : { std::size_t(0), std::size_t(199) }) {
            std::vector<float> left(200, 0.0f), right(200, 0.0f);
            right[at] = row.sample;
            float* channels[2] = { left.data(), right.data() };
            EXPECT_EQ(ulvoSilence::outputIsSilent(channels, 200, 0, 2, row.threshold), row.silent)
                << row.sample << " at " << at << " against " << row.threshold;
            // The effects' own test agrees.
            EXPECT_EQ(ZqEffect::outputIsSilent(channels, 200, 0, 2, row.threshold), row.silent)
                << row.sample << " at " << at << " against " << row.threshold;
            // Outside the frames asked about, or in a channel not asked about, it does not count.
            EXPECT_TRUE(ulvoSilence::outputIsSilent(channels, 200, 0, 1, row.threshold >= 0.0f ? row.threshold : 0.0f));
            EXPECT_EQ(
                ulvoSilence::outputIsSilent(channels, 100, at == 0 ? 100 : 0, 2, row.threshold), row.threshold >= 0.0f);
        }
    }
}

TEST(BlockSilence, TheTailRunsItsLengthAfterTheInputFellSilent)
{
    std::int64_t counter = 0;
    EXPECT_FALSE(ulvoSilence::tailContinues(counter, 300, ulvoSilence::kInputSilent, 128));
    EXPECT_TRUE(ulvoSilence::tailContinues(counter, 300, 0, 128));
    EXPECT_EQ(counter, 300);
    int blocks = 0;
    while (ulvoSilence::tailContinues(counter, 300, ulvoSilence::kInputSilent, 128))
        ++blocks;
    EXPECT_EQ(blocks, 3); // 300, 172, 44 left at their starts
    EXPECT_FALSE(ulvoSilence::tailContinues(counter, 300, ulvoSilence::kInputSilent, 128));
}

} // namespace
