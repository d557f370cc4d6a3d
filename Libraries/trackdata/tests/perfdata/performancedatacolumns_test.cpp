// Wrapping of the performance-data columns: Qt-compressed except the loops,
// and bounded reading of compressed columns.
#include "support/peakrss.h"

#include "trackdata/perfdata/performancedatacolumns.h"

#include "testsupport/logcapture.h"
#include "testsupport/randombytes.h"

#include <gtest/gtest.h>

namespace
{

namespace Columns = PerformanceDataColumns;

QByteArray withAnnouncedSize(quint32 announced, const QByteArray& zlibStream)
{
    QByteArray stored(4, '\0');
    stored[0] = char(announced >> 24);
    stored[1] = char(announced >> 16);
    stored[2] = char(announced >> 8);
    stored[3] = char(announced);
    return stored + zlibStream;
}

// The zlib stream of qCompress, without its size field.
QByteArray zlibStreamOf(const QByteArray& data)
{
    return qCompress(data).mid(4);
}

TEST(PerformanceDataColumns, NamesAndWrapping)
{
    struct Case {
        PerformanceDataColumn column;
        const char* name;
        bool compressed;
    };
    const Case cases[] = {
        { PerformanceDataColumn::TrackData, "trackData", true },
        { PerformanceDataColumn::BeatData, "beatData", true },
        { PerformanceDataColumn::HighResolutionWaveFormData, "highResolutionWaveFormData", true },
        { PerformanceDataColumn::OverviewWaveFormData, "overviewWaveFormData", true },
        { PerformanceDataColumn::QuickCues, "quickCues", true },
        { PerformanceDataColumn::Loops, "loops", false },
    };
    const QByteArray blob = testsupport::randomBytes(300, 3) + QByteArray(300, 'a');
    for (const Case& c : cases) {
        EXPECT_STREQ(Columns::name(c.column), c.name);
        EXPECT_EQ(Columns::fromName(c.name), c.column);
        EXPECT_EQ(Columns::isCompressed(c.column), c.compressed);
        const QByteArray stored = Columns::wrap(c.column, blob);
        EXPECT_EQ(stored, c.compressed ? qCompress(blob, -1) : blob) << c.name;
        EXPECT_EQ(Columns::unwrap(c.column, stored), blob) << c.name;
    }
    EXPECT_FALSE(Columns::fromName("trackdata").has_value());
}

TEST(PerformanceDataColumns, UncompressAgreesWithQtOnHonestColumns)
{
    const QByteArray inputs[] = {
        QByteArray(), QByteArray("x"), testsupport::randomBytes(100000, 1),
        QByteArray(3 << 20, '\x7f'), // about 1000 to 1
    };
    for (const QByteArray& input : inputs) {
        const QByteArray stored = qCompress(input);
        EXPECT_EQ(Columns::uncompress(stored), qUncompress(stored)) << input.size();
        EXPECT_EQ(Columns::uncompress(stored), input) << input.size();
    }
}

TEST(PerformanceDataColumns, EmptyColumnIsNoDataWithoutWarning)
{
    const testsupport::LogCapture log;
    EXPECT_TRUE(Columns::uncompress(QByteArray()).isEmpty());
    EXPECT_TRUE(log.entries().empty());
}

TEST(PerformanceDataColumns, FewerBytesThanAnnouncedGiveWhatIsThere)
{
    // As Qt reads it: the announced size is a hint when the stream is shorter.
    const QByteArray stored = withAnnouncedSize(5000, zlibStreamOf("short"));
    EXPECT_EQ(Columns::uncompress(stored), QByteArray("short"));
}

TEST(PerformanceDataColumns, BadColumnsGiveEmptyResultAndWarning)
{
    const QByteArray data = testsupport::randomBytes(20000, 9);
    const QByteArray stream = zlibStreamOf(data);
    QByteArray corrupt = stream;
    corrupt[10] = char(corrupt[10] ^ 0x55);
    corrupt[11] = char(corrupt[11] ^ 0x55);
    struct Case {
        const char* what;
        QByteArray stored;
    };
    const Case cases[] = {
        { "three bytes", QByteArray("\0\0\1", 3) },
        { "more than 256 MiB announced", withAnnouncedSize((256u << 20) + 1, stream) },
        { "2 GiB announced", withAnnouncedSize(0x80000000u, stream) },
        { "inflates beyond the announced size", withAnnouncedSize(19999, stream) },
        { "inflates far beyond", withAnnouncedSize(10, stream) },
        { "truncated stream", withAnnouncedSize(20000, stream.left(stream.size() / 2)) },
        { "corrupt stream", withAnnouncedSize(20000, corrupt) },
        { "no stream", withAnnouncedSize(100, QByteArray("plain text, not zlib")) },
    };
    for (const Case& c : cases) {
        const testsupport::LogCapture log;
        EXPECT_TRUE(Columns::uncompress(c.stored).isEmpty()) << c.what;
        EXPECT_TRUE(log.contains(QStringLiteral("Compressed column refused"))) << c.what;
    }
}

TEST(PerformanceDataColumns, ReadersBoundOfTheirOwn)
{
    const QByteArray data = testsupport::randomBytes(5000, 4);
    const QByteArray stored = qCompress(data);
    struct Case {
        const char* what;
        std::size_t bound;
        bool accepted;
    };
    const Case cases[] = {
        { "bound above the size", 5001, true },
        { "bound at the size", 5000, true },
        { "bound below the size", 4999, false },
        { "bound above the column bound", std::size_t(1) << 40, true },
    };
    for (const Case& c : cases) {
        const testsupport::LogCapture log;
        EXPECT_EQ(Columns::uncompress(stored, c.bound), c.accepted ? data : QByteArray()) << c.what;
        EXPECT_EQ(log.contains(QStringLiteral("too large")), !c.accepted) << c.what;
    }
    // The column bound holds whatever a reader asks for.
    EXPECT_TRUE(
        Columns::uncompress(withAnnouncedSize((256u << 20) + 1, zlibStreamOf("x")), std::size_t(1) << 40).isEmpty());
}

TEST(PerformanceDataColumns, HugeAnnouncementsAllocateNothingThatSize)
{
    const trackdatatest::PeakRssWatch watch;
    // Refused outright, and accepted but backed by a tiny stream.
    EXPECT_TRUE(Columns::uncompress(withAnnouncedSize(0x80000000u, zlibStreamOf("tiny"))).isEmpty());
    EXPECT_EQ(Columns::uncompress(withAnnouncedSize(256u << 20, zlibStreamOf("tiny"))), QByteArray("tiny"));
    EXPECT_LT(watch.growth(), 16ll << 20);
}

} // namespace
