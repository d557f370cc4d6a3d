// List records and performance data: 10 000 list entries in one
// transaction, 1 000 list saves with their parent rows, and the unanalysed
// ids among 100 000 performance-data rows, each beside raw SQLite doing the
// same work on the same files in the same run.
#include "../require.h"
#include "librarygenerator.h"
#include "listgenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/perfdata/performancedata.h"

#include "ulvo/filefactory.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace librarian;

constexpr int kEntries = 10000;
constexpr int kListSaves = 1000;
constexpr int kPerformanceRows = 100000;

// A library of 10 000 generated tracks and 100 000 performance-data rows
// (every second analysed), made once per run.
struct ListLibrary {
    ListLibrary()
    {
        database = Database::create({}, dir.path().toStdString() + "/Library", fileSystem, true,
            DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
        metaData = database->getDatabaseConnectionMetaData();
        performanceData = database->getDatabaseConnectionPerformanceData();
        bench::require(libdb::generateTracks(*metaData, kEntries, 1), "generateTracks");
        bench::require(libdb::trackIds(*metaData, tracks), "trackIds");
        bench::require(libdb::insertPerformanceData(*performanceData, libdb::performanceData(1, kPerformanceRows, 2)),
            "insertPerformanceData");
    }

    static ListLibrary& get()
    {
        static ListLibrary instance;
        return instance;
    }

    // A raw handle on one of the library's files, with foreign keys on.
    sqlite3* openRaw(EDatabaseSchemaType schema) const
    {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(database->getPathOfFile(schema).c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(raw, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        return raw;
    }

    QTemporaryDir dir;
    std::shared_ptr<DatabaseConnectionSqliteVFS> fileSystem = std::make_shared<DatabaseConnectionSqliteVFS>(
        LoggingObject::LogCallback(), std::make_shared<ulvoFileFactory>(false));
    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> metaData;
    std::shared_ptr<DatabaseConnectionInterface> performanceData;
    std::vector<long long> tracks;
};

void removeLists(ListLibrary& library)
{
    bench::require(
        library.metaData->executeQueryWithBindingsNoResult("DELETE FROM List", {}), "executeQueryWithBindingsNoResult");
}

// One playlist, filled with every track of the library each round.
void BM_ListEntriesInsert(benchmark::State& state)
{
    ListLibrary& library = ListLibrary::get();
    for (auto _ : state) {
        state.PauseTiming();
        removeLists(library);
        std::vector<long long> ids;
        bench::require(libdb::generateLists(library.database, Playlist, 1, ids), "generateLists");
        auto entries = libdb::listEntries(*library.metaData, ids.at(0), Playlist, library.tracks);
        state.ResumeTiming();
        if (libdb::insertListEntries(*library.metaData, entries) != Ok)
            state.SkipWithError("insert failed");
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListEntriesInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same rows through one prepared statement on a raw handle, with the
// same triggers and foreign keys.
void BM_RawListEntriesInsert(benchmark::State& state)
{
    ListLibrary& library = ListLibrary::get();
    sqlite3* raw = library.openRaw(MetaDataSchema);
    const std::string uuid = library.metaData->getUuid();
    for (auto _ : state) {
        state.PauseTiming();
        removeLists(library);
        std::vector<long long> ids;
        bench::require(libdb::generateLists(library.database, Playlist, 1, ids), "generateLists");
        state.ResumeTiming();
        sqlite3_stmt* insert = nullptr;
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(raw,
            "INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
            "trackNumber) VALUES (?, 1, ?, ?, ?, ?)",
            -1, &insert, nullptr);
        int number = 0;
        for (const long long track : library.tracks) {
            sqlite3_bind_int64(insert, 1, ids.at(0));
            sqlite3_bind_int64(insert, 2, track);
            sqlite3_bind_int64(insert, 3, track);
            sqlite3_bind_text(insert, 4, uuid.c_str(), static_cast<int>(uuid.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 5, ++number);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("raw insert failed");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(raw);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_RawListEntriesInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1 000 top-level playlists, each saved with its parent row, in one transaction.
void BM_ListSaves(benchmark::State& state)
{
    ListLibrary& library = ListLibrary::get();
    for (auto _ : state) {
        state.PauseTiming();
        removeLists(library);
        std::vector<long long> ids;
        state.ResumeTiming();
        if (libdb::generateLists(library.database, Playlist, kListSaves, ids) != Ok)
            state.SkipWithError("saving lists failed");
    }
    state.SetItemsProcessed(state.iterations() * kListSaves);
}
BENCHMARK(BM_ListSaves)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindAllUnanalyzed(benchmark::State& state)
{
    ListLibrary& library = ListLibrary::get();
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<long long> ids;
        if (PerformanceData::findAllUnanalyzed(*library.performanceData, ids) != Ok)
            state.SkipWithError("finding failed");
        found = ids.size();
    }
    state.counters["ids"] = static_cast<double>(found);
}
BENCHMARK(BM_FindAllUnanalyzed)->Unit(benchmark::kMillisecond);

void BM_RawFindAllUnanalyzed(benchmark::State& state)
{
    ListLibrary& library = ListLibrary::get();
    sqlite3* raw = library.openRaw(PerformanceDataSchema);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<long long> ids;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(raw, "SELECT id FROM PerformanceData WHERE isAnalyzed = 0", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(select, 0));
        sqlite3_finalize(select);
        found = ids.size();
    }
    sqlite3_close(raw);
    state.counters["ids"] = static_cast<double>(found);
}
BENCHMARK(BM_RawFindAllUnanalyzed)->Unit(benchmark::kMillisecond);

} // namespace
