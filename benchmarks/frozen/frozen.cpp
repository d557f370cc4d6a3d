// The crate records of schema 1.8.1, the history entries of schema 1.7.1 and
// the list table of 1.9.1 and 1.10.0, each beside raw SQLite doing the same
// work on the same files in the same run: reading 200 000 crate entries
// through findAllWhere (with the resident memory it takes), moving a subtree
// of 1 000 crates, the tracks of a crate path over three libraries of
// 100 000 tracks (the first batch and the whole result), reading 100 000
// history entries, writing 10 000 list rows through the multi-row insert,
// reading the history lists among 50 000 lists, 100 000 entries written
// with and without the track-count triggers, and the root lists of 1.9.1
// across 3 libraries of 20 000 lists (beside the raw UNION) and across 12
// libraries (beside the sum of the raw statements of its groups).
#include "../require.h"
#include "frozenfixture.h"
#include "librarygenerator.h"

#include "librarian/database/transaction.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/multipledatabaseconnection.h"

#include "ulvo/filefactory.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{

using namespace librarian;
using Clock = std::chrono::steady_clock;

void quiet(LoggingObject::Level, const std::string&, const std::string&) { }

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The resident set of the process in MiB.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void exec(sqlite3* raw, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "benchmark: %s failed: %s\n", sql.c_str(), error ? error : "");
        std::exit(1);
    }
}

// Stops the benchmark when SQLite refused: no figure for work not done.
void require(int code, const char* what)
{
    if (code != SQLITE_OK) {
        std::fprintf(stderr, "benchmark: %s failed: %s\n", what, sqlite3_errstr(code));
        std::exit(1);
    }
}

// Attaches a library file under an alias; the file name is bound, never
// written into the statement.
void attach(sqlite3* raw, const std::string& file, const std::string& alias)
{
    sqlite3_stmt* statement = nullptr;
    require(sqlite3_prepare_v2(raw, ("ATTACH ? AS " + alias).c_str(), -1, &statement, nullptr), "preparing ATTACH");
    int code = sqlite3_bind_text(statement, 1, file.c_str(), static_cast<int>(file.size()), SQLITE_TRANSIENT);
    if (code == SQLITE_OK)
        code = sqlite3_step(statement) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(raw);
    sqlite3_finalize(statement);
    require(code, "ATTACH");
}

// Raw rows of a statement, every column read as an integer.
long long rawRows(sqlite3* raw, const std::string& sql, int columns)
{
    sqlite3_stmt* statement = nullptr;
    require(sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr), sql.c_str());
    long long rows = 0;
    long long sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            sum += sqlite3_column_int64(statement, c);
        ++rows;
    }
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(sum);
    return rows;
}

// Three libraries of the Librarian with the crate tables of 1.8.1:
// the first with 200 crates of 1 000 tracks each (200 000 entries) and a
// subtree of 1 000 crates; each with 100 000 tracks in the crate "All;".
class Libraries
{
public:
    static constexpr int kCrates = 200;
    static constexpr int kTracksPerCrate = 1000;
    static constexpr int kTracks = 100000;

    static Libraries& get()
    {
        static Libraries instance;
        return instance;
    }

