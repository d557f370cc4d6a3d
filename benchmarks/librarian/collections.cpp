// Track collections over 100 000 tracks in three libraries (the computer's
// and two drives'): the ordered listing, a keystroke search within the
// previous result, the distinct values of the five filter columns and the
// totals, each beside raw SQLite reading the same rows of the same files in
// the same run, and how soon a large query returns once interrupted. The
// searches, which match regardless of case in every alphabet, run beside
// the same searches matching with SQLite's own LIKE (ASCII letters only),
// as they did before. The libraries are generated once per run.
#include "../require.h"
#include "librarygenerator.h"

#include "librarian/casefoldingsql.h"
#include "librarian/database.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/metadatatype.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchindex.h"
#include "librarian/tracks/tracksearchindexholder.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace librarian;

constexpr int kTracks = 100000;
const std::vector<ETrackColumn> kFilterColumns { TrackColumnGenre, TrackColumnArtist, TrackColumnAlbum,
    TrackColumnBpmAnalyzed, TrackColumnKey };

void quiet(LoggingObject::Level, const std::string&, const std::string&) { }

class ThreeLibraries
{
public:
    static ThreeLibraries& get()
    {
        static ThreeLibraries instance;
        return instance;
    }

    std::shared_ptr<TrackCollection> newCollection()
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    }

    // The same statement over the three files: `part` with "%s" standing for
    // the schema ("main", "b", "c"), joined by `joint`, then `tail`.
    std::string overAll(const std::string& part, const std::string& joint, const std::string& tail = {}) const
    {
        std::string sql;
        for (const char* schema : { "main", "b", "c" }) {
            std::string one = part;
            for (std::size_t at = one.find("%s"); at != std::string::npos; at = one.find("%s"))
                one.replace(at, 2, schema);
            sql += (sql.empty() ? "" : joint) + one;
        }
        return sql + tail;
    }

    // Steps the statement to its end; the number of rows.
    long long rawRows(const std::string& sql, const char* bound = nullptr) const
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return -1;
        for (int i = 1; bound && i <= sqlite3_bind_parameter_count(statement); ++i)
            sqlite3_bind_text(statement, i, bound, -1, SQLITE_STATIC);
        long long rows = 0;
        std::vector<long long> values;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            values.push_back(sqlite3_column_int64(statement, 0));
            ++rows;
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(values.data());
        return rows;
    }

    TrackSearchIndex::Settings settings() const { return TrackSearchIndex::settingsOf(librarian.get()); }

    // Switches the libraries' indexes off (SQL answers) or on (waits until
    // they are ready).
    void useIndexes(bool use)
    {
        for (const auto& library : librarian->getAllDatabases()) {
            library->searchIndex().setEnabled(use);
            if (use)
                bench::require(
                    library->searchIndex().waitUntilReady(settings(), std::chrono::seconds(120)) ? Ok : NoDatabase,
                    "the search index");
        }
    }

    std::shared_ptr<Librarian> librarian
        = std::make_shared<Librarian>(&quiet, std::make_shared<ulvoFileFactory>(false), 1);
    std::vector<std::shared_ptr<Database>> databases;
    // Every track, unordered, and the result of typing "vel".
    std::shared_ptr<TrackCollection> all;
    std::shared_ptr<TrackCollection> typed;
    sqlite3* raw = nullptr;

private:
    ThreeLibraries()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ _roots.path() });
        librarian->addDefaultDevice((_computer.path() + "/Library").toStdString());
        std::vector<std::shared_ptr<Database>> libraries { librarian->getDefaultDevice()->getDatabase(NormalDatabase) };
        for (const char* name : { "USB1", "USB2" }) {
            QDir(_roots.path()).mkpath(name);
            const auto device = librarian->addDevice((_roots.path() + "/" + name).toStdString());
            librarian->createDatabasesIfNotSet(device, true);
            libraries.push_back(device->getDatabase(NormalDatabase));
        }
        ulvoUtils::path::setAdditionalDeviceRoots({});
        librarian->setNumberOfDecimalsToShowForBpmAnalyzed(1);
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            const int count = i == 0 ? kTracks - 2 * (kTracks / 3) : kTracks / 3;
            bench::require(libdb::generateTracks(
                               *libraries[i]->getDatabaseConnectionMetaData(), count, static_cast<unsigned>(i + 1)),
                "generateTracks");
        }
        databases = libraries;
        // The searches below use the libraries' indexes once they are read.
        for (const auto& library : libraries)
            bench::require(
                library->searchIndex().waitUntilReady(settings(), std::chrono::seconds(120)) ? Ok : NoDatabase,
                "the search index");
        all = librarian->getAllTracks({}, AllDatabaseTypes, newCollection(), {});
        typed = librarian->getAllTrackContainingText({ "vel" }, {}, AllDatabaseTypes, newCollection(), {});

        sqlite3_open_v2((libraries[0]->getPathToDatabase() + "/m.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const std::string attach = "ATTACH '" + libraries[1]->getPathToDatabase() + "/m.db' AS b; ATTACH '"
            + libraries[2]->getPathToDatabase() + "/m.db' AS c";
        sqlite3_exec(raw, attach.c_str(), nullptr, nullptr, nullptr);
    }
    ~ThreeLibraries() { sqlite3_close(raw); }

    QTemporaryDir _roots;
    QTemporaryDir _computer;
};

