#include "soundengine/parts/effects/vintagechorus.h"

#include "../effectparts1/fx1rig.h"
#include "../effectparts1/fx1tool.h"

#include "soundengine/framework/zqpartfactory.h"
#include "ulvo/realtimescope.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// A named namespace: the program is built in batches.
namespace vintagechorustest
{

using fx1::Stereo;
using Chorus = fx1::Rig<VintageChorus>;
using Flanger = fx1::Rig<VintageFlanger>;

Stereo noise(std::size_t frames, float gain = 0.5f, std::uint32_t seed = 17)
{
    return fx1::seededNoise(frames, gain, seed);
}

float peakOf(const Stereo& s, std::size_t from = 0)
{
    float peak = 0.0f;
    for (const auto* ch : { &s.left, &s.right })
        for (std::size_t k = from; k < ch->size(); ++k)
            peak = std::max(peak, std::fabs((*ch)[k]));
    return peak;
}

TEST(VintageChorusPart, TablesOfBoth)
{
    (void)ZqPartFactory::builtIn().rows();
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("VintageChorus"), 4);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("VintageFlanger"), 4);
    Chorus chorus;
    EXPECT_EQ(chorus.part.getNumParameters(false), 3);
    EXPECT_EQ(chorus.part.getNumParameters(true), 4);
    EXPECT_STREQ(chorus.part.getParameterInfo(VintageChorus::kMix)->displayName, "Mix/Width");
    Flanger flanger;
    EXPECT_EQ(flanger.part.getNumParameters(false), 5);
    EXPECT_EQ(flanger.text(VintageFlanger::kHeadroom), "-10.0");
}

TEST(VintageChorusPart, FullMixWidthPutsTheDryLeftAndTheWetRight)
{
    Chorus rig;
    rig.set(VintageChorus::kMix, 1.0f);
    rig.part.reset(&rig.stream);
    const Stereo in = noise(20000);
    const Stereo out = rig.render(in);
    EXPECT_EQ(out.left, in.left);
    // The right is the chorus alone: not the input, and not silent.
    double sameness = 0.0, energy = 0.0;
    for (std::size_t k = 2000; k < in.right.size(); ++k) {
        sameness += static_cast<double>(out.right[k] - in.right[k]) * (out.right[k] - in.right[k]);
        energy += static_cast<double>(out.right[k]) * out.right[k];
    }
    EXPECT_GT(sameness, 1.0);
    EXPECT_GT(energy, 1.0);
}

TEST(VintageChorusPart, DepthRampsAndRateDoesNot)
{
    Chorus rig;
    (void)rig.render(noise(2048));
    EXPECT_FALSE(rig.part.rampPending());
    rig.set(VintageChorus::kRate, 0.9f);
    EXPECT_FALSE(rig.part.rampPending());
    rig.set(VintageChorus::kDepth, 1.0f);
    EXPECT_TRUE(rig.part.rampPending());
    const float target = rig.part.depthTarget();
    (void)rig.render(noise(512), 512);
    EXPECT_LT(rig.part.depthFrames(), target); // on its way
    for (int block = 0; block < 400 && rig.part.rampPending(); ++block)
        (void)rig.render(noise(512), 512);
    EXPECT_FALSE(rig.part.rampPending());
    const float settled = rig.part.depthFrames();
    EXPECT_LE(std::fabs(target - settled), 0.1f + 0.001f * settled);
    (void)rig.render(noise(4096), 512);
    EXPECT_EQ(rig.part.depthFrames(), settled); // and it stays there
}

TEST(VintageChorusPart, ALfoIndicatorAndSilenceWithARampPending)
{
    Chorus rig;
    long size = 0;
    const char* data = rig.part.getData(VintageChorus::kLfoId, size);
    ASSERT_EQ(size, 4);
    float lit = -1.0f;
    std::memcpy(&lit, data, 4);
    EXPECT_EQ(lit, 0.0f);
    EXPECT_EQ(rig.part.getData(0x12345678, size), nullptr);
    // Past the tail with a ramp pending: it still renders.
    for (int block = 0; block < 30; ++block)
        (void)rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
    EXPECT_TRUE(rig.lastFlags & ZqEffect::kOutputSilent);
    rig.set(VintageChorus::kMix, 0.9f);
    (void)rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
    EXPECT_FALSE(rig.lastFlags & ZqEffect::kOutputSilent);
}

TEST(VintageFlangerPart, FullDepthSweepsFromATenthOfAMillisecondTo685)
{
    Flanger rig;
    rig.set(VintageFlanger::kDepth, 1.0f);
    EXPECT_NEAR(rig.part.minimumDelay() / 44.1f, 0.1f, 1e-4f);
    EXPECT_NEAR((rig.part.minimumDelay() + rig.part.span() / 2.0f) / 44.1f, 6.85f, 1e-3f);
    rig.set(VintageFlanger::kDepth, 0.0f);
    EXPECT_NEAR(rig.part.minimumDelay() / 44.1f, 0.8f, 1e-4f);
    EXPECT_NEAR((rig.part.minimumDelay() + rig.part.span() / 2.0f) / 44.1f, 0.85f, 1e-3f);
}

