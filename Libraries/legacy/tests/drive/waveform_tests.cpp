// Waveform values from generated sample blocks, beat points, anchors, loop.
#include "legacy/waveform.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <vector>

namespace
{

using Legacy::Waveform;

std::array<int, 4> point(const std::vector<float>& samples)
{
    Waveform waveform;
    waveform.processWaveformBuffer(samples.data(), 7, samples.size());
    const auto buffers = waveform.getData();
    return { buffers[0][7], buffers[1][7], buffers[2][7], buffers[3][7] };
}

std::vector<float> alternating(std::size_t n)
{
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = i % 2 ? -1.0f : 1.0f;
    return s;
}

TEST(LegacyWaveform, ValuesOfGeneratedBlocks)
{
    struct Row {
        const char* name;
        std::vector<float> samples;
        std::array<int, 4> values; // low, middle, high, full band
    };
    const Row rows[] = {
        { "no samples", {}, { 0, 0, 0, 0 } },
        { "silence", std::vector<float>(1000, 0.0f), { 0, 0, 0, 0 } },
        { "one sample of 1.0", { 1.0f }, { 0, 2, 91, 127 } },
        { "49 samples of 1.0", std::vector<float>(49, 1.0f), { 96, 62, 91, 127 } },
        { "100 samples of 1.0", std::vector<float>(100, 1.0f), { 64, 45, 91, 127 } },
        // The high band reaches 148, which saturates instead of wrapping to -108.
        { "100 samples alternating", alternating(100), { 0, 6, 127, 127 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(point(row.samples), row.values) << row.name;
}

TEST(LegacyWaveform, ChunksOfFortyNine)
{
    // The filtered peak overshoots the byte range before it is stored.
    const auto samples = alternating(100);
    std::uint64_t first[4];
    Waveform::calculateWaveformChunk(samples.data(), first, 49);
    std::uint64_t tail[4];
    Waveform::calculateWaveformChunk(samples.data() + 98, tail, 2);
    std::uint64_t sums[4];
    for (int j = 0; j < 4; ++j)
        sums[j] = (2 * first[j] + tail[j]) / 3;
    EXPECT_EQ(sums[2], 148u);

    // 50 samples are chunks of 49 and 1; 49 samples one chunk.
    std::vector<float> ramp(50);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 50.0f;
    std::uint64_t a[4], b[4];
    Waveform::calculateWaveformChunk(ramp.data(), a, 49);
    Waveform::calculateWaveformChunk(ramp.data() + 49, b, 1);
    const auto fifty = point(ramp);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(static_cast<std::uint64_t>(fifty[static_cast<std::size_t>(j)]),
            std::min<std::uint64_t>((a[j] + b[j]) / 2, 127))
            << j;
    ramp.resize(49);
    const auto fortyNine = point(ramp);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(
            static_cast<std::uint64_t>(fortyNine[static_cast<std::size_t>(j)]), std::min<std::uint64_t>(a[j], 127))
            << j;

    std::uint64_t zero[4] = { 9, 9, 9, 9 };
    Waveform::calculateWaveformChunk(nullptr, zero, 0);
    EXPECT_EQ(zero[0] + zero[1] + zero[2] + zero[3], 0u);
}

// Where the processor filters four chunks side by side, the values are those
// of the chunks filtered one at a time.
TEST(LegacyWaveform, BlocksMatchChunkByChunk)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> level(-1.5f, 1.5f);
    for (std::size_t count : { 1u, 49u, 50u, 196u, 197u, 245u, 1000u, 1723u, 4410u }) {
        for (int round = 0; round < 20; ++round) {
            std::vector<float> samples(count);
            for (auto& s : samples)
                s = level(random);
            if (round % 3 == 0)
                samples[random() % count] = std::numeric_limits<float>::quiet_NaN();
            if (round % 4 == 0)
                samples[random() % count] = round % 8 ? 1e30f : -40.0f;
            std::uint64_t sums[4] = {};
            std::uint64_t chunks = 0;
            for (std::size_t at = 0; at < count; ++chunks) {
                const std::size_t n = count - at >= 50 ? 49 : count - at;
                std::uint64_t out[4];
                Waveform::calculateWaveformChunk(samples.data() + at, out, n);
                for (int j = 0; j < 4; ++j)
                    sums[j] += out[j];
                at += n;
            }
            std::array<int, 4> expected;
            for (std::size_t j = 0; j < 4; ++j)
                expected[j] = static_cast<int>(std::min<std::uint64_t>(sums[j] / chunks, 127));
            ASSERT_EQ(point(samples), expected) << count << " " << round;
        }
    }
}

TEST(LegacyWaveform, OddSamplesAndPointsAreSafe)
{
    Waveform waveform;
    const std::vector<float> odd
        = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f, 0.5f };
    waveform.processWaveformBuffer(odd.data(), 0, odd.size());
    EXPECT_EQ(waveform.getData()[3][0], 127);
    // A point past the end changes nothing.
    waveform.processWaveformBuffer(odd.data(), 1024, odd.size());
    EXPECT_EQ(Waveform::getNumberWaveformBuffers(), 1024u);
}

TEST(LegacyBeats, ListsAnchorsAndLoop)
{
    Legacy::BeatPoints beats;
    beats.setAverageBPM(124.5f);
    for (unsigned p : { 10u, 20u, 30u })
        beats.addBeatPosition(p);
    beats.addBeatBPM(1245);
    beats.addBeatBPM(1246);
    EXPECT_EQ(beats.getCount(), 2u);
    EXPECT_EQ(beats.getBeatPosition(2), 30u);
    EXPECT_EQ(beats.getBeatBPM(1), 1246u);
    EXPECT_EQ(beats.getBeatBPM(5), 0u);
    beats.clearBeats();
    EXPECT_EQ(beats.getCount(), 0u);
    EXPECT_EQ(beats.getAverageBPM(), 124.5f);

    Legacy::BeatPrime prime;
    EXPECT_FALSE(prime.getPrimeBeat(0).has_value());
    prime.addPrimeBeatPoint(-20, 1);
    prime.addPrimeBeatPoint(480, 5);
    EXPECT_EQ(prime.getNumberBeats(), 2u);
    EXPECT_EQ(prime.getPrimeBeat(0), std::make_pair(-20, 1u));
    EXPECT_EQ(prime.getPrimeBeat(5), std::make_pair(480, 5u));

    Legacy::Loop loop;
    EXPECT_TRUE(loop.setStart(4294967297LL));
    EXPECT_TRUE(loop.setEnd(-1));
    EXPECT_EQ(loop.getStart(), 1u);
    EXPECT_EQ(loop.getEnd(), 0xFFFFFFFFu);
}

} // namespace
