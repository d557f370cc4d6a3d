// The gate: its table, the range table, the open and closed curve, the
// instant attack, Listen's key high-pass, the hold through silent blocks and
// the status.
#include "corefxrig.h"

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/gate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using GateRig = corefx::Rig<Gate>;

std::int32_t status(GateRig& rig)
{
    long size = 0;
    const char* bytes = rig.part.getData(Gate::kStatusId, size);
    EXPECT_EQ(size, 4);
    std::int32_t s = -1;
    if (bytes && size == 4)
        std::copy_n(bytes, 4, reinterpret_cast<char*>(&s));
    return s;
}

TEST(Gate, HasItsEightParametersAndLawsAndIsMadeByTheFactory)
{
    GateRig rig;
    ASSERT_EQ(rig.part.numParameters(), 8);
    const char* const names[] = { "Thresh", "Attack", "Hold", "Release", "Range", "Highpass", "Lowpass", "KeyFilter" };
    const float defaults[] = { 0.5f, 0.0f, 0.5f, 0.25f, 1.0f, 0.0f, 1.0f, 0.0f };
    for (long i = 0; i < 8; ++i) {
        EXPECT_STREQ(rig.part.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(rig.part.getParameter(i), defaults[i]) << names[i];
    }
    EXPECT_NEAR(rig.part.threshold(), 0.031623f, 1e-5f);
    EXPECT_FLOAT_EQ(rig.part.attackCoeff(), 1.0f);
    EXPECT_EQ(rig.part.holdFrames(), 4410);
    EXPECT_NEAR(rig.part.releaseCoeff(), 1.0f - std::exp(-1.0f / 441.0f), 1e-5f);
    EXPECT_EQ(rig.text(Gate::kKeyFilter), "Out");
    EXPECT_NE(ZqPartFactory::builtIn().create("Gate", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("Gate"), 4);
}

TEST(Gate, RangeGivesTheOpenAndClosedGains)
{
    struct Row {
        float v, open, closed;
    };
    const Row rows[] = { { 0.5f, 1.0f, 1.0f }, { 1.0f, 1.0f, 1e-8f }, { 0.0f, 1e-8f, 1.0f }, { 0.75f, 1.0f, 0.25f },
        { 0.25f, 0.25f, 1.0f } };
    for (const Row& row : rows) {
        const Gate::Gains g = Gate::gainsOf(row.v);
        EXPECT_FLOAT_EQ(g.open, row.open) << row.v;
        EXPECT_FLOAT_EQ(g.closed, row.closed) << row.v;
    }
}

TEST(Gate, RangeZeroPassesTheInputOnceTheEnvelopeHasRisen)
{
    GateRig rig;
    rig.set(Gate::kRange, 0.5f);
    const std::vector<float> x = corefx::sine(22050, 440.0, 0.001, 44100.0); // below the threshold
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    // The float release glide stalls 1.3e-5 short of 1 (a ten-thousandth of a decibel).
    for (std::size_t i = 11025; i < x.size(); ++i)
        ASSERT_NEAR(l[i], x[i], 2e-5f * std::fabs(x[i]) + 1e-12f) << i;
}

// The gain in dB a steady sine of `dBFS` gets from a gate at Range 0.75 (closed 0.25).
double gateGain(float rate, float dBFS)
{
    GateRig rig(rate);
    rig.set(Gate::kRange, 0.75f);
    rig.part.reset(&rig.stream);
    const std::size_t frames = static_cast<std::size_t>(rate / 2);
    const std::vector<float> x = corefx::sine(frames, 440.0, std::pow(10.0, dBFS / 20.0), rate);
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    return corefx::dB(corefx::peak(l, frames / 2, frames) / corefx::peak(x, frames / 2, frames));
}

TEST(Gate, SinesBelowTheThresholdGetTheClosedGainAndAboveItTheOpenOne)
{
    for (const float rate : { 44100.0f, 48000.0f })
        for (float level = -60.0f; level <= 0.0f; level += 6.0f)
            EXPECT_NEAR(gateGain(rate, level), level > -30.0f ? 0.0 : corefx::dB(0.25), 0.3) << rate << " " << level;
}

TEST(Gate, AttackZeroOpensOnTheFirstSampleAboveTheThreshold)
{
    GateRig rig;
    std::vector<float> l(corefx::kBlock, 0.0f);
    l[100] = 0.5f;
    l[101] = 0.01f; // below the threshold, held open
    std::vector<float> r = l;
    rig.render(l, r);
    EXPECT_LT(std::fabs(l[99]), 1e-9f);
    EXPECT_FLOAT_EQ(l[100], 0.5f);
    EXPECT_FLOAT_EQ(l[101], 0.01f);
    EXPECT_EQ(status(rig), 2);
    std::vector<float> quiet(corefx::kBlock, 0.0f), q2 = quiet;
    rig.render(quiet, q2);
    EXPECT_EQ(status(rig), 1); // no trigger, but a hold
    EXPECT_TRUE(rig.data(10).empty());
}

TEST(Gate, ListenOutputsTheKeyHighPass)
{
    GateRig rig;
    rig.set(Gate::kKeyFilter, 1.0f);
    const std::vector<float> x = corefx::sine(4 * corefx::kBlock, 300.0, 0.5, 44100.0);
    std::vector<float> l = x, r = x;
    rig.render(l, r);
    WarpedLowpass5pole f;
    f.init();
    f.setFrequency(2.0f * 20.0f / 44100.0f);
    float s1 = 0.0f, s2 = 0.0f;
    double worstFromInput = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        s1 += x[i] + ZqEffect::DENORM - s1 - s2;
        s2 += s1;
        double h = 0.0;
        (void)f.process(static_cast<double>(s2), &h);
        ASSERT_FLOAT_EQ(l[i], static_cast<float>(h)) << i;
        worstFromInput = std::max(worstFromInput, static_cast<double>(std::fabs(l[i] - x[i])));
    }
    EXPECT_GT(worstFromInput, 0.01); // phase-shifted, not the plain input
}

TEST(Gate, SilentBlocksShortenTheHoldOrEndItAndCloseAtTheReleaseRate)
{
    GateRig rig;
    rig.set(Gate::kHold, 0.6f); // about 0.25 s: longer than the 0.2 s tail
    rig.set(Gate::kRange, 0.75f);
    const std::int32_t holdFrames = rig.part.holdFrames();
    ASSERT_GT(holdFrames, 8820 + 4 * corefx::kBlock);
    std::vector<float> loud(corefx::kBlock, 0.5f), loud2 = loud;
    rig.render(loud, loud2);
    const float release = rig.part.releaseCoeff();
    bool shortened = false, ended = false;
    for (int block = 0; block < 40; ++block) {
        const std::int32_t h = rig.part.holdCounter();
        const float before = rig.part.envelope();
        std::vector<float> a(corefx::kBlock, 0.0f), b = a;
        const long flags = rig.render(a, b, ZqEffect::kInputSilent);
        if (!(flags & ZqEffect::kOutputSilent))
            continue;
        if (h >= corefx::kBlock) {
            EXPECT_EQ(rig.part.holdCounter(), h - corefx::kBlock);
            EXPECT_FLOAT_EQ(rig.part.envelope(), before);
            shortened = true;
        } else {
            EXPECT_EQ(rig.part.holdCounter(), 0);
            const double expected = 0.25 + (before - 0.25) * std::pow(1.0 - release, corefx::kBlock - h);
            EXPECT_NEAR(rig.part.envelope(), expected, 1e-4) << block;
            ended = ended || h > 0;
        }
    }
    EXPECT_TRUE(shortened);
    EXPECT_TRUE(ended);
}

} // namespace