// ---------------------------------------------------------------------------
// Ordered listing: every track by title.

void BM_CollectionOrderedListing(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    for (auto _ : state) {
        const auto result = libraries.librarian->getAllTracks(
            { { TrackColumnTitle, OrderAscending } }, AllDatabaseTypes, libraries.newCollection(), {});
        if (result->size() != static_cast<std::size_t>(kTracks))
            state.SkipWithError("wrong number of tracks");
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_CollectionOrderedListing)->Unit(benchmark::kMillisecond);

void BM_CollectionOrderedListingSql(benchmark::State& state)
{
    ThreeLibraries::get().useIndexes(false);
    BM_CollectionOrderedListing(state);
    ThreeLibraries::get().useIndexes(true);
}
BENCHMARK(BM_CollectionOrderedListingSql)->Unit(benchmark::kMillisecond);

void BM_RawOrderedListing(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const std::string sql = libraries.overAll(
        "SELECT t.id, UPPER(m.text) AS k FROM %s.Track t JOIN %s.MetaData m ON m.id = t.id AND m.type = "
            + std::to_string(MetaDataTitle),
        " UNION ALL ", " ORDER BY k");
    for (auto _ : state)
        if (libraries.rawRows(sql) != kTracks)
            state.SkipWithError("wrong number of rows");
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_RawOrderedListing)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The search as it matched before it folded every alphabet.

// SQLite's own LIKE (ASCII letters only) in place of the folding one; counts
// its calls.
void asciiLike(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    ++*static_cast<long long*>(sqlite3_user_data(context));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const auto* escape = argc == 3 ? sqlite3_value_text(argv[2]) : nullptr;
    if (text && pattern && (argc == 2 || escape))
        sqlite3_result_int(context, sqlite3_strlike(pattern, text, escape ? escape[0] : 0) == 0 ? 1 : 0);
}

// While it lives, the librarian's searches match as they did before they
// folded every alphabet: the pooled connections get SQLite's LIKE as the
// matching function (idle connections are reused, so taking a few at once
// reaches every one), and get the folding one back at the end.
class AsciiOnlyMatching
{
public:
    explicit AsciiOnlyMatching(Librarian& librarian)
    {
        ThreeLibraries::get().useIndexes(false);
        std::vector<std::shared_ptr<UniqueMultipleDatabaseConnection>> leased;
        for (int i = 0; i < 4; ++i) {
            leased.push_back(librarian.getMultipleDatabaseConnection());
            const auto sqlite
                = std::dynamic_pointer_cast<DatabaseConnectionSqlite>(leased.back()->getUnifiedDatabaseConnection());
            bench::require(sqlite ? Ok : NoConnection, "a pooled connection");
            _connections.push_back(sqlite);
            for (const int arguments : { 2, 3 })
                bench::require(sqlite3_create_function_v2(sqlite->getConnection(), "CASEFOLD_LIKE", arguments,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, &_calls, &asciiLike, nullptr,
                                   nullptr, nullptr)
                            == SQLITE_OK
                        ? Ok
                        : PrepareFailed,
                    "replacing the matching function");
        }
    }
    ~AsciiOnlyMatching()
    {
        ThreeLibraries::get().useIndexes(true);
        for (const auto& connection : _connections)
            bench::require(registerCaseFoldingFunctions(connection->getConnection()) == SQLITE_OK ? Ok : PrepareFailed,
                "restoring the matching function");
    }
    AsciiOnlyMatching(const AsciiOnlyMatching&) = delete;
    AsciiOnlyMatching& operator=(const AsciiOnlyMatching&) = delete;

    long long calls() const { return _calls; }

private:
    // Held, so that their handles stay open while the pool may drop them.
    std::vector<std::shared_ptr<DatabaseConnectionSqlite>> _connections;
    long long _calls = 0;
};

// ---------------------------------------------------------------------------
// A keystroke: "vel" was typed, now "velv", searched within the result of
// "vel", folding and as before; raw SQLite scans every text attribute with
// LIKE.

void keystrokeSearch(benchmark::State& state, const AsciiOnlyMatching* ascii)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto result = libraries.librarian->getAllTrackContainingText(
            { "velv" }, {}, AllDatabaseTypes, *libraries.typed, libraries.newCollection(), {});
        found = result->size();
    }
    if (ascii && ascii->calls() == 0)
        state.SkipWithError("the search did not run on the connections with SQLite's LIKE");
    state.counters["within"] = static_cast<double>(libraries.typed->size());
    state.counters["found"] = static_cast<double>(found);
}

