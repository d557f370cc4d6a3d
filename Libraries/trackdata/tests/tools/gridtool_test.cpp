// The developer tool gridtool builds, edits and describes grid blobs.
#include "testsupport/besideprogram.h"
#include "support/toolrun.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace
{

using trackdatatest::ToolRun;

ToolRun gridtool(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    return trackdatatest::runTool(testsupport::besideProgram(ULVO_GRIDTOOL_PATH), arguments, input);
}

} // namespace

TEST(GridTool, BuildDumpEditRoundTrip)
{
    const testsupport::TempFolder folder;
    const ToolRun built = gridtool({ "build", "44100", "7938000", "1000", "128" });
    ASSERT_EQ(built.exitCode, 0) << built.err.constData();
    EXPECT_EQ(built.out, BeatGrid(44100.0, 7938000.0, 1000.0, 128.0, true).serialize());
    const QString path = folder.write(QStringLiteral("grid.bin"), built.out);

    const ToolRun dumped = gridtool({ "dump", path });
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err.constData();
    const QJsonObject json = QJsonDocument::fromJson(dumped.out).object();
    EXPECT_EQ(json["sampleRate"].toDouble(), 44100.0);
    EXPECT_EQ(json["length"].toDouble(), 7938000.0);
    EXPECT_TRUE(json["valid"].toBool());
    EXPECT_EQ(
        json["current"].toArray(), (QJsonArray { QJsonArray { -81687.5, -4, 388 }, QJsonArray { 7939000, 384, 0 } }));
    EXPECT_EQ(json["initial"].toArray(), json["current"].toArray());
    EXPECT_DOUBLE_EQ(json["meanTempo"].toDouble(), 128.0);
    EXPECT_EQ(json["fullBeats"].toInt(), 383);

    // From standard input too.
    EXPECT_EQ(gridtool({ "dump" }, built.out).out, dumped.out);

    const ToolRun inserted = gridtool({ "edit", path, "insert", "100.3" });
    ASSERT_EQ(inserted.exitCode, 0) << inserted.err.constData();
    EXPECT_EQ(BeatGrid(inserted.out).getBeatAnchorCollection().getNumberOfAnchors(), 3u);
    const QString insertedPath = folder.write(QStringLiteral("inserted.bin"), inserted.out);
    EXPECT_EQ(gridtool({ "edit", insertedPath, "delete", "104" }).out, built.out);
    EXPECT_EQ(gridtool({ "edit", insertedPath, "reset" }).out, built.out);

    const ToolRun slower = gridtool({ "edit", path, "set-tempo", "120" });
    EXPECT_DOUBLE_EQ(BeatGrid(slower.out).getMeanTempoInBpm(), 120.0);
    const ToolRun moved = gridtool({ "edit", path, "move-downbeat", "1" });
    EXPECT_EQ(BeatGrid(moved.out).getFirstDownbeatPosition(), 21671.875);
}

TEST(GridTool, DummyAndTrackData)
{
    EXPECT_EQ(gridtool({ "dummy" }).out, BeatGrid::createDummyBeatGrid()->serialize());
    const ToolRun trackData = gridtool({ "trackdata", "44100", "1000000", "0.25", "-1" });
    ASSERT_EQ(trackData.exitCode, 0);
    EXPECT_EQ(trackData.out, TrackDataChunk(44100.0, 1000000, 0.25f, -1).serialize());
}

TEST(GridTool, DumpsStoredBlobsAsRawOnes)
{
    const testsupport::TempFolder folder;
    const QByteArray raw = BeatGrid(44100.0, 7938000.0, 1000.0, 128.0, true).serialize();
    const QByteArray stored = PerformanceDataColumns::compress(raw);
    const ToolRun expected = gridtool({ "dump", folder.write(QStringLiteral("raw.bin"), raw) });
    ASSERT_EQ(expected.exitCode, 0) << expected.err.constData();
    const ToolRun fromFile = gridtool({ "dump", folder.write(QStringLiteral("stored.bin"), stored) });
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err.constData();
    EXPECT_EQ(fromFile.out, expected.out);
    EXPECT_EQ(gridtool({ "dump" }, stored).out, expected.out);
    // A grid at another rate opens with other bytes.
    const QByteArray slow = BeatGrid(8000.0, 80000.0, 0.0, 90.0, true).serialize();
    EXPECT_EQ(gridtool({ "dump" }, PerformanceDataColumns::compress(slow)).out, gridtool({ "dump" }, slow).out);
}

TEST(GridTool, DamagedStoredBlobsAreRefused)
{
    const QByteArray stored
        = PerformanceDataColumns::compress(BeatGrid(44100.0, 7938000.0, 1000.0, 128.0, true).serialize());
    QByteArray flipped = stored;
    for (int i = 8; i < flipped.size() - 4; i += 3)
        flipped[i] = char(flipped[i] ^ 0x5A);
    QByteArray huge = stored;
    huge[0] = 0x04; // announces more than 64 MiB
    struct Case {
        const char* name;
        QByteArray blob;
        const char* message;
    };
    const Case cases[] = {
        { "cut short", stored.left(stored.size() - 6), "does not inflate" },
        { "damaged stream", flipped, "does not inflate" },
        { "announces too much", huge, "does not inflate" },
        { "inflates to no grid", PerformanceDataColumns::compress(QByteArray(40, '\x7F')), "Beat grid refused" },
    };
    for (const Case& c : cases) {
        const ToolRun run = gridtool({ "dump" }, c.blob);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
        EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.constData();
    }
}

TEST(GridTool, ErrorsExitWithTwo)
{
    const testsupport::TempFolder folder;
    const QString broken = folder.write(QStringLiteral("broken.bin"), QByteArray(40, '\x7F'));
    const struct {
        const char* name;
        QStringList arguments;
    } cases[] = {
        { "no command", {} },
        { "unknown command", { "frobnicate" } },
        { "broken blob", { "dump", broken } },
        { "missing file", { "dump", folder.file(QStringLiteral("none.bin")) } },
        { "edit of a broken blob", { "edit", broken, "reset" } },
        { "unknown edit", { "edit", broken, "twist", "1" } },
        { "not a number", { "build", "44100", "many", "0", "120" } },
        { "values without a grid", { "build", "0", "1000", "0", "120" } },
    };
    for (const auto& c : cases) {
        const ToolRun run = gridtool(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
        EXPECT_FALSE(run.err.isEmpty()) << c.name;
    }
    const ToolRun dumped = gridtool({ "dump", broken });
    EXPECT_TRUE(dumped.err.contains("gridtool: Beat grid refused")) << dumped.err.constData();
}
