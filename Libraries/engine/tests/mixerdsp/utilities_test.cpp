#include "playback/djfx/controlrecord.h"
#include "playback/djfx/utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using djfx::RingBuffer;
using djfx::ValueSmoother;

int stepsToTarget(ValueSmoother& s, int limit = 100000)
{
    int steps = 0;
    while (!s.isAtTarget() && steps < limit) {
        s.smooth();
        ++steps;
    }
    return steps;
}

TEST(ValueSmoother, ANewSmootherIsAtZeroAndStaysThere)
{
    ValueSmoother s;
    EXPECT_TRUE(s.isAtTarget());
    EXPECT_EQ(s.getValue(), 0.0f);
    s.smooth();
    s.smooth();
    EXPECT_EQ(s.getValue(), 0.0f);
    EXPECT_NEAR(s.smoothingFactor(), 0.011337868f, 1e-9f);
}

TEST(ValueSmoother, AGlideFromZeroToOneTakesItsFirstStepAndLandsExactly)
{
    ValueSmoother s;
    s.setTarget(1.0f);
    EXPECT_FALSE(s.isAtTarget());
    s.smooth();
    EXPECT_NEAR(s.getValue(), 0.011337868f, 1e-8f);
    const int steps = 1 + stepsToTarget(s);
    EXPECT_NEAR(steps, 404, 2);
    EXPECT_EQ(s.getValue(), 1.0f);
}

TEST(ValueSmoother, GlidesEndWithinTheirThresholds)
{
    struct Row {
        float from, to;
        bool glides;
    };
    const Row rows[] = {
        { 1.0f, 0.0f, true }, // threshold 0.01, lands on exactly 0
        { 0.25f, 0.25f, false }, // reset then the same target: no glide
        { 1.0f, 1.0f + 1e-7f, false }, // within two float steps
        { -2.0f, 3.0f, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.to);
        ValueSmoother s;
        s.reset(row.from);
        s.setTarget(row.to);
        EXPECT_EQ(s.isAtTarget(), !row.glides);
        stepsToTarget(s);
        EXPECT_TRUE(s.isAtTarget());
        EXPECT_EQ(s.getValue(), row.to);
    }
}

TEST(ValueSmoother, TimeConstantAndRateSetTheFactorAndNaNIsRefused)
{
    ValueSmoother s;
    s.setTimeConstant(std::chrono::milliseconds(10));
    EXPECT_NEAR(s.smoothingFactor(), 1.0f / 441.0f, 1e-9f);
    s.setSampleRate(48000.0f);
    EXPECT_NEAR(s.smoothingFactor(), 1.0f / 480.0f, 1e-9f);
    s.setSampleRate(std::numeric_limits<float>::quiet_NaN());
    s.setSampleRate(0.0f);
    EXPECT_NEAR(s.smoothingFactor(), 1.0f / 480.0f, 1e-9f);
    s.setTimeConstant(std::chrono::milliseconds(0));
    EXPECT_EQ(s.smoothingFactor(), 1.0f) << "a jump, never an overshoot";
    s.setTarget(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.getTarget(), 0.0f);
}

TEST(RingBuffer, ReadsCountBackFromTheNewestFrame)
{
    RingBuffer ring;
    ring.write(1, -1);
    ring.write(2, -2);
    ring.write(3, -3);
    float l = 0, r = 0;
    ring.read(l, r, 0);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(r, -3);
    ring.read(l, r, -2);
    EXPECT_EQ(l, 1);
    ring.readAbs(l, r, -1);
    EXPECT_EQ(l, 0) << "the last frame of the memory";
    ring.readAbs(l, r, static_cast<int>(RingBuffer::kCapacity));
    EXPECT_EQ(l, 1);
    ring.read(l, r, -5 * static_cast<int>(RingBuffer::kCapacity));
    EXPECT_EQ(l, 0) << "clamped into the memory";
}

