// Voice envelopes: the time curve and its texts, segment shapes, stage
// changes, and envelopes rendered at the control rate of 44.1 and 48 kHz.

#include "dsptestsupport.h"

#include "soundengine/dsp/voice/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using EP = EnvelopeParams;

std::string text(const qkParameterType& type, float v)
{
    char value[kParameterTextSize];
    char units[kParameterTextSize];
    type.value2string(value, v);
    type.units2string(units, v);
    return std::string(value) + " " + units;
}

TEST(EnvelopeTime, CurveTextsAndEntry)
{
    const struct {
        float v;
        float seconds;
        const char* shown;
    } times[] = { { 0.0f, 0.0f, "0.0 ms" }, { 0.1f, 0.04f, "40.0 ms" }, { 0.25f, 0.25f, "250 ms" },
        { 0.5f, 1.0f, "1.00 s" }, { 0.75f, 4.6011f, "4.60 s" }, { 1.0f, 100.0f, "100.0 s" } };
    for (const auto& t : times) {
        EXPECT_NEAR(EP::P_Time().value2float(t.v), t.seconds, t.seconds * 1e-4f + 1e-7f) << t.v;
        EXPECT_EQ(text(EP::P_Time(), t.v), t.shown);
    }
    EXPECT_NEAR(EP::P_TimeX().value2float(1.0f), 30.0f, 1e-4f);
    EXPECT_EQ(text(EP::P_TimeSync(), 0.5f), "8.00 /16th");

    // Typed numbers are seconds whatever the unit shown; beyond the maximum is the maximum.
    const struct {
        const char* typed;
        float value;
    } entries[]
        = { { "500", 1.0f }, { "100", 1.0f }, { "0.25", 0.25f }, { "1", 0.5f }, { "-3", 0.0f }, { "0.04", 0.1f } };
    for (const auto& e : entries)
        EXPECT_NEAR(EP::P_Time().string2value(e.typed, 0.3f), e.value, 2e-4f) << e.typed;
    EXPECT_EQ(EP::P_Time().string2value("fast", 0.3f), 0.3f);
    EXPECT_EQ(EP::P_Time().string2value("nan", 0.3f), 0.3f);
}

TEST(EnvelopeParams, StoredValuesAndVersion)
{
    EP params;
    EXPECT_EQ(params.version(), 1);
    params.setParameter(EP::kStartLevel, 0.5f);
    EXPECT_FLOAT_EQ(params.startLevel, 0.25f);
    params.setParameter(EP::kDecayVelocity, 0.25f);
    EXPECT_FLOAT_EQ(params.stages[EP::kDecay].timeVelocity, 0.5f);
    params.setParameter(EP::kReleaseVelocity, 0.25f);
    EXPECT_FLOAT_EQ(params.stages[EP::kRelease].timeVelocity, 0.5f);
    params.setParameter(EP::kVelocityCurve, 1.0f);
    EXPECT_EQ(params.velocityCurve, 5);
    params.setParameter(EP::kForcedReleaseTime, 1.0f);
    EXPECT_FLOAT_EQ(params.stages[EP::kForcedRelease].time, 0.5f);
    params.setParameter(22, 0.7f);
    params.setParameter(40, 0.7f);
    EXPECT_EQ(params.version(), 8);
    // Outside 0..1 is pinned, NaN is the default.
    params.setParameter(EP::kAttackLevel, 4.0f);
    EXPECT_FLOAT_EQ(params.stages[EP::kAttack].level, 1.0f);
    params.setParameter(EP::kReleaseTime, std::nanf(""));
    EXPECT_FLOAT_EQ(params.stages[EP::kRelease].time, 0.1f);
    params.reset(1500.0f);
    params.setMinAttack(0.25f);
    EXPECT_FLOAT_EQ(params.timeParameter2Steps(0.0f), 1500.0f * 0.25f);
    EXPECT_FLOAT_EQ(params.timeParameter2Steps(0.0f), 0.0f);
}

