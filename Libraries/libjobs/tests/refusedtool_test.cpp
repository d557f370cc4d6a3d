// The developer tool's commands on libraries that refuse every change: each
// exits non-zero without saying Success, and the libraries and the files
// stay as they were (whether the library is refused when opened or when
// changed).

#include "drivetoolfixture.h"
#include "refusinglibrary.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

class RefusedToolTest : public libjobstest::UsbToolTest
{
protected:
    void SetUp() override
    {
        UsbToolTest::SetUp();
        const auto librarian = openLibraries();
        // A track in a crate, played, with its file; and a track whose file is gone.
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (const QString& name : { QStringLiteral("a.mp3"), QStringLiteral("gone.mp3") }) {
            auto track = std::make_shared<librarian::Track>();
            track->_path.setValue((usb() + "/" + name).toStdString());
            track->_filename.setValue(name.toStdString());
            track->_trackPlayed.setValue(true);
            pairs.emplace_back(track, std::make_shared<librarian::PerformanceData>());
        }
        ASSERT_EQ(
            librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        ASSERT_EQ(librarian->addTracksToCrateWithListPath(
                      { pairs.front().first }, { "House" }, librarian::NormalDatabase, -1),
            librarian::Ok);
        folder.write("Drives/USB/a.mp3", "not to be lost");
        folder.write("Drives/USB/b.mp3", "new");
    }

    // Every table of every library file refuses changes from now on.
    void refuseEverything() const
    {
        for (const QString& libraryFolder : { folder.file("Library"), usb() + "/Korvel Library" })
            for (const QString& name : QDir(libraryFolder).entryList({ "*.db" }, QDir::Files))
                libjobstest::refuseChanges(
                    (libraryFolder + "/" + name).toStdString(), tablesOf(libraryFolder + "/" + name));
    }

    static std::vector<std::string> tablesOf(const QString& file)
    {
        std::vector<std::string> tables;
        for (const QString& table :
            sqlite(file, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
                .split('\n', Qt::SkipEmptyParts))
            tables.push_back(table.toStdString());
        return tables;
    }

    static QString sqlite(const QString& file, const QString& sql)
    {
        QProcess process;
        process.start("/usr/bin/sqlite3", { "-batch", "-noheader", file, sql });
        EXPECT_TRUE(process.waitForFinished(60000));
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The libraries' rows and the drive's files.
    QString contents() const
    {
        QString all;
        for (const QString& file : { folder.file("Library/m.db"), usb() + "/Korvel Library/m.db" })
            all += sqlite(file, ".dump");
        for (const char* name : { "a.mp3", "b.mp3" })
            all += QString::fromLatin1(libjobstest::checksum(usb() + "/" + QLatin1String(name)));
        return all;
    }
};

TEST_F(RefusedToolTest, EveryCommandThatChangesTheLibraryFails)
{
    refuseEverything();
    const QString before = contents();
    const QString a = usb() + "/a.mp3";
    const QStringList commands[] = {
        { "remove", a },
        { "reset-played" },
        { "edit", a, "song", "New title" },
        { "missing", usb() },
        { "mklist", "--type", "crate", "--drive", usb(), "Techno" },
        { "rmlist", "--type", "crate", "--drive", usb(), "House" },
        { "add", "--crate", "House", usb() + "/b.mp3" },
    };
    for (const QStringList& command : commands) {
        const libjobstest::ToolRun refused = run(command);
        const std::string name = command.join(' ').toStdString();
        EXPECT_NE(refused.exitCode, 0) << name << '\n' << refused.errors.toStdString();
        EXPECT_FALSE(refused.errors.contains("status: Success")) << name << '\n' << refused.errors.toStdString();
        EXPECT_EQ(contents(), before) << name;
    }
}

} // namespace
