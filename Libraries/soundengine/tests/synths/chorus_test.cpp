#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/chorus.h"
#include "soundengine/framework/qkparametertype.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr long kBlock = 256;

// A chorus reset to a stream of `rate`, and a stereo block to render through.
struct Rig {
    explicit Rig(float rate = 44100.0f)
    {
        stream.setSampleRate(rate);
        chorus.prepare(rate);
    }
    void set(long index, float value) { chorus.setParameter(index, value); }
    void reset() { chorus.reset(&stream); }
    // Renders `frames` of the inputs in place of blocks of kBlock; returns the flags of the last block.
    long render(std::vector<float>& left, std::vector<float>& right, long inFlags = 0)
    {
        long flags = 0;
        for (std::size_t at = 0; at < left.size(); at += kBlock) {
            const long n = static_cast<long>(std::min<std::size_t>(kBlock, left.size() - at));
            float* io[2] = { left.data() + at, right.data() + at };
            flags = inFlags;
            chorus.render(io, io, n, flags, 0);
        }
        return flags;
    }

    qkStreamInfo stream;
    Chorus chorus;
};

std::vector<float> noise(std::size_t frames, unsigned seed, float level = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    std::vector<float> samples(frames);
    for (float& s : samples)
        s = uniform(random);
    return samples;
}

std::string text(Chorus& chorus, long index)
{
    char buffer[kParameterTextSize] = {};
    chorus.getParameterInfo(index)->type->value2string(buffer, chorus.getParameter(index));
    return buffer;
}