void BM_CollectionKeystrokeSearch(benchmark::State& state)
{
    keystrokeSearch(state, nullptr);
}
BENCHMARK(BM_CollectionKeystrokeSearch)->Unit(benchmark::kMillisecond);

// The same answered by SQL (the indexes switched off).
void BM_CollectionKeystrokeSearchSql(benchmark::State& state)
{
    ThreeLibraries::get().useIndexes(false);
    keystrokeSearch(state, nullptr);
    ThreeLibraries::get().useIndexes(true);
}
BENCHMARK(BM_CollectionKeystrokeSearchSql)->Unit(benchmark::kMillisecond);

// The same with SQLite's LIKE: the keystroke as it was before folding.
void BM_CollectionKeystrokeSearchAsciiOnly(benchmark::State& state)
{
    const AsciiOnlyMatching ascii(*ThreeLibraries::get().librarian);
    keystrokeSearch(state, &ascii);
}
BENCHMARK(BM_CollectionKeystrokeSearchAsciiOnly)->Unit(benchmark::kMillisecond);

// The first keystrokes: a word searched over every track, folding and as
// before.
void wholeSearch(benchmark::State& state, const AsciiOnlyMatching* ascii, const std::string& word = "vel")
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    std::size_t found = 0;
    for (auto _ : state)
        found = libraries.librarian
                    ->getAllTrackContainingText({ word }, {}, AllDatabaseTypes, libraries.newCollection(), {})
                    ->size();
    if (ascii && ascii->calls() == 0)
        state.SkipWithError("the search did not run on the connections with SQLite's LIKE");
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * kTracks);
}

void BM_CollectionWholeSearch(benchmark::State& state)
{
    wholeSearch(state, nullptr);
}
BENCHMARK(BM_CollectionWholeSearch)->Unit(benchmark::kMillisecond);

void BM_CollectionWholeSearchSql(benchmark::State& state)
{
    ThreeLibraries::get().useIndexes(false);
    wholeSearch(state, nullptr);
    ThreeLibraries::get().useIndexes(true);
}
BENCHMARK(BM_CollectionWholeSearchSql)->Unit(benchmark::kMillisecond);

void BM_CollectionWholeSearchAsciiOnly(benchmark::State& state)
{
    const AsciiOnlyMatching ascii(*ThreeLibraries::get().librarian);
    wholeSearch(state, &ascii);
}
BENCHMARK(BM_CollectionWholeSearchAsciiOnly)->Unit(benchmark::kMillisecond);

// Two letters over every track: both rare (found by the rarer alone), and
// both common (found by the two together).
void BM_CollectionWholeSearchRareLetters(benchmark::State& state)
{
    wholeSearch(state, nullptr, "zq");
}
BENCHMARK(BM_CollectionWholeSearchRareLetters)->Unit(benchmark::kMillisecond);

void BM_CollectionWholeSearchCommonLetters(benchmark::State& state)
{
    wholeSearch(state, nullptr, "ho");
}
BENCHMARK(BM_CollectionWholeSearchCommonLetters)->Unit(benchmark::kMillisecond);

void BM_RawLikeScan(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const std::string sql
        = libraries.overAll("SELECT DISTINCT m.id FROM %s.MetaData m WHERE m.text LIKE ?", " UNION ALL ");
    long long found = 0;
    for (auto _ : state)
        found = libraries.rawRows(sql, "%velv%");
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_RawLikeScan)->Unit(benchmark::kMillisecond);

// The first key: raw SQLite's LIKE scan for "vel" over every text attribute.
void BM_RawLikeScanFirstKey(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const std::string sql
        = libraries.overAll("SELECT DISTINCT m.id FROM %s.MetaData m WHERE m.text LIKE ?", " UNION ALL ");
    long long found = 0;
    for (auto _ : state)
        found = libraries.rawRows(sql, "%vel%");
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_RawLikeScanFirstKey)->Unit(benchmark::kMillisecond);

