// High-resolution and overview waveforms and their chunks.
#include "analysis/waveformchunkreader.h"

#include "trackdata/analysis/waveformanalyzer.h"
#include "trackdata/analysis/waveformchunk.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

constexpr double kRate = 44100.0;
constexpr unsigned long kBlock = 420;

std::array<float, 9> bands(float value)
{
    std::array<float, 9> values;
    values.fill(value);
    return values;
}

TEST(WaveformChunk, LaysOutHeaderPointsAndMaximum)
{
    const std::vector<TriBandRms> points { TriBandRms(1, 2, 3), TriBandRms(4, 5, 6) };
    const QByteArray chunk = serializeWaveformChunk(points, TriBandRms(9, 8, 7), 100, 12.5);
    ASSERT_EQ(chunk.size(), 8 + 8 + 8 + 6 + 3);
    EXPECT_EQ(chunk.left(8), QByteArray::fromHex("0000000000000002"));
    EXPECT_EQ(chunk.mid(8, 8), QByteArray::fromHex("0000000000000064"));
    EXPECT_EQ(chunk.mid(16, 8), QByteArray::fromHex("4029000000000000")) << "12.5 as a big-endian double";
    EXPECT_EQ(chunk.mid(24), QByteArray::fromHex("010203040506090807"));
    EXPECT_TRUE(serializeWaveformChunk(std::vector<WaveformBlockRms>(), WaveformBlockRms(), 5, 1.0).isEmpty());
}

TEST(WaveformAnalyzer, PlansPointsFromTheTrackLength)
{
    const ulvo::refptr<WaveformAnalyzer> threeMinutes(new WaveformAnalyzer(kRate, 7938000, 9, kBlock, 1000));
    EXPECT_EQ(threeMinutes->highResolutionPointCount(), 18901u);
    EXPECT_DOUBLE_EQ(threeMinutes->highResPointsPerOverviewPoint(), 18.9);
    // Shorter than a block: one point, which fills the whole overview.
    const ulvo::refptr<WaveformAnalyzer> tiny(new WaveformAnalyzer(kRate, 100, 9, kBlock, 8));
    EXPECT_EQ(tiny->highResolutionPointCount(), 1u);
    EXPECT_DOUBLE_EQ(tiny->highResPointsPerOverviewPoint(), 0.0);
    auto values = bands(0.1f);
    tiny->insertRMS(0, values.data());
    tiny->finalize();
    const ParsedChunk overview = parseChunk(tiny->nextOverviewDataChunk(), 3);
    ASSERT_EQ(overview.points, 8);
    for (int i = 0; i < 8 * 3; i += 3)
        EXPECT_EQ(overview.bytes[static_cast<std::size_t>(i)], overview.bytes[0]);
    EXPECT_GT(overview.bytes[0], 0);
}

TEST(WaveformAnalyzer, MergesBandsByTheMask)
{
    const ulvo::refptr<WaveformAnalyzer> analyzer(new WaveformAnalyzer(kRate, 44100, 9, kBlock, 10));
    analyzer->setRelease(WaveformBlockFloat(TriBandFloat(0.0f)));
    // Only band 6 carries a value: it is not merged, so the point stays 0.
    std::array<float, 9> values {};
    values[6] = 1.0f;
    analyzer->insertRMS(0, values.data());
    analyzer->processMergedRms();
    // Bands 0-2 low, 3-5 mid, 7-8 high.
    std::array<float, 9> spread = { 0.1f, 0.1f, 0.1f, 0.05f, 0.05f, 0.05f, 1.0f, 0.2f, 0.2f };
    analyzer->insertRMS(0, spread.data());
    analyzer->processMergedRms();
    const ParsedChunk chunk = parseChunk(analyzer->nextHighResDataChunk(), 6);
    ASSERT_EQ(chunk.points, 2);
    EXPECT_EQ(chunk.bytes[0] + chunk.bytes[1] + chunk.bytes[2], 0);
    EXPECT_EQ(chunk.bytes[6], static_cast<std::uint8_t>(0.3f * 255.0f));
    EXPECT_EQ(chunk.bytes[7], static_cast<std::uint8_t>(0.15f * 255.0f));
    EXPECT_EQ(chunk.bytes[8], static_cast<std::uint8_t>(0.4f * 255.0f));
}