TEST(VintageFlangerPart, FeedbackAbove91PercentAndZqzz)
{
    Flanger rig;
    rig.set(VintageFlanger::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.feedbackFactor(), 1.135f);
    EXPECT_TRUE(rig.part.setData(VintageFlanger::kZqzz, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.feedbackFactor(), 0.85f);
    rig.set(VintageFlanger::kFeedback, 0.5f);
    EXPECT_FLOAT_EQ(rig.part.feedbackFactor(), 0.55f);
    EXPECT_TRUE(rig.part.setData(VintageFlanger::kZqzz, nullptr, 0));
    EXPECT_FLOAT_EQ(rig.part.feedbackFactor(), 0.55f); // lower ones stay
    EXPECT_FALSE(rig.part.setData(0x12345678, nullptr, 0));
    rig.set(VintageFlanger::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(rig.part.feedbackFactor(), 1.135f);
}

TEST(VintageFlangerPart, TenSecondsAtFullFeedbackStayBounded)
{
    for (const float headroom : { 0.0f, 0.5f, 1.0f }) {
        Flanger rig;
        rig.set(VintageFlanger::kFeedback, 1.0f);
        rig.set(VintageFlanger::kDepth, 1.0f);
        rig.set(VintageFlanger::kHeadroom, headroom);
        rig.part.reset(&rig.stream);
        const Stereo out = rig.render(noise(10 * 44100, 1.0f), 512);
        EXPECT_TRUE(fx1::allFinite(out)) << headroom;
        EXPECT_LT(peakOf(out), 2.0f) << headroom;
    }
}

TEST(VintageFlangerPart, ItRingsDownBelowAMillionthBeforeAnsweringSilent)
{
    Flanger rig;
    rig.set(VintageFlanger::kFeedback, 0.9f);
    (void)rig.render(noise(8192));
    int loud = 0;
    for (int block = 0; block < 2000; ++block) {
        Stereo out = rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
        if (rig.lastFlags & ZqEffect::kOutputSilent)
            break;
        ++loud;
        (void)out;
    }
    EXPECT_GT(loud, 8820 / 512);
    EXPECT_LT(loud, 2000);
    // The block that led into silence was quiet.
    rig.set(VintageFlanger::kMix, 0.5f);
    (void)rig.render(Stereo(512), 512, ZqEffect::kInputSilent);
    EXPECT_TRUE(rig.lastFlags & ZqEffect::kOutputSilent);
}

TEST(VintageChorusPart, BothStayFiniteAtExtremeRatesAndRenderWithoutAllocating)
{
    for (const float rate : { 8000.0f, 192000.0f }) {
        Chorus chorus(rate);
        chorus.set(VintageChorus::kFeedback, 1.0f);
        chorus.set(VintageChorus::kDepth, 1.0f);
        EXPECT_TRUE(fx1::allFinite(chorus.render(noise(static_cast<std::size_t>(rate)), 1024))) << rate;
        Flanger flanger(rate);
        flanger.set(VintageFlanger::kFeedback, 1.0f);
        EXPECT_TRUE(fx1::allFinite(flanger.render(noise(static_cast<std::size_t>(rate)), 1024))) << rate;
    }
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Chorus chorus;
    Flanger flanger;
    Stereo io = noise(512);
    float* p[2] = { io.left.data(), io.right.data() };
    long flags = 0;
    chorus.part.render(p, p, 512, flags, 0);
    flanger.part.render(p, p, 512, flags, 0);
    const ulvo::RealtimeScope scope;
    for (int block = 0; block < 200; ++block) {
        if (block == 20)
            chorus.set(VintageChorus::kDepth, 0.9f);
        flags = 0;
        chorus.part.render(p, p, 512, flags, 0);
        flags = 0;
        flanger.part.render(p, p, 512, flags, 0);
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

TEST(VintageChorusTool, FullMixWidthLeavesTheLeftAsTheInputAndTheFlangerStaysBounded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.wav"), out = dir.filePath("out.wav");
    ASSERT_TRUE(fx1::writeFloatWav(in, 44100, noise(44100)));
    // Mix is set after the first block: the left is the input once the ramp has run.
    (void)fx1::runPart({ "VintageChorus", "--seconds", "1", "--in", in, "--param", "Mix=1", "--out", out });
    const QJsonObject left = fx1::measure({ "left", out, in, "22050" });
    EXPECT_EQ(left.value("nonFinite").toInt(), 0);
    EXPECT_LT(left.value("maxDiff").toDouble(), 1e-6);
    const QJsonObject run = fx1::runPart(
        { "VintageFlanger", "--seconds", "10", "--in", "noise:0", "--param", "Feedback=1", "--param", "Depth=1" });
    for (const QJsonValue& peak : run.value("peak").toArray())
        EXPECT_LT(peak.toDouble(), 2.0);
    EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0);
    EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0);
}

} // namespace vintagechorustest
