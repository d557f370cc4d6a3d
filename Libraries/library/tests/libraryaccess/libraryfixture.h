#pragma once
// A real library in a temporary folder, tracks whose files exist there, and
// raw reads of the library files (what actually reached the disk).

#include "libraryaccesstestsupport.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace libraryaccesstest
{

class LibraryFixture : public ::testing::Test
{
protected:
    LibraryFixture()
    {
        QDir(folder.path()).mkpath("Library");
        QDir(folder.path()).mkpath("Music");
        EXPECT_TRUE(librarian->addDefaultDevice(libraryFolder()));
    }

    std::string libraryFolder() const { return folder.path().toStdString() + "/Library"; }
    std::string musicFile(const std::string& name) const { return folder.path().toStdString() + "/Music/" + name; }

    // A stored track for a file that exists, with an analysed record holding
    // every blob.
    LibrarianTrackPointer addTrack(const std::string& name)
    {
        const std::string path = musicFile(name);
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(path);
        track->_filename.setValue(name);
        track->_title.setValue(name);
        track->_bpmAnalyzed.setValue(128.0);
        track->_isAnalyzed.setValue(true);
        auto record = std::make_shared<librarian::PerformanceData>();
        record->_isAnalyzed.setValue(true);
        record->_trackData.setValue({ 1, 2 });
        record->_beatData.setValue({ 3 });
        record->_overviewWaveFormData.setValue({ 4 });
        record->_highResolutionWaveFormData.setValue({ 5 });
        record->_quickCues.setValue({ 6 });
        record->_loops.setValue({ 7 });
        std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track, record } };
        EXPECT_EQ(
            librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        return track;
    }

    // A stored track of a file on the folder-backed drive `drive`, in that
    // drive's library (the file itself need not exist).
    LibrarianTrackPointer addDriveTrack(const std::string& drive, const std::string& name)
    {
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(drive + "/" + name);
        track->_filename.setValue(name);
        EXPECT_EQ(librarian->addTrack(*track), librarian::Ok);
        return track;
    }

    // The first column of the first row, as text ("NULL" for null, "" for
    // no row); `file` is "m.db" or "p.db".
    std::string query(const char* file, const std::string& sql) const
    {
        const std::string path = libraryFolder() + "/" + file;
        sqlite3* db = nullptr;
        std::string out;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                out = text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return out;
    }
    // Runs a statement on a file behind the library's back (to break it).
    void execute(const char* file, const std::string& sql) const
    {
        const std::string path = libraryFolder() + "/" + file;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
};

} // namespace libraryaccesstest