TEST(Envelope, SegmentShapes)
{
    const struct {
        float curve;
        bool linear;
    } shapes[]
        = { { 0.5f, true }, { 0.49f, true }, { 0.51f, true }, { 0.4f, false }, { 0.0f, false }, { 1.0f, false } };
    for (const auto& s : shapes) {
        EP params;
        params.reset(1378.125f);
        params.setParameter(EP::kSustainLevel, 1.0f);
        params.setParameter(EP::kAttackTime, 0.25f);
        params.setParameter(EP::kAttackCurve, s.curve);
        Envelope e;
        e.init(&params, 1.0f, 0.0f);
        EXPECT_EQ(e.mulCoef == 1.0f, s.linear) << s.curve;
        // Either way the segment ends after its steps.
        int steps = 0;
        while (e.stage == EP::kAttack && steps < 1000) {
            e.step();
            ++steps;
        }
        EXPECT_NEAR(steps, 345, 1) << s.curve;
    }
}

// Steps of the control rate with the stage and level after each.
struct Trace {
    std::vector<float> level;
    std::vector<int> stage;
    int firstStepOf(int wanted, int from = 0) const
    {
        for (std::size_t i = static_cast<std::size_t>(from); i < stage.size(); ++i)
            if (stage[i] == wanted)
                return static_cast<int>(i);
        return -1;
    }
};

// Fills a trace sized beforehand (so that a real-time run allocates nothing).
void runInto(Envelope& e, Trace& trace)
{
    for (std::size_t i = 0; i < trace.level.size(); ++i) {
        trace.level[i] = e.step();
        trace.stage[i] = e.stage;
    }
}

Trace sized(int steps)
{
    Trace trace;
    trace.level.resize(static_cast<std::size_t>(steps));
    trace.stage.resize(static_cast<std::size_t>(steps));
    return trace;
}

Trace run(Envelope& e, int steps)
{
    Trace trace = sized(steps);
    runInto(e, trace);
    return trace;
}

TEST(Envelope, DefaultsWithFullSustain)
{
    EP params;
    params.reset(1378.125f);
    params.setParameter(EP::kSustainLevel, 1.0f);
    Envelope e;
    EXPECT_EQ(e.init(&params, 1.0f, 0.0f), 1.0f); // time 0: the attack jumps
    const Trace t = run(e, 10);
    EXPECT_EQ(t.stage[0], EP::kDecay); // one attack step, hold skipped
    EXPECT_EQ(t.level[0], 1.0f);
    // Decay to a sustain of 1 is level all along; then it holds.
    const Trace hold = run(e, 2000);
    EXPECT_EQ(hold.stage.back(), EP::kSustain);
    EXPECT_EQ(hold.level.back(), 1.0f);
}

TEST(Envelope, OneShotReleasesAfterDecayAndIgnoresNoteOff)
{
    EP params;
    params.reset(1378.125f);
    params.setParameter(EP::kSustainLevel, 0.8f);
    params.setParameter(EP::kDecayTime, 0.2f);
    Envelope e;
    e.init(&params, 1.0f, 0.0f);
    e.setOneShot();
    e.release(false);
    EXPECT_NE(e.stage, EP::kRelease);
    const Trace t = run(e, 3000);
    const int releaseStep = t.firstStepOf(EP::kRelease);
    ASSERT_GT(releaseStep, 0);
    EXPECT_EQ(t.firstStepOf(EP::kSustain), -1);
    EXPECT_EQ(t.stage[static_cast<std::size_t>(releaseStep) - 1], EP::kDecay);
    EXPECT_EQ(t.stage.back(), EP::kOff);
}

TEST(Envelope, SustainChangeGlidesOverTheDecayTime)
{
    EP params;
    params.reset(1378.125f);
    params.setParameter(EP::kSustainLevel, 1.0f);
    params.setParameter(EP::kDecayCurve, 0.5f);
    params.setParameter(EP::kDecayTime, 0.0f);
    Envelope e;
    e.init(&params, 1.0f, 0.0f);
    run(e, 50);
    ASSERT_EQ(e.stage, EP::kSustain);
    params.setParameter(EP::kDecayTime, 0.5f);
    params.setParameter(EP::kSustainLevel, 0.5f);
    e.update();
    EXPECT_EQ(e.stage, EP::kDecay);
    const Trace t = run(e, 2000);
    const int held = t.firstStepOf(EP::kSustain);
    EXPECT_NEAR(held, 1378, 2); // T(0.5) = 1 s of steps
    EXPECT_NEAR(t.level[static_cast<std::size_t>(held) / 2], 0.625f, 0.01f); // half way, linear
    EXPECT_FLOAT_EQ(t.level.back(), 0.25f);
}