    std::shared_ptr<Librarian> librarian
        = std::make_shared<Librarian>(&quiet, std::make_shared<ulvoFileFactory>(false), 1);
    std::vector<std::shared_ptr<Database>> databases;
    std::vector<std::string> files;
    MultipleDatabaseConnectionSqlite attached { &quiet, MetaDataSchema };
    long long subtree = 0;
    long long target = 0;

private:
    Libraries()
    {
        for (int i = 0; i < 3; ++i) {
            const std::string folder = _dir.path().toStdString() + "/Library" + std::to_string(i);
            auto database = frozendb::openLibrary(folder, true, librarian);
            bench::require(database ? Ok : ConnectionOpenFailed, "openLibrary");
            auto connection = database->getDatabaseConnectionMetaData();
            bench::require(frozendb::makeFrozenTables(*connection, "1.8.1"), "makeFrozenTables");
            bench::require(libdb::generateTracks(*connection, kTracks, static_cast<unsigned>(i + 1)), "generateTracks");
            long long all = 0;
            bench::require(frozendb::addCratePath(*connection, { "All" }, all), "addCratePath");
            files.push_back(database->getPathOfFile(MetaDataSchema));
            databases.push_back(database);
        }
        sqlite3* raw = nullptr;
        require(sqlite3_open_v2(files[0].c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), "open");
        exec(raw, "BEGIN; INSERT INTO CrateTrackList SELECT 1, id FROM Track; COMMIT;");
        sqlite3_close(raw);
        for (std::size_t i = 1; i < files.size(); ++i) {
            require(sqlite3_open_v2(files[i].c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), "open");
            exec(raw, "BEGIN; INSERT INTO CrateTrackList SELECT 1, id FROM Track; COMMIT;");
            sqlite3_close(raw);
        }
        for (const auto& database : databases)
            bench::require(attached.attachDatabase(database), "attachDatabase");

        // A library of its own for the entries and the tree.
        const std::string folder = _dir.path().toStdString() + "/Crates";
        crates = frozendb::openLibrary(folder, true, librarian);
        bench::require(crates ? Ok : ConnectionOpenFailed, "openLibrary");
        auto connection = crates->getDatabaseConnectionMetaData();
        bench::require(frozendb::makeFrozenTables(*connection, "1.8.1"), "makeFrozenTables");
        bench::require(libdb::generateTracks(*connection, kTracksPerCrate, 7), "generateTracks");
        {
            Database::Transaction transaction(crates);
            auto pinned = crates->getDatabaseConnectionMetaData();
            long long id = 0;
            for (int c = 0; c < kCrates; ++c)
                bench::require(frozendb::addCratePath(*pinned, { "C" + std::to_string(c) }, id), "addCratePath");
            bench::require(frozendb::addCratePath(*pinned, { "Target" }, target), "addCratePath");
            bench::require(frozendb::addCratePath(*pinned, { "Tree" }, subtree), "addCratePath");
            // Tree, its groups and their crates: 1 000 in all.
            int made = 1;
            for (int g = 0; made < 1000; ++g) {
                bench::require(
                    frozendb::addCratePath(*pinned, { "Tree", "G" + std::to_string(g) }, id), "addCratePath");
                ++made;
                for (int k = 0; k < 31 && made < 1000; ++k, ++made)
                    bench::require(frozendb::addCratePath(
                                       *pinned, { "Tree", "G" + std::to_string(g), "K" + std::to_string(k) }, id),
                        "addCratePath");
            }
            bench::require(transaction.commit(), "commit");
        }
        cratesFile = crates->getPathOfFile(MetaDataSchema);
        require(sqlite3_open_v2(cratesFile.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), "open");
        exec(raw,
            "BEGIN; INSERT INTO CrateTrackList SELECT c.id, t.id FROM Crate c, Track t WHERE c.path NOT LIKE 'Tree;%' "
            "AND c.path != 'Target;' LIMIT 200000; COMMIT;");
        sqlite3_close(raw);
    }

public:
    std::shared_ptr<Database> crates;
    std::string cratesFile;

private:
    QTemporaryDir _dir;
};

