// The three list steps (1.7.1 -> 1.8.0 -> 1.8.1 -> 1.9.0), each in one
// transaction, on a pair of 1 000 lists with 200 000 entries, beside raw SQLite
// moving the same rows into the same tables with INSERT ... SELECT in one
// transaction, in the same run.
#include "../require.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/migration/listmigrations.h"
#include "librarian/schemalayouts.h"

#include "ulvo/filefactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace librarian;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 2000;
constexpr int kLists = 1000;
constexpr int kEntries = 200000;

void quiet(LoggingObject::Level, const std::string&, const std::string&) { }

void check(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed\n", step);
    std::exit(1);
}

void run(sqlite3* handle, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "benchmark: %s failed: %s\n", sql.c_str(), error ? error : "");
        std::exit(1);
    }
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The 1.7.1 pair, made once: 400 playlists, 300 history and 300 prepare
// lists of 200 entries each; each run works on a fresh copy.
class ListPair
{
public:
    static ListPair& get()
    {
        static ListPair pair;
        return pair;
    }
    std::string copy(const std::string& name)
    {
        const QString target = _folder.path() + "/" + QString::fromStdString(name);
        check(QDir().mkpath(target), "mkpath");
        for (const char* file : { "/m.db", "/p.db" }) {
            QFile::remove(target + file);
            check(QFile::copy(_folder.path() + "/template" + file, target + file), "copy");
        }
        return target.toStdString();
    }

private:
    ListPair()
    {
        const QString folder = _folder.path() + "/template";
        check(QDir().mkpath(folder), "mkpath");
        const SchemaLayout layout = schemaLayoutOf(DatabaseVersion(1, 7, 1));
        for (const bool metaData : { true, false }) {
            sqlite3* handle = nullptr;
            check(sqlite3_open((folder + (metaData ? "/m.db" : "/p.db")).toUtf8().constData(), &handle) == SQLITE_OK,
                "open");
            run(handle, "BEGIN");
            for (const std::string& statement : metaData ? layout.metaData : layout.performanceData)
                run(handle, statement);
            run(handle,
                "INSERT INTO Information (id, uuid, schemaVersionMajor, schemaVersionMinor, schemaVersionPatch) "
                "VALUES (1, 'bench', 1, 7, 1)");
            if (metaData) {
                const std::string numbers = "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < ";
                run(handle,
                    numbers + std::to_string(kTracks - 1)
                        + ") INSERT INTO Track (id, path, filename) SELECT x + 1, '../Music/' || x || '.mp3', 'a.mp3' "
                          "FROM n");
                run(handle,
                    numbers + std::to_string(kLists - 1)
                        + ") INSERT INTO Playlist SELECT x + 1, 'Set;' || x FROM n WHERE x < 400");
                run(handle,
                    numbers + std::to_string(kLists - 1)
                        + ") INSERT INTO Historylist SELECT x + 1, 'Night ' || x FROM n WHERE x >= 400 AND x < 700");
                run(handle,
                    numbers + std::to_string(kLists - 1)
                        + ") INSERT INTO Preparelist SELECT x + 1, 'Next ' || x FROM n WHERE x >= 700");
                const std::string entries = numbers + std::to_string(kEntries - 1) + ") ";
                run(handle,
                    entries
                        + "INSERT INTO PlaylistTrackList SELECT 1 + x / 200, 1 + x % 2000, 1 + x % 2000, 'bench', "
                          "1 + x % 200 FROM n WHERE x / 200 < 400");
                run(handle,
                    entries
                        + "INSERT INTO HistorylistTrackList SELECT 1 + x / 200, 1 + x % 2000, 1 + x % 2000, 'bench', "
                          "1700000000 + x FROM n WHERE x / 200 >= 400 AND x / 200 < 700");
                run(handle,
                    entries
                        + "INSERT INTO PreparelistTrackList SELECT 1 + x / 200, 1 + x % 2000, 1 + x % 2000, 'bench', "
                          "1 + x % 200 FROM n WHERE x / 200 >= 700");
            }
            run(handle, "COMMIT");
            sqlite3_close(handle);
        }
    }

    QTemporaryDir _folder;
};

