#include "soundengine/parts/effects/springreverb.h"

#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include "soundengine/framework/zqpartfactory.h"
#include "ulvo/realtimescope.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// A named namespace: the program is built in batches.
namespace springreverbtest
{

using fx1::Stereo;
using Rig = fx1::Rig<SpringReverb>;

Stereo noise(std::size_t frames, float gain = 0.5f, std::uint32_t seed = 3)
{
    return fx1::seededNoise(frames, gain, seed);
}

float peakOf(const Stereo& s)
{
    float peak = 0.0f;
    for (const auto* ch : { &s.left, &s.right })
        for (const float v : *ch)
            peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST(SpringReverbPart, TheResponsesAreSpringsOfTheirRatesAndPeaks)
{
    (void)ZqPartFactory::builtIn().rows();
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("SpringReverb"), 4);
    const struct {
        const float* data;
        std::size_t size;
        std::size_t peakAt;
        float peak;
    } rows[] = { { SpringReverb::IR14700.data(), SpringReverb::IR14700.size(), 16, -0.95044f },
        { SpringReverb::IR16000.data(), SpringReverb::IR16000.size(), 18, -0.94519f } };
    for (const auto& row : rows) {
        const float* end = row.data + row.size;
        const auto peak = std::max_element(row.data, end, [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(static_cast<std::size_t>(peak - row.data), row.peakAt);
        EXPECT_FLOAT_EQ(*peak, row.peak);
        for (const float* v = end - 20; v < end; ++v)
            EXPECT_LT(std::fabs(*v), 0.003f);
    }
    EXPECT_EQ(SpringReverb::IR14700.size(), 244u);
    EXPECT_EQ(SpringReverb::IR16000.size(), 266u);
    const float first[] = { -0.05267f, -0.09973f, -0.11185f, -0.05597f, 0.06332f };
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(SpringReverb::IR14700[static_cast<std::size_t>(k)], first[k]);
}

TEST(SpringReverbPart, TheRateChoosesTheResponseAndItsDecimation)
{
    const struct {
        float rate;
        int factor;
        std::size_t length;
    } rows[] = { { 8000.0f, 3, 244 }, { 44100.0f, 3, 244 }, { 48000.0f, 3, 266 }, { 88200.0f, 6, 244 },
        { 96000.0f, 6, 266 }, { 192000.0f, 12, 266 } };
    for (const auto& row : rows) {
        Rig rig(row.rate);
        EXPECT_EQ(rig.part.decimation(), row.factor) << row.rate;
        EXPECT_EQ(static_cast<std::size_t>(rig.part.responseLength()), row.length) << row.rate;
        rig.set(SpringReverb::kMix, 1.0f);
        const Stereo out = rig.render(noise(static_cast<std::size_t>(row.rate)), 1024);
        EXPECT_TRUE(fx1::allFinite(out)) << row.rate;
        EXPECT_GT(peakOf(out), 0.01f) << row.rate;
    }
}

TEST(SpringReverbPart, MixWidthAndLowCut)
{
    {
        Rig rig;
        rig.set(SpringReverb::kMix, 0.0f);
        rig.part.reset(&rig.stream);
        const Stereo in = noise(20000);
        const Stereo out = rig.render(in);
        EXPECT_EQ(out.left, in.left);
        EXPECT_EQ(out.right, in.right);
    }
    for (const float width : { 0.0f, 1.0f }) {
        Rig rig;
        rig.set(SpringReverb::kMix, 1.0f);
        rig.set(SpringReverb::kWidth, width);
        rig.part.reset(&rig.stream);
        EXPECT_EQ(rig.part.dryGain(), 0.0f);
        EXPECT_FLOAT_EQ(rig.part.wetGain(), (0.4f - 0.07f * width) * 0.5f);
        const Stereo out = rig.render(noise(30000));
        float worst = 0.0f;
        for (std::size_t k = 0; k < out.left.size(); ++k)
            worst = std::max(worst, std::fabs(out.left[k] - out.right[k]));
        if (width == 0.0f)
            EXPECT_LT(worst, 1e-6f);
        else
            EXPECT_GT(worst, 1e-3f);
    }
    Rig rig;
    EXPECT_EQ(rig.part.shelfGain(), 0.0f); // LowCut 0.5: flat
    rig.set(SpringReverb::kLowCut, 0.0f);
    rig.part.reset(&rig.stream);
    EXPECT_FLOAT_EQ(rig.part.shelfGain(), 3.0f);
}

TEST(SpringReverbPart, APreDelayChangeFadesOutSwitchesWaitsAndFadesIn)
{
    Rig rig;
    const int before = rig.part.predelayFrames();
    const float wet = rig.part.wetGain();
    // 0.001 or less: nothing happens.
    rig.set(SpringReverb::kPreDelay, rig.part.getParameter(SpringReverb::kPreDelay) + 0.0009f);
    (void)rig.render(noise(4096));
    EXPECT_EQ(rig.part.predelayFrames(), before);
    EXPECT_FLOAT_EQ(rig.part.wetGain(), wet);
    rig.set(SpringReverb::kPreDelay, 0.8f);
    float lowest = wet;
    long switchedAt = -1, backAt = -1;
    for (long block = 0; block < 400; ++block) {
        (void)rig.render(noise(512, 0.5f, static_cast<std::uint32_t>(block + 1)), 512);
        lowest = std::min(lowest, rig.part.wetGain());
        if (switchedAt < 0 && rig.part.predelayFrames() != before)
            switchedAt = block;
        if (switchedAt >= 0 && backAt < 0 && rig.part.wetGain() > 0.001f)
            backAt = block;
    }
    EXPECT_LT(lowest, 0.0001f);
    ASSERT_GE(switchedAt, 0);
    EXPECT_EQ(rig.part.predelayFrames(), static_cast<int>(0.64f * 250.0f * 0.001f * 44100.0f));
    // 0.1 s (about nine blocks) of silence after the switch, then back to its level.
    ASSERT_GE(backAt, 0);
    EXPECT_GE((backAt - switchedAt) * 512, 4410 - 512);
    EXPECT_NEAR(rig.part.wetGain(), wet, 1e-4f);
}

TEST(SpringReverbPart, DvccSetsFullMixOnThisPartOnly)
{
    Rig rig, other;
    EXPECT_TRUE(rig.part.setData(SpringReverb::kDVCC, nullptr, 0));
    EXPECT_FALSE(rig.part.setData(0x12345678, nullptr, 0));
    EXPECT_EQ(rig.part.getParameter(SpringReverb::kMix), 1.0f);
    EXPECT_EQ(rig.part.getParameterInfo(SpringReverb::kMix)->defaultValue, 1.0f);
    EXPECT_EQ(other.part.getParameterInfo(SpringReverb::kMix)->defaultValue, 0.5f);
}

TEST(SpringReverbPart, TheTailRingsOutThenTheOutputIsSilent)
{
    Rig rig;
    (void)rig.render(noise(4096));
    int silent = 0, loud = 0;
    for (int block = 0; block < 600; ++block) {
        (void)rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
        if (rig.lastFlags & ZqEffect::kOutputSilent)
            ++silent;
        else
            ++loud;
    }
    EXPECT_GE(loud, static_cast<int>(0.65 * 44100 / 512));
    EXPECT_GT(silent, 0);
}

TEST(SpringReverbPart, TenSecondsOfFullScaleNoiseAtTheLongestTimeStayBounded)
{
    Rig rig;
    rig.set(SpringReverb::kRevTime, 1.0f);
    rig.set(SpringReverb::kDiffusion, 1.0f);
    rig.set(SpringReverb::kMix, 1.0f);
    rig.set(SpringReverb::kLowCut, 0.0f);
    rig.part.reset(&rig.stream);
    const Stereo out = rig.render(noise(10 * 44100, 1.0f), 512);
    EXPECT_TRUE(fx1::allFinite(out));
    EXPECT_LT(peakOf(out), 2.0f);
}

TEST(SpringReverbPart, RenderAllocatesLocksAndLogsNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    Stereo io = noise(512);
    float* p[2] = { io.left.data(), io.right.data() };
    long flags = 0;
    rig.part.render(p, p, 512, flags, 0);
    const ulvo::RealtimeScope scope;
    for (int block = 0; block < 200; ++block) {
        if (block == 50)
            rig.set(SpringReverb::kPreDelay, 0.5f);
        flags = 0;
        rig.part.render(p, p, 512, flags, 0);
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

TEST(SpringReverbTool, WidthZeroGivesEqualChannels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    const QJsonObject run = fx1::runPart({ "SpringReverb", "--seconds", "2", "--in", "noise:-6", "--param", "Mix=1",
        "--param", "Width=0", "--out", out });
    EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0);
    // From 1 s on: the dry share has glided away from its default.
    const QJsonObject channels = fx1::measure({ "channels", out, "44100" });
    EXPECT_EQ(channels.value("nonFinite").toInt(), 0);
    EXPECT_LT(channels.value("maxDiff").toDouble(), 1e-6);
    EXPECT_GT(channels.value("peak").toDouble(), 0.01);
}

} // namespace springreverbtest