// findAllWhere over every crate entry beside a raw step loop reading the
// same two columns (and the library's statements reading them without
// making records), and the resident memory the records take.
void BM_FrozenFindAllWhereEntries(benchmark::State& state)
{
    Libraries& libraries = Libraries::get();
    auto connection = libraries.crates->getDatabaseConnectionMetaData();
    sqlite3* raw = nullptr;
    require(sqlite3_open_v2(libraries.cratesFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), "open");
    double frozen = 0;
    double plain = 0;
    double layer = 0;
    double growth = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        const auto start = Clock::now();
        std::vector<CrateTrackList_1_8_1::Pointer> entries;
        bench::require(CrateTrackList_1_8_1::findAllWhere(*connection, {}, CombineAnd, {}, entries), "findAllWhere");
        frozen += milliseconds(Clock::now() - start);
        growth = std::max(growth, residentMiB() - before);
        rows = entries.size();
        entries.clear();
        entries.shrink_to_fit();
        const auto rawStart = Clock::now();
        const long long rawCount = rawRows(raw, "SELECT t.crateId, t.trackId FROM CrateTrackList as t ", 2);
        plain += milliseconds(Clock::now() - rawStart);
        // The same rows through the library's own statements, without records.
        const auto layerStart = Clock::now();
        std::shared_ptr<StatementInterface> statement;
        bench::require(connection->prepareStatement("SELECT t.crateId, t.trackId FROM CrateTrackList as t ", statement),
            "prepareStatement");
        long long layerCount = 0;
        while (statement->executeForNextResult() == Ok) {
            ColumnValue crateId;
            ColumnValue trackId;
            bench::require(statement->getResult(Integer64, 0, crateId), "getResult");
            bench::require(statement->getResult(Integer64, 1, trackId), "getResult");
            ++layerCount;
        }
        statement.reset();
        layer += milliseconds(Clock::now() - layerStart);
        benchmark::DoNotOptimize(layerCount);
        if (rawCount != static_cast<long long>(rows))
            state.SkipWithError("raw and frozen counts differ");
    }
    sqlite3_close(raw);
    const double n = static_cast<double>(state.iterations());
    state.counters["entries"] = static_cast<double>(rows);
    state.counters["frozen_ms"] = frozen / n;
    state.counters["raw_ms"] = plain / n;
    state.counters["statements_ms"] = layer / n;
    state.counters["ratio"] = plain > 0 ? frozen / plain : 0;
    state.counters["resident_growth_MiB"] = growth;
}
BENCHMARK(BM_FrozenFindAllWhereEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

// One move of a subtree of 1 000 crates under another crate (and back to
// the root, untimed), each in a transaction as a migration runs it: the move
// itself, and with the commit that writes it to the disk.
void BM_FrozenMoveSubtree(benchmark::State& state)
{
    Libraries& libraries = Libraries::get();
    double moved = 0;
    double committed = 0;
    for (auto _ : state) {
        {
            Database::Transaction transaction(libraries.crates);
            auto connection = libraries.crates->getDatabaseConnectionMetaData();
            const auto start = Clock::now();
            bench::require(Crate_1_8_1::moveCrateByIdToCrateById(*connection, libraries.subtree, libraries.target),
                "moveCrateByIdToCrateById");
            const auto done = Clock::now();
            moved += milliseconds(done - start);
            bench::require(transaction.commit(), "commit");
            committed += milliseconds(Clock::now() - start);
        }
        state.PauseTiming();
        {
            Database::Transaction transaction(libraries.crates);
            auto connection = libraries.crates->getDatabaseConnectionMetaData();
            bench::require(Crate_1_8_1::moveCrateByIdToCrateById(*connection, libraries.subtree, libraries.subtree),
                "moveCrateByIdToCrateById");
            bench::require(transaction.commit(), "commit");
        }
        state.ResumeTiming();
    }
    long long subtreeSize = 0;
    {
        sqlite3* raw = nullptr;
        require(sqlite3_open_v2(libraries.cratesFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), "open");
        subtreeSize = rawRows(raw, "SELECT id FROM Crate WHERE substr(path, 1, 5) = 'Tree;'", 1);
        sqlite3_close(raw);
    }
    state.counters["crates_moved"] = static_cast<double>(subtreeSize);
    state.counters["move_ms"] = moved / static_cast<double>(state.iterations());
    state.counters["with_commit_ms"] = committed / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrozenMoveSubtree)->Unit(benchmark::kMillisecond)->Iterations(5);

// Records when the first batch reaches the collection.
class FirstBatch : public TrackCollectionChangeObserverInterface
{
public:
    void onTrackCollectionTracksInserted(std::shared_ptr<TrackCollection>, int, int) override
    {
        if (!seen)
            at = Clock::now();
        seen = true;
    }
    void onTrackCollectionComplete(std::shared_ptr<TrackCollection>) override { }
    bool seen = false;
    Clock::time_point at;
};

// The tracks of the crate "All;" (sub-crates included) over three libraries
// of 100 000 tracks, beside the raw UNION of the same SELECTs.
void BM_FrozenCrateTracksAcrossLibraries(benchmark::State& state)
{
    Libraries& libraries = Libraries::get();
    sqlite3* raw = nullptr;
    require(sqlite3_open_v2(libraries.files[0].c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), "open");
    attach(raw, libraries.files[1], "db1");
    attach(raw, libraries.files[2], "db2");
    std::string rawUnion;
    for (int i = 0; i < 3; ++i) {
        const std::string a = i ? "db" + std::to_string(i) + "." : std::string();
        rawUnion += (i ? " UNION " : "") + std::string("SELECT DISTINCT t.trackId AS id, ") + std::to_string(i)
            + " AS SourceDatabase FROM " + a + "CrateTrackList AS t WHERE t.crateId IN ( SELECT id FROM " + a
            + "Crate WHERE substr(path, 1, length('All;')) = 'All;' )";
    }
    Crate_1_8_1::Connections connections;
    for (const auto& database : libraries.databases)
        connections.push_back(database->getDatabaseConnectionMetaData());
    double first = 0;
    double whole = 0;
    double plain = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        auto collection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *libraries.librarian, TrackCollectionCrate, false);
        auto observer = std::make_shared<FirstBatch>();
        collection->addTrackCollectionObserver(observer);
        std::shared_ptr<StatementInterface> statement;
        const auto start = Clock::now();
        bench::require(CrateTrackList_1_8_1::findAllTracksOfCratePathOfDatabasesWithOrderReturnListOfUniversalIds(
                           libraries.attached, { "All" }, connections, {}, true, statement, collection),
            "findAllTracksOfCratePath");
        whole += milliseconds(Clock::now() - start);
        first += observer->seen ? milliseconds(observer->at - start) : 0;
        count = collection->size();
        const auto rawStart = Clock::now();
        const long long rows = rawRows(raw, rawUnion, 2);
        plain += milliseconds(Clock::now() - rawStart);
        if (rows != static_cast<long long>(count))
            state.SkipWithError("raw and frozen counts differ");
    }
    sqlite3_close(raw);
    const double n = static_cast<double>(state.iterations());
    state.counters["tracks"] = static_cast<double>(count);
    state.counters["first_batch_ms"] = first / n;
    state.counters["all_ms"] = whole / n;
    state.counters["raw_union_ms"] = plain / n;
    state.counters["ratio"] = plain > 0 ? whole / plain : 0;
}
BENCHMARK(BM_FrozenCrateTracksAcrossLibraries)->Unit(benchmark::kMillisecond)->Iterations(3);

