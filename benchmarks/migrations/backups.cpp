// The backups a migration runs under, against SQLite's own backup of the
// same pair (what the sqlite3 shell's .backup does: the online backup API
// into a new file), in the same run, on a pair of 100 000 generated tracks
// with a performance-data row each. Ours adds the sync of each copy and of
// the folder and the renames that make the pair of backups complete.
#include "../require.h"
#include "librarygenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/migration/migrationbackups.h"

#include "ulvo/filefactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace
{

using namespace librarian;

constexpr int kTracks = 100000;

void quiet(LoggingObject::Level, const std::string&, const std::string&) { }

class GeneratedPair
{
public:
    static GeneratedPair& get()
    {
        static GeneratedPair pair;
        return pair;
    }
    std::shared_ptr<Database> open() const
    {
        return Database::create(
            &quiet, folder(), _fileSystem, false, DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
    }
    std::string folder() const { return _folder.path().toStdString(); }

private:
    GeneratedPair()
    {
        const auto library = open();
        const auto metaData = library->getDatabaseConnectionMetaData();
        const auto performanceData = library->getDatabaseConnectionPerformanceData();
        bench::require(libdb::generateTracks(*metaData, kTracks, 1), "generateTracks");
        bench::require(performanceData->beginTransaction(), "begin");
        for (long long id = 1; id <= kTracks; ++id)
            bench::require(performanceData->executeQueryWithBindingsNoResult(
                               "INSERT INTO PerformanceData (id, isAnalyzed, trackData) VALUES (?, 1, ?)",
                               { ColumnValue(id), ColumnValue(Bytes(200, static_cast<unsigned char>(id))) }),
                "insert performance data");
        bench::require(performanceData->endTransaction(), "commit");
    }

    QTemporaryDir _folder;
    std::shared_ptr<DatabaseConnectionSqliteVFS> _fileSystem
        = std::make_shared<DatabaseConnectionSqliteVFS>(&quiet, std::make_shared<ulvoFileFactory>(false));
};

void BM_MigrationBackupsOfAPair(benchmark::State& state)
{
    GeneratedPair& pair = GeneratedPair::get();
    const auto library = pair.open();
    MigrationBackups backups(library);
    for (auto _ : state) {
        bench::require(backups.create(), "create backups");
        state.PauseTiming();
        bench::require(backups.discard(), "discard backups");
        state.ResumeTiming();
    }
    state.counters["tracks"] = kTracks;
}
BENCHMARK(BM_MigrationBackupsOfAPair)->Unit(benchmark::kMillisecond)->UseRealTime();

// sqlite3's .backup of both files.
void BM_SqliteBackupOfAPair(benchmark::State& state)
{
    GeneratedPair& pair = GeneratedPair::get();
    for (auto _ : state) {
        for (const char* file : { "m.db", "p.db" }) {
            const std::string source = pair.folder() + "/" + file;
            const std::string target = source + ".reference";
            sqlite3* from = nullptr;
            sqlite3* to = nullptr;
            if (sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
                || sqlite3_open_v2(target.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
                    != SQLITE_OK) {
                state.SkipWithError("cannot open the files");
                return;
            }
            sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
            const int stepped = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
            sqlite3_backup_finish(backup);
            sqlite3_close(to);
            sqlite3_close(from);
            if (stepped != SQLITE_DONE) {
                state.SkipWithError("backup failed");
                return;
            }
            state.PauseTiming();
            QFile::remove(QString::fromStdString(target));
            state.ResumeTiming();
        }
    }
    state.counters["tracks"] = kTracks;
}
BENCHMARK(BM_SqliteBackupOfAPair)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
