// Operations of a library over both files: the performance-data batch
// insert (beside raw SQLite writing the same rows in the same run), adding
// tracks with their performance data, a hit of the shared-record cache and
// removing 10 000 tracks that lie in a playlist (beside raw SQLite deleting
// the same rows).
#include "../require.h"
#include "librarygenerator.h"
#include "listgenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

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

constexpr int kBatchRows = 10000;
constexpr int kAddedTracks = 2500;
constexpr int kRemovedTracks = 10000;

// A new library known to a Librarian, in a folder of its own.
struct FreshLibrary {
    FreshLibrary()
    {
        const std::string folder = dir.path().toStdString() + "/Library";
        database = Database::create(
            {}, folder, fileSystem, true, DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
        auto device = std::make_shared<Device>(folder, true);
        device->addDatabase(database);
        librarian->addDevice(device);
        metaData = database->getDatabaseConnectionMetaData();
        performanceData = database->getDatabaseConnectionPerformanceData();
    }

    QTemporaryDir dir;
    std::shared_ptr<DatabaseConnectionSqliteVFS> fileSystem = std::make_shared<DatabaseConnectionSqliteVFS>(
        LoggingObject::LogCallback(), std::make_shared<ulvoFileFactory>(false));
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>();
    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> metaData;
    std::shared_ptr<DatabaseConnectionInterface> performanceData;
};

std::vector<Database::TrackWithPerformanceData> tracksWithPerformanceData(int count)
{
    std::vector<Database::TrackWithPerformanceData> pairs;
    auto tracks = libdb::generatedTracks(1, count, 7);
    auto records = libdb::performanceData(1, count, 2);
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(
            std::move(tracks[static_cast<std::size_t>(i)]), std::move(records[static_cast<std::size_t>(i)]));
    return pairs;
}

// 10 000 performance-data rows with their keys, in statements of 66 rows,
// into an emptied table each round.
void BM_PerformanceDataBatch(benchmark::State& state)
{
    FreshLibrary library;
    for (auto _ : state) {
        state.PauseTiming();
        bench::require(library.performanceData->executeQueryWithBindingsNoResult("DELETE FROM PerformanceData", {}),
            "executeQueryWithBindingsNoResult");
        const auto records = libdb::performanceData(1, kBatchRows, 2);
        state.ResumeTiming();
        bench::require(library.performanceData->beginTransaction(), "beginTransaction");
        if (PerformanceData::insertBatch(*library.performanceData, records.begin(), records.end()) != Ok)
            state.SkipWithError("batch insert failed");
        bench::require(library.performanceData->endTransaction(), "endTransaction");
    }
    state.SetItemsProcessed(state.iterations() * kBatchRows);
}
BENCHMARK(BM_PerformanceDataBatch)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same rows through one prepared single-row statement on a raw handle.
void BM_RawPerformanceDataInsert(benchmark::State& state)
{
    FreshLibrary library;
    sqlite3* raw = nullptr;
    sqlite3_open_v2(
        library.database->getPathOfFile(PerformanceDataSchema).c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(raw, "DELETE FROM PerformanceData", nullptr, nullptr, nullptr);
        const auto records = libdb::performanceData(1, kBatchRows, 2);
        state.ResumeTiming();
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            raw, "INSERT INTO PerformanceData (id, isAnalyzed, beatData) VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (const auto& record : records) {
            sqlite3_bind_int64(insert, 1, record->getId());
            sqlite3_bind_int(insert, 2, record->_isAnalyzed.getValue() ? 1 : 0);
            if (record->_beatData.isNull())
                sqlite3_bind_null(insert, 3);
            else
                sqlite3_bind_blob(insert, 3, record->_beatData.getValue().data(),
                    static_cast<int>(record->_beatData.getValue().size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("raw insert failed");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(raw);
    state.SetItemsProcessed(state.iterations() * kBatchRows);
}
BENCHMARK(BM_RawPerformanceDataInsert)->Unit(benchmark::kMillisecond)->Iterations(10);

// 2 500 generated tracks with their category rows and performance data,
// into a new library each round.
void BM_AddTracksWithPerformanceData(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<FreshLibrary>();
        const auto pairs = tracksWithPerformanceData(kAddedTracks);
        state.ResumeTiming();
        if (library->database->addTracksWithPerformanceData(pairs, DatabaseInterruptor()) != Ok)
            state.SkipWithError("adding failed");
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAddedTracks);
}
BENCHMARK(BM_AddTracksWithPerformanceData)->Unit(benchmark::kMillisecond)->Iterations(5);

// A track somebody holds, asked for again by universal id.
void BM_SharedRecordCacheHit(benchmark::State& state)
{
    FreshLibrary library;
    bench::require(libdb::generateTracks(*library.metaData, 1, 7), "generateTracks");
    const long long universalId = library.database->convertIdToUniversalId(1);
    const std::shared_ptr<Track> held = library.database->getTrackByUniversalId(universalId);
    if (!held)
        state.SkipWithError("no track");
    for (auto _ : state)
        benchmark::DoNotOptimize(library.database->getTrackByUniversalId(universalId));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedRecordCacheHit);

// A library of 10 000 tracks with performance data, all in one playlist.
std::unique_ptr<FreshLibrary> libraryToRemoveFrom(std::vector<long long>& rowIds)
{
    auto library = std::make_unique<FreshLibrary>();
    const auto pairs = tracksWithPerformanceData(kRemovedTracks);
    bench::require(
        library->database->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), "addTracksWithPerformanceData");
    bench::require(libdb::trackIds(*library->metaData, rowIds), "trackIds");
    std::vector<long long> lists;
    bench::require(libdb::generateLists(library->database, Playlist, 1, lists), "generateLists");
    bench::require(libdb::insertListEntries(
                       *library->metaData, libdb::listEntries(*library->metaData, lists.at(0), Playlist, rowIds)),
        "insertListEntries");
    return library;
}

// All of them removed at once (the playlist is numbered again).
void BM_RemoveTracks(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<long long> rowIds;
        auto library = libraryToRemoveFrom(rowIds);
        const std::vector<long long> universalIds = library->database->convertIdsToUniversalIds(rowIds);
        state.ResumeTiming();
        if (!library->database->removeTracks(universalIds))
            state.SkipWithError("removing failed");
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRemovedTracks);
}
BENCHMARK(BM_RemoveTracks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same rows deleted on raw handles (the same cascades and triggers), in
// one transaction per file.
void BM_RawRemoveTracks(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<long long> rowIds;
        auto library = libraryToRemoveFrom(rowIds);
        std::string ids;
        for (const long long id : rowIds)
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
        sqlite3* metaData = nullptr;
        sqlite3* performanceData = nullptr;
        sqlite3_open_v2(
            library->database->getPathOfFile(MetaDataSchema).c_str(), &metaData, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_open_v2(library->database->getPathOfFile(PerformanceDataSchema).c_str(), &performanceData,
            SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(metaData, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        const std::string track = "BEGIN; DELETE FROM Track WHERE id IN (" + ids + "); COMMIT;";
        const std::string performance = "BEGIN; DELETE FROM PerformanceData WHERE id IN (" + ids + "); COMMIT;";
        if (sqlite3_exec(metaData, track.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_exec(performanceData, performance.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("raw removal failed");
        state.PauseTiming();
        sqlite3_close(metaData);
        sqlite3_close(performanceData);
        library.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRemovedTracks);
}
BENCHMARK(BM_RawRemoveTracks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