// A library of schema 1.7.1 with 100 history lists of 1 000 entries each.
class HistoryLibrary
{
public:
    static constexpr int kEntries = 100000;

    static HistoryLibrary& get()
    {
        static HistoryLibrary instance;
        return instance;
    }

    std::shared_ptr<Database> database;
    std::string file;

private:
    HistoryLibrary()
    {
        database = frozendb::openLibrary(_dir.path().toStdString() + "/History", true);
        bench::require(database ? Ok : ConnectionOpenFailed, "openLibrary");
        auto connection = database->getDatabaseConnectionMetaData();
        bench::require(frozendb::makeFrozenTables(*connection, "1.7.1"), "makeFrozenTables");
        bench::require(libdb::generateTracks(*connection, 1000, 3), "generateTracks");
        file = database->getPathOfFile(MetaDataSchema);
        sqlite3* raw = nullptr;
        require(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), "open");
        exec(raw,
            "BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100) INSERT INTO "
            "Historylist (id, title) SELECT x, 'Night ' || x FROM n; WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT "
            "x + 1 FROM n WHERE x < "
                + std::to_string(kEntries - 1)
                + ") INSERT INTO HistorylistTrackList SELECT 1 + x / 1000, (SELECT MIN(id) FROM Track) + x % 1000, "
                  "x % 1000, '6f1c2a9e-4b7d-4e21-9c3a-' || printf('%012d', x % 1000), 1700000000 + 60 * x FROM n; "
                  "COMMIT;");
        sqlite3_close(raw);
    }

    QTemporaryDir _dir;
};