TEST(RingBuffer, WrapsAfterAFullTurnAndBlocksWrapToo)
{
    RingBuffer ring;
    EXPECT_EQ(RingBuffer::kCapacity, 1536100u);
    for (std::size_t i = 0; i < RingBuffer::kCapacity; ++i)
        ring.write(static_cast<float>(i), 0);
    EXPECT_EQ(ring.getPos(), 0u);
    float l = 0, r = 0;
    ring.read(l, r, 0);
    EXPECT_EQ(l, static_cast<float>(RingBuffer::kCapacity - 1));

    std::vector<float> a(100, 7.0f), b(100, 8.0f);
    float* block[2] = { a.data(), b.data() };
    ring.reset();
    for (std::size_t i = 0; i < RingBuffer::kCapacity - 40; ++i)
        ring.write(0, 0);
    ring.writeBlock(block, 100);
    EXPECT_EQ(ring.getPos(), 60u);
    ring.readAbs(l, r, 59);
    EXPECT_EQ(l, 7.0f);
    EXPECT_EQ(r, 8.0f);

    // A block that fills the memory to its end, then a single write.
    ring.reset();
    for (std::size_t i = 0; i < RingBuffer::kCapacity - 100; ++i)
        ring.write(0, 0);
    ring.writeBlock(block, 100);
    EXPECT_EQ(ring.getPos(), RingBuffer::kCapacity);
    ring.read(l, r, 0);
    EXPECT_EQ(l, 7.0f);
    ring.write(5, 5);
    EXPECT_EQ(ring.getPos(), 1u);
    ring.read(l, r, 0);
    EXPECT_EQ(l, 5.0f);
}

TEST(MixerDspTime, ConvertsMillisecondsAndBeats)
{
    struct Row {
        float ms, rate;
        int samples;
    };
    const Row rows[] = { { 500, 44100, 22050 }, { 12.89f, 44100, 568 }, { 125, 44100, 5513 }, { 0, 48000, 0 },
        { 1e30f, 96000, 2147483520 } };
    for (const Row& row : rows)
        EXPECT_EQ(djfx::timeMsToSamples(row.ms, row.rate), row.samples) << row.ms;
    EXPECT_EQ(djfx::timeMsToSamples(std::numeric_limits<float>::quiet_NaN(), 44100), 0);
    EXPECT_EQ(djfx::tempoToBeatLengthMs(120, 1), 500.0f);
    EXPECT_EQ(djfx::tempoToBeatLengthMs(120, 0.25f), 125.0f);
}

TEST(MixerDspTime, TableIndicesRoundHalvesAwayAndClamp)
{
    EXPECT_EQ(djfx::tableIndex(0.5f, 128), 64u);
    EXPECT_EQ(djfx::tableIndex(0.25f, 16), 4u);
    EXPECT_EQ(djfx::tableIndex(-1.0f, 128), 0u);
    EXPECT_EQ(djfx::tableIndex(2.0f, 128), 127u);
    EXPECT_EQ(djfx::tableIndex(std::numeric_limits<float>::quiet_NaN(), 128), 0u);
    EXPECT_EQ(djfx::tableIndex(std::numeric_limits<float>::infinity(), 19), 18u);
}

TEST(ControlRecord, TheAudioSideTakesOnlyNewRecordsWhole)
{
    struct Record {
        djfx::Setting<float> a;
        djfx::Setting<float> b;
    };
    djfx::ControlRecord<Record> record;
    EXPECT_EQ(record.take(), nullptr);
    record.edit([](Record& r) { r.a.set(1.0f); });
    record.edit([](Record& r) { r.b.set(2.0f); });
    const Record* taken = record.take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->a.value, 1.0f);
    EXPECT_EQ(taken->b.value, 2.0f);
    std::uint32_t applied = 0;
    EXPECT_TRUE(djfx::takeChange(taken->a, applied));
    EXPECT_FALSE(djfx::takeChange(taken->a, applied));
    EXPECT_EQ(record.take(), nullptr);
    EXPECT_EQ(record.latest().b.value, 2.0f);
}

} // namespace