// The alternative to an index of our own: SQLite's FTS5 with the trigram
// tokenizer over the same texts (one table for the three libraries, built
// once here), asked for the first key and the keystroke.
class TrigramTable
{
public:
    static TrigramTable& get()
    {
        static TrigramTable table;
        return table;
    }
    long long rows(const char* word) const
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(_handle, "SELECT DISTINCT library, id FROM t WHERE t MATCH ?", -1, &statement, nullptr)
            != SQLITE_OK)
            return -1;
        const std::string phrase = std::string("\"") + word + "\"";
        sqlite3_bind_text(statement, 1, phrase.c_str(), -1, SQLITE_TRANSIENT);
        long long found = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++found;
        sqlite3_finalize(statement);
        return found;
    }
    double buildMilliseconds() const { return _buildMilliseconds; }

private:
    TrigramTable()
    {
        ThreeLibraries& libraries = ThreeLibraries::get();
        const auto started = std::chrono::steady_clock::now();
        sqlite3_open(":memory:", &_handle);
        std::string sql
            = "CREATE VIRTUAL TABLE t USING fts5(text, library UNINDEXED, id UNINDEXED, tokenize='trigram');";
        for (std::size_t i = 0; i < libraries.databases.size(); ++i) {
            const std::string schema = "l" + std::to_string(i);
            sql += "ATTACH '" + libraries.databases[i]->getPathToDatabase() + "/m.db' AS " + schema + ";";
            sql += "INSERT INTO t(text, library, id) SELECT text, " + std::to_string(i) + ", id FROM " + schema
                + ".MetaData WHERE text IS NOT NULL;";
        }
        bench::require(sqlite3_exec(_handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? Ok : PrepareFailed,
            "the trigram table");
        _buildMilliseconds
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    ~TrigramTable() { sqlite3_close(_handle); }

    sqlite3* _handle = nullptr;
    double _buildMilliseconds = 0;
};

void trigramSearch(benchmark::State& state, const char* word)
{
    const TrigramTable& table = TrigramTable::get();
    long long found = 0;
    for (auto _ : state)
        found = table.rows(word);
    state.counters["found"] = static_cast<double>(found);
    state.counters["buildMs"] = table.buildMilliseconds();
}

void BM_RawTrigramFirstKey(benchmark::State& state)
{
    trigramSearch(state, "vel");
}
BENCHMARK(BM_RawTrigramFirstKey)->Unit(benchmark::kMillisecond);

void BM_RawTrigramKeystroke(benchmark::State& state)
{
    trigramSearch(state, "velv");
}
BENCHMARK(BM_RawTrigramKeystroke)->Unit(benchmark::kMillisecond);

// Fewer than three characters: the trigram table has nothing to look up.
void BM_RawTrigramTwoCharacters(benchmark::State& state)
{
    trigramSearch(state, "ve");
}
BENCHMARK(BM_RawTrigramTwoCharacters)->Unit(benchmark::kMillisecond);

// A keystroke within a playlist of 5 000 tracks of the computer's library
// (in the order of its entries): answered from the index and the list's
// tracks read beside it, and by SQL.
class FiveThousandTrackPlaylist
{
public:
    static FiveThousandTrackPlaylist& get()
    {
        static FiveThousandTrackPlaylist playlist;
        return playlist;
    }
    std::shared_ptr<TrackCollection> entries;

private:
    FiveThousandTrackPlaylist()
    {
        ThreeLibraries& libraries = ThreeLibraries::get();
        std::vector<std::string> path { "Set" };
        List made;
        bench::require(
            libraries.librarian->createList(Playlist, libraries.databases.front(), path, false, made, false), "list");
        const auto list = std::make_shared<List>(made);
        std::vector<long long> ids;
        for (std::size_t i = 0; i < libraries.all->size() && ids.size() < 5000; ++i) {
            const long long id = libraries.all->getUniversalIdAtPosition(i);
            if (libraries.databases.front()->containsUniversalId(id))
                ids.push_back(id);
        }
        bench::require(list->addTracks(ids, List::kIndexBehindLastEntry), "addTracks");
        entries = libraries.librarian->getTrackCollectionForListWithOrdering(*list, {}, NormalDatabase,
            TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
                *libraries.librarian, TrackCollectionPlaylist, false),
            {});
        listId = list->getId();
        listType = static_cast<int>(list->getType());
        // The list's writes may have had the index read again.
        libraries.useIndexes(true);
    }

public:
    long long listId = -1;
    int listType = 0;
};

