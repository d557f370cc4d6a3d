// Waveforms grown from chunks and written as chunks.
#include "support/peakrss.h"

#include "trackdata/waveform/waveformdata.h"

#include "testsupport/logcapture.h"

#include <QDataStream>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// A chunk written the way the analyser's stream writes it, with any header values.
QByteArray chunkBytes(qint64 n, qint64 total, double blockLength, const QByteArray& entriesAndMaximum)
{
    QByteArray chunk;
    QDataStream out(&chunk, QIODevice::WriteOnly);
    out << n << total << blockLength;
    chunk += entriesAndMaximum;
    return chunk;
}

std::vector<TriBandRms> overviewEntries(int count, int seed)
{
    std::vector<TriBandRms> entries;
    for (int i = 0; i < count; ++i)
        entries.emplace_back(static_cast<unsigned char>(i + seed), static_cast<unsigned char>(2 * i + seed),
            static_cast<unsigned char>(3 * i + seed));
    return entries;
}

QByteArray overviewChunk(int count, qint64 total, int seed, unsigned char maximum)
{
    const std::vector<TriBandRms> entries = overviewEntries(count, seed);
    return OverviewWaveformData::serialize(entries.data(), entries.size(), TriBandRms(maximum), total, 70.0);
}

bool sameEntries(const TriBandRms& a, const TriBandRms& b)
{
    return a.low == b.low && a.mid == b.mid && a.high == b.high;
}

TEST(WaveformChunk, LayoutIsBigEndianHeaderEntriesAndMaximum)
{
    const std::vector<WaveformBlockRms> entries { WaveformBlockRms(TriBandRms(1, 2, 3), TriBandRms(4, 5, 6)) };
    const QByteArray chunk = HighResolutionWaveformData::serialize(
        entries.data(), entries.size(), WaveformBlockRms(TriBandRms(7, 8, 9), TriBandRms(10, 11, 12)), 5, 70.0);
    EXPECT_EQ(chunk.toHex(),
        QByteArray("0000000000000001"
                   "0000000000000005"
                   "4051800000000000"
                   "010203040506"
                   "0708090a0b0c"));
}

TEST(WaveformChunk, StoredBlobSizes)
{
    OverviewWaveformData overview;
    ASSERT_TRUE(overview.appendFromByteArray(overviewChunk(1000, 1000, 0, 9)));
    EXPECT_EQ(overview.serialize().size(), 24 + 3000 + 3);

    const std::vector<WaveformBlockRms> blocks(1000);
    HighResolutionWaveformData highResolution;
    ASSERT_TRUE(highResolution.appendFromByteArray(
        HighResolutionWaveformData::serialize(blocks.data(), blocks.size(), WaveformBlockRms(), 1000, 70.0)));
    EXPECT_EQ(highResolution.serialize().size(), 24 + 6000 + 6);
}

TEST(WaveformChunk, EmptyWaveformWritesNothing)
{
    EXPECT_TRUE(OverviewWaveformData().serialize().isEmpty());
    EXPECT_TRUE(HighResolutionWaveformData().serialize().isEmpty());
}

TEST(WaveformChunk, WholeWaveformRoundTrips)
{
    OverviewWaveformData first;
    ASSERT_TRUE(first.appendFromByteArray(overviewChunk(40, 100, 1, 200)));
    ASSERT_TRUE(first.appendFromByteArray(overviewChunk(60, 100, 2, 250)));
    OverviewWaveformData again;
    ASSERT_TRUE(again.appendFromByteArray(first.serialize()));
    EXPECT_EQ(again.serialize(), first.serialize());
    EXPECT_EQ(again.total(), 100);
    EXPECT_EQ(again.entries().size(), 100u);
    EXPECT_TRUE(sameEntries(again.maximum(), TriBandRms(250)));
}

TEST(WaveformChunk, ChunkRules)
{
    struct Case {
        const char* what;
        int heldBefore;
        qint64 totalBefore;
        int n;
        qint64 total;
        std::size_t entriesAfter;
        qint64 totalAfter;
        unsigned char maximumAfter;
    };
    const Case cases[] = {
        { "n = 0 changes nothing", 10, 50, 0, 999, 10, 50, 1 },
        { "all taken", 10, 50, 20, 50, 30, 50, 2 },
        { "100 of 120 receive 30: 20 taken, 10 skipped, maximum taken", 100, 120, 30, 120, 120, 120, 2 },
        { "complete waveform ignores further chunks, maximum included", 120, 120, 5, 120, 120, 120, 1 },
        { "total below the entries held cuts them and takes nothing else", 100, 120, 10, 60, 60, 60, 1 },
        { "total raised lets more in", 50, 50, 10, 80, 60, 80, 2 },
    };
    for (const Case& c : cases) {
        OverviewWaveformData waveform;
        if (c.heldBefore > 0) {
            ASSERT_TRUE(waveform.appendFromByteArray(overviewChunk(c.heldBefore, c.totalBefore, 0, 1))) << c.what;
        }
        const QByteArray chunk
            = c.n == 0 ? chunkBytes(0, c.total, 35.0, QByteArray()) : overviewChunk(c.n, c.total, 100, 2);
        EXPECT_TRUE(waveform.appendFromByteArray(chunk)) << c.what;
        EXPECT_EQ(waveform.entries().size(), c.entriesAfter) << c.what;
        EXPECT_EQ(waveform.total(), c.totalAfter) << c.what;
        EXPECT_TRUE(sameEntries(waveform.maximum(), TriBandRms(c.maximumAfter))) << c.what;
        EXPECT_EQ(waveform.blockLength(), 70.0) << c.what;
    }
}

