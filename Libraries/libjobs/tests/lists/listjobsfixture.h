#pragma once
// The computer's library in a temporary folder and folder-backed drives with
// libraries of their own, lists made in them, raw reads of the library files
// with the sqlite3 program, and runs of jobs on a queue of their own.

#include "libjobsfixture.h"
#include "textprinting.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace listjobstest
{

class ListJobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        QDir(m_folder.path()).mkpath(QStringLiteral("Library"));
        ASSERT_TRUE(librarian->addDefaultDevice(m_folder.file(QStringLiteral("Library")).toStdString()));
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QString drivePath(const QString& name) const { return m_roots.path() + QLatin1Char('/') + name; }

    // A drive folder below the device root with a library of its own.
    std::shared_ptr<librarian::Database> addDrive(const QString& name)
    {
        QDir(m_roots.path()).mkpath(name);
        const std::string path = drivePath(name).toStdString();
        EXPECT_TRUE(librarian->findOrCreateDeviceForPath(path, true));
        std::shared_ptr<librarian::Database> database = librarian->getDatabaseForFilePath(path + "/x.mp3");
        EXPECT_TRUE(database);
        return database;
    }

    std::shared_ptr<librarian::Database> computerLibrary() const
    {
        return librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
    }

    // A stored list at the path (parents made as needed).
    std::shared_ptr<librarian::List> makeList(const std::shared_ptr<librarian::Database>& database,
        librarian::EListType type, std::vector<std::string> path, bool isFolder = false,
        int ordering = librarian::List::kInvalidOrdering)
    {
        auto list = std::make_shared<librarian::List>();
        EXPECT_EQ(librarian->createList(type, database, path, isFolder, ordering, *list, false), librarian::Ok);
        return list;
    }

    // The library-wide id of the stored list at the path.
    long long uniqueIdOf(
        const std::shared_ptr<librarian::Database>& database, librarian::EListType type, std::vector<std::string> path)
    {
        librarian::List list;
        const auto connection = database->getDatabaseConnectionMetaData();
        EXPECT_TRUE(connection);
        EXPECT_EQ(librarian::List::findByPath(*connection, type, path, list), librarian::Ok);
        return list.getUniqueId();
    }

    // The playlist "Set" of the computer's library holding tracks of the
    // files b.mp3, a.mp3 and c.mp3 (not made) in that order.
    std::shared_ptr<librarian::List> makeFilledPlaylist()
    {
        std::vector<long long> ids;
        for (const char* name : { "b.mp3", "a.mp3", "c.mp3" }) {
            librarian::Track track;
            track._path.setValue(m_folder.file(QStringLiteral("Music/") + name).toStdString());
            track._filename.setValue(name);
            EXPECT_EQ(librarian->addTrack(track), librarian::Ok);
            ids.push_back(track.getUniversalId());
        }
        makeList(computerLibrary(), librarian::Playlist, { "Set" }, false, 1);
        auto stored = librarian->getListByUniqueListId(uniqueIdOf(computerLibrary(), librarian::Playlist, { "Set" }));
        EXPECT_TRUE(stored);
        if (stored) {
            EXPECT_EQ(stored->addTracks(ids, librarian::List::kIndexBehindLastEntry), librarian::Ok);
        }
        return stored;
    }
    // The file names of the list entries in their numbered order.
    static constexpr const char* kEntryOrder
        = "SELECT group_concat(f, ' ') FROM (SELECT t.filename AS f FROM ListTrackList l JOIN Track t ON t.id = "
          "l.trackId ORDER BY l.trackNumber)";

    // `sql` on the library's meta-data file, read by the sqlite3 program.
    static QString sql(const std::shared_ptr<librarian::Database>& database, const QString& statement)
    {
        return testsupport::sqliteWaiting(
            QString::fromStdString(database->getPathToDatabase()) + QStringLiteral("/m.db"), statement);
    }

    static void runAll(const std::vector<ThreadWeaver::JobPointer>& jobs)
    {
        ThreadWeaver::Queue queue;
        for (const ThreadWeaver::JobPointer& job : jobs)
            queue.enqueue(job);
        queue.finish();
    }

    testsupport::TempFolder m_folder;
    testsupport::TempFolder m_roots;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
};

} // namespace listjobstest
