// 100 000 changed performance-data rows written by the batch writer's chunked
// statement (upserts on the key, one write transaction), against raw SQLite
// doing the same upserts with one prepared statement of the same shape, on
// the same file in the same run.
#include "libjobs/chunkedrecordwriter.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kRows = 100000;
// Twelve bound columns: 800 / 12 rows a statement.
constexpr int kRowsPerStatement = 66;

struct PerformanceDataFile {
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    std::shared_ptr<librarian::Database> database;
    std::vector<std::shared_ptr<librarian::PerformanceData>> records;

    PerformanceDataFile()
    {
        QDir(folder.path()).mkpath("Library");
        if (!librarian->addDefaultDevice(folder.filePath("Library").toStdString()))
            std::abort();
        database = librarian->getDatabaseForFilePath(folder.filePath("Library/a.mp3").toStdString());
        if (!database)
            std::abort();
        for (int i = 0; i < kRows; ++i) {
            auto record = std::make_shared<librarian::PerformanceData>();
            record->setId(i + 1);
            record->_isAnalyzed.setValue(true);
            record->_trackData.setValue(librarian::Bytes(40, 1));
            record->_beatData.setValue(librarian::Bytes(60, 2));
            records.push_back(record);
        }
        write();
    }
    void write()
    {
        const auto connection = database->getDatabaseConnectionPerformanceData();
        if (!connection || ChunkedRecordWriter::write(*connection, records) != librarian::Ok)
            std::abort();
    }
    std::string path() const { return folder.filePath("Library/p.db").toStdString(); }
};

PerformanceDataFile& performanceDataFile()
{
    static PerformanceDataFile file;
    return file;
}

librarian::Bytes cues(int generation)
{
    return librarian::Bytes(129, static_cast<unsigned char>(generation));
}

void BM_ChangedPerformanceDataRows(benchmark::State& state)
{
    PerformanceDataFile& file = performanceDataFile();
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++generation;
        for (const auto& record : file.records)
            record->_quickCues.setValue(cues(generation));
        state.ResumeTiming();
        file.write();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ChangedPerformanceDataRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The reference: the same rows through sqlite3 directly, one multi-row
// upsert of 66 rows prepared once, values bound from plain vectors.
void BM_RawSqliteUpserts(benchmark::State& state)
{
    PerformanceDataFile& file = performanceDataFile();
    static const char* const kColumns[]
        = { "id", "isAnalyzed", "isRendered", "trackData", "highResolutionWaveFormData", "overviewWaveFormData",
              "beatData", "quickCues", "loops", "hasSeratoValues", "hasRekordboxValues", "hasTraktorValues" };
    constexpr int kColumnCount = 12;
    std::string names;
    std::string updates;
    std::string group = "(";
    for (int c = 0; c < kColumnCount; ++c) {
        names += std::string(c ? "," : "") + kColumns[c];
        group += c ? ", ?" : "?";
        if (c)
            updates += std::string(c > 1 ? ", " : "") + kColumns[c] + " = excluded." + kColumns[c];
    }
    group += ")";
    const auto statementFor = [&](int rows) {
        std::string sql = "INSERT INTO PerformanceData (" + names + ") VALUES ";
        for (int r = 0; r < rows; ++r)
            sql += (r ? ", " : "") + group;
        return sql + " ON CONFLICT (id) DO UPDATE SET " + updates;
    };

    sqlite3* db = nullptr;
    if (sqlite3_open(file.path().c_str(), &db) != SQLITE_OK)
        std::abort();
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* full = nullptr;
    sqlite3_stmt* rest = nullptr;
    const int restRows = kRows % kRowsPerStatement;
    if (sqlite3_prepare_v2(db, statementFor(kRowsPerStatement).c_str(), -1, &full, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, statementFor(restRows).c_str(), -1, &rest, nullptr) != SQLITE_OK)
        std::abort();
    const librarian::Bytes trackData(40, 1);
    const librarian::Bytes beatData(60, 2);
    int generation = 100;
    for (auto _ : state) {
        const librarian::Bytes quickCues = cues(++generation);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int first = 0; first < kRows; first += kRowsPerStatement) {
            const int rows = std::min(kRowsPerStatement, kRows - first);
            sqlite3_stmt* statement = rows == kRowsPerStatement ? full : rest;
            int index = 1;
            for (int r = 0; r < rows; ++r) {
                const auto blob = [&](const librarian::Bytes& bytes) {
                    sqlite3_bind_blob(statement, index++, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
                };
                sqlite3_bind_int64(statement, index++, first + r + 1);
                sqlite3_bind_int(statement, index++, 1);
                sqlite3_bind_int(statement, index++, 0);
                blob(trackData);
                sqlite3_bind_null(statement, index++);
                sqlite3_bind_null(statement, index++);
                blob(beatData);
                blob(quickCues);
                sqlite3_bind_null(statement, index++);
                for (int flag = 0; flag < 3; ++flag)
                    sqlite3_bind_int(statement, index++, 0);
            }
            if (sqlite3_step(statement) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(statement);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }
    sqlite3_finalize(full);
    sqlite3_finalize(rest);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSqliteUpserts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
