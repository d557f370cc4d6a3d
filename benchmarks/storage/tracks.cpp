// Track records: batch insert with attribute rows, search, ordered listing,
// finding by path and cancelling, each beside raw SQLite doing the same work
// on the same rows in the same run. The 100 000-track library is generated
// once per run (before the first measurement that needs it).
#include "../require.h"
#include "librarygenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace librarian;
using Clock = std::chrono::steady_clock;

constexpr int kBatchTracks = 5000;
constexpr int kLibraryTracks = 100000;

// A library in a folder of its own, known to a Librarian.
struct Library {
    explicit Library(const std::string& folder)
    {
        database = Database::create(
            {}, folder, fileSystem, true, DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
        auto device = std::make_shared<Device>("/", true);
        device->addDatabase(database);
        librarian->addDevice(device);
        connection = database->getDatabaseConnectionMetaData();
    }

    std::shared_ptr<DatabaseConnectionSqliteVFS> fileSystem = std::make_shared<DatabaseConnectionSqliteVFS>(
        LoggingObject::LogCallback(), std::make_shared<ulvoFileFactory>(false));
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>();
    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
};

// The generated library of 100 000 tracks, attached for searching, and a
// raw SQLite handle on its file.
struct LargeLibrary {
    LargeLibrary()
        : library(dir.path().toStdString() + "/Large")
    {
        bench::require(libdb::generateTracks(*library.connection, kLibraryTracks, 1), "generateTracks");
        bench::require(attached.attachDatabase(library.database), "attachDatabase");
        sqlite3_open_v2(library.database->getPathOfFile(MetaDataSchema).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    }
    ~LargeLibrary() { sqlite3_close(raw); }

    static LargeLibrary& get()
    {
        static LargeLibrary instance;
        return instance;
    }

    std::shared_ptr<TrackCollection> newResult()
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *library.librarian, TrackCollectionNone, false);
    }

    EErrorCode search(const std::vector<std::string>& words, const TrackOrdering& ordering,
        const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor = DatabaseInterruptor())
    {
        return Track::findAllContainingTextWithOrderGetUniversalIds(
            attached, *library.librarian, words, {}, ordering, AllDatabaseTypes, *result, false, result, interruptor);
    }

    QTemporaryDir dir;
    Library library;
    MultipleDatabaseConnectionSqlite attached { {}, MetaDataSchema };
    sqlite3* raw = nullptr;
};

// Notes when the first batch of a search arrived.
class FirstBatch : public TrackCollectionChangeObserverInterface
{
public:
    void onTrackCollectionTracksInserted(std::shared_ptr<TrackCollection>, int first, int) override
    {
        if (first == 0)
            at = Clock::now();
    }
    Clock::time_point at;
};

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// ---------------------------------------------------------------------------
// Batch insert

void BM_TrackBatchInsert(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        Library library(dir.path().toStdString() + "/Library");
        auto tracks = libdb::generatedTracks(1, kBatchTracks, 1);
        ++round;
        state.ResumeTiming();
        bench::require(library.connection->beginTransaction(), "beginTransaction");
        if (Track::insertMultiplePtr(*library.connection, tracks.begin(), tracks.end()) != Ok)
            state.SkipWithError("insert failed");
        bench::require(library.connection->endTransaction(), "endTransaction");
    }
    state.SetItemsProcessed(state.iterations() * kBatchTracks);
}
BENCHMARK(BM_TrackBatchInsert)->Unit(benchmark::kMillisecond);