std::shared_ptr<Database> openPair(const std::string& folder)
{
    static const auto fileSystem
        = std::make_shared<DatabaseConnectionSqliteVFS>(&quiet, std::make_shared<ulvoFileFactory>(false));
    return Database::create(
        &quiet, folder, fileSystem, false, DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
}

// The tables and indexes the steps made, as SQLite keeps them.
std::vector<std::string> listTablesOf(const std::string& folder)
{
    sqlite3* handle = nullptr;
    check(sqlite3_open((folder + "/m.db").c_str(), &handle) == SQLITE_OK, "open");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(handle,
              "SELECT sql FROM sqlite_master WHERE tbl_name IN ('List', 'ListTrackList') AND type IN ('table', "
              "'index') AND sql IS NOT NULL ORDER BY type DESC, rowid",
              -1, &statement, nullptr)
            == SQLITE_OK,
        "prepare");
    std::vector<std::string> sql;
    while (sqlite3_step(statement) == SQLITE_ROW)
        sql.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return sql;
}

class Progress : public DatabaseMigrationProgressObserverInterface
{
public:
    void onMigrationOverallProgressUpdate(Database&, float) override { }
    void onMigrationSchemaMigrationProgressIncrement(Database&, float) override { }
    void onMigrationDataMigrationProgressIncrement(Database&, float) override { }
};

// The steps each in the transaction the manager gives it (the manager's
// backups and checks of the whole pair aside).
void BM_ListStepsBesideInsertSelect(benchmark::State& state)
{
    ListPair& pair = ListPair::get();
    double migrated = 0;
    double raw = 0;
    double perStep[3] = { 0, 0, 0 };
    std::vector<std::string> tables;
    for (auto _ : state) {
        const std::string folder = pair.copy("steps");
        {
            const auto database = openPair(folder);
            check(database != nullptr, "open pair");
            DatabaseMigration1_7_1_to_1_8_0 first;
            DatabaseMigration1_8_0_to_1_8_1 second;
            DatabaseMigration1_8_1_to_1_9_0 third;
            Progress progress;
            const auto start = Clock::now();
            int index = 0;
            for (DatabaseMigrationBase* step : std::vector<DatabaseMigrationBase*> { &first, &second, &third }) {
                const auto stepStart = Clock::now();
                Database::Transaction transaction(database);
                bench::require(step->upSchema(*database, DatabaseInterruptor(), progress), "upSchema");
                bench::require(transaction.commit(), "commit");
                perStep[index++] += milliseconds(Clock::now() - stepStart);
            }
            migrated += milliseconds(Clock::now() - start);
        }
        if (tables.empty())
            tables = listTablesOf(folder);

        const std::string plain = pair.copy("raw");
        sqlite3* handle = nullptr;
        check(sqlite3_open((plain + "/m.db").c_str(), &handle) == SQLITE_OK, "open");
        // The same reference checks as the library's connections make.
        run(handle, "PRAGMA foreign_keys = ON");
        const auto start = Clock::now();
        run(handle, "BEGIN");
        for (const std::string& statement : tables)
            run(handle, statement);
        run(handle,
            "INSERT INTO List SELECT id, 1, replace(title, ';', char(0x37E)), replace(title, ';', char(0x37E)) || ';', "
            "0 FROM Playlist; INSERT INTO List SELECT id, 2, title, title || ';', 0 FROM Historylist; INSERT INTO List "
            "SELECT id, 3, title, title || ';', 0 FROM Preparelist;"
            " INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
            "trackNumber) SELECT playlistId, 1, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber FROM "
            "PlaylistTrackList;"
            " INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
            "trackNumber) SELECT playlistId, 3, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber FROM "
            "PreparelistTrackList;"
            " INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
            "trackNumber) SELECT historylistId, 2, trackId, trackIdInOriginDatabase, databaseUuid, 0 FROM "
            "HistorylistTrackList ORDER BY date, rowid;");
        run(handle, "COMMIT");
        raw += milliseconds(Clock::now() - start);
        sqlite3_close(handle);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lists"] = kLists;
    state.counters["entries"] = kEntries;
    state.counters["steps_ms"] = migrated / n;
    state.counters["raw_ms"] = raw / n;
    // Each step's share: the rebuild of 1.8.1 copies every entry again.
    state.counters["to_1_8_0_ms"] = perStep[0] / n;
    state.counters["to_1_8_1_ms"] = perStep[1] / n;
    state.counters["to_1_9_0_ms"] = perStep[2] / n;
    state.counters["ratio"] = raw > 0 ? migrated / raw : 0;
}
BENCHMARK(BM_ListStepsBesideInsertSelect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