TEST(Chorus, HasItsSevenParametersAndIsMadeByTheFactory)
{
    Chorus chorus;
    ASSERT_EQ(chorus.numParameters(), 7);
    const struct {
        const char* name;
        const char* display;
        float value;
        const char* text;
    } rows[] = {
        { "Rate", "Rate", 0.5f, "1.00" },
        { "Depth", "Depth", 0.25f, "1.50" },
        { "PreDelay", "Delay", 0.5f, "6.00" },
        { "Feedback", "Feedback", 0.0f, "0" },
        { "LfoWave", "LFO Wave", 1.0f, "Sine" },
        { "LfoPhase", "Offset", 0.75f, "+90" },
        { "Mix", "Mix", 0.5f, "50" },
    };
    for (long i = 0; i < 7; ++i) {
        const qkParameterInfo* info = chorus.getParameterInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, rows[i].name);
        EXPECT_STREQ(info->displayName, rows[i].display);
        EXPECT_FLOAT_EQ(info->defaultValue, rows[i].value);
        EXPECT_EQ(text(chorus, i), rows[i].text) << rows[i].name;
    }
    int count = 0;
    const char* const* items = chorus.getParameterInfo(Chorus::kLfoWave)->type->getItemText(count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(items[0], "Tri");

    qkStreamInfo stream;
    EXPECT_NE(ZqPartFactory::builtIn().create("Chorus", nullptr, &stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Chorus"), 4);
}

TEST(Chorus, DerivesItsTargetsFromRateDepthDelayFeedbackOffsetAndMix)
{
    Rig rig;
    rig.reset();
    const Chorus& c = rig.chorus;
    EXPECT_NEAR(c.phaseIncrement(), 2.0f / 44100.0f, 1e-9f); // 1 Hz
    EXPECT_NEAR(c.depthTarget(), 1.5f * 44.1f, 1e-3f);
    EXPECT_NEAR(c.preDelayTarget(), 6.0f * 44.1f, 1e-3f);
    EXPECT_FLOAT_EQ(c.offsetTarget(), 2.5f);
    EXPECT_EQ(c.lineLength(), 2205);

    rig.set(Chorus::kMix, 0.0f);
    rig.set(Chorus::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(c.dryTarget(), 1.0f);
    EXPECT_FLOAT_EQ(c.lineGainTarget(), 0.0f);
    EXPECT_FLOAT_EQ(c.feedbackTarget(), 0.0f); // forced off below 1 % of mix

    rig.set(Chorus::kMix, 1.0f);
    EXPECT_FLOAT_EQ(c.dryTarget(), 0.0f);
    EXPECT_FLOAT_EQ(c.lineGainTarget(), 0.25f);
    EXPECT_FLOAT_EQ(c.feedbackTarget(), 0.245f); // 4 reads: a loop gain of 0.98
    rig.set(Chorus::kMix, 0.5f);
    EXPECT_FLOAT_EQ(c.lineGainTarget(), 0.1875f);
    EXPECT_FLOAT_EQ(c.dryTarget(), 0.75f);

    // 24 ms of depth and 24 ms of pre-delay fit the 50 ms line at every rate.
    for (const float rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f }) {
        Rig big(rate);
        big.set(Chorus::kDepth, 1.0f);
        big.set(Chorus::kPreDelay, 1.0f);
        big.reset();
        EXPECT_LT(big.chorus.depthTarget() + big.chorus.preDelayTarget() + 2.0f, big.chorus.lineLength()) << rate;
    }
}

TEST(Chorus, MixZeroPassesTheInputOnceTheLineHasEmptied)
{
    Rig rig;
    rig.set(Chorus::kMix, 0.0f);
    rig.set(Chorus::kFeedback, 1.0f);
    rig.reset();
    std::vector<float> left = noise(44100, 1);
    std::vector<float> right = noise(44100, 2);
    const std::vector<float> dryL = left;
    const std::vector<float> dryR = right;
    rig.render(left, right);
    const std::size_t settled = 2205; // 50 ms
    double worst = 0.0;
    for (std::size_t i = settled; i < left.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(left[i] - dryL[i])));
        worst = std::max(worst, static_cast<double>(std::fabs(right[i] - dryR[i])));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(Chorus, AnImpulseComesBackAfterThePreDelayAndFullFeedbackStaysBounded)
{
    Rig rig;
    rig.set(Chorus::kMix, 1.0f);
    rig.set(Chorus::kDepth, 0.0f);
    rig.set(Chorus::kPreDelay, 1.0f); // 24 ms
    rig.reset();
    // Let the wet gain fade in, then send an impulse.
    std::vector<float> left(8192, 0.0f);
    std::vector<float> right(8192, 0.0f);
    rig.render(left, right);
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    left[0] = 1.0f;
    rig.render(left, right);
    const auto peak
        = std::max_element(left.begin(), left.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const long at = static_cast<long>(peak - left.begin());
    EXPECT_NEAR(at, 1058 + 1, 2);
    EXPECT_LT(std::fabs(left[0]), 1e-6f); // dry gain 0: only the line's denormal guard

    Rig loop;
    loop.set(Chorus::kMix, 1.0f);
    loop.set(Chorus::kFeedback, 1.0f);
    loop.set(Chorus::kDepth, 1.0f);
    loop.reset();
    std::vector<float> l = noise(44100 * 4, 3, 1.0f);
    std::vector<float> r = noise(44100 * 4, 4, 1.0f);
    loop.render(l, r);
    float top = 0.0f;
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
        top = std::max({ top, std::fabs(l[i]), std::fabs(r[i]) });
    }
    EXPECT_LT(top, 40.0f);
}

TEST(Chorus, TheLfoReportTurnsOnceEachWayPerCycle)
{
    Rig rig;
    rig.set(Chorus::kLfoWave, 0.0f);
    rig.reset();
    long size = -1;
    EXPECT_EQ(rig.chorus.getData(0x61626364, size), nullptr);
    EXPECT_EQ(size, 0);
    std::vector<float> l(64, 0.0f);
    std::vector<float> r(64, 0.0f);
    int changes = 0;
    float last = -1.0f;
    for (int block = 0; block < 44100 * 4 / 64; ++block) { // four cycles of 1 Hz
        std::fill(l.begin(), l.end(), 0.1f);
        std::fill(r.begin(), r.end(), 0.1f);
        rig.render(l, r);
        const char* data = rig.chorus.getData(Chorus::kLfoId, size);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(size, 4);
        float value = 0.0f;
        std::memcpy(&value, data, 4);
        ASSERT_TRUE(value == 0.0f || value == 1.0f);
        if (last >= 0.0f && value != last)
            ++changes;
        last = value;
    }
    EXPECT_GE(changes, 7);
    EXPECT_LE(changes, 8);
}

TEST(Chorus, ReportsSilenceExactlyAfterTheTailAndThenLeavesTheBuffersAlone)
{
    Rig rig;
    rig.set(Chorus::kMix, 1.0f);
    rig.set(Chorus::kFeedback, 0.6f);
    rig.reset();
    std::vector<float> l = noise(4096, 5);
    std::vector<float> r = noise(4096, 6);
    rig.render(l, r);

    // Silent input in blocks: count frames since the output last exceeded the threshold.
    const long tail = 8820;
    long sinceLoud = 0;
    long flags = 0;
    std::vector<float> bl(kBlock);
    std::vector<float> br(kBlock);
    int blocks = 0;
    for (; blocks < 2000; ++blocks) {
        std::fill(bl.begin(), bl.end(), 0.0f);
        std::fill(br.begin(), br.end(), 0.0f);
        float* io[2] = { bl.data(), br.data() };
        flags = ZqEffect::kInputSilent;
        rig.chorus.render(io, io, kBlock, flags, 0);
        if (flags & ZqEffect::kOutputSilent)
            break;
        for (long i = 0; i < kBlock; ++i) {
            if (std::fabs(bl[static_cast<std::size_t>(i)]) > ZqEffect::SILENT
                || std::fabs(br[static_cast<std::size_t>(i)]) > ZqEffect::SILENT)
                sinceLoud = 0;
            else
                ++sinceLoud;
        }
    }
    ASSERT_TRUE(flags & ZqEffect::kOutputSilent);
    // The countdown runs in whole blocks from the last block with sound.
    EXPECT_GE(sinceLoud, tail - kBlock);
    EXPECT_LE(sinceLoud, tail + 2 * kBlock);

    // Silent now: the buffers stay as they are.
    std::fill(bl.begin(), bl.end(), 7.0f);
    float* io[2] = { bl.data(), br.data() };
    flags = ZqEffect::kInputSilent;
    rig.chorus.render(io, io, kBlock, flags, 0);
    EXPECT_TRUE(flags & ZqEffect::kOutputSilent);
    EXPECT_EQ(bl[0], 7.0f);
    // A pending change is still glided through.
    rig.set(Chorus::kMix, 0.3f);
    std::fill(bl.begin(), bl.end(), 0.0f);
    flags = ZqEffect::kInputSilent;
    rig.chorus.render(io, io, kBlock, flags, 0);
    EXPECT_FALSE(flags & ZqEffect::kOutputSilent);
}

TEST(Chorus, RendersWithoutAllocatingWhileAHostThreadChangesItsParameters)
{
    Rig rig;
    rig.reset();
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        std::vector<float> l(kBlock, 0.25f);
        std::vector<float> r(kBlock, -0.25f);
        long flags = 0;
        float* io[2] = { l.data(), r.data() };
        rig.chorus.render(io, io, kBlock, flags, 0);
        ulvo::RealtimeScope scope;
        while (!done.load(std::memory_order_acquire)) {
            flags = 0;
            rig.chorus.render(io, io, kBlock, flags, 0);
        }
        for (int i = 0; i < 50; ++i) {
            flags = 0;
            rig.chorus.render(io, io, kBlock, flags, 0);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i) {
        rig.set(i % Chorus::kParameters, static_cast<float>(i % 101) / 100.0f);
        long size = 0;
        (void)rig.chorus.getData(Chorus::kLfoId, size);
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean());
}

} // namespace