// Binds one column value the way the library stores it.
void bindColumn(sqlite3_stmt* statement, int index, const ColumnValue& value)
{
    if (const int* number = std::get_if<int>(&value))
        sqlite3_bind_int(statement, index, *number);
    else if (const long long* number = std::get_if<long long>(&value))
        sqlite3_bind_int64(statement, index, *number);
    else if (const std::string* text = std::get_if<std::string>(&value))
        sqlite3_bind_text(statement, index, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else if (const double* number = std::get_if<double>(&value))
        sqlite3_bind_double(statement, index, *number);
    else if (const bool* flag = std::get_if<bool>(&value))
        sqlite3_bind_int(statement, index, *flag ? 1 : 0);
    else
        sqlite3_bind_null(statement, index);
}

// The same rows written with single-row prepared statements on a raw handle
// to the same kind of file: the album-art look-up, the track row and its 26
// attribute rows.
void BM_RawTrackInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::string file;
        {
            Library library(dir.path().toStdString() + "/Library");
            file = library.database->getPathOfFile(MetaDataSchema);
        }
        auto tracks = libdb::generatedTracks(1, kBatchTracks, 1);
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(raw, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = PERSIST", nullptr, nullptr, nullptr);
        sqlite3_stmt* findArt = nullptr;
        sqlite3_stmt* insertArt = nullptr;
        sqlite3_stmt* insertTrack = nullptr;
        sqlite3_stmt* insertText = nullptr;
        sqlite3_stmt* insertNumber = nullptr;
        sqlite3_prepare_v2(raw, "SELECT id FROM AlbumArt WHERE hash = ?", -1, &findArt, nullptr);
        sqlite3_prepare_v2(raw, "INSERT INTO AlbumArt (hash, albumArt) VALUES (?, ?)", -1, &insertArt, nullptr);
        sqlite3_prepare_v2(raw,
            "INSERT INTO Track (id, playOrder, length, lengthCalculated, bpm, year, path, filename, bitrate, "
            "bpmAnalyzed, trackType, isExternalTrack, uuidOfExternalDatabase, idTrackInExternalDatabase, idAlbumArt, "
            "fileBytes, pdbImportKey) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &insertTrack, nullptr);
        sqlite3_prepare_v2(raw, "INSERT INTO MetaData (id, type, text) VALUES (?, ?, ?)", -1, &insertText, nullptr);
        sqlite3_prepare_v2(
            raw, "INSERT INTO MetaDataInteger (id, type, value) VALUES (?, ?, ?)", -1, &insertNumber, nullptr);
        state.ResumeTiming();

        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        long long id = 0;
        for (const auto& track : tracks) {
            ++id;
            const std::string hash = track->getAlbumArtHash();
            sqlite3_bind_text(findArt, 1, hash.c_str(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
            long long art = -1;
            if (sqlite3_step(findArt) == SQLITE_ROW) {
                art = sqlite3_column_int64(findArt, 0);
            } else {
                const Bytes bytes = track->getAlbumArt();
                sqlite3_bind_text(insertArt, 1, hash.c_str(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
                if (bytes.empty())
                    sqlite3_bind_null(insertArt, 2);
                else
                    sqlite3_bind_blob(insertArt, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
                sqlite3_step(insertArt);
                sqlite3_reset(insertArt);
                art = sqlite3_last_insert_rowid(raw);
            }
            sqlite3_reset(findArt);
            track->_idAlbumArt.setValue(art);
            int index = 0;
            for (const ValueBase* column : track->columns()) {
                if (column->isReference())
                    continue;
                ++index;
                bindColumn(insertTrack, index, index == 1 ? ColumnValue(id) : column->getValueAsVariant());
            }
            if (sqlite3_step(insertTrack) != SQLITE_DONE)
                state.SkipWithError("raw insert failed");
            sqlite3_reset(insertTrack);
            for (const ValueBase* column : track->columns()) {
                if (!column->isReference())
                    continue;
                sqlite3_stmt* statement = column->getReferenceTableName() == "MetaData" ? insertText : insertNumber;
                sqlite3_bind_int64(statement, 1, id);
                bindColumn(statement, 2, column->getCategoryAsVariant());
                bindColumn(statement, 3, column->getValueAsVariant());
                sqlite3_step(statement);
                sqlite3_reset(statement);
            }
        }
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);

        state.PauseTiming();
        for (sqlite3_stmt* statement : { findArt, insertArt, insertTrack, insertText, insertNumber })
            sqlite3_finalize(statement);
        sqlite3_close(raw);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatchTracks);
}
BENCHMARK(BM_RawTrackInsert)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Search over 100 000 tracks

// A word search (unordered, so rows stream): the time to the first 500
// results is the counter first500_ms.
void BM_Search100k(benchmark::State& state)
{
    LargeLibrary& large = LargeLibrary::get();
    double first = 0;
    for (auto _ : state) {
        auto result = large.newResult();
        auto observer = std::make_shared<FirstBatch>();
        result->addTrackCollectionObserver(observer);
        const auto start = Clock::now();
        if (large.search({ "love" }, {}, result) != Ok)
            state.SkipWithError("search failed");
        first += seconds(start, observer->at);
    }
    state.counters["first500_ms"] = first * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Search100k)->Unit(benchmark::kMillisecond);

// The same word with LIKE over the same rows on a raw handle.
void BM_RawLike100k(benchmark::State& state)
{
    LargeLibrary& large = LargeLibrary::get();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(large.raw,
        "SELECT t.id FROM Track t WHERE t.isExternalTrack = 0 AND (t.filename LIKE ?1 OR EXISTS (SELECT 1 FROM "
        "MetaData m WHERE m.id = t.id AND m.text LIKE ?1))",
        -1, &statement, nullptr);
    double first = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        sqlite3_bind_text(statement, 1, "%love%", -1, SQLITE_STATIC);
        std::vector<long long> ids;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(statement, 0));
            if (ids.size() == 500)
                first += seconds(start, Clock::now());
        }
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(ids);
    }
    sqlite3_finalize(statement);
    state.counters["first500_ms"] = first * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RawLike100k)->Unit(benchmark::kMillisecond);

// All 100 000 tracks ordered by title.
void BM_OrderedListing100k(benchmark::State& state)
{
    LargeLibrary& large = LargeLibrary::get();
    for (auto _ : state) {
        auto result = large.newResult();
        if (Track::findAllWithOrderGetUniversalIds(
                large.attached, { { TrackColumnTitle, OrderAscending } }, AllDatabaseTypes, result)
            != Ok)
            state.SkipWithError("listing failed");
        if (result->size() != kLibraryTracks)
            state.SkipWithError("tracks missing");
    }
    state.SetItemsProcessed(state.iterations() * kLibraryTracks);
}
BENCHMARK(BM_OrderedListing100k)->Unit(benchmark::kMillisecond);

void BM_RawOrderedListing100k(benchmark::State& state)
{
    LargeLibrary& large = LargeLibrary::get();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(large.raw,
        "SELECT t.id FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = 1 WHERE t.isExternalTrack = 0 ORDER BY "
        "UPPER(m.text)",
        -1, &statement, nullptr);
    for (auto _ : state) {
        std::vector<long long> ids;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(ids);
    }
    sqlite3_finalize(statement);
    state.SetItemsProcessed(state.iterations() * kLibraryTracks);
}
BENCHMARK(BM_RawOrderedListing100k)->Unit(benchmark::kMillisecond);

// The stored paths of the first 1000 tracks of the large library.
std::vector<std::string> storedPaths()
{
    std::vector<std::string> paths;
    for (const auto& track : libdb::generatedTracks(1, 1000, 1))
        paths.push_back(track->_path.getValue());
    return paths;
}

// Complete tracks found by their stored paths.
void BM_FindByPath(benchmark::State& state)
{
    LargeLibrary& large = LargeLibrary::get();
    const std::vector<std::string> paths = storedPaths();
    std::size_t next = 0;
    for (auto _ : state) {
        librarian::Track track;
        if (Track::findByPath(paths[next++ % paths.size()], *large.library.connection, track) != Ok)
            state.SkipWithError("not found");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindByPath)->Unit(benchmark::kMicrosecond);

// The same inside read transactions of 1000 look-ups, as a job checking many
// files holds one: the file's journal is looked at once per transaction.
void BM_FindByPathInTransaction(benchmark::State& state)
{
    LargeLibrary& large = LargeLibrary::get();
    const std::vector<std::string> paths = storedPaths();
    std::size_t next = 0;
    DatabaseConnectionInterface& connection = *large.library.connection;
    bench::require(connection.beginTransaction(), "beginTransaction");
    for (auto _ : state) {
        librarian::Track track;
        if (Track::findByPath(paths[next++ % paths.size()], connection, track) != Ok)
            state.SkipWithError("not found");
        if (next % 1000 == 0) {
            bench::require(connection.endTransaction(), "endTransaction");
            bench::require(connection.beginTransaction(), "beginTransaction");
        }
    }
    bench::require(connection.endTransaction(), "endTransaction");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindByPathInTransaction)->Unit(benchmark::kMicrosecond);

// How long an ordered search takes to return after it is cancelled 50 ms in.
void BM_CancelLatency(benchmark::State& state)
{
    LargeLibrary& large = LargeLibrary::get();
    for (auto _ : state) {
        auto result = large.newResult();
        DatabaseInterruptor interruptor;
        std::future<EErrorCode> running = std::async(std::launch::async, [&] {
            return large.search({ "e" },
                { { TrackColumnTitle, OrderAscending }, { TrackColumnArtist, OrderAscending },
                    { TrackColumnGenre, OrderDescending } },
                result, interruptor);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto cancelled = Clock::now();
        interruptor.interrupt();
        const EErrorCode code = running.get();
        state.SetIterationTime(seconds(cancelled, Clock::now()));
        if (code != Interrupted)
            state.SkipWithError("the search ended before it was cancelled");
    }
}
BENCHMARK(BM_CancelLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
