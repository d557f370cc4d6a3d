#include "soundengine/stretch/elastiqueaudiobuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

// A one-channel buffer holding `samples`, all of them filled.
std::unique_ptr<ElastiqueAudioBuffer> holding(const std::vector<float>& samples, unsigned int channels = 1)
{
    auto b = std::make_unique<ElastiqueAudioBuffer>(channels);
    b->resetBuffer(static_cast<unsigned>(samples.size()));
    for (unsigned int c = 0; c < channels; ++c)
        std::copy(samples.begin(), samples.end(), b->startAdress(c));
    b->setSamplesFilled(static_cast<std::uint32_t>(samples.size()));
    return b;
}

} // namespace

TEST(ElastiqueAudioBuffer, FindsRunsOfSlopeReversals)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool noise;
    };
    const Case cases[] = {
        { "four reversals in a row", { -0.5f, 0.5f, -0.5f, 0.5f, -0.5f }, true },
        { "the first falling slope is no reversal", { 0.5f, -0.5f, 0.5f, -0.5f, 0.5f }, false },
        { "too quiet to count", { -0.0005f, 0.0005f, -0.0005f, 0.0005f, -0.0005f }, false },
        { "quiet pairs neither count nor break the run", { -0.5f, 0.5f, 0.0005f, 0.5f, -0.5f, 0.5f, -0.5f }, true },
        { "a repeated slope breaks the run", { -0.5f, 0.5f, -0.5f, -0.6f, 0.5f, -0.5f }, false },
        { "a steady rise", { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }, false },
        { "one frame", { 0.5f }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(holding(c.samples)->findNoise(), c.noise) << c.name;
    EXPECT_FALSE(ElastiqueAudioBuffer(0).findNoise()) << "no channels";
}

TEST(ElastiqueAudioBuffer, ClipsToFullScaleAndLeavesNaNAlone)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        double first;
        unsigned int count;
        std::vector<float> expected;
        bool changed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "over and under", { 1.5f, -2.0f, 0.5f }, 0.0, 3, { 1.0f, -1.0f, 0.5f }, true },
        { "within range", { 1.0f, -1.0f, 0.5f }, 0.0, 3, { 1.0f, -1.0f, 0.5f }, false },
        { "from a fractional start", { 3.0f, 3.0f, 3.0f }, 1.5, 1, { 3.0f, 1.0f, 1.0f }, true },
        { "past the end is left out", { 3.0f, 3.0f }, 1.0, 10, { 3.0f, 1.0f }, true },
        { "a start far past the end", { 3.0f, 3.0f }, 1e30, 10, { 3.0f, 3.0f }, false },
        { "a start at the end", { 3.0f, 3.0f }, 2.0, 10, { 3.0f, 3.0f }, false },
    };
    for (const Case& c : cases) {
        const auto b = holding(c.samples, 2);
        EXPECT_EQ(b->clip(c.first, c.count), c.changed) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(b->startAdress(0)[i], c.expected[i]) << c.name << " at " << i;
            EXPECT_EQ(b->startAdress(1)[i], c.expected[i]) << c.name << " at " << i;
        }
    }
    const auto b = holding({ nan, 2.0f });
    EXPECT_TRUE(b->clip(0.0, 2));
    EXPECT_TRUE(std::isnan(b->startAdress(0)[0]));
}

TEST(ElastiqueAudioBuffer, LooksSamplesUpClampedToTheFilledFrames)
{
    const auto b = holding({ 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f });
    b->setSamplesFilled(4);
    b->setStartPosition(100.25);
    EXPECT_DOUBLE_EQ(b->endPosition(), 104.25);
    EXPECT_DOUBLE_EQ(b->lastValidPosition(), 103.25);
    struct Case {
        double position;
        float expected;
    };
    const Case cases[] = { { 99.0, 0.0f }, { 100.0, 0.0f }, { 101.9, 0.1f }, { 103.0, 0.3f }, { 104.0, 0.3f },
        { 1e12, 0.3f }, { -1e12, 0.0f } };
    for (const Case& c : cases)
        EXPECT_EQ(b->sampleAtPosition(0, c.position), c.expected) << c.position;
    // The offset moves the first frame, and the last valid one is counted
    // from the start of the storage less the offset.
    b->setOffset(1);
    EXPECT_EQ(b->sampleAtPosition(0, 100.0), 0.1f);
    EXPECT_EQ(b->sampleAtPosition(0, 200.0), 0.2f);
    EXPECT_EQ(b->sampleAtPosition(3, 100.0), 0.0f) << "a channel the buffer lacks";
    b->setSamplesFilled(100);
    EXPECT_EQ(b->sampleAtPosition(0, 500.0), 0.5f) << "never past the storage";
    // Nothing valid: silence rather than an old sample.
    const struct {
        std::uint32_t filled;
        std::int32_t offset;
    } empty[] = { { 0, 0 }, { 1, 1 }, { 0, 1 } };
    for (const auto& e : empty) {
        b->setSamplesFilled(e.filled);
        b->setOffset(e.offset);
        for (const double position : { 99.0, 100.0, 101.0, 1e12 })
            EXPECT_EQ(b->sampleAtPosition(0, position), 0.0f) << e.filled << "/" << e.offset << " at " << position;
    }
}

TEST(ElastiqueAudioBuffer, ResetsAndShiftsItsAddresses)
{
    ElastiqueAudioBuffer b(2);
    b.setSamplesFilled(7);
    b.setOffset(3);
    b.setStartPosition(9.0);
    b.setFilled(true);
    b.resetBuffer(10);
    EXPECT_EQ(b.length(), 10u);
    EXPECT_FALSE(b.filled());
    EXPECT_EQ(b.startPosition(), 0.0);
    EXPECT_EQ(b.samplesFilled(), 7u) << "kept";
    EXPECT_EQ(b.offset(), 3) << "kept";
    EXPECT_EQ(b.validSamplesFilled(), 4);
    EXPECT_EQ(b.adresses()[1], b.startAdress(1));
    EXPECT_TRUE(b.shiftAdresses(8));
    EXPECT_EQ(b.adresses()[0], b.startAdress(0) + 8);
    EXPECT_FALSE(b.shiftAdresses(9)) << "not below length - 1";
    EXPECT_EQ(b.adresses()[0], b.startAdress(0) + 8);
    b.resetAdresssesToStart();
    EXPECT_EQ(b.adresses()[0], b.startAdress(0));
    EXPECT_EQ(ElastiqueAudioBuffer(12).channelCount(), ElastiqueAudioBuffer::kMaxChannels);
}
