// The float buffer's resets, the followers' coefficients and the in/out
// curves' factors against the worked values.

#include "soundengine/dsp/envelopes.h"
#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/inoutcurves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(FloatBuffer, ResetTable)
{
    struct Step {
        std::size_t count, extra;
        bool sameArray; // as the step before
        std::size_t size, storedCount, storedExtra;
        bool cleared;
    };
    // After a write of 1.0 into the first float before each step.
    const Step steps[] = {
        { 512, 0, false, 512, 512, 0, true },
        { 512, 0, true, 512, 512, 0, true },
        // The same total split otherwise keeps the array and takes the new counts.
        { 511, 1, true, 512, 511, 1, true },
        { 1024, 1, false, 1025, 1024, 1, true },
        // A total of 0 keeps the array untouched.
        { 0, 0, true, 1025, 1024, 1, false },
    };
    FloatBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    buffer.reset(0, 0);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
    for (const Step& s : steps) {
        const float* before = buffer.data();
        if (before)
            buffer.data()[0] = 1.0f;
        buffer.reset(s.count, s.extra);
        const std::string where = std::to_string(s.count) + "+" + std::to_string(s.extra);
        if (before) {
            EXPECT_EQ(buffer.data() == before, s.sameArray) << where;
        }
        EXPECT_EQ(buffer.size(), s.size) << where;
        EXPECT_EQ(buffer.count(), s.storedCount) << where;
        EXPECT_EQ(buffer.extraCount(), s.storedExtra) << where;
        EXPECT_EQ(buffer.data()[0], s.cleared ? 0.0f : 1.0f) << where;
        EXPECT_LE(buffer.count() + buffer.extraCount(), buffer.size()) << where;
    }
}

TEST(Followers, CoefficientsAndSteps)
{
    using namespace ulvoEnvelopes;
    EXPECT_EQ(getSmoothCoeffByTime(0.0f, 48000.0f), 1.0f);
    EXPECT_EQ(getSmoothCoeffByTime(-5.0f, 48000.0f), 1.0f);
    EXPECT_NEAR(getSmoothCoeffByTime(150.0f, 48000.0f), 1.0 - std::exp(-1.0 / 7200.0), 1e-9);
    EXPECT_NEAR(getSmoothCoeffByTime(150.0f, 48000.0f), 0.00013888, 1e-8);

    FirstOrderEnvelope plain(44100.0f);
    for (const float x : { 0.5f, -2.0f, 3.0f })
        EXPECT_EQ(plain.processSample(x), x);

    FirstOrderEnvelope envelope(44100.0f, 100.0f, 100.0f);
    float v = 0.0f;
    for (int i = 0; i < 4410; ++i)
        v = envelope.processSample(1.0f);
    EXPECT_NEAR(v, 1.0 - std::exp(-1.0), 1e-3);

    // The meters' peak: 150 ms.
    FirstOrderPeak meter(48000.0f, 150.0f);
    EXPECT_FLOAT_EQ(meter.releaseMultiplier(), static_cast<float>(std::exp(-1.0 / 7200.0)));
    EXPECT_EQ(meter.processSample(0.8f), 0.8f);
    EXPECT_FLOAT_EQ(meter.processSample(0.0f), 0.8f * meter.releaseMultiplier());

    FirstOrderPeak holding(44100.0f);
    holding.processSample(0.9f);
    for (int i = 0; i < 1000; ++i)
        holding.processSample(0.1f);
    EXPECT_EQ(holding.value(), 0.9f);
    holding.setReleaseTime(0.0f);
    EXPECT_EQ(holding.processSample(1.0f), 1.0f);
    EXPECT_EQ(holding.processSample(0.5f), 0.0f);
    EnvelopeInterface& base = holding;
    EXPECT_EQ(base.processSample(0.25f), 0.25f);
}

TEST(InOutCurves, DefaultsStrengthsAndGain)
{
    using namespace ulvoInOutCurves;
    const NormExponential exponential;
    EXPECT_FLOAT_EQ(exponential.curvature(), 2.7f);
    EXPECT_FLOAT_EQ(exponential.p(), 0.05f);
    EXPECT_NEAR(exponential.scale(), 19.504173f, 1e-4f);
    const NormLogarithm logarithm;
    EXPECT_FLOAT_EQ(logarithm.curvature(), 12.0f);
    EXPECT_FLOAT_EQ(logarithm.p(), 10.0f);
    EXPECT_NEAR(logarithm.scale(), 10.492055f, 1e-4f);
    EXPECT_NEAR(logarithm.bias(), -24.15885f, 1e-4f);

    NormExponential e;
    NormLogarithm l;
    for (NormInOut* curve : { static_cast<NormInOut*>(&e), static_cast<NormInOut*>(&l) }) {
        for (const float s : { 0.0f, 0.3f, 1.0f }) {
            curve->setStrength(s);
            EXPECT_NEAR(curve->mapInput(0.0f), 0.0f, 1e-5f) << s;
            EXPECT_NEAR(curve->mapInput(1.0f), 1.0f, 1e-4f) << s;
        }
        curve->setGainDb(6.0f);
        EXPECT_NEAR(curve->mapInput(1.0f), 1.9953f, 1e-3f);
        curve->setGain(1.0f);
    }
    // Out of range strengths act as their limits.
    l.setStrength(1.5f);
    EXPECT_FLOAT_EQ(l.p(), 0.000001f);
    l.setStrength(-2.0f);
    EXPECT_FLOAT_EQ(l.p(), 10.0f);
    e.setStrength(1.5f);
    EXPECT_FLOAT_EQ(e.p(), 50.0f);
    // Strength 1 of the logarithm rises steeply.
    l.setStrength(1.0f);
    EXPECT_GT(l.mapInput(0.01f), 0.5f);
    EXPECT_EQ(l.mapInput(-0.5f), 0.0f);
}

} // namespace
