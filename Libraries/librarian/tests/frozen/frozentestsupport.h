#pragma once
// Libraries holding the tables of older schemas for the frozen-record tests:
// a library of a Librarian whose copied-track and crate tables are replaced
// by the frozen ones, crates made by path, and the sqlite3 program reading
// the same files.

#include "testsupport/besideprogram.h"
#include "frozenfixture.h"
#include "statementtrace.h"
#include "tracks/tracktestsupport.h"

#include "librarian/databaseconnectionsqlite.h"
#include "librarian/legacy/copiedtracks.h"
#include "librarian/legacy/records_1_8_1.h"

#include <QProcess>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace frozentest
{

using namespace librarian;

using librariantest::StatementTrace;

class FrozenTest : public tracktest::TrackTest
{
protected:
    // The test thread works on one connection, so the records' own calls
    // (through their library) share it.
    void SetUp() override
    {
        database = frozenLibrary("Library", "1.8.1");
        ASSERT_TRUE(database);
        ASSERT_TRUE(database->lockThisThreadToOneConnection());
        connection = meta(database);
    }
    void TearDown() override
    {
        connection.reset();
        if (database)
            database->unlockThisThread();
    }

    std::shared_ptr<Database> frozenLibrary(const char* folder, const std::string& version, bool main = true)
    {
        auto library = trackLibrary(folder, main);
        if (!library)
            return nullptr;
        EXPECT_EQ(frozendb::makeFrozenTables(*meta(library), version), Ok);
        return library;
    }

    // The crates of the path made when missing; the id of its last one.
    long long crate(const std::string& pathText)
    {
        long long id = 0;
        EXPECT_EQ(frozendb::addCratePath(*connection, frozendb::titlesOf(pathText), id), Ok) << pathText;
        return id;
    }

    void entry(long long crateId, long long trackId)
    {
        CrateTrackList_1_8_1 row;
        row._crateId.setValue(crateId);
        row._trackId.setValue(trackId);
        EXPECT_EQ(row.save(*connection), Ok);
    }

    std::vector<long long> trackIds(int count)
    {
        std::vector<long long> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(stored(*connection, "Music/t" + std::to_string(nextTrack++) + ".mp3")->_id.getValue());
        return ids;
    }

    QString cli(const std::shared_ptr<Database>& library, const QString& query)
    {
        return librariantest::sqliteCli(metaFile(library), query);
    }
    QString cli(const QString& query) { return cli(database, query); }
    // Every table of the crate tree, as text, for comparing before and after.
    QString crateTables()
    {
        return cli("SELECT id, title, path FROM Crate ORDER BY id; SELECT * FROM CrateParentList ORDER BY 1, 2;"
                   " SELECT * FROM CrateHierarchy ORDER BY 1, 2; SELECT * FROM CrateTrackList ORDER BY 1, 2;");
    }
    QString paths() { return cli("SELECT group_concat(path, ' ') FROM (SELECT path FROM Crate ORDER BY path)"); }
    // Empty when every foreign key of the file holds.
    QString foreignKeyProblems() { return cli("PRAGMA foreign_key_check;"); }

    // The SQLite handle behind a library's connection.
    static sqlite3* handleOf(const std::shared_ptr<DatabaseConnectionInterface>& connection)
    {
        auto* sqlite = dynamic_cast<DatabaseConnectionSqlite*>(leased(connection));
        EXPECT_TRUE(sqlite);
        return sqlite ? sqlite->getConnection() : nullptr;
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    int nextTrack = 0;
};

#ifdef ULVO_FROZENDB_PATH
// Runs frozendb: its exit code (-1 when it crashed); standard output into
// `output`, standard error into `errors`.
inline int runFrozendb(const QStringList& arguments, QString* output = nullptr, QString* errors = nullptr)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_FROZENDB_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
#endif

} // namespace frozentest
