// The developer tool's remove and reset-played commands on libraries made
// in a folder beforehand.

#include "refreshfixtures.h"
#include "drivetoolfixture.h"
#include "refusinglibrary.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

class RemovalToolTest : public libjobstest::UsbToolTest
{
protected:
    // Stores tracks of the files (made empty) in the libraries of their
    // drives; the libraries are closed again before the tool runs.
    void store(const QStringList& files, bool copied, bool played)
    {
        const auto librarian = openLibraries();
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (const QString& file : files) {
            folder.write(QDir(folder.path()).relativeFilePath(file), {});
            auto track = std::make_shared<librarian::Track>();
            track->_path.setValue(file.toStdString());
            track->_filename.setValue(QFileInfo(file).fileName().toStdString());
            track->_trackPlayed.setValue(played);
            pairs.emplace_back(track, std::make_shared<librarian::PerformanceData>());
        }
        ASSERT_EQ(librarian->addTracksWithPerformanceData(
                      pairs, copied, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
    }

    std::string usbQuery(const std::string& sql) const
    {
        return refreshfixtures::query(usb().toStdString() + librarian::Librarian::kLibraryDirectory + "/m.db", sql);
    }
};

TEST_F(RemovalToolTest, RemoveDeletesOnlyTheCopiedFile)
{
    const QString copy = usb() + "/Korvel Library/Music/copy.mp3";
    const QString own = usb() + "/own.mp3";
    store({ copy }, true, false);
    store({ own }, false, false);
    ASSERT_EQ(usbQuery("SELECT count(*) FROM Track"), "2");

    const libjobstest::ToolRun removed = run({ "remove", copy, own });
    EXPECT_EQ(removed.exitCode, 0) << removed.errors.toStdString();
    EXPECT_TRUE(removed.errors.contains("message: 2 remaining\nmessage: 1 remaining\n"))
        << removed.errors.toStdString();
    EXPECT_TRUE(removed.errors.contains("status: Success"));
    EXPECT_EQ(usbQuery("SELECT count(*) FROM Track"), "0");
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(usb() + "/Korvel Library/Music"));
    EXPECT_TRUE(QFileInfo::exists(own));
}

TEST_F(RemovalToolTest, ResetPlayedClearsEveryPlayedTrack)
{
    store({ usb() + "/a.mp3", usb() + "/b.mp3" }, false, true);
    ASSERT_EQ(usbQuery("SELECT count(*) FROM MetaData WHERE type = 12 AND CAST(text AS INTEGER) = 1"), "2");
    const libjobstest::ToolRun reset = run({ "reset-played" });
    EXPECT_EQ(reset.exitCode, 0) << reset.errors.toStdString();
    EXPECT_TRUE(reset.errors.contains("message: Resetting played state...\nmessage: 2 files remaining\n"))
        << reset.errors.toStdString();
    EXPECT_EQ(usbQuery("SELECT count(*) FROM MetaData WHERE type = 12 AND CAST(text AS INTEGER) = 1"), "0");
}

TEST_F(RemovalToolTest, WrongUsageExitsWithTwo)
{
    EXPECT_EQ(run({ "remove" }).exitCode, 2);
    EXPECT_EQ(run({ "remove", usb() + "/unknown.mp3" }).exitCode, 2);
    EXPECT_EQ(run({ "remove", "--drum-decks" }).exitCode, 2);
    EXPECT_EQ(run({ "reset-played", "extra" }).exitCode, 2);
}

// A library that refuses the change: the tool says Failed and the rows and
// the copied file stay as they were (whether the library is refused when
// opened or when changed).
TEST_F(RemovalToolTest, ARefusedChangeExitsNonZeroAndKeepsEverything)
{
    const QString copy = usb() + "/Korvel Library/Music/copy.mp3";
    store({ copy }, true, true);
    folder.write(QDir(folder.path()).relativeFilePath(copy), "not to be lost");
    const QByteArray before = libjobstest::checksum(copy);
    const std::string played = "SELECT count(*) FROM MetaData WHERE type = 12 AND CAST(text AS INTEGER) = 1";
    libjobstest::refuseChanges(
        usb().toStdString() + librarian::Librarian::kLibraryDirectory + "/m.db", { "Track", "MetaData" });

    for (const QStringList& command : { QStringList { "remove", copy }, QStringList { "reset-played" } }) {
        const libjobstest::ToolRun refused = run(command);
        EXPECT_NE(refused.exitCode, 0) << command.join(' ').toStdString() << '\n' << refused.errors.toStdString();
        EXPECT_FALSE(refused.errors.contains("status: Success")) << refused.errors.toStdString();
        EXPECT_EQ(usbQuery("SELECT count(*) FROM Track"), "1");
        EXPECT_EQ(usbQuery(played), "1");
        EXPECT_EQ(libjobstest::checksum(copy), before);
    }
}

} // namespace
