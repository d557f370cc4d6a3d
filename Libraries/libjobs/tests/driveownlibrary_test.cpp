// The developer tool on a drive whose library another program holds, or
// whose library files are links out of the drive: each run fails in bounded time, says why, and nothing
// outside the drive's own files is written.

#include "drivetoolfixture.h"
#include "refusinglibrary.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "testsupport/sqlitecli.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <unistd.h>

namespace
{

// Far beyond the library's wait for a busy file, far below the unbounded
// waits of before.
constexpr int kBusyRunBound = 60000;

class DriveOwnLibraryTest : public libjobstest::UsbToolTest
{
protected:
    void SetUp() override
    {
        UsbToolTest::SetUp();
        ASSERT_EQ(addToDrive(*openLibraries(), "a.mp3"), librarian::Ok);
    }

    // Adds the file `name` of the drive's top folder to the drive's library.
    librarian::EErrorCode addToDrive(librarian::Librarian& librarian, const QString& name) const
    {
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue((usb() + "/" + name).toStdString());
        track->_filename.setValue(name.toStdString());
        folder.write("Drives/USB/" + name, "music");
        std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track,
            std::make_shared<librarian::PerformanceData>() } };
        return librarian.addTracksWithPerformanceData(
            pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor());
    }

    QString driveFile(const char* name) const { return usb() + "/Korvel Library/" + name; }

    static QString sqlite(const QString& file, const QString& sql)
    {
        QProcess process;
        process.start("/usr/bin/sqlite3", { "-batch", "-noheader", file, sql });
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
};

TEST_F(DriveOwnLibraryTest, ALibraryInUseByAnotherProgramFailsInBoundedTime)
{
    const testsupport::SqliteExclusiveHolder holder(driveFile("m.db"));
    ASSERT_TRUE(holder.holds());
    // The runs wait for the busy file side by side, each in its own process.
    const QList<QStringList> commands { { "remove", usb() + "/a.mp3" }, { "list", "--drive", usb() },
        { "tree", "--type", "crate" } };
    QElapsedTimer timer;
    timer.start();
    std::array<QProcess, 3> tools;
    for (std::size_t i = 0; i < tools.size(); ++i)
        libjobstest::startTool(tools[i], folder, commands[static_cast<int>(i)]);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const QStringList& command = commands[static_cast<int>(i)];
        const libjobstest::ToolRun run = libjobstest::finishTool(tools[i], command, kBusyRunBound * 2);
        const std::string named = command.join(' ').toStdString();
        EXPECT_LT(timer.elapsed(), kBusyRunBound) << named;
        EXPECT_EQ(run.exitCode, 1) << named << "\n" << run.errors.toStdString();
        // A run that found the library held by another run waiting on the
        // busy file says so: the drive is busy with another writer.
        EXPECT_TRUE(run.errors.contains("the library on " + usb() + " is in use by another program")
            || run.errors.contains("the library on " + usb() + " is busy: "))
            << named << "\n"
            << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains("Got BUSY result")) << named;
    }
}

TEST_F(DriveOwnLibraryTest, LibraryFilesThatAreNotTheDrivesOwnAreRefused)
{
    const QString outside = folder.file("Elsewhere");
    const struct {
        const char* what;
        std::function<void()> arrange;
        const char* words;
        QStringList untouched;
    } cases[] = {
        { "m.db a link out of the drive",
            [&] {
                QDir().mkpath(outside);
                QFile::remove(outside + "/m.db");
                ASSERT_TRUE(QFile::rename(driveFile("m.db"), outside + "/m.db"));
                ASSERT_TRUE(QFile::link(outside + "/m.db", driveFile("m.db")));
            },
            "leads out of the drive", { outside + "/m.db" } },
        { "the library folder a link out of the drive",
            [&] {
                QDir(outside + "/Folder").removeRecursively();
                ASSERT_TRUE(QDir().rename(usb() + "/Korvel Library", outside + "/Folder"));
                ASSERT_TRUE(QFile::link(outside + "/Folder", usb() + "/Korvel Library"));
            },
            "leads out of the drive", { outside + "/Folder/m.db", outside + "/Folder/p.db" } },
        { "m.db and p.db links to the computer's library",
            [&] {
                for (const char* name : { "m.db", "p.db" }) {
                    QFile::remove(driveFile(name));
                    ASSERT_TRUE(QFile::link(folder.file("Library/") + name, driveFile(name)));
                }
            },
            "leads out of the drive", {} },
        { "m.db the computer's m.db under a second name",
            [&] {
                QFile::remove(driveFile("m.db"));
                ASSERT_EQ(::link(QFile::encodeName(folder.file("Library/m.db")).constData(),
                              QFile::encodeName(driveFile("m.db")).constData()),
                    0);
            },
            "is a file already in use by a library", {} },
    };
    for (const auto& entry : cases) {
        // Each case starts from libraries of its own.
        QFile::remove(usb() + "/Korvel Library");
        QDir(usb() + "/Korvel Library").removeRecursively();
        QDir(folder.file("Library")).removeRecursively();
        SetUp();
        entry.arrange();
        QByteArray before;
        for (const QString& file : entry.untouched)
            before += libjobstest::checksum(file);

        const libjobstest::ToolRun added = run({ "add", "--playlist", "P", usb() + "/a.mp3" });
        EXPECT_NE(added.exitCode, 0) << entry.what << "\n" << added.errors.toStdString();
        EXPECT_TRUE(added.errors.contains("the library on " + usb() + " is refused")) << entry.what << "\n"
                                                                                      << added.errors.toStdString();
        EXPECT_TRUE(added.errors.contains(entry.words)) << entry.what << "\n" << added.errors.toStdString();
        QByteArray after;
        for (const QString& file : entry.untouched)
            after += libjobstest::checksum(file);
        EXPECT_EQ(before, after) << entry.what;
    }
}

