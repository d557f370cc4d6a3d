// Tracks in lists: a 10 000-entry playlist sorted by an attribute and
// searched by two words, a crate over 5 libraries of 2 000 entries, adding
// 1 000 tracks to a list, moving ranges in 5 000 entries, and a word search
// over 50 000 tracks beside raw SQLite's LIKE over the same rows.
#include "../require.h"
#include "librarygenerator.h"
#include "listgenerator.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/multipledatabaseconnection.h"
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

constexpr int kPlaylistEntries = 10000;
constexpr int kCrateLibraries = 5;
constexpr int kCrateEntries = 2000;
constexpr int kAddedTracks = 1000;
constexpr int kMovedEntries = 5000;
constexpr int kSearchedTracks = 50000;

// Generated libraries on devices of one Librarian, made once per run.
struct ListTree {
    ListTree()
    {
        playlistLibrary = library("Playlists", kPlaylistEntries, 1);
        auto connection = playlistLibrary->getDatabaseConnectionMetaData();
        std::vector<long long> tracks;
        bench::require(libdb::trackIds(*connection, tracks), "trackIds");
        playlist = listWith(playlistLibrary, Playlist, tracks);
        moved = listWith(
            playlistLibrary, Playlist, std::vector<long long>(tracks.begin(), tracks.begin() + kMovedEntries));
        for (int i = 0; i < kAddedTracks; ++i)
            added.push_back(playlistLibrary->getTrackByUniversalId(playlistLibrary->convertIdToUniversalId(tracks[i])));

        for (int i = 0; i < kCrateLibraries; ++i) {
            auto database = library("Crates" + std::to_string(i), kCrateEntries, 10 + i);
            auto crateConnection = database->getDatabaseConnectionMetaData();
            std::vector<long long> crateTracks;
            bench::require(libdb::trackIds(*crateConnection, crateTracks), "trackIds");
            auto list = listWith(database, Crate, crateTracks);
            if (!crate)
                crate = list;
        }

        searched = library("Search", kSearchedTracks, 2);
        bench::require(attached.attachDatabase(searched), "attachDatabase");
        sqlite3_open_v2(searched->getPathOfFile(MetaDataSchema).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    }
    ~ListTree() { sqlite3_close(raw); }

    static ListTree& get()
    {
        static ListTree instance;
        return instance;
    }

    std::shared_ptr<Database> library(const std::string& folder, int tracks, unsigned seed)
    {
        auto database = Database::create({}, dir.path().toStdString() + "/" + folder, fileSystem, true,
            DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase);
        auto device = std::make_shared<Device>(dir.path().toStdString() + "/" + folder, folder == "Playlists");
        device->addDatabase(database);
        librarian->addDevice(device);
        bench::require(
            libdb::generateTracks(*database->getDatabaseConnectionMetaData(), tracks, seed), "generateTracks");
        return database;
    }

    // A top-level list of the type titled "List 1", holding the tracks in order.
    std::shared_ptr<List> listWith(
        const std::shared_ptr<Database>& database, EListType type, const std::vector<long long>& tracks)
    {
        auto connection = database->getDatabaseConnectionMetaData();
        std::vector<long long> ids;
        bench::require(libdb::generateLists(database, type, 1, ids), "generateLists");
        bench::require(libdb::insertListEntries(*connection, libdb::listEntries(*connection, ids.at(0), type, tracks)),
            "insertListEntries");
        auto list = std::make_shared<List>();
        bench::require(List::findByIdAndType(ids.at(0), type, *connection, *list), "findByIdAndType");
        return list;
    }

    std::shared_ptr<TrackCollection> newResult(ETrackCollectionType type)
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, type, false);
    }

    QTemporaryDir dir;
    std::shared_ptr<DatabaseConnectionSqliteVFS> fileSystem = std::make_shared<DatabaseConnectionSqliteVFS>(
        LoggingObject::LogCallback(), std::make_shared<ulvoFileFactory>(false));
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>();
    std::shared_ptr<Database> playlistLibrary;
    std::shared_ptr<List> playlist;
    std::shared_ptr<List> moved;
    std::shared_ptr<List> crate;
    std::vector<std::shared_ptr<Track>> added;
    std::shared_ptr<Database> searched;
    MultipleDatabaseConnectionSqlite attached { {}, MetaDataSchema };
    sqlite3* raw = nullptr;
};