// Whether the playlist's library answers from its index: current, and the
// list's tracks held at its counter (a search the index answered read them).
bool playlistAnsweredByIndex()
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const FiveThousandTrackPlaylist& playlist = FiveThousandTrackPlaylist::get();
    TrackSearchIndexHolder& holder = libraries.databases.front()->searchIndex();
    std::optional<std::uint32_t> counter;
    if (!holder.ready(libraries.settings(), counter) || !counter)
        return false;
    const std::size_t read = holder.listsRead();
    return holder.listTracks(playlist.listId, playlist.listType, counter) && holder.listsRead() == read;
}

void playlistKeystroke(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const FiveThousandTrackPlaylist& playlist = FiveThousandTrackPlaylist::get();
    std::size_t found = 0;
    for (auto _ : state)
        found = libraries.librarian
                    ->getAllTrackContainingText(
                        { "velv" }, {}, AllDatabaseTypes, *playlist.entries, libraries.newCollection(), {})
                    ->size();
    state.counters["entries"] = static_cast<double>(playlist.entries->size());
    state.counters["found"] = static_cast<double>(found);
}

void BM_PlaylistKeystrokeSearch(benchmark::State& state)
{
    FiveThousandTrackPlaylist::get();
    ThreeLibraries::get().useIndexes(true);
    playlistKeystroke(state);
    if (!playlistAnsweredByIndex())
        state.SkipWithError("the index did not answer");
}
BENCHMARK(BM_PlaylistKeystrokeSearch)->Unit(benchmark::kMillisecond);