TEST(WaveformAnalyzer, ClampsValuesToBytes)
{
    const ulvo::refptr<WaveformAnalyzer> analyzer(new WaveformAnalyzer(kRate, 44100, 9, kBlock, 10));
    auto loud = bands(2.0f);
    analyzer->insertRMS(0, loud.data());
    analyzer->processMergedRms();
    auto negative = bands(-1.0f);
    analyzer->insertRMS(kBlock, negative.data());
    analyzer->processMergedRms();
    const ParsedChunk chunk = parseChunk(analyzer->nextHighResDataChunk(), 6);
    ASSERT_EQ(chunk.points, 2);
    EXPECT_EQ(chunk.bytes[0], 255);
    EXPECT_EQ(chunk.maximum, std::vector<std::uint8_t>(6, 255));
}

TEST(WaveformAnalyzer, ChunksHoldWhatIsNew)
{
    const ulvo::refptr<WaveformAnalyzer> analyzer(new WaveformAnalyzer(kRate, 4200, 9, kBlock, 4));
    EXPECT_TRUE(analyzer->nextHighResDataChunk().isEmpty());
    auto values = bands(0.2f);
    // Positions jump ten blocks at once: still one point per call.
    analyzer->insertRMS(0, values.data());
    analyzer->insertRMS(10 * kBlock, values.data());
    analyzer->insertRMS(10 * kBlock, values.data());
    EXPECT_EQ(analyzer->highResolutionPointsDone(), 2u);
    const ParsedChunk first = parseChunk(analyzer->nextHighResDataChunk(), 6);
    EXPECT_EQ(first.points, 2);
    EXPECT_EQ(first.total, 11);
    EXPECT_DOUBLE_EQ(first.samplesPerPoint, 420.0);
    EXPECT_TRUE(analyzer->nextHighResDataChunk().isEmpty()) << "nothing new since";
    analyzer->finalize();
    EXPECT_EQ(analyzer->highResolutionPointsDone(), 11u);
    EXPECT_EQ(parseChunk(analyzer->nextHighResDataChunk(), 6).points, 9);
    const ParsedChunk overview = parseChunk(analyzer->nextOverviewDataChunk(), 3);
    EXPECT_EQ(overview.total, 4);
    EXPECT_DOUBLE_EQ(overview.samplesPerPoint, 2.5 * 420.0);
    // Beyond the total, points still come, and the total stays.
    analyzer->insertRMS(20 * kBlock, values.data());
    const ParsedChunk extra = parseChunk(analyzer->nextHighResDataChunk(), 6);
    EXPECT_EQ(extra.points, 1);
    EXPECT_EQ(extra.total, 11);
}

TEST(WaveformAnalyzer, FinalizeWithoutInputGivesZeroPoints)
{
    const ulvo::refptr<WaveformAnalyzer> analyzer(new WaveformAnalyzer(kRate, 4200, 9, kBlock, 0));
    analyzer->finalize();
    const ParsedChunk chunk = parseChunk(analyzer->nextHighResDataChunk(), 6);
    ASSERT_EQ(chunk.points, 11);
    EXPECT_EQ(chunk.bytes, std::vector<std::uint8_t>(66, 0));
    EXPECT_EQ(chunk.maximum, std::vector<std::uint8_t>(6, 0));
    EXPECT_TRUE(analyzer->nextOverviewDataChunk().isEmpty()) << "no overview points asked for";
}

TEST(WaveformAnalyzer, AShortenedTrackEndsAtItsDecodedLength)
{
    const ulvo::refptr<WaveformAnalyzer> analyzer(new WaveformAnalyzer(kRate, 420000000, 9, kBlock, 100));
    auto values = bands(0.3f);
    for (unsigned long p = 0; p < 42000; p += 70)
        analyzer->insertRMS(p, values.data());
    analyzer->shortenTrack(42000);
    analyzer->finalize();
    EXPECT_EQ(analyzer->highResolutionPointsDone(), 101u);
    EXPECT_EQ(parseChunk(analyzer->nextOverviewDataChunk(), 3).points, 100);
}

} // namespace
