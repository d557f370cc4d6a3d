#include "soundengine/parts/dj/djdualfilter.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{

// Mean square of a one-pole-high-passed and of a one-pole-low-passed copy: the
// share of high and low content of a signal.
struct Balance {
    double low = 0.0;
    double high = 0.0;
};

Balance balance(const std::vector<float>& x)
{
    Balance b;
    double lowStates[4] = {};
    for (std::size_t i = 1; i < x.size(); ++i) {
        double low = x[i];
        for (double& state : lowStates)
            low = state += 0.02 * (low - state); // four one-poles near 140 Hz
        const double high = x[i] - x[i - 1];
        b.low += low * low;
        b.high += high * high;
    }
    return b;
}

// Runs white noise through a bus filter at `control` for a second and returns the output of its last half.
std::vector<float> filteredNoise(float control)
{
    qkStreamInfo info;
    DJDualFilter filter;
    filter.reset(&info);
    filter.setParameter(DJDualFilter::kCutoff, control);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> left(512), right(512), out;
    for (int block = 0; block < 86; ++block) {
        for (int i = 0; i < 512; ++i)
            left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] = noise(random);
        float* channels[2] = { left.data(), right.data() };
        long flags = 0;
        filter.render(channels, channels, 512, flags, 0);
        if (block >= 43)
            out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

} // namespace

TEST(StereoDualFilter, ControlValuesGiveTheDocumentedCutoffs)
{
    EXPECT_NEAR(StereoDualFilter::calculateCutoffByControlValue(0.25f / 0.48f), 730.0f, 5.0f);
    EXPECT_NEAR(StereoDualFilter::calculateCutoffByControlValue(0.23f / 0.48f), 548.0f, 5.0f);
    EXPECT_FLOAT_EQ(StereoDualFilter::calculateResonanceByControlValue(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(StereoDualFilter::calculateResonanceByControlValue(0.0f), 0.2f);

    StereoDualFilter filter;
    filter.setCutoff(0.25f);
    EXPECT_NEAR(filter.lowpass().targetCutoff(), 730.0f, 5.0f);
    EXPECT_FLOAT_EQ(filter.highpass().targetCutoff(), 20.0f);
    filter.setCutoff(0.75f);
    EXPECT_NEAR(filter.highpass().targetCutoff(), 548.0f, 5.0f);
    EXPECT_FLOAT_EQ(filter.lowpass().targetCutoff(), 20000.0f);
}

TEST(StereoDualFilter, UpdateIntervalIsWorkedOutInSinglePrecision)
{
    const struct {
        float rate;
        int interval;
    } cases[] = { { 44100.0f, 16 }, { 48000.0f, 17 }, { 96000.0f, 34 } };
    for (const auto& c : cases) {
        StereoDualFilter filter;
        filter.reset(c.rate);
        EXPECT_EQ(filter.lowpass().updateInterval(), c.interval) << c.rate;
        EXPECT_FLOAT_EQ(filter.lowpass().stepFactor(), 0.6f / static_cast<float>(c.interval));
    }
}

TEST(StereoDualFilter, ANewFilterFadesToBypassAndThenLeavesAudioUntouched)
{
    StereoDualFilter filter;
    std::vector<float> left(512), right(512);
    float* channels[2] = { left.data(), right.data() };
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < 512; ++i)
            left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] = std::sin(0.3f * i);
        filter.render(channels, 512);
    }
    EXPECT_EQ(filter.lowpass().state(), StereoDualFilter::Filter::State::Unprocessed);
    EXPECT_EQ(filter.highpass().state(), StereoDualFilter::Filter::State::Unprocessed);
    for (int i = 0; i < 512; ++i)
        left[static_cast<std::size_t>(i)] = std::sin(0.3f * i);
    filter.render(channels, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(left[static_cast<std::size_t>(i)], std::sin(0.3f * i));
}

TEST(DJDualFilter, LowAndHighPassNoiseAtQuarterAndThreeQuarters)
{
    const Balance dry = balance(filteredNoise(0.5f));
    const Balance low = balance(filteredNoise(0.25f));
    const Balance high = balance(filteredNoise(0.75f));
    EXPECT_LT(low.high, 0.05 * dry.high);
    EXPECT_GT(low.low, 0.5 * dry.low);
    EXPECT_LT(high.low, 0.2 * dry.low);
    EXPECT_GT(high.high, 0.8 * dry.high);
}

TEST(DJDualFilter, TailRunsOutThenReportsSilence)
{
    qkStreamInfo info;
    DJDualFilter filter;
    filter.reset(&info);
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    float* channels[2] = { left.data(), right.data() };
    long flags = 0;
    filter.render(channels, channels, 512, flags, 0);
    EXPECT_FALSE(flags & DJDualFilter::kOutputSilent);
    int blocks = 0;
    for (; blocks < 100; ++blocks) {
        flags = DJDualFilter::kInputSilent;
        filter.render(channels, channels, 512, flags, 0);
        if (flags & DJDualFilter::kOutputSilent)
            break;
    }
    // 0.2 s at 44.1 kHz is 8820 frames: 18 blocks of 512 before the silence.
    EXPECT_EQ(blocks, 18);
}

TEST(DJDualFilter, SweepingRenderAllocatesAndLocksNothing)
{
    qkStreamInfo info;
    DJDualFilter filter;
    filter.reset(&info);
    filter.setParameter(DJDualFilter::kNumStereoChannels, 1.0f);
    EXPECT_EQ(filter.stereoPairs(), 2);
    std::vector<std::vector<float>> buffers(4, std::vector<float>(512, 0.1f));
    float* channels[4] = { buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data() };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 50; ++block) {
            filter.setParameter(DJDualFilter::kCutoff, static_cast<float>(block % 10) / 10.0f);
            long flags = 0;
            filter.render(channels, channels, 512, flags, 0);
        }
        counts = scope.counts();
    });
    audio.join();
    EXPECT_TRUE(counts.clean());
}
