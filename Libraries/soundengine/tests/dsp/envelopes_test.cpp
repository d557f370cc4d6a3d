#include "soundengine/dsp/envelopes.h"

#include <gtest/gtest.h>

#include <cmath>

using ulvoEnvelopes::FirstOrderEnvelope;

TEST(FirstOrderEnvelope, WithoutTimesFollowsAtOnce)
{
    FirstOrderEnvelope envelope(44100.0f);
    EXPECT_EQ(envelope.attackCoefficient(), 1.0f);
    EXPECT_EQ(envelope.releaseCoefficient(), 1.0f);
    EXPECT_EQ(envelope.state(), 0.0f);
    for (float x : { 0.5f, -0.25f, 3.0f, 0.0f })
        EXPECT_EQ(envelope.processSample(x), x);
}

TEST(FirstOrderEnvelope, CoefficientsFromTimes)
{
    FirstOrderEnvelope envelope(48000.0f, 10.0f, 250.0f);
    EXPECT_FLOAT_EQ(envelope.attackCoefficient(), 1.0f - std::exp(-1000.0f / (10.0f * 48000.0f)));
    EXPECT_FLOAT_EQ(envelope.releaseCoefficient(), 1.0f - std::exp(-1000.0f / (250.0f * 48000.0f)));
    envelope.setAttackTime(0.0f);
    envelope.setReleaseTime(-5.0f);
    EXPECT_EQ(envelope.attackCoefficient(), 1.0f);
    EXPECT_EQ(envelope.releaseCoefficient(), 1.0f);
}

TEST(FirstOrderEnvelope, AttackWhileRisingReleaseWhileFalling)
{
    FirstOrderEnvelope envelope(1000.0f, 1.0f, 2.0f);
    const float attack = envelope.attackCoefficient();
    const float release = envelope.releaseCoefficient();
    const float up = envelope.processSample(1.0f);
    EXPECT_FLOAT_EQ(up, attack);
    const float same = envelope.processSample(up); // equal input counts as rising
    EXPECT_FLOAT_EQ(same, up);
    EXPECT_FLOAT_EQ(envelope.processSample(0.0f), (1.0f - release) * up);
}

TEST(FirstOrderPeak, JumpsUpAtOnceAndReleasesByItsMultiplier)
{
    ulvoEnvelopes::FirstOrderPeak peak(44100.0f, 150.0f);
    const float r = static_cast<float>(std::exp(-1000.0 / (44100.0 * 150.0)));
    EXPECT_FLOAT_EQ(peak.releaseMultiplier(), r);
    EXPECT_EQ(peak.processSample(0.5f), 0.5f);
    EXPECT_EQ(peak.processSample(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(peak.processSample(0.0f), r);
    EXPECT_FLOAT_EQ(peak.processSample(0.2f), r * r);
}

TEST(FirstOrderPeak, WithoutReleaseTimeDropsAtOnce)
{
    struct Case {
        float rate;
        float ms;
    };
    for (const Case c : { Case { 44100.0f, 0.0f }, Case { 44100.0f, -3.0f }, Case { 0.0f, 150.0f } }) {
        ulvoEnvelopes::FirstOrderPeak peak(c.rate, c.ms);
        EXPECT_EQ(peak.processSample(1.0f), 1.0f);
        EXPECT_EQ(peak.processSample(0.0f), 0.0f) << c.rate << " " << c.ms;
    }
}
