// The two oldest steps (1.0.0 -> 1.1.0 -> 1.2.0) on a pair of 20 000 tracks,
// each with old beat data, eight loops and eight quick cues, beside a plain
// SQLite loop that makes the same blob rewrite with the same conversions in
// one transaction per file, in the same run.
#include "../require.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/migration/oldestmigrations.h"
#include "librarian/schemalayouts.h"

#include "ulvo/filefactory.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace librarian;

constexpr int kTracks = 20000;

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
    check(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, sql.c_str());
}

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

QByteArray quickCues()
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint64(8);
    for (int i = 0; i < 8; ++i) {
        stream << quint8(5);
        stream.writeRawData("Cue 0", 5);
        stream << qint64(44100) * i;
        stream.writeRawData("\x01\x02\x03\x04", 4);
    }
    stream << qint64(0) << false << qint64(0);
    return bytes;
}

// The 1.0.0 pair, made once; each run works on a fresh copy.
class OldPair
{
public:
    static OldPair& get()
    {
        static OldPair pair;
        return pair;
    }
    std::string copy(const std::string& name)
    {
        const QString target = _folder.path() + "/" + QString::fromStdString(name);
        for (const char* file : { "/m.db", "/p.db" }) {
            QFile::remove(target + file);
            check(QFile::copy(_folder.path() + "/template" + file, target + file), "copy");
        }
        return target.toStdString();
    }
    void prepare(const std::string& name)
    {
        check(QDir().mkpath(_folder.path() + "/" + QString::fromStdString(name)), "mkpath");
    }

private:
    OldPair()
    {
        const QString folder = _folder.path() + "/template";
        check(QDir().mkpath(folder), "mkpath");
        const SchemaLayout layout = schemaLayoutOf(DatabaseVersion(1, 0, 0));
        for (const bool metaData : { true, false }) {
            sqlite3* handle = nullptr;
            check(sqlite3_open((folder + (metaData ? "/m.db" : "/p.db")).toUtf8().constData(), &handle) == SQLITE_OK,
                "open");
            run(handle, "BEGIN");
            for (const std::string& statement : metaData ? layout.metaData : layout.performanceData)
                run(handle, statement);
            run(handle,
                "INSERT INTO Information (id, uuid, schemaVersionMajor, schemaVersionMinor, schemaVersionPatch) "
                "VALUES (1, 'bench', 1, 0, 0)");
            sqlite3_stmt* insert = nullptr;
            check(sqlite3_prepare_v2(handle,
                      metaData ? "INSERT INTO Track (id, path, filename) VALUES (?, ?, 'a.mp3')"
                               : "INSERT INTO PerformanceData (id, isAnalyzed, isRendered, beatData, quickCues, loops) "
                                 "VALUES (?, 1, 0, ?, ?, ?)",
                      -1, &insert, nullptr)
                    == SQLITE_OK,
                "prepare insert");
            const std::vector<unsigned char> loopBlob = loops();
            const QByteArray cueBlob = quickCues();
            for (int id = 1; id <= kTracks; ++id) {
                sqlite3_bind_int64(insert, 1, id);
                if (metaData) {
                    const std::string path = "../Music/" + std::to_string(id) + ".mp3";
                    sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
                } else {
                    const QByteArray grid = beatData(id);
                    sqlite3_bind_blob(insert, 2, grid.constData(), grid.size(), SQLITE_TRANSIENT);
                    sqlite3_bind_blob(insert, 3, cueBlob.constData(), cueBlob.size(), SQLITE_TRANSIENT);
                    sqlite3_bind_blob(insert, 4, loopBlob.data(), static_cast<int>(loopBlob.size()), SQLITE_TRANSIENT);
                }
                check(sqlite3_step(insert) == SQLITE_DONE, "insert");
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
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

void BM_OldestStepsThroughTheManager(benchmark::State& state)
{
    OldPair& pair = OldPair::get();
    pair.prepare("manager");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = pair.copy("manager");
        {
            const auto database = openPair(folder);
            check(database != nullptr, "open pair");
            DatabaseMigrationManagerSqlite manager(database);
            manager.addDatabaseMigration(std::make_shared<DatabaseMigration1_0_0_to_1_1_0>());
            manager.addDatabaseMigration(std::make_shared<DatabaseMigration1_1_0_to_1_2_0>());
            state.ResumeTiming();
            bench::require(manager.migrateDatabaseToLatestVersion(DatabaseInterruptor()), "migrate");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
    state.counters["tracks"] = kTracks;
}
BENCHMARK(BM_OldestStepsThroughTheManager)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One statement per track and blob, as the steps do, on raw SQLite.
void rewrite(sqlite3* metaData, sqlite3* performanceData)
{
    std::vector<long long> ids;
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(metaData, "SELECT id FROM Track", -1, &select, nullptr) == SQLITE_OK, "ids");
    while (sqlite3_step(select) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(select, 0));
    sqlite3_finalize(select);
    const auto blob = [](sqlite3_stmt* statement, int column) {
        return QByteArray(
            static_cast<const char*>(sqlite3_column_blob(statement, column)), sqlite3_column_bytes(statement, column));
    };
    const auto pass = [&](const char* query, const std::vector<const char*>& updates, const auto& convert) {
        run(performanceData, "BEGIN");
        sqlite3_stmt* read = nullptr;
        check(sqlite3_prepare_v2(performanceData, query, -1, &read, nullptr) == SQLITE_OK, "select");
        std::vector<sqlite3_stmt*> writes;
        for (const char* update : updates) {
            sqlite3_stmt* write = nullptr;
            check(sqlite3_prepare_v2(performanceData, update, -1, &write, nullptr) == SQLITE_OK, "update");
            writes.push_back(write);
        }
        for (const long long id : ids) {
            sqlite3_bind_int64(read, 1, id);
            if (sqlite3_step(read) == SQLITE_ROW) {
                const std::vector<QByteArray> results = convert(blob(read, 1), blob(read, 2));
                for (std::size_t i = 0; i < writes.size(); ++i) {
                    sqlite3_bind_blob(writes[i], 1, results[i].constData(), results[i].size(), SQLITE_TRANSIENT);
                    sqlite3_bind_int64(writes[i], 2, id);
                    check(sqlite3_step(writes[i]) == SQLITE_DONE, "write");
                    sqlite3_reset(writes[i]);
                }
            }
            sqlite3_reset(read);
        }
        sqlite3_finalize(read);
        for (sqlite3_stmt* write : writes)
            sqlite3_finalize(write);
        run(performanceData, "COMMIT");
    };
    pass("SELECT id, beatData, loops FROM PerformanceData WHERE id = ?",
        { "UPDATE PerformanceData SET loops = ? WHERE id = ?" },
        [](const QByteArray& beats, const QByteArray& loopBlob) {
            std::vector<unsigned char> out;
            std::string reason;
            check(DatabaseMigration1_0_0_to_1_1_0::convertLoops(
                      beats, std::vector<unsigned char>(loopBlob.begin(), loopBlob.end()), out, reason),
                "convert loops");
            return std::vector<QByteArray> { QByteArray(
                reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size())) };
        });
    pass("SELECT id, beatData, quickCues FROM PerformanceData WHERE id = ?",
        { "UPDATE PerformanceData SET beatData = ? WHERE id = ?",
            "UPDATE PerformanceData SET quickCues = ? WHERE id = ?" },
        [](const QByteArray& beats, const QByteArray& cues) {
            QByteArray grid;
            QByteArray newCues;
            std::string reason;
            check(DatabaseMigration1_1_0_to_1_2_0::convertBeatData(beats, grid, reason), "convert grid");
            check(DatabaseMigration1_1_0_to_1_2_0::convertQuickCues(cues, newCues, reason), "convert cues");
            return std::vector<QByteArray> { grid, newCues };
        });
    run(metaData,
        "UPDATE Information SET schemaVersionMajor = 1, schemaVersionMinor = 2, schemaVersionPatch = 0 WHERE id = 1");
    run(performanceData,
        "UPDATE Information SET schemaVersionMajor = 1, schemaVersionMinor = 2, schemaVersionPatch = 0 WHERE id = 1");
}

void BM_OldestRewriteOnRawSqlite(benchmark::State& state)
{
    OldPair& pair = OldPair::get();
    pair.prepare("raw");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = pair.copy("raw");
        sqlite3* metaData = nullptr;
        sqlite3* performanceData = nullptr;
        check(sqlite3_open((folder + "/m.db").c_str(), &metaData) == SQLITE_OK, "open m.db");
        check(sqlite3_open((folder + "/p.db").c_str(), &performanceData) == SQLITE_OK, "open p.db");
        state.ResumeTiming();
        rewrite(metaData, performanceData);
        state.PauseTiming();
        sqlite3_close(metaData);
        sqlite3_close(performanceData);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
    state.counters["tracks"] = kTracks;
}
BENCHMARK(BM_OldestRewriteOnRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