TEST(Envelope, VelocityCurves)
{
    const struct {
        int curve;
        float sensitivity;
        float velocity;
        float scale;
    } curves[] = { { 5, 1.0f, 0.0f, std::exp(-11.0524f) }, { 5, 1.0f, 1.0f, 1.0f }, { 1, 1.0f, 0.5f, 0.5f },
        { 2, 1.0f, 0.5f, 0.375f }, { 3, 1.0f, 0.5f, 0.25f }, { 4, 1.0f, 0.5f, 0.125f }, { 0, 1.0f, 0.5f, 0.75f },
        { 1, 0.0f, 0.5f, 1.0f }, { 1, 0.5f, 0.0f, std::exp(-2.7631f) } };
    for (const auto& c : curves) {
        EP params;
        params.setParameter(EP::kVelocityCurve, (static_cast<float>(c.curve) + 0.5f) / 5.9f);
        params.setParameter(EP::kVelocitySensitivity, c.sensitivity);
        Envelope e;
        e.init(&params, c.velocity, 0.0f);
        EXPECT_NEAR(e.velocityScale, c.scale, 2e-5f) << c.curve << " " << c.velocity;
    }
    EXPECT_NEAR(20.0 * std::log10(std::exp(-11.0524)), -96.0, 0.01);
}

TEST(Envelope, KeyFollowAndOutOfRangeOffsets)
{
    EP params;
    params.reset(1000.0f);
    params.setParameter(EP::kAttackTime, 0.25f);
    params.setParameter(EP::kKeyFollow, 0.0f); // amount +1: an octave up doubles the times
    Envelope e;
    e.init(&params, 1.0f, std::log(2.0f));
    EXPECT_NEAR(e.keyTimeScale, 2.0f, 1e-6f);
    // A time offset far below 0 (or NaN) is a time of 0, not a long one.
    Envelope f;
    f.timeOffset[EP::kAttack] = -5.0f;
    f.init(&params, 1.0f, 0.0f);
    EXPECT_EQ(f.stage, EP::kAttack);
    f.step();
    EXPECT_NE(f.stage, EP::kAttack);
}

// Rendered: stage times at both rates, every step on a real-time thread.
TEST(Envelope, RenderedTimesAt44And48k)
{
    for (const float sampleRate : { 44100.0f, 48000.0f }) {
        const float controlRate = sampleRate / 32.0f;
        EP params;
        params.reset(controlRate);
        params.setParameter(EP::kAttackTime, 0.25f);
        params.setParameter(EP::kDecayTime, 0.5f);
        params.setParameter(EP::kDecayCurve, 0.5f);
        params.setParameter(EP::kSustainLevel, 0.5f);
        params.setParameter(EP::kReleaseTime, 0.1f);
        params.setParameter(EP::kReleaseCurve, 0.5f);
        Envelope e;
        Trace held = sized(static_cast<int>(2 * controlRate));
        Trace released = sized(static_cast<int>(0.2f * controlRate));
        const auto counts = dsptest::realtimeCounts([&] {
            e.init(&params, 1.0f, 0.0f);
            runInto(e, held);
            e.release(false);
            runInto(e, released);
        });
        EXPECT_TRUE(counts.clean());
        int peak = 0;
        while (held.level[static_cast<std::size_t>(peak)] < 1.0f - 1e-4f)
            ++peak;
        const int decayStart = held.firstStepOf(EP::kDecay) + 1;
        const int sustainStart = held.firstStepOf(EP::kSustain) + 1;
        EXPECT_NEAR((peak + 1) / controlRate, 0.25, 1.0 / controlRate) << sampleRate;
        EXPECT_NEAR((sustainStart - decayStart) / controlRate, 1.0, 0.01) << sampleRate;
        EXPECT_FLOAT_EQ(held.level.back(), 0.25f);
        // −60 dB of the release's start, between the steps.
        double releaseSeconds = -1.0;
        float previous = 0.25f;
        for (std::size_t i = 0; i < released.level.size(); ++i) {
            const float now = released.level[i];
            if (now <= 0.25f * 0.001f) {
                const double frac = (previous - 0.25f * 0.001f) / (previous - now);
                releaseSeconds = (static_cast<double>(i) + frac) / controlRate;
                break;
            }
            previous = now;
        }
        EXPECT_NEAR(releaseSeconds, 0.04, 0.0004) << sampleRate;
        EXPECT_EQ(released.stage.back(), EP::kOff);
    }
}

} // namespace
