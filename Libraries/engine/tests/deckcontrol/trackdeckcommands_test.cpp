// The track deck's command rules: nudge factors, quantisation sizes, the
// tempo floor and the published file name and network path.

#include "engine/deck/trackdeckcommands.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using namespace TrackDeckCommands;
using ulvoDj::PlayDirection;

TEST(TrackDeckCommands, NudgeButtons)
{
    EXPECT_DOUBLE_EQ(nudgeFactorOnPress(PlayDirection::Forward), 1.075);
    EXPECT_DOUBLE_EQ(nudgeFactorOnPress(PlayDirection::Backward), 0.925);
    EXPECT_DOUBLE_EQ(nudgeFactorOnPress(static_cast<PlayDirection>(7)), 1.0);
    struct Row {
        bool forward;
        bool backward;
        bool stop;
        double factor;
    };
    const Row rows[] = {
        { true, false, false, 1.075 },
        { false, true, false, 0.925 },
        // Both held: forward wins, as the release of backward leaves it.
        { true, true, false, 1.075 },
        { false, false, true, 1.0 },
    };
    for (const Row& row : rows) {
        const NudgeAfterRelease after = nudgeAfterRelease(row.forward, row.backward);
        EXPECT_EQ(after.stop, row.stop);
        EXPECT_DOUBLE_EQ(after.factor, row.factor);
    }
}

TEST(TrackDeckCommands, QuantizeSizes)
{
    struct Row {
        int index;
        bool includesOff;
        bool enabled;
        int thirtySeconds;
    };
    const Row rows[] = {
        { 2, true, false, 2 },
        { 0, true, true, 0 },
        { 1, true, false, 1 },
        { 5, true, false, 32 },
        { 6, true, false, 0 },
        { -1, true, false, 0 },
        { 2, false, true, 4 },
        { 2, false, false, 0 },
        { 0, false, true, 1 },
        { 4, false, true, 32 },
        { 5, false, true, 0 },
        { -3, false, true, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " " << row.includesOff << " " << row.enabled);
        EXPECT_EQ(quantizeThirtySecondNotes(row.index, row.includesOff, row.enabled), row.thirtySeconds);
    }
}

TEST(TrackDeckCommands, TempoFloor)
{
    EXPECT_NEAR(flooredTempo(0.0, 120.0), 0.5420256, 1e-9);
    EXPECT_DOUBLE_EQ(flooredTempo(126.0, 120.0), 126.0);
    EXPECT_NEAR(flooredTempo(-5.0, 120.0), 0.5420256, 1e-9);
}

TEST(TrackDeckCommands, FileNamePart)
{
    EXPECT_EQ(fileNamePart("/music/a.mp3"), "a.mp3");
    EXPECT_EQ(fileNamePart("a.mp3"), "a.mp3");
    EXPECT_EQ(fileNamePart("/music/"), "");
}

TEST(TrackDeckCommands, LengthTexts)
{
    const std::pair<int, const char*> rows[] = { { 0, "0:00" }, { 5, "0:05" }, { 30, "0:30" }, { 754, "12:34" },
        { 3599, "59:59" }, { 3600, "1:00:00" }, { 36061, "10:01:01" }, { -4, "0:00" } };
    for (const auto& [seconds, text] : rows)
        EXPECT_EQ(lengthText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(TrackDeckCommands, NetworkPaths)
{
    struct Row {
        const char* path;
        const char* root;
        const char* name;
        const char* expected;
    };
    const Row rows[] = {
        { "/media/u/USB/Music/a.mp3", "/media/u/USB", "USB", "net://abcd/USB/Music/a.mp3" },
        { "/media/u/USB/Music/a.mp3", "/media/u/USB/", "Stick", "net://abcd/Stick/Music/a.mp3" },
        { "/home/u/a.mp3", "/", "Disk", "net://abcd/Disk/home/u/a.mp3" },
        // A path outside the root is kept whole.
        { "/other/a.mp3", "/media/u/USB", "USB", "net://abcd/USB/other/a.mp3" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(networkTrackPath(row.path, "{abcd}", row.root, row.name), row.expected);
    // Names in NFD reach peers in NFC.
    const QString decomposed = QStringLiteral("/media/u/USB/Cafe\u0301.mp3");
    EXPECT_EQ(
        networkTrackPath(decomposed, "{id}", "/media/u/USB", "USB"), QStringLiteral("net://id/USB/Caf\u00e9.mp3"));
}

TEST(TrackDeckCommands, DriveRoots)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString drive = folder.path() + "/Drive";
    const QString inner = drive + "/Inner";
    ASSERT_TRUE(QDir().mkpath(inner));
    const QStringList roots { drive, inner + "/", folder.path() + "/Driv" };
    EXPECT_EQ(driveRootOf(drive + "/a.mp3", roots), drive);
    EXPECT_EQ(driveRootOf(inner + "/a.mp3", roots), inner);
    // No known drive: the file system's own mount point.
    const QString mount = driveRootOf(drive + "/a.mp3", {});
    EXPECT_FALSE(mount.isEmpty());
    EXPECT_TRUE((drive + "/a.mp3").startsWith(mount));
}

} // namespace
