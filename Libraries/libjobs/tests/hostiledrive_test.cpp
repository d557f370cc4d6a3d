// The developer tool on drives whose library files were crafted elsewhere:
// every run ends within a bound, fails naming what is wrong, and the drive's
// library is left as it was.

#include "drivetoolfixture.h"
#include "refusinglibrary.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace
{

constexpr int kToolBound = 30000;

class HostileDriveTest : public libjobstest::UsbToolTest
{
protected:
    void SetUp() override
    {
        UsbToolTest::SetUp();
        const auto librarian = openLibraries();
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (const QString& name : { QStringLiteral("a.mp3"), QStringLiteral("b.mp3") }) {
            auto track = std::make_shared<librarian::Track>();
            track->_path.setValue((usb() + "/" + name).toStdString());
            track->_filename.setValue(name.toStdString());
            track->_trackPlayed.setValue(true);
            pairs.emplace_back(track, std::make_shared<librarian::PerformanceData>());
            folder.write("Drives/USB/" + name, "music");
        }
        ASSERT_EQ(
            librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        ASSERT_EQ(librarian->addTracksToCrateWithListPath(
                      { pairs.front().first }, { "House", "Deep" }, librarian::NormalDatabase, -1),
            librarian::Ok);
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

    QByteArray checksums() const
    {
        return libjobstest::checksum(driveFile("m.db")) + libjobstest::checksum(driveFile("p.db"))
            + libjobstest::checksum(usb() + "/a.mp3");
    }

    libjobstest::ToolRun bounded(const QStringList& command) const
    {
        return libjobstest::runTool(folder, command, {}, kToolBound);
    }

    // Every command that reads or changes the drive's library.
    QList<QStringList> commands() const
    {
        return { { "list", "--drive", usb() }, { "tree", "--type", "crate" }, { "remove", usb() + "/a.mp3" },
            { "reset-played" } };
    }
};

TEST_F(HostileDriveTest, ALibraryWithSqlOfItsOwnIsRefusedUntouched)
{
    const struct {
        const char* what;
        const char* sql;
        const char* words;
    } cases[] = {
        { "a trigger counting for ever on Information",
            "CREATE TRIGGER b7 AFTER UPDATE ON Information BEGIN WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
            "SELECT x+1 FROM c) SELECT max(x) FROM c; END;",
            "unexpected trigger b7" },
        { "a trigger counting for ever on deleting a track",
            "CREATE TRIGGER d1 AFTER DELETE ON Track BEGIN WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
            "SELECT x+1 FROM c) SELECT max(x) FROM c; END;",
            "unexpected trigger d1" },
        { "a trigger refusing deletions",
            "CREATE TRIGGER t BEFORE DELETE ON Track BEGIN SELECT RAISE(ABORT, 'refused'); END;",
            "unexpected trigger t" },
        { "an extra view", "CREATE VIEW v AS SELECT * FROM Track, Track, Track;", "unexpected view v" },
        { "an extra index", "CREATE INDEX i ON Track (path || filename);", "unexpected index i" },
        { "one of the program's triggers with another body",
            "DROP TRIGGER trigger_delete_Playlist; CREATE TRIGGER trigger_delete_Playlist INSTEAD OF DELETE ON "
            "Playlist FOR EACH ROW BEGIN DELETE FROM List; END;",
            "trigger trigger_delete_Playlist differs from the program's" },
        { "a table gone", "DROP TABLE Track;", "table Track is missing" },
    };
    const QString clean = sqlite(driveFile("m.db"), ".dump");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sqlite(driveFile("m.db"), c.sql);
        const QByteArray before = checksums();
        for (const QStringList& command : commands()) {
            const libjobstest::ToolRun run = bounded(command);
            const std::string name = command.join(' ').toStdString();
            EXPECT_NE(run.exitCode, 0) << name;
            EXPECT_TRUE(run.errors.contains(c.words)) << name << '\n' << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains("the library on " + usb() + " was refused; nothing was done"))
                << name << '\n'
                << run.errors.toStdString();
            EXPECT_FALSE(run.errors.contains("status: Success")) << name;
            EXPECT_EQ(checksums(), before) << name;
        }
        // Back to the program's own schema for the next case.
        QFile::remove(driveFile("m.db"));
        sqlite(driveFile("m.db"), clean);
    }
}

TEST_F(HostileDriveTest, HugeValuesEndReadsQuicklyAndLoseNothing)
{
    // 50 MB texts in a title, a track's path, a crate's title and a crate's path.
    const QString huge = "printf('%.*c', 50000000, 'x')";
    sqlite(driveFile("m.db"),
        "UPDATE MetaData SET text = " + huge + " WHERE id = 1 AND type = 1; UPDATE Track SET path = '../' || " + huge
            + " WHERE id = 2; UPDATE List SET title = " + huge
            + " WHERE title = 'House'; UPDATE List SET path = " + huge + " WHERE title = 'Deep';");
    const QString rows = "SELECT COUNT(*), SUM(LENGTH(text)) FROM MetaData; SELECT COUNT(*), SUM(LENGTH(path)) FROM "
                         "Track; SELECT COUNT(*), SUM(LENGTH(title)), SUM(LENGTH(path)) FROM List;";
    const QString before = sqlite(driveFile("m.db"), rows);
    for (const QStringList& command :
        { QStringList { "list", "--drive", usb() }, QStringList { "tree", "--type", "crate" } }) {
        const libjobstest::ToolRun run = bounded(command);
        const std::string name = command.join(' ').toStdString();
        EXPECT_NE(run.exitCode, 0) << name;
        EXPECT_TRUE(run.errors.contains("meets a value longer than 33554432 bytes")) << name << '\n'
                                                                                     << run.errors.toStdString();
        EXPECT_EQ(sqlite(driveFile("m.db"), rows), before) << name;
    }
}

TEST_F(HostileDriveTest, TextsLongerThanAnyRealOneArePassedOver)
{
    // 1 MB: within the length bound, far beyond any real title or path.
    sqlite(driveFile("m.db"),
        "UPDATE Track SET path = '../' || printf('%.*c', 1000000, 'p') WHERE path LIKE '%b.mp3';"
        "UPDATE List SET title = printf('%.*c', 1000000, 't') WHERE title = 'Deep';");
    const libjobstest::ToolRun list = bounded({ "list", "--drive", usb(), "--columns", "title,path" });
    EXPECT_EQ(list.exitCode, 0) << list.errors.toStdString();
    EXPECT_TRUE(list.output.contains(usb() + "/a.mp3")) << list.output.toStdString();
    EXPECT_FALSE(list.output.contains("ppppp"));
    EXPECT_EQ(list.errors.count("Passing over damaged rows of the library"), 1) << list.errors.toStdString();

    const libjobstest::ToolRun tree = bounded({ "tree", "--type", "crate" });
    EXPECT_EQ(tree.exitCode, 0) << tree.errors.toStdString();
    EXPECT_TRUE(tree.output.contains("House")) << tree.output.toStdString();
    EXPECT_FALSE(tree.output.contains("ttttt"));
    EXPECT_TRUE(tree.errors.contains("row 2 of List")) << tree.errors.toStdString();
}

} // namespace