// findAll of every history entry (the migration's read) beside a raw step
// loop reading the same five columns.
void BM_FrozenFindAllHistoryEntries(benchmark::State& state)
{
    HistoryLibrary& library = HistoryLibrary::get();
    auto connection = library.database->getDatabaseConnectionMetaData();
    sqlite3* raw = nullptr;
    require(sqlite3_open_v2(library.file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), "open");
    sqlite3_stmt* statement = nullptr;
    const std::string query = "SELECT t.historylistId, t.trackId, t.trackIdInOriginDatabase, t.databaseUuid, t.date "
                              "FROM HistorylistTrackList as t ";
    require(sqlite3_prepare_v2(raw, query.c_str(), -1, &statement, nullptr), "prepare");
    std::vector<double> frozen;
    std::vector<double> plain;
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<HistorylistTrackList_1_7_1::Pointer> entries;
        const auto start = Clock::now();
        bench::require(
            HistorylistTrackList_1_7_1::findAllWhere(*connection, {}, CombineAnd, {}, entries), "findAllWhere");
        frozen.push_back(milliseconds(Clock::now() - start));
        rows = entries.size();
        // Not timed: freeing the records (a migration pays it once, after
        // its read).
        entries.clear();
        entries.shrink_to_fit();

        const auto rawStart = Clock::now();
        long long sum = 0;
        std::size_t bytes = 0;
        std::size_t rawCount = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            sum += sqlite3_column_int64(statement, 0) + sqlite3_column_int64(statement, 1)
                + sqlite3_column_int64(statement, 2) + sqlite3_column_int64(statement, 4);
            const unsigned char* text = sqlite3_column_text(statement, 3);
            bytes += text ? static_cast<std::size_t>(sqlite3_column_bytes(statement, 3)) : 0;
            ++rawCount;
        }
        sqlite3_reset(statement);
        plain.push_back(milliseconds(Clock::now() - rawStart));
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
        if (rawCount != rows)
            state.SkipWithError("raw and frozen counts differ");
    }
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    if (frozen.empty())
        return;
    const auto mean = [](const std::vector<double>& times) {
        return std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    };
    const auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const std::size_t half = times.size() / 2;
        return times.size() % 2 ? times[half] : (times[half - 1] + times[half]) / 2;
    };
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    state.counters["entries"] = static_cast<double>(rows);
    state.counters["frozen_ms"] = mean(frozen);
    state.counters["raw_ms"] = mean(plain);
    state.counters["ratio"] = ratio(mean(frozen), mean(plain));
    // The first read pays for fresh memory; a migration reads once.
    state.counters["first_frozen_ms"] = frozen.front();
    state.counters["first_raw_ms"] = plain.front();
    state.counters["first_ratio"] = ratio(frozen.front(), plain.front());
    state.counters["median_frozen_ms"] = median(frozen);
    state.counters["median_raw_ms"] = median(plain);
    state.counters["median_ratio"] = ratio(median(frozen), median(plain));
}
BENCHMARK(BM_FrozenFindAllHistoryEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

// A library with the list table of 1.9.1 or 1.10.0 (with its views and
// triggers, and the track-count triggers, for 1.10.0) and 1 000 tracks.
class ListLibrary
{
public:
    explicit ListLibrary(const std::string& version)
    {
        database = frozendb::openLibrary(_dir.path().toStdString() + "/Lists", true);
        bench::require(database ? Ok : ConnectionOpenFailed, "openLibrary");
        connection = database->getDatabaseConnectionMetaData();
        bench::require(frozendb::makeFrozenTables(*connection, version), "makeFrozenTables");
        bench::require(libdb::generateTracks(*connection, 1000, 5), "generateTracks");
        if (version == "1.10.0") {
            bench::require(List_1_10_0::createViews(*connection, true), "createViews");
            bench::require(List_1_10_0::createTriggers(*connection, true, true), "createTriggers");
        }
        file = database->getPathOfFile(MetaDataSchema);
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::string file;

private:
    QTemporaryDir _dir;
};

// 10 000 list rows of 1.9.1 through the record mapping's multi-row insert
// (160 rows per statement) beside a raw prepared single-row insert of the
// same values, each in one transaction on an emptied table.
void BM_FrozenListMultiRowInsert(benchmark::State& state)
{
    static ListLibrary library("1.9.1");
    constexpr int kRows = 10000;
    sqlite3* raw = nullptr;
    require(sqlite3_open_v2(library.file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), "open");
    sqlite3_stmt* insert = nullptr;
    require(sqlite3_prepare_v2(
                raw, "INSERT INTO List (id, type, title, path, isFolder) VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr),
        "prepare");
    double frozen = 0;
    double plain = 0;
    for (auto _ : state) {
        List_1_9_1::Lists rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            auto list = std::make_shared<List_1_9_1>();
            list->_id.setValue(i + 1);
            list->_type.setValue(1 + i % 4);
            bench::require(list->setPath(List_1_9_1::Titles { "List " + std::to_string(i) }), "setPath");
            rows.push_back(std::move(list));
        }
        exec(raw, "DELETE FROM List");
        auto start = Clock::now();
        {
            Database::Transaction transaction(library.connection);
            bench::require(MappingClass<List_1_9_1>::insertMultiplePtr(*library.connection, rows.begin(), rows.end()),
                "insertMultiplePtr");
            bench::require(transaction.commit(), "commit");
        }
        frozen += milliseconds(Clock::now() - start);

        exec(raw, "DELETE FROM List");
        start = Clock::now();
        exec(raw, "BEGIN");
        for (const auto& list : rows) {
            sqlite3_bind_int64(insert, 1, list->_id.getValue());
            sqlite3_bind_int(insert, 2, list->_type.getValue());
            sqlite3_bind_text(insert, 3, list->getTitle().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, list->getPath().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 5, list->_isFolder.getValue() ? 1 : 0);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("raw insert failed");
            sqlite3_reset(insert);
        }
        exec(raw, "COMMIT");
        plain += milliseconds(Clock::now() - start);
    }
    sqlite3_finalize(insert);
    sqlite3_close(raw);
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = kRows;
    state.counters["frozen_ms"] = frozen / n;
    state.counters["raw_ms"] = plain / n;
    // Speed of the mapping as a share of the raw insert's (target >= 0.7).
    state.counters["speed_ratio"] = frozen > 0 ? plain / frozen : 0;
}
BENCHMARK(BM_FrozenListMultiRowInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

// findAll of the 12 500 history lists among 50 000 lists beside a raw step
// loop reading the same five columns of the same rows.
void BM_FrozenListFindAllOfType(benchmark::State& state)
{
    static ListLibrary library("1.9.1");
    static const bool filled = [] {
        sqlite3* raw = nullptr;
        require(sqlite3_open_v2(library.file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), "open");
        exec(raw,
            "BEGIN; WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 49999) INSERT INTO List "
            "SELECT 1 + x / 4, 1 + x % 4, 'List ' || x, 'List ' || x || ';', 0 FROM n; COMMIT;");
        sqlite3_close(raw);
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    sqlite3* raw = nullptr;
    require(sqlite3_open_v2(library.file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), "open");
    sqlite3_stmt* statement = nullptr;
    require(sqlite3_prepare_v2(raw, "SELECT t.id, t.type, t.title, t.path, t.isFolder FROM List as t  WHERE type = ?",
                -1, &statement, nullptr),
        "prepare");
    double frozen = 0;
    double plain = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        List_1_9_1::Lists lists;
        auto start = Clock::now();
        bench::require(List_1_9_1::findAll(HistoryList, *library.connection, lists), "findAll");
        frozen += milliseconds(Clock::now() - start);
        rows = lists.size();
        lists.clear();

        start = Clock::now();
        sqlite3_bind_int(statement, 1, HistoryList);
        std::vector<std::pair<long long, std::string>> read;
        read.reserve(rows);
        long long sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            sum += sqlite3_column_int64(statement, 1) + sqlite3_column_int64(statement, 4);
            const unsigned char* title = sqlite3_column_text(statement, 2);
            const unsigned char* path = sqlite3_column_text(statement, 3);
            read.emplace_back(sqlite3_column_int64(statement, 0),
                std::string(title ? reinterpret_cast<const char*>(title) : "")
                    + (path ? reinterpret_cast<const char*>(path) : ""));
        }
        sqlite3_reset(statement);
        plain += milliseconds(Clock::now() - start);
        benchmark::DoNotOptimize(sum);
        if (read.size() != rows)
            state.SkipWithError("raw and frozen counts differ");
    }
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    const double n = static_cast<double>(state.iterations());
    state.counters["lists"] = static_cast<double>(rows);
    state.counters["frozen_ms"] = frozen / n;
    state.counters["raw_ms"] = plain / n;
    state.counters["ratio"] = plain > 0 ? frozen / plain : 0;
}
BENCHMARK(BM_FrozenListFindAllOfType)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100 000 entries of 100 lists of 1.10.0 written through the list record's
// batch insert, with the track-count triggers and after dropping them.
void BM_FrozenListEntriesWithTrackCount(benchmark::State& state)
{
    static ListLibrary library("1.10.0");
    constexpr int kEntries = 100000;
    constexpr int kLists = 100;
    sqlite3* raw = nullptr;
    require(sqlite3_open_v2(library.file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), "open");
    exec(raw,
        "BEGIN; DELETE FROM List; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
            + std::to_string(kLists) + ") INSERT INTO Playlist (id, title) SELECT x, 'P' || x FROM n; COMMIT;");
    long long firstTrack = 0;
    {
        sqlite3_stmt* statement = nullptr;
        require(sqlite3_prepare_v2(raw, "SELECT MIN(id) FROM Track", -1, &statement, nullptr), "prepare");
        if (sqlite3_step(statement) == SQLITE_ROW)
            firstTrack = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    const auto entries = [&] {
        std::vector<std::shared_ptr<ListTrackList>> made;
        made.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            auto entry = std::make_shared<ListTrackList>();
            entry->_listId.setValue(1 + i % kLists);
            entry->_listType.setValue(1);
            entry->_trackId.setValue(firstTrack + i % 1000);
            entry->_trackIdInOriginDatabase.setValue(firstTrack + i % 1000);
            entry->_databaseUuid.setValue("6f1c2a9e-4b7d-4e21-9c3a-000000000001");
            entry->_trackNumber.setValue(1 + i / kLists);
            made.push_back(std::move(entry));
        }
        return made;
    };
    const auto timed = [&](bool counted) {
        exec(raw, "DELETE FROM ListTrackList; UPDATE List SET trackCount = 0");
        if (counted) {
            bench::require(List_1_10_0::createUpdateTriggerTrackAdded(*library.connection), "trigger");
            bench::require(List_1_10_0::createUpdateTriggerTrackRemoved(*library.connection), "trigger");
        } else {
            exec(raw,
                "DROP TRIGGER IF EXISTS trigger_track_added_to_ListTrackList; DROP TRIGGER IF EXISTS "
                "trigger_track_removed_from_ListTrackList");
        }
        const auto made = entries();
        const auto start = Clock::now();
        {
            Database::Transaction transaction(library.connection);
            bench::require(List_1_9_1::addTracksToLists(*library.connection, made), "addTracksToLists");
            bench::require(transaction.commit(), "commit");
        }
        return milliseconds(Clock::now() - start);
    };
    double with = 0;
    double without = 0;
    for (auto _ : state) {
        with += timed(true);
        without += timed(false);
    }
    sqlite3_close(raw);
    const double n = static_cast<double>(state.iterations());
    state.counters["entries"] = kEntries;
    state.counters["with_triggers_ms"] = with / n;
    state.counters["without_ms"] = without / n;
    state.counters["ratio"] = without > 0 ? with / without : 0;
}
BENCHMARK(BM_FrozenListEntriesWithTrackCount)->Unit(benchmark::kMillisecond)->Iterations(3);

// Libraries of schema 1.9.1 of one Librarian, each with `lists` root
// playlists (titles in no order), attached side by side.
class RootListLibraries
{
public:
    RootListLibraries(int count, int lists)
    {
        for (int i = 0; i < count; ++i) {
            const std::string folder = _dir.path().toStdString() + "/Library" + std::to_string(i);
            auto database = frozendb::openLibrary(folder, true, librarian);
            bench::require(database ? Ok : ConnectionOpenFailed, "openLibrary");
            bench::require(
                frozendb::makeFrozenTables(*database->getDatabaseConnectionMetaData(), "1.9.1"), "makeFrozenTables");
            files.push_back(database->getPathOfFile(MetaDataSchema));
            sqlite3* raw = nullptr;
            require(sqlite3_open_v2(files.back().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), "open");
            exec(raw,
                "BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                    + std::to_string(lists) + ") INSERT INTO List SELECT x, 1, 'List ' || ((x * 7919 + "
                    + std::to_string(i) + ") % 100003), 'List ' || ((x * 7919 + " + std::to_string(i)
                    + ") % 100003) || ';', 0 FROM n; INSERT INTO ListParentList SELECT id, type, id, type FROM List; "
                      "COMMIT;");
            sqlite3_close(raw);
            bench::require(attached.attachDatabase(database), "attachDatabase");
            connections.push_back(database->getDatabaseConnectionMetaData());
            databases.push_back(std::move(database));
        }
    }

    // The part of library i, its tables after `prefix`.
    static std::string part(std::size_t i, const std::string& prefix)
    {
        return "SELECT id, type, title, path, isFolder, " + std::to_string(i) + " AS SourceDatabase, UPPER(title) AS v "
            + "FROM " + prefix + "List INNER JOIN " + prefix
            + "ListParentList AS j1 ON id = listOriginId AND type = listOriginType WHERE j1.listParentId = id AND "
              "type = ?";
    }

    // A raw connection on the first of the libraries with the others
    // attached, and the UNION of their parts.
    struct Raw {
        sqlite3* connection = nullptr;
        std::string query;
    };
    Raw raw(const std::vector<std::size_t>& members) const
    {
        Raw result;
        require(
            sqlite3_open_v2(files[members.front()].c_str(), &result.connection, SQLITE_OPEN_READONLY, nullptr), "open");
        exec(result.connection, "PRAGMA foreign_keys = OFF");
        for (std::size_t k = 0; k < members.size(); ++k) {
            const std::string prefix = k ? "a" + std::to_string(k) + "." : std::string();
            if (k)
                attach(result.connection, files[members[k]], "a" + std::to_string(k));
            result.query += (k ? " UNION " : "") + part(members[k], prefix);
        }
        result.query += " ORDER BY v ASC";
        return result;
    }

    // The rows of a raw UNION read as the look-up reads them.
    static std::size_t readRaw(const Raw& raw)
    {
        struct Row {
            long long id;
            int type;
            std::string title;
            std::string path;
            bool folder;
            int source;
        };
        sqlite3_stmt* statement = nullptr;
        require(sqlite3_prepare_v2(raw.connection, raw.query.c_str(), -1, &statement, nullptr), "prepare");
        for (int k = 1; k <= sqlite3_bind_parameter_count(statement); ++k)
            sqlite3_bind_int(statement, k, Playlist);
        std::vector<Row> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto text = [&](int column) {
                const unsigned char* value = sqlite3_column_text(statement, column);
                return std::string(value ? reinterpret_cast<const char*>(value) : "");
            };
            rows.push_back({ sqlite3_column_int64(statement, 0), sqlite3_column_int(statement, 1), text(2), text(3),
                sqlite3_column_int(statement, 4) != 0, sqlite3_column_int(statement, 5) });
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(rows.data());
        return rows.size();
    }

    std::shared_ptr<Librarian> librarian
        = std::make_shared<Librarian>(&quiet, std::make_shared<ulvoFileFactory>(false), 1);
    std::vector<std::shared_ptr<Database>> databases;
    List_1_9_1::Connections connections;
    std::vector<std::string> files;
    MultipleDatabaseConnectionSqlite attached { &quiet, MetaDataSchema };

private:
    QTemporaryDir _dir;
};

// The ordered root lists of 3 libraries of 20 000 lists each beside the raw
// UNION of the same SELECTs over the ATTACHed files.
void BM_FrozenListRootsAcrossLibraries(benchmark::State& state)
{
    static RootListLibraries libraries(3, 20000);
    const RootListLibraries::Raw raw = libraries.raw({ 0, 1, 2 });
    double frozen = 0;
    double plain = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        List_1_9_1::Lists roots;
        auto start = Clock::now();
        bench::require(List_1_9_1::findAllRootLists(Playlist, libraries.attached, libraries.connections, true, roots),
            "findAllRootLists");
        frozen += milliseconds(Clock::now() - start);
        count = roots.size();
        start = Clock::now();
        const std::size_t rows = RootListLibraries::readRaw(raw);
        plain += milliseconds(Clock::now() - start);
        if (rows != count)
            state.SkipWithError("raw and frozen counts differ");
    }
    sqlite3_close(raw.connection);
    const double n = static_cast<double>(state.iterations());
    state.counters["lists"] = static_cast<double>(count);
    state.counters["frozen_ms"] = frozen / n;
    state.counters["raw_union_ms"] = plain / n;
    state.counters["ratio"] = plain > 0 ? frozen / plain : 0;
}
BENCHMARK(BM_FrozenListRootsAcrossLibraries)->Unit(benchmark::kMillisecond)->Iterations(5);

// The ordered root lists of 12 libraries of 2 000 lists (more than one
// connection attaches: the look-up runs per group and merges) beside the sum
// of the raw UNIONs of the same groups.
void BM_FrozenListRootsOfTwelveLibraries(benchmark::State& state)
{
    static RootListLibraries libraries(12, 2000);
    std::map<std::size_t, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < libraries.attached.getNumberOfDatabases(); ++i)
        members[libraries.attached.getGroupOfDatabase(i)].push_back(i);
    if (members.size() < 2)
        state.SkipWithError("the libraries fit one connection");
    std::vector<RootListLibraries::Raw> groups;
    for (const auto& [group, indexes] : members)
        groups.push_back(libraries.raw(indexes));
    double frozen = 0;
    double plain = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        List_1_9_1::Lists roots;
        auto start = Clock::now();
        bench::require(List_1_9_1::findAllRootLists(Playlist, libraries.attached, libraries.connections, true, roots),
            "findAllRootLists");
        frozen += milliseconds(Clock::now() - start);
        count = roots.size();
        std::size_t rows = 0;
        start = Clock::now();
        for (const auto& group : groups)
            rows += RootListLibraries::readRaw(group);
        plain += milliseconds(Clock::now() - start);
        if (rows != count)
            state.SkipWithError("raw and frozen counts differ");
    }
    for (const auto& group : groups)
        sqlite3_close(group.connection);
    const double n = static_cast<double>(state.iterations());
    state.counters["lists"] = static_cast<double>(count);
    state.counters["groups"] = static_cast<double>(groups.size());
    state.counters["frozen_ms"] = frozen / n;
    state.counters["raw_groups_ms"] = plain / n;
    state.counters["ratio"] = plain > 0 ? frozen / plain : 0;
}
BENCHMARK(BM_FrozenListRootsOfTwelveLibraries)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
