// The steps from 1.10.3 on, in the same run as what they are held against:
// the rebuild of 1.10.3 -> 1.11.0 on 100 000 tracks beside raw SQLite
// copying the same five tables into their current layout; the file sizes of
// 1.13.2 -> 1.14.0 for 10 000 files beside a plain stat loop over the same
// paths; and the whole chain from 1.0.0 to 1.14.0 on a pair of 10 000 tracks
// with the old blobs and lists.
#include "../require.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/migration/latestmigrations.h"
#include "librarian/migration/oldestmigrations.h"
#include "librarian/migration/rebuildmigration.h"
#include "librarian/schemalayouts.h"

#include "ulvo/filefactory.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace librarian;
using Clock = std::chrono::steady_clock;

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

std::string numbers(int count)
{
    return "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(count - 1)
        + ") ";
}

// A pair of a version made once from its layout, filled by `fill` (m.db
// first, then p.db); each run works on a fresh copy.
class Template
{
public:
    using Fill = std::function<void(sqlite3*, bool metaData)>;
    Template(const DatabaseVersion& version, const Fill& fill)
    {
        const QString folder = _folder.path() + "/template";
        check(QDir().mkpath(folder), "mkpath");
        const SchemaLayout layout = schemaLayoutOf(version);
        for (const bool metaData : { true, false }) {
            sqlite3* handle = nullptr;
            check(sqlite3_open((folder + (metaData ? "/m.db" : "/p.db")).toUtf8().constData(), &handle) == SQLITE_OK,
                "open");
            run(handle, "BEGIN");
            for (const std::string& statement : metaData ? layout.metaData : layout.performanceData)
                run(handle, statement);
            run(handle,
                "INSERT INTO Information (id, uuid, schemaVersionMajor, schemaVersionMinor, schemaVersionPatch) "
                "VALUES (1, 'bench', "
                    + std::to_string(version.getVersionMajor()) + ", " + std::to_string(version.getVersionMinor())
                    + ", " + std::to_string(version.getVersionPatch()) + ")");
            fill(handle, metaData);
            if (metaData)
                for (const std::string& statement : layout.metaDataTriggers)
                    run(handle, statement);
            run(handle, "COMMIT");
            sqlite3_close(handle);
        }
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
    std::string folder() const { return _folder.path().toStdString(); }

private:
    QTemporaryDir _folder;
};

std::shared_ptr<Database> openPair(const std::string& folder)
{
    static const auto fileSystem
        = std::make_shared<DatabaseConnectionSqliteVFS>(&quiet, std::make_shared<ulvoFileFactory>(false));
    return Database::create(
        &quiet, folder, fileSystem, false, DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
}

class Progress : public DatabaseMigrationProgressObserverInterface
{
public:
    void onMigrationOverallProgressUpdate(Database&, float) override { }
    void onMigrationSchemaMigrationProgressIncrement(Database&, float) override { }
    void onMigrationDataMigrationProgressIncrement(Database&, float) override { }
};

// One step as the manager runs it: its transaction, both phases, the
// version; the time of the data phase alone.
double runStep(Database& database, DatabaseMigrationBase& step)
{
    Progress progress;
    const auto transaction = step.createTransaction(database);
    check(transaction != nullptr, "transaction");
    bench::require(step.upSchema(database, DatabaseInterruptor(), progress), "upSchema");
    const auto start = Clock::now();
    bench::require(step.upData(database, DatabaseInterruptor(), progress), "upData");
    const double data = milliseconds(Clock::now() - start);
    bench::require(step.writeVersion(database), "version");
    bench::require(transaction->commit(), "commit");
    return data;
}

constexpr int kRebuildTracks = 100000;

// 100 000 tracks with four texts and two integers each, a copied track,
// 50 lists of 2 000 entries, and performance data per track.
Template& rebuildPair()
{
    static Template pair(DatabaseVersion(1, 10, 3), [](sqlite3* handle, bool metaData) {
        const std::string n = numbers(kRebuildTracks);
        if (!metaData) {
            run(handle,
                n
                    + "INSERT INTO PerformanceData (id, isAnalyzed, isRendered, trackData) SELECT x + 1, 1, 0, "
                      "randomblob(64) FROM n");
            return;
        }
        run(handle,
            n
                + "INSERT INTO Track (id, playOrder, bpm, path, filename, bpmAnalyzed, trackType, "
                  "isExternalTrack) SELECT x + 1, x, 120, '../Music/' || x || '.mp3', x || '.mp3', 120.5, 1, 0 "
                  "FROM n");
        run(handle,
            n
                + "INSERT INTO MetaData SELECT x + 1, t.value, 'Text ' || x FROM n, (SELECT 1 AS value UNION "
                  "ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) AS t");
        run(handle,
            n
                + "INSERT INTO MetaDataInteger SELECT x + 1, t.value, x % 6 FROM n, (SELECT 1 AS value UNION "
                  "ALL SELECT 12) AS t");
        run(handle, "INSERT INTO CopiedTrack VALUES (1, 'bench', 7)");
        run(handle,
            numbers(50)
                + "INSERT INTO List (id, type, title, path, isFolder, trackCount) SELECT x + 1, 1, "
                  "'Set ' || x, 'Set ' || x || ';', 0, 2000 FROM n");
        run(handle,
            n
                + "INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
                  "trackNumber) SELECT 1 + x / 2000, 1, x + 1, x + 1, 'bench', 1 + x % 2000 FROM n");
    });
    return pair;
}

// What the raw copy of a table into its current layout runs: the layout's
// statements of that table (from a new 1.14.0 pair) after a rename.
std::vector<std::string> currentStatementsOf(const std::string& table)
{
    std::vector<std::string> statements;
    for (const std::string& statement : schemaLayoutOf(DatabaseVersion(1, 14, 0)).metaData)
        if (statement.rfind("CREATE TABLE " + table + " (", 0) == 0
            || statement.find(" ON " + table + " (") != std::string::npos)
            statements.push_back(statement);
    return statements;
}

// The column names of a table, separated by commas.
std::string columnsOf(sqlite3* handle, const std::string& table)
{
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(handle, ("SELECT group_concat(name, ',') FROM pragma_table_info('" + table + "')").c_str(),
              -1, &statement, nullptr)
            == SQLITE_OK,
        "prepare columns");
    check(sqlite3_step(statement) == SQLITE_ROW, "columns");
    const std::string columns = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return columns;
}

void BM_RebuildBesideRawCopy(benchmark::State& state)
{
    Template& pair = rebuildPair();
    double step = 0;
    double raw = 0;
    for (auto _ : state) {
        const std::string folder = pair.copy("rebuild");
        {
            const auto database = openPair(folder);
            check(database != nullptr, "open pair");
            DatabaseMigration1_10_3_to_1_11_0 rebuild;
            const auto start = Clock::now();
            runStep(*database, rebuild);
            step += milliseconds(Clock::now() - start);
        }
        const std::string plain = pair.copy("raw");
        sqlite3* handle = nullptr;
        check(sqlite3_open((plain + "/m.db").c_str(), &handle) == SQLITE_OK, "open");
        run(handle, "PRAGMA foreign_keys = ON");
        run(handle, "PRAGMA legacy_alter_table = ON");
        const auto start = Clock::now();
        run(handle, "ATTACH DATABASE '" + plain + "/p.db' AS db1");
        run(handle, "BEGIN");
        for (const char* table : { "Track", "MetaData", "MetaDataInteger", "CopiedTrack", "ListTrackList" }) {
            const std::string old = std::string("old_") + table;
            run(handle, std::string("ALTER TABLE ") + table + " RENAME TO " + old);
            const std::vector<std::string> statements = currentStatementsOf(table);
            run(handle, statements.front());
            const std::string columns = columnsOf(handle, old);
            run(handle, std::string("INSERT INTO ") + table + " (" + columns + ") SELECT " + columns + " FROM " + old);
            run(handle, "DROP TABLE " + old);
            for (std::size_t i = 1; i < statements.size(); ++i)
                run(handle, statements[i]);
        }
        run(handle, "DELETE FROM db1.PerformanceData WHERE id NOT IN (SELECT id FROM Track)");
        run(handle, "COMMIT");
        raw += milliseconds(Clock::now() - start);
        sqlite3_close(handle);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tracks"] = kRebuildTracks;
    state.counters["step_ms"] = step / n;
    state.counters["raw_ms"] = raw / n;
    state.counters["ratio"] = raw > 0 ? step / raw : 0;
}
BENCHMARK(BM_RebuildBesideRawCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr int kFiles = 10000;

// 10 000 tracks whose files exist, relative to the pair's folder.
Template& fileSizePair()
{
    static Template pair(DatabaseVersion(1, 13, 2), [](sqlite3* handle, bool metaData) {
        if (metaData)
            run(handle,
                numbers(kFiles)
                    + "INSERT INTO Track (id, path, filename, trackType, isExternalTrack) "
                      "SELECT x + 1, 'Files/' || x || '.mp3', x || '.mp3', 1, 0 FROM n");
    });
    return pair;
}

void writeFiles(const std::string& folder)
{
    check(QDir().mkpath(QString::fromStdString(folder + "/Files")), "mkpath");
    for (int i = 0; i < kFiles; ++i) {
        QFile file(QString::fromStdString(folder + "/Files/" + std::to_string(i) + ".mp3"));
        check(file.open(QIODevice::WriteOnly) && file.write(QByteArray(100 + i % 900, 'a')) > 0, "write file");
    }
}

void BM_FileSizesBesideStat(benchmark::State& state)
{
    Template& pair = fileSizePair();
    double step = 0;
    double data = 0;
    double plain = 0;
    bool written = false;
    for (auto _ : state) {
        const std::string folder = pair.copy("sizes");
        if (!written) {
            writeFiles(folder);
            written = true;
        }
        {
            const auto database = openPair(folder);
            check(database != nullptr, "open pair");
            DatabaseMigration1_13_2_to_1_14_0 sizes;
            const auto start = Clock::now();
            data += runStep(*database, sizes);
            step += milliseconds(Clock::now() - start);
        }
        const auto start = Clock::now();
        long long total = 0;
        for (int i = 0; i < kFiles; ++i) {
            struct stat status {
            };
            const std::string path = folder + "/Files/" + std::to_string(i) + ".mp3";
            check(::stat(path.c_str(), &status) == 0, "stat");
            total += status.st_size;
        }
        plain += milliseconds(Clock::now() - start);
        benchmark::DoNotOptimize(total);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["files"] = kFiles;
    state.counters["step_ms"] = step / n;
    state.counters["data_ms"] = data / n;
    state.counters["stat_ms"] = plain / n;
    // The data phase (reading the sizes and writing them) beside the stat
    // loop; the whole step also commits its transaction.
    state.counters["ratio"] = plain > 0 ? data / plain : 0;
    state.counters["step_ratio"] = plain > 0 ? step / plain : 0;
}
BENCHMARK(BM_FileSizesBesideStat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

constexpr int kChainTracks = 10000;

QByteArray beatData(int track)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << true << qint32(44100) << qint64(44100) * (120 + track % 200) << qint64(1000 + track % 5000)
           << qint64(1000 + track % 5000) << 120.0 + track % 40 << 120.0 + track % 40;
    return qCompress(bytes);
}

std::vector<unsigned char> loops()
{
    DatabaseMigration1_0_0_to_1_1_0::LoopDataHelper helper;
    for (int i = 0; i < 8; ++i) {
        DatabaseMigration1_0_0_to_1_1_0::LoopDataHelper::LoopRegionHelper region;
        region.name = "Loop " + std::to_string(i);
        region.loopIn = i * 4;
        region.loopOut = i * 4 + 4;
        region.loopInSet = region.loopOutSet = true;
        helper.regions.push_back(region);
    }
    return helper.serialize();
}

// 10 000 tracks of 1.0.0 with texts, old beat data and loops, and 20
// playlists and 10 crates of 100 entries.
Template& chainPair()
{
    static Template pair(DatabaseVersion(1, 0, 0), [](sqlite3* handle, bool metaData) {
        const std::string n = numbers(kChainTracks);
        if (metaData) {
            run(handle,
                n
                    + "INSERT INTO Track (id, playOrder, bpm, path, filename, bpmAnalyzed, trackType, "
                      "isExternalTrack) SELECT x + 1, x, 120, '../Music/' || x || '.mp3', x || '.mp3', NULL, 1, "
                      "0 FROM n");
            run(handle,
                n
                    + "INSERT INTO MetaData SELECT x + 1, t.value, 'Text ' || x FROM n, (SELECT 1 AS value "
                      "UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) AS t");
            run(handle, numbers(20) + "INSERT INTO Playlist SELECT x + 1, 'Set ' || x FROM n");
            run(handle,
                numbers(2000)
                    + "INSERT INTO PlaylistTrackList SELECT 1 + x / 100, 1 + x * 5, 1 + x * 5, "
                      "'bench', 1 + x % 100 FROM n");
            run(handle, numbers(10) + "INSERT INTO Crate SELECT x + 1, 'Crate ' || x, 'Crate ' || x || ';' FROM n");
            run(handle, numbers(10) + "INSERT INTO CrateParentList SELECT x + 1, x + 1 FROM n");
            run(handle, numbers(1000) + "INSERT INTO CrateTrackList SELECT 1 + x / 100, 1 + x * 7 FROM n");
            return;
        }
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(handle,
                  "INSERT INTO PerformanceData (id, isAnalyzed, isRendered, beatData, loops) VALUES (?, 1, 0, ?, ?)",
                  -1, &insert, nullptr)
                == SQLITE_OK,
            "prepare insert");
        const std::vector<unsigned char> loopBlob = loops();
        for (int id = 1; id <= kChainTracks; ++id) {
            const QByteArray grid = beatData(id);
            sqlite3_bind_int64(insert, 1, id);
            sqlite3_bind_blob(insert, 2, grid.constData(), grid.size(), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 3, loopBlob.data(), static_cast<int>(loopBlob.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(insert) == SQLITE_DONE, "insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    });
    return pair;
}

void BM_WholeChainFromOneZero(benchmark::State& state)
{
    Template& pair = chainPair();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = pair.copy("chain");
        {
            const auto database = openPair(folder);
            check(database != nullptr, "open pair");
            const auto manager = database->getDatabaseMigrationManager();
            check(manager != nullptr, "manager");
            manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_0_0_to_1_1_0>());
            manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_1_0_to_1_2_0>());
            state.ResumeTiming();
            bench::require(manager->migrateDatabaseToLatestVersion(DatabaseInterruptor()), "migrate");
            state.PauseTiming();
            check(database->getDatabaseVersion() == DatabaseVersion(1, 14, 0), "chain end");
        }
        state.ResumeTiming();
    }
    state.counters["tracks"] = kChainTracks;
}
BENCHMARK(BM_WholeChainFromOneZero)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
