#pragma once
// The computer's library (with its mirrors) in a temporary folder, a drive
// with a library of its own below a temporary device root, track records for
// files there (the files are not made), lists of them, and the library files
// read with the sqlite3 program.

#include "libjobsfixture.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace importtest
{

inline std::string sql(const QString& file, const QString& query)
{
    return testsupport::sqliteWaiting(file, query).toStdString();
}
// The file names of the list's entries of a library file, by entry
// number, joined by ",".
inline std::string entries(const QString& file, int type, const QString& path)
{
    return sql(file,
        QStringLiteral("SELECT group_concat(filename, ',') FROM (SELECT t.filename FROM ListTrackList e "
                       "JOIN List l ON l.id = e.listId AND l.type = e.listType JOIN Track t ON t.id = e.trackId "
                       "WHERE l.type = %1 AND l.path = '%2' ORDER BY e.trackNumber)")
            .arg(type)
            .arg(path));
}

class ImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("Roots/Drive"));
        QDir(m_folder.path()).mkpath(QStringLiteral("Library"));
        ulvoUtils::path::setAdditionalDeviceRoots({ m_folder.path() + "/Roots" });
        ASSERT_TRUE(librarian->addDefaultDevice(libraryFolder()));
        ASSERT_TRUE(librarian->findOrCreateDeviceForPath(drive(), true));
        driveLibrary = librarian->getOrCreateDatabaseForFilePath(drive() + "/x.mp3", librarian::NormalDatabase);
        ASSERT_TRUE(driveLibrary);
        mainLibrary = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        ASSERT_TRUE(mainLibrary);
        ASSERT_NE(mainLibrary, driveLibrary);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    std::string libraryFolder() const { return m_folder.path().toStdString() + "/Library"; }
    std::string drive() const { return m_folder.path().toStdString() + "/Roots/Drive"; }
    // A file on the computer (outside every drive).
    std::string music(const std::string& name) const { return m_folder.path().toStdString() + "/Music/" + name; }
    std::shared_ptr<librarian::Database> mirror() const { return librarian->getFilesystemDatabase(); }
    // The mirror of another program's library, which has lists.
    std::shared_ptr<librarian::Database> foreign() const { return librarian->getITunesDatabase(); }

    // Records of the files in `database`, titled by their names, in one
    // batch; their universal ids in order.
    std::vector<long long> store(const std::shared_ptr<librarian::Database>& database,
        const std::vector<std::string>& paths, bool analysed = false)
    {
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        for (const std::string& path : paths) {
            auto track = std::make_shared<librarian::Track>();
            const std::string name = path.substr(path.rfind('/') + 1);
            track->_path.setValue(path);
            track->_filename.setValue(name);
            track->_title.setValue(name);
            track->_isAnalyzed.setValue(analysed);
            pairs.emplace_back(track, std::make_shared<librarian::PerformanceData>());
        }
        EXPECT_EQ(database->addTracksWithPerformanceData(pairs, librarian::DatabaseInterruptor()), librarian::Ok);
        return librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(pairs);
    }

    // A playlist of `database` at the path holding the tracks in that order.
    std::shared_ptr<librarian::List> playlist(const std::shared_ptr<librarian::Database>& database,
        std::vector<std::string> path, const std::vector<long long>& universalIds)
    {
        auto list = std::make_shared<librarian::List>();
        EXPECT_EQ(librarian->createList(librarian::Playlist, database, path, false, *list, false), librarian::Ok);
        for (const long long universalId : universalIds)
            EXPECT_EQ(list->addTrack(librarian->getTrackByUniversalId(universalId),
                          librarian::List::kIndexBehindLastEntry, false, true),
                librarian::Ok);
        return list;
    }

    QString mainFile(const char* name) const { return QString::fromStdString(libraryFolder() + "/" + name); }
    QString driveFile(const char* name) const
    {
        return QString::fromStdString(drive() + librarian::Librarian::kLibraryDirectory + "/" + name);
    }
    // Runs the job on a queue of its own until it ended.
    static void run(const ThreadWeaver::JobPointer& job)
    {
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
    }

    testsupport::TempFolder m_folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    std::shared_ptr<librarian::Database> mainLibrary;
    std::shared_ptr<librarian::Database> driveLibrary;
};

} // namespace importtest