// The same after each write to the library (an entry added to another
// list): the playlist's tracks are read again first.
void BM_PlaylistKeystrokeSearchAfterAWrite(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const FiveThousandTrackPlaylist& playlist = FiveThousandTrackPlaylist::get();
    // A track of the playlist's own library: its file is the one written.
    std::shared_ptr<Track> track;
    for (std::size_t i = 0; i < libraries.all->size() && !track; ++i)
        if (libraries.databases.front()->containsUniversalId(libraries.all->getUniversalIdAtPosition(i)))
            track = libraries.all->getTrackAt(i);
    bench::require(track ? Ok : TrackNotFound, "a track");
    TrackSearchIndexHolder& holder = libraries.databases.front()->searchIndex();
    const auto addEntry = [&] {
        bench::require(libraries.librarian->addTrackToPlaylistWithListPath(
                           track, { "Written" }, NormalDatabase, List::kIndexBehindLastEntry),
            "adding an entry");
    };
    // The list written to is made first: a new list may have the index read
    // again.
    addEntry();
    libraries.useIndexes(true);
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        addEntry();
        const std::size_t read = holder.listsRead();
        state.ResumeTiming();
        found = libraries.librarian
                    ->getAllTrackContainingText(
                        { "velv" }, {}, AllDatabaseTypes, *playlist.entries, libraries.newCollection(), {})
                    ->size();
        state.PauseTiming();
        // The index answered: it read the list's tracks again, once.
        if (holder.listsRead() != read + 1 || !holder.ready(libraries.settings())) {
            state.SkipWithError("the index did not answer");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_PlaylistKeystrokeSearchAfterAWrite)->Unit(benchmark::kMillisecond);

void BM_PlaylistKeystrokeSearchSql(benchmark::State& state)
{
    ThreeLibraries::get().useIndexes(false);
    playlistKeystroke(state);
    ThreeLibraries::get().useIndexes(true);
}
BENCHMARK(BM_PlaylistKeystrokeSearchSql)->Unit(benchmark::kMillisecond);

// Raw SQLite's LIKE scan for the keystroke over the playlist's entries.
void BM_RawLikeScanPlaylist(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const FiveThousandTrackPlaylist& playlist = FiveThousandTrackPlaylist::get();
    const std::string sql = "SELECT DISTINCT m.id FROM main.MetaData m JOIN main." + ListTrackList::kTableName
        + " e ON e." + ListTrackList::kColumnNameTrackId + " = m.id WHERE e." + ListTrackList::kColumnNameListId + " = "
        + std::to_string(playlist.listId) + " AND e." + ListTrackList::kColumnNameListType + " = "
        + std::to_string(playlist.listType) + " AND m.text LIKE ?";
    long long found = 0;
    for (auto _ : state)
        found = libraries.rawRows(sql, "%velv%");
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_RawLikeScanPlaylist)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Distinct values of genre, artist, album, analysed tempo and key.

void BM_CollectionDistinctValues(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    libraries.librarian->setTrackCollectionColumnsToUpdateForUniqueValues(kFilterColumns);
    for (auto _ : state)
        if (libraries.all->updateUniqueColumnValues({}) != Ok)
            state.SkipWithError("distinct values failed");
    libraries.librarian->setTrackCollectionColumnsToUpdateForUniqueValues({});
    std::size_t values = 0;
    for (const ETrackColumn column : kFilterColumns)
        values += libraries.all->getUniqueColumnValuesCount(column);
    state.counters["values"] = static_cast<double>(values);
    // The indexes with the tables made for the orderings and these values.
    std::size_t bytes = 0;
    for (const auto& library : libraries.databases)
        if (const auto index = library->searchIndex().ready(libraries.settings()))
            bytes += index->memoryBytes();
    state.counters["index MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CollectionDistinctValues)->Unit(benchmark::kMillisecond);

void BM_CollectionDistinctValuesSql(benchmark::State& state)
{
    ThreeLibraries::get().useIndexes(false);
    BM_CollectionDistinctValues(state);
    ThreeLibraries::get().useIndexes(true);
}
BENCHMARK(BM_CollectionDistinctValuesSql)->Unit(benchmark::kMillisecond);

void BM_RawDistinctValues(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    std::vector<std::string> queries;
    for (const int type : { MetaDataGenre, MetaDataArtist, MetaDataAlbum })
        queries.push_back(libraries.overAll(
            "SELECT text AS value, UPPER(text) AS k FROM %s.MetaData WHERE type = " + std::to_string(type), " UNION ",
            " ORDER BY k"));
    queries.push_back(
        libraries.overAll("SELECT round(bpmAnalyzed, 1) AS value FROM %s.Track", " UNION ", " ORDER BY value"));
    queries.push_back(
        libraries.overAll("SELECT value FROM %s.MetaDataInteger WHERE type = " + std::to_string(MetaDataIntegerKey),
            " UNION ", " ORDER BY value"));
    long long values = 0;
    for (auto _ : state) {
        values = 0;
        for (const std::string& sql : queries)
            values += libraries.rawRows(sql);
    }
    state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_RawDistinctValues)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Totals: duration and file size.

void BM_CollectionTotals(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    for (auto _ : state)
        if (libraries.all->calculateCollectionTotals() != Ok)
            state.SkipWithError("totals failed");
    state.counters["bytes"] = static_cast<double>(libraries.all->getTotalFileBytes());
}
BENCHMARK(BM_CollectionTotals)->Unit(benchmark::kMillisecond);

void BM_CollectionTotalsSql(benchmark::State& state)
{
    ThreeLibraries::get().useIndexes(false);
    BM_CollectionTotals(state);
    ThreeLibraries::get().useIndexes(true);
}
BENCHMARK(BM_CollectionTotalsSql)->Unit(benchmark::kMillisecond);

void BM_RawTotals(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const std::string bytes = libraries.overAll("SELECT SUM(fileBytes) FROM %s.Track", " UNION ALL ");
    const std::string length = libraries.overAll("SELECT SUM(length) FROM %s.Track", " UNION ALL ");
    for (auto _ : state) {
        libraries.rawRows(bytes);
        libraries.rawRows(length);
    }
}
BENCHMARK(BM_RawTotals)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Interruption: a large query runs on a worker; another thread interrupts it
// a moment after it started. Measured: from the interruption until the call
// returns.

using Interruptible = std::function<void(ThreeLibraries&, DatabaseInterruptor)>;

void measureInterruption(benchmark::State& state, const Interruptible& query)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    libraries.librarian->setTrackCollectionColumnsToUpdateForUniqueValues(kFilterColumns);
    int finishedFirst = 0;
    for (auto _ : state) {
        DatabaseInterruptor interruptor;
        std::atomic<bool> started { false };
        std::atomic<bool> finished { false };
        std::chrono::steady_clock::time_point returned;
        std::thread worker([&] {
            started = true;
            query(libraries, interruptor);
            returned = std::chrono::steady_clock::now();
            finished = true;
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto interrupted = std::chrono::steady_clock::now();
        interruptor.interrupt();
        worker.join();
        if (returned < interrupted)
            ++finishedFirst;
        state.SetIterationTime(
            std::chrono::duration<double>(std::max(returned - interrupted, std::chrono::steady_clock::duration::zero()))
                .count());
    }
    libraries.librarian->setTrackCollectionColumnsToUpdateForUniqueValues({});
    // Runs that ended before the interruption came measure nothing (a fixed
    // count of runs: with every run measuring nothing, the library would
    // never reach its minimum time).
    state.counters["finishedFirst"] = finishedFirst;
}

void BM_InterruptedOrderedListing(benchmark::State& state)
{
    measureInterruption(state, [](ThreeLibraries& libraries, DatabaseInterruptor interruptor) {
        libraries.librarian->getAllTracks(
            { { TrackColumnArtist, OrderAscending }, { TrackColumnTitle, OrderDescending } }, AllDatabaseTypes,
            libraries.newCollection(), interruptor);
    });
}
BENCHMARK(BM_InterruptedOrderedListing)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_InterruptedSearch(benchmark::State& state)
{
    measureInterruption(state, [](ThreeLibraries& libraries, DatabaseInterruptor interruptor) {
        libraries.librarian->getAllTrackContainingText({ "e", "zq" }, { { TrackColumnTitle, OrderAscending } },
            AllDatabaseTypes, libraries.newCollection(), interruptor);
    });
}
BENCHMARK(BM_InterruptedSearch)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_InterruptedDistinctValues(benchmark::State& state)
{
    measureInterruption(state, [](ThreeLibraries& libraries, DatabaseInterruptor interruptor) {
        // The interruption is what this measures: it may end a statement
        // while it runs or while it is prepared. Without one, only Ok counts.
        const librarian::EErrorCode result = libraries.all->updateUniqueColumnValues(interruptor);
        bench::require(interruptor.wasInterrupted() ? librarian::Ok : result, "updateUniqueColumnValues");
    });
}
BENCHMARK(BM_InterruptedDistinctValues)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The index itself: reading it for the three libraries one after the other
// and as when they open, beside raw SQLite reading the same rows, its
// memory, and bringing it up to date after 1 000 tracks were added.

void BM_SearchIndexBuild(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    std::size_t bytes = 0;
    std::size_t tracks = 0;
    for (auto _ : state) {
        bytes = 0;
        tracks = 0;
        for (const auto& library : libraries.databases) {
            std::shared_ptr<const TrackSearchIndex> index;
            const auto connection = library->getDatabaseConnectionMetaData();
            bench::require(
                TrackSearchIndex::build(*connection, *library, libraries.settings(), nullptr, index), "build");
            bytes += index->memoryBytes();
            tracks += index->size();
        }
    }
    state.counters["MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["tracks"] = static_cast<double>(tracks);
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond);

// The three indexes read again as when the libraries open: each library's
// in the background on its own thread, until all are ready.
void BM_SearchIndexReadOnOpening(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    for (auto _ : state) {
        for (const auto& library : libraries.databases)
            library->searchIndex().drop();
        for (const auto& library : libraries.databases)
            library->searchIndex().start(libraries.settings());
        for (const auto& library : libraries.databases)
            bench::require(library->searchIndex().waitUntilReady(libraries.settings(), std::chrono::seconds(120))
                    ? Ok
                    : NoDatabase,
                "the search index");
    }
}
BENCHMARK(BM_SearchIndexReadOnOpening)->Unit(benchmark::kMillisecond);

// Raw SQLite stepping over the rows the index reads (tracks, their texts and
// their other attributes) in the three files, each column read: the floor
// of the index read, in the same run.
void BM_RawSearchIndexRead(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    long long rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const char* sql : { "SELECT * FROM %s.Track", "SELECT id, type, text FROM %s.MetaData",
                 "SELECT id, type, value FROM %s.MetaDataInteger" }) {
            for (const char* schema : { "main", "b", "c" }) {
                std::string one = sql;
                one.replace(one.find("%s"), 2, schema);
                sqlite3_stmt* statement = nullptr;
                bench::require(sqlite3_prepare_v2(libraries.raw, one.c_str(), -1, &statement, nullptr) == SQLITE_OK
                        ? Ok
                        : PrepareFailed,
                    "raw read");
                std::size_t bytes = 0;
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    ++rows;
                    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                        if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
                            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
                        else
                            bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, column) & 1);
                    }
                }
                sqlite3_finalize(statement);
                benchmark::DoNotOptimize(bytes);
            }
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RawSearchIndexRead)->Unit(benchmark::kMillisecond);

// Measured: the first search after the add, less the same search without
// one (the index reads the 1 000 rows again and makes its new snapshot).
void BM_SearchIndexUpdateAfterAdd(benchmark::State& state)
{
    ThreeLibraries& libraries = ThreeLibraries::get();
    const std::shared_ptr<Database> library = libraries.databases.front();
    // New paths across repetitions too: a path taken already is refused.
    static long long next = 10000000;
    // Kept until the next add: freeing the tracks is not the update.
    std::vector<Database::TrackWithPerformanceData> pairs;
    for (auto _ : state) {
        state.PauseTiming();
        pairs.clear();
        for (const auto& track : libdb::generatedTracks(next, 1000, 9)) {
            track->_path.setValue(library->getPathToDatabase() + "/added/" + std::to_string(next++) + ".mp3");
            pairs.emplace_back(track, std::make_shared<PerformanceData>());
        }
        bench::require(library->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), "adding");
        state.ResumeTiming();
        const auto index = library->searchIndex().ready(libraries.settings());
        if (!index)
            state.SkipWithError("the index was not up to date");
        benchmark::DoNotOptimize(index.get());
    }
}
BENCHMARK(BM_SearchIndexUpdateAfterAdd)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Scale: 1 000 000 tracks over ten libraries (the computer's and nine
// drives'), run only when asked for (ULVO_BENCH_SCALE=1): generating them
// takes minutes. A keystroke within the previous result, and the memory of
// the indexes.

class TenLibraries
{
public:
    static constexpr int kTracksEach = 100000;

    static TenLibraries& get()
    {
        static TenLibraries instance;
        return instance;
    }

    std::shared_ptr<TrackCollection> newCollection()
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    }

    std::shared_ptr<Librarian> librarian
        = std::make_shared<Librarian>(&quiet, std::make_shared<ulvoFileFactory>(false), 1);
    std::vector<std::shared_ptr<Database>> databases;
    std::shared_ptr<TrackCollection> typed;

private:
    TenLibraries()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ _roots.path() });
        librarian->addDefaultDevice((_computer.path() + "/Library").toStdString());
        databases.push_back(librarian->getDefaultDevice()->getDatabase(NormalDatabase));
        for (int i = 1; i < 10; ++i) {
            const QString name = "USB" + QString::number(i);
            QDir(_roots.path()).mkpath(name);
            const auto device = librarian->addDevice((_roots.path() + "/" + name).toStdString());
            librarian->createDatabasesIfNotSet(device, true);
            databases.push_back(device->getDatabase(NormalDatabase));
        }
        ulvoUtils::path::setAdditionalDeviceRoots({});
        librarian->setNumberOfDecimalsToShowForBpmAnalyzed(1);
        for (std::size_t i = 0; i < databases.size(); ++i)
            bench::require(libdb::generateTracks(*databases[i]->getDatabaseConnectionMetaData(), kTracksEach,
                               static_cast<unsigned>(i + 1)),
                "generateTracks");
        const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
        for (const auto& library : databases)
            bench::require(library->searchIndex().waitUntilReady(settings, std::chrono::seconds(600)) ? Ok : NoDatabase,
                "the search index");
        typed = librarian->getAllTrackContainingText({ "vel" }, {}, AllDatabaseTypes, newCollection(), {});
    }

    QTemporaryDir _roots;
    QTemporaryDir _computer;
};