// A drive's playlist takes the drive's own files; one from the computer is
// named in the refusal, and no record of it (its path would leave the drive)
// reaches the drive's library.
TEST_F(DriveOwnLibraryTest, ADrivesPlaylistTakesNoFileFromElsewhere)
{
    folder.write("Music/x.mp3", "music");
    const QString computerFile = folder.file("Music/x.mp3");
    ASSERT_EQ(run({ "mklist", "--type", "playlist", "--drive", usb(), "Set" }).exitCode, 0);

    const libjobstest::ToolRun imported
        = run({ "import", "--playlist", "Set", "--device", usb(), computerFile, usb() + "/a.mp3" });
    EXPECT_EQ(imported.exitCode, 1) << imported.errors.toStdString();
    EXPECT_TRUE(imported.errors.contains(computerFile)) << imported.errors.toStdString();
    EXPECT_TRUE(imported.errors.contains("playlist Set")) << imported.errors.toStdString();
    // The drive's library holds its own track alone (stored relative to the
    // library folder, one level below the drive), in the playlist once.
    EXPECT_EQ(sqlite(driveFile("m.db"), "SELECT group_concat(path, ';') FROM Track").toStdString(), "../a.mp3");
    EXPECT_EQ(sqlite(driveFile("m.db"), "SELECT COUNT(*) FROM PlaylistTrackList").toStdString(), "1");
}

// The drive's library is two files the players read together: a batch whose
// performance data another program refused leaves no track there without
// its performance-data row.
TEST_F(DriveOwnLibraryTest, ADrivesTracksKeepTheirPerformanceDataRows)
{
    const QString withoutRows = "ATTACH '" + driveFile("p.db")
        + "' AS performance; SELECT COUNT(*) FROM Track WHERE id NOT IN (SELECT id FROM performance.PerformanceData)";
    {
        const auto librarian = openLibraries();
        const testsupport::SqliteReadHolder reader(driveFile("p.db"));
        ASSERT_TRUE(reader.holds());
        EXPECT_NE(addToDrive(*librarian, "b.mp3"), librarian::Ok);
    }
    EXPECT_EQ(sqlite(driveFile("m.db"), "SELECT group_concat(filename, ';') FROM Track").toStdString(), "a.mp3");
    EXPECT_EQ(sqlite(driveFile("m.db"), withoutRows).toStdString(), "0");

    // A track left without its row (by an older program): opening the drive
    // writes no row, the packing onto it (its writer, under its lock) gives
    // it.
    sqlite(driveFile("p.db"), "DELETE FROM PerformanceData");
    const auto bytes = [this](const char* name) {
        QFile file(driveFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    const QByteArray rows = bytes("p.db");
    {
        const auto librarian = openLibraries();
        EXPECT_TRUE(librarian->getDatabaseForFilePath((usb() + "/a.mp3").toStdString()));
    }
    EXPECT_EQ(bytes("p.db"), rows);
    EXPECT_EQ(sqlite(driveFile("m.db"), withoutRows).toStdString(), "1");
}

} // namespace
