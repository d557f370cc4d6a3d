#include "corefxrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/compressor.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using corefx::Rig;

namespace
{

// The curve's output level (dB over the threshold) for an input level x dB
// over the threshold, read linearly between the 17 points.
double curveAt(const std::vector<float>& curve, double x)
{
    if (x <= -18.0)
        return x;
    const double pos = std::min((x + 18.0) / 3.0, 16.0);
    const int i = std::min(static_cast<int>(pos), 15);
    const double f = pos - i;
    return curve[static_cast<std::size_t>(i)]
        + (curve[static_cast<std::size_t>(i + 1)] - curve[static_cast<std::size_t>(i)]) * f;
}

// Steady output peak in dBFS of a 1 kHz sine of `level` dBFS (after a second of settling).
double steadyOutput(Rig<Compressor>& rig, double level)
{
    rig.part.reset(&rig.stream);
    const std::size_t frames = 88200;
    std::vector<float> l = corefx::sine(frames, 1000.0, std::pow(10.0, level / 20.0), 44100.0);
    std::vector<float> r = l;
    rig.render(l, r);
    return corefx::dB(corefx::peak(l, frames / 2, frames));
}

} // namespace

TEST(Compressor, HasItsTableKneeShapesAndIsMadeByTheFactory)
{
    Rig<Compressor> rig;
    Compressor& c = rig.part;
    EXPECT_EQ(c.getNumParameters(false), 9);
    EXPECT_EQ(c.getNumParameters(true), 12);
    const char* names[] = { "Mode", "Knee", "Threshold", "Ratio", "Attack", "Release", "LowSens", "HighSens", "Output",
        "Punch", "Adapt", "AdaptRate" };
    for (long i = 0; i < Compressor::kParameters; ++i)
        EXPECT_STREQ(c.getParameterInfo(i)->name, names[i]);
    EXPECT_EQ(rig.text(Compressor::kThreshold), "-20.0");
    EXPECT_EQ(rig.text(Compressor::kRatio), "2.0:1");
    rig.set(Compressor::kRatio, 1.0f);
    EXPECT_EQ(rig.text(Compressor::kRatio), "100:1");
    const qkParameterType* ratio = c.getParameterInfo(Compressor::kRatio)->type;
    EXPECT_NEAR(ratio->string2value("4", 0.3f), 0.75f * 1.010101f, 1e-5f);
    EXPECT_EQ(ratio->string2value("0.5", 0.3f), 0.0f);
    EXPECT_EQ(ratio->string2value("200", 0.3f), 1.0f);
    EXPECT_EQ(ratio->string2value("fast", 0.3f), 0.3f);
    EXPECT_EQ(rig.text(Compressor::kOutput), "0.0");
    rig.set(Compressor::kLowSens, 1.0f);
    EXPECT_EQ(rig.text(Compressor::kLowSens), "+12.0");

    // Knee shapes: every row starts at -18 dB, row 2 is the hard knee.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(Compressor::kneePresets[row][0], -18.0f);
    EXPECT_EQ(Compressor::kneePresets[2][6], 0.0f);
    EXPECT_EQ(Compressor::kneePresets[4][16], 15.0f);

    // Peak mode brings its punch and adapt settings.
    EXPECT_EQ(c.getParameter(Compressor::kPunch), 0.0f);
    EXPECT_EQ(c.getParameter(Compressor::kAdapt), 0.75f);
    rig.set(Compressor::kMode, 0.5f); // RMS
    EXPECT_EQ(c.getParameter(Compressor::kPunch), 0.4f);
    EXPECT_EQ(c.getParameter(Compressor::kAdapt), 0.0f);
    rig.set(Compressor::kMode, 1.0f); // Opto
    EXPECT_EQ(c.getParameter(Compressor::kPunch), 0.1f);
    EXPECT_EQ(c.getParameter(Compressor::kAdapt), 0.25f);

    qkStreamInfo stream;
    EXPECT_NE(ZqPartFactory::builtIn().create("Compressor", nullptr, &stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Compressor"), 4);
}

TEST(Compressor, TheCurveMorphsBetweenKneesAndRatioZeroIsUnity)
{
    Rig<Compressor> rig;
    // Defaults: hard knee at 2:1 -> half of the level above the threshold stays.
    const std::vector<float> curve = rig.data(Compressor::kKneeId);
    ASSERT_EQ(curve.size(), 17u);
    EXPECT_EQ(rig.data(Compressor::kKneeNumberId), curve);
    EXPECT_NEAR(curve[0], -18.0f, 1e-4f);
    EXPECT_NEAR(curve[6], 0.0f, 0.01f);
    EXPECT_NEAR(curve[10], 12.0f * 0.495f, 0.01f);
    EXPECT_NEAR(curve[16], 30.0f * 0.495f, 0.01f);
    for (int i = 0; i <= 6; ++i)
        EXPECT_NEAR(rig.part.gainEntry(i), 1.0f, 2e-3f) << i;
    // The entries past the curve go on with the last step's ratio.
    const float q = rig.part.gainEntry(16) / rig.part.gainEntry(15);
    EXPECT_NEAR(rig.part.gainEntry(31), rig.part.gainEntry(16) * std::pow(q, 15.0f), 1e-6f);

    // Knee 0 is the soft row 0, knee 1 the row 4 shape (at full ratio).
    rig.set(Compressor::kRatio, 1.0f);
    rig.set(Compressor::kKnee, 0.0f);
    std::vector<float> soft = rig.data(Compressor::kKneeId);
    for (int i = 0; i < 17; ++i)
        EXPECT_NEAR(soft[static_cast<std::size_t>(i)], Compressor::kneePresets[0][i], 1e-4f);
    rig.set(Compressor::kKnee, 0.625f); // between rows 2 and 3
    soft = rig.data(Compressor::kKneeId);
    EXPECT_NEAR(soft[8], 0.49975f * 3.2f, 0.01f);

    rig.set(Compressor::kRatio, 0.0f);
    for (int i = 0; i < Compressor::kGainEntries; ++i)
        EXPECT_NEAR(rig.part.gainEntry(i), 1.0f, 1e-6f) << i;
    std::vector<float> l = corefx::sine(8192, 440.0, 0.9, 44100.0);
    std::vector<float> r = l;
    const std::vector<float> dry = l;
    rig.render(l, r);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(l[i], dry[i], 1e-6f) << i;
}

TEST(Compressor, TheStaticCurveOfSteadySinesFollowsTheKneeTable)
{
    Rig<Compressor> rig;
    const std::vector<float> curve = rig.data(Compressor::kKneeId);
    // 12 dB over the threshold leaves about 6 dB over it.
    EXPECT_NEAR(steadyOutput(rig, -8.0) + 20.0, 6.0, 0.3);
    // 18 dB and more below passes at gain 1.
    EXPECT_NEAR(steadyOutput(rig, -38.0), -38.0, 0.05);
    for (double level = -60.0; level <= 0.0; level += 6.0) {
        const double expected = curveAt(curve, level + 20.0) - 20.0;
        EXPECT_NEAR(steadyOutput(rig, level), expected, 0.3) << level << " dBFS";
    }
}

TEST(Compressor, AttackBelowOnePercentJumpsInOneSample)
{
    Rig<Compressor> rig;
    rig.set(Compressor::kAttack, 0.0f);
    std::vector<float> l(4, 1.0f), r(4, 1.0f);
    rig.render(l, r);
    EXPECT_LT(l[0], 0.5f);
    // Only the envelope's slow fall toward the adaptive floor moves it afterwards.
    EXPECT_NEAR(l[1], l[0], 1e-5f);
    EXPECT_NEAR(l[3], l[0], 1e-5f);

    Rig<Compressor> slow;
    std::vector<float> sl(4, 1.0f), sr(4, 1.0f);
    slow.render(sl, sr);
    EXPECT_GT(sl[0], sl[1]);
}

TEST(Compressor, TheMeterGivesTheLowestGainSinceTheLastRead)
{
    Rig<Compressor> rig;
    EXPECT_EQ(rig.data(Compressor::kMeterId), std::vector<float> { 1.0f });
    std::vector<float> l = corefx::sine(22050, 1000.0, 1.0, 44100.0);
    std::vector<float> r = l;
    rig.render(l, r);
    const std::vector<float> first = rig.data(Compressor::kMeterId);
    ASSERT_EQ(first.size(), 1u);
    // 0 dBFS is 20 dB over the threshold: 9.9 dB stay, a gain of -10.1 dB.
    EXPECT_NEAR(first[0], std::pow(10.0f, -10.1f / 20.0f), 0.02f);
    // Nothing processed: the same value again.
    EXPECT_EQ(rig.data(Compressor::kMeterId), first);
    // A quiet block: the gain recovers, its lowest value is the block's start.
    std::vector<float> ql(512, 0.001f), qr(512, 0.001f);
    rig.render(ql, qr);
    const std::vector<float> later = rig.data(Compressor::kMeterId);
    EXPECT_GT(later[0], first[0]);
    EXPECT_LT(later[0], 1.0f);
    EXPECT_EQ(rig.data(0x41424344).size(), 0u);
}

TEST(Compressor, TheSideChainShelvesStayInactiveAtTheMiddle)
{
    Rig<Compressor> rig;
    EXPECT_FALSE(rig.part.sideChainActive());
    std::vector<float> l = corefx::sine(1024, 100.0, 0.5, 44100.0);
    std::vector<float> r = l;
    rig.render(l, r);
    for (float s : rig.part.sideChainStates())
        EXPECT_EQ(s, ZqEffect::DENORM);

    // A low boost on the detector only: more reduction on a bass sine, the signal itself unfiltered.
    Rig<Compressor> plain, boosted;
    boosted.set(Compressor::kLowSens, 1.0f);
    EXPECT_TRUE(boosted.part.sideChainActive());
    std::vector<float> a = corefx::sine(44100, 60.0, 0.2, 44100.0), b = a, a2 = a, b2 = a;
    plain.render(a, a2);
    boosted.render(b, b2);
    EXPECT_LT(corefx::peak(b, 22050, 44100), corefx::peak(a, 22050, 44100) * 0.9);
}

TEST(Compressor, ASilentTailLeavesTheBuffersAndRecoversTheGain)
{
    Rig<Compressor> rig;
    std::vector<float> l = corefx::sine(4096, 1000.0, 1.0, 44100.0);
    std::vector<float> r = l;
    rig.render(l, r);
    const float squeezed = rig.part.appliedGain();
    EXPECT_LT(squeezed, 0.5f);
    // 0.2 s of silent blocks are still processed; then the buffers are left alone.
    std::vector<float> sl(8820 + 512, 0.0f), sr = sl;
    long flags = rig.render(sl, sr, ZqEffect::kInputSilent);
    std::vector<float> marked(512, 7.0f), marked2 = marked;
    float* io[2] = { marked.data(), marked2.data() };
    flags = ZqEffect::kInputSilent;
    rig.part.render(io, io, 512, flags, 0);
    EXPECT_NE(flags & ZqEffect::kOutputSilent, 0);
    EXPECT_EQ(marked[0], 7.0f);
    EXPECT_EQ(marked2[511], 7.0f);
    EXPECT_GT(rig.part.appliedGain(), squeezed);
}

TEST(Compressor, NaNAndOutsideValuesNeverReachTheDerivations)
{
    Rig<Compressor> rig;
    const float before = rig.part.getParameter(Compressor::kThreshold);
    rig.set(Compressor::kThreshold, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rig.part.getParameter(Compressor::kThreshold), before);
    rig.set(Compressor::kRatio, 7.0f);
    EXPECT_EQ(rig.part.getParameter(Compressor::kRatio), 1.0f);
    rig.set(Compressor::kKnee, -3.0f);
    for (float v : rig.data(Compressor::kKneeId))
        EXPECT_TRUE(std::isfinite(v));
    std::vector<float> l = corefx::sine(4096, 1000.0, 1.0, 44100.0);
    std::vector<float> r = l;
    rig.render(l, r);
    for (float s : l)
        ASSERT_TRUE(std::isfinite(s));
}

TEST(Compressor, RenderAllocatesLocksAndLogsNothing)
{
    Rig<Compressor> rig;
    std::vector<float> l = corefx::sine(corefx::kBlock, 1000.0, 1.0, 44100.0), r = l;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 50; ++i) {
            float* io[2] = { l.data(), r.data() };
            long flags = 0;
            rig.part.render(io, io, static_cast<long>(l.size()), flags, 0);
        }
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean());
}

TEST(Compressor, AResetKeepsAnExplicitPunchAndAdaptAfterTheModesPresets)
{
    Rig<Compressor> rig;
    rig.set(Compressor::kMode, 0.5f); // RMS: punch 0.4, adapt 0
    rig.set(Compressor::kPunch, 0.9f);
    rig.set(Compressor::kAdapt, 0.3f);
    rig.part.reset(&rig.stream);
    EXPECT_EQ(rig.part.getParameter(Compressor::kPunch), 0.9f);
    EXPECT_EQ(rig.part.getParameter(Compressor::kAdapt), 0.3f);
    EXPECT_EQ(rig.part.getParameter(Compressor::kMode), 0.5f);
}