// The playlist's own search: two words, sorted by the genre attribute.
void BM_PlaylistSortedSearch10k(benchmark::State& state)
{
    ListTree& tree = ListTree::get();
    auto connection = tree.playlistLibrary->getDatabaseConnectionMetaData();
    const Track scratch;
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = tree.newResult(TrackCollectionPlaylist);
        if (tree.playlist->findAndFillResultCollection(*connection, { "the", "love" }, scratch, {},
                { { TrackColumnGenre, OrderAscending } }, *result, result, DatabaseInterruptor())
            != Ok)
            state.SkipWithError("search failed");
        found = result->size();
    }
    state.counters["tracks"] = static_cast<double>(found);
}
BENCHMARK(BM_PlaylistSortedSearch10k)->Unit(benchmark::kMillisecond);

// The crate "List 1" of 5 libraries, read as one collection.
void BM_CrateOverFiveLibraries(benchmark::State& state)
{
    ListTree& tree = ListTree::get();
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = tree.crate->getTrackCollection(DatabaseInterruptor());
        if (!result)
            state.SkipWithError("crate failed");
        else
            found = result->size();
    }
    state.counters["tracks"] = static_cast<double>(found);
}
BENCHMARK(BM_CrateOverFiveLibraries)->Unit(benchmark::kMillisecond);

// 1 000 tracks added behind the last entry of a new playlist.
void BM_AddTracks1000(benchmark::State& state)
{
    ListTree& tree = ListTree::get();
    for (auto _ : state) {
        state.PauseTiming();
        auto list = tree.listWith(tree.playlistLibrary, PrepareList, {});
        state.ResumeTiming();
        if (list->addTracks(tree.added, List::kIndexBehindLastEntry, false, true) != Ok)
            state.SkipWithError("adding failed");
        state.PauseTiming();
        bench::require(list->remove(), "remove");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAddedTracks);
}
BENCHMARK(BM_AddTracks1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Two ranges of 100 entries moved behind entry 4 000 of 5 000.
void BM_MoveRanges5000(benchmark::State& state)
{
    ListTree& tree = ListTree::get();
    for (auto _ : state)
        if (tree.moved->moveRanges({ { 0, 99 }, { 2500, 2599 } }, 4000) != Ok)
            state.SkipWithError("moving failed");
}
BENCHMARK(BM_MoveRanges5000)->Unit(benchmark::kMillisecond)->Iterations(10);

// A word search over 50 000 tracks, run to its end.
void BM_WordSearch50k(benchmark::State& state)
{
    ListTree& tree = ListTree::get();
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = tree.newResult(TrackCollectionNone);
        if (Track::findAllContainingTextWithOrderGetUniversalIds(tree.attached, *tree.librarian, { "love" }, {}, {},
                AllDatabaseTypes, *result, false, result, DatabaseInterruptor())
            != Ok)
            state.SkipWithError("search failed");
        found = result->size();
    }
    state.counters["tracks"] = static_cast<double>(found);
}
BENCHMARK(BM_WordSearch50k)->Unit(benchmark::kMillisecond);

// The same word with LIKE over the same rows on a raw handle.
void BM_RawLike50k(benchmark::State& state)
{
    ListTree& tree = ListTree::get();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(tree.raw,
        "SELECT t.id FROM Track t WHERE t.isExternalTrack = 0 AND (t.filename LIKE ?1 OR EXISTS (SELECT 1 FROM "
        "MetaData m WHERE m.id = t.id AND m.text LIKE ?1))",
        -1, &statement, nullptr);
    std::size_t found = 0;
    for (auto _ : state) {
        sqlite3_bind_text(statement, 1, "%love%", -1, SQLITE_STATIC);
        std::vector<long long> ids;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_reset(statement);
        found = ids.size();
    }
    sqlite3_finalize(statement);
    state.counters["tracks"] = static_cast<double>(found);
}
BENCHMARK(BM_RawLike50k)->Unit(benchmark::kMillisecond);

} // namespace