void BM_ScaleKeystrokeSearch(benchmark::State& state)
{
    TenLibraries& libraries = TenLibraries::get();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto result = libraries.librarian->getAllTrackContainingText(
            { "velv" }, {}, AllDatabaseTypes, *libraries.typed, libraries.newCollection(), {});
        found = result->size();
    }
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(libraries.librarian.get());
    std::size_t bytes = 0;
    for (const auto& library : libraries.databases)
        if (const auto index = library->searchIndex().ready(settings))
            bytes += index->memoryBytes();
    state.counters["MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["within"] = static_cast<double>(libraries.typed->size());
    state.counters["found"] = static_cast<double>(found);
}

void BM_ScaleFirstKey(benchmark::State& state)
{
    TenLibraries& libraries = TenLibraries::get();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto result = libraries.librarian->getAllTrackContainingText(
            { "v" }, {}, AllDatabaseTypes, libraries.newCollection(), {});
        found = result->size();
    }
    state.counters["found"] = static_cast<double>(found);
}

const bool kScaleRegistered = [] {
    const char* scale = std::getenv("ULVO_BENCH_SCALE");
    if (!scale || std::string(scale) != "1")
        return false;
    benchmark::RegisterBenchmark("BM_ScaleFirstKey", &BM_ScaleFirstKey)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ScaleKeystrokeSearch", &BM_ScaleKeystrokeSearch)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