TEST(WaveformChunk, TakenEntriesKeepTheirOrderAndSurplusIsSkipped)
{
    OverviewWaveformData waveform;
    ASSERT_TRUE(waveform.appendFromByteArray(overviewChunk(3, 5, 10, 1)));
    ASSERT_TRUE(waveform.appendFromByteArray(overviewChunk(4, 5, 50, 7)));
    const std::vector<TriBandRms> first = overviewEntries(3, 10);
    const std::vector<TriBandRms> second = overviewEntries(4, 50);
    ASSERT_EQ(waveform.entries().size(), 5u);
    EXPECT_TRUE(sameEntries(waveform.entries()[2], first[2]));
    EXPECT_TRUE(sameEntries(waveform.entries()[3], second[0]));
    EXPECT_TRUE(sameEntries(waveform.entries()[4], second[1]));
    EXPECT_TRUE(sameEntries(waveform.maximum(), TriBandRms(7)));
}

TEST(WaveformChunk, ZeroCountKeepsBlockLength)
{
    OverviewWaveformData waveform;
    EXPECT_TRUE(waveform.appendFromByteArray(chunkBytes(0, 10, 35.0, QByteArray())));
    EXPECT_EQ(waveform.total(), 0);
    EXPECT_EQ(waveform.blockLength(), 70.0);
}

TEST(WaveformChunk, BadChunksAreRefusedWithAWarningAndChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QByteArray fourEntries(4 * 3 + 3, '\x05');
    struct Case {
        const char* what;
        QByteArray chunk;
    };
    const Case cases[] = {
        { "shorter than its count", QByteArray("\0\0\0", 3) },
        { "negative n", chunkBytes(-1, 10, 70.0, fourEntries) },
        { "n = 2^62", chunkBytes(qint64(1) << 62, 10, 70.0, fourEntries) },
        { "n = 2^63 - 1", chunkBytes(std::numeric_limits<qint64>::max(), 10, 70.0, fourEntries) },
        { "negative total", chunkBytes(4, -1, 70.0, fourEntries) },
        { "total above 2^28", chunkBytes(4, (qint64(1) << 28) + 1, 70.0, fourEntries) },
        { "block length 0", chunkBytes(4, 10, 0.0, fourEntries) },
        { "negative block length", chunkBytes(4, 10, -70.0, fourEntries) },
        { "NaN block length", chunkBytes(4, 10, nan, fourEntries) },
        { "infinite block length", chunkBytes(4, 10, inf, fourEntries) },
        { "no maximum", chunkBytes(4, 10, 70.0, fourEntries.left(12)) },
        { "header cut short", chunkBytes(4, 10, 70.0, QByteArray()).left(20) },
        { "one entry missing", chunkBytes(5, 10, 70.0, fourEntries) },
    };
    for (const Case& c : cases) {
        OverviewWaveformData waveform;
        ASSERT_TRUE(waveform.appendFromByteArray(overviewChunk(2, 10, 0, 3)));
        const QByteArray before = waveform.serialize();
        const trackdatatest::PeakRssWatch watch;
        const testsupport::LogCapture log;
        EXPECT_FALSE(waveform.appendFromByteArray(c.chunk)) << c.what;
        EXPECT_TRUE(log.contains(QStringLiteral("Waveform chunk refused"))) << c.what;
        EXPECT_EQ(waveform.serialize(), before) << c.what;
        EXPECT_LT(watch.growth(), 16ll << 20) << c.what;
    }
}

TEST(WaveformChunk, LargestTotalIsAccepted)
{
    OverviewWaveformData waveform;
    EXPECT_TRUE(waveform.appendFromByteArray(overviewChunk(2, qint64(1) << 28, 0, 3)));
    EXPECT_EQ(waveform.total(), qint64(1) << 28);
    EXPECT_EQ(waveform.entries().size(), 2u);
}

} // namespace
