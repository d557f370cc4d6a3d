// The search index answers exactly as SQL does: generated tracks over the
// computer's library and two drives', every query of the search case table,
// every supported ordering, column filters, the search within a previous
// result and within a crate, distinct values and totals, also after tracks
// were added, edited and removed through the library. Each query runs once
// with the indexes switched off (SQL) and once with them ready.
#include "facadetestsupport.h"

#include "librarygenerator.h"

#include "librarian/database/transaction.h"
#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchindex.h"
#include "librarian/tracks/tracksearchindexholder.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace facadetest
{

namespace
{

constexpr int kTracksPerLibrary = 2000;

const std::vector<std::vector<std::string>> kWords {
    { "vel" },
    { "VEL" },
    { "e" },
    { "e", "a" },
    { "deep", "house" },
    { "ouse" },
    { "remix" },
    { "100%" },
    { "%" },
    { "_" },
    { "\\" },
    { "\"" },
    { "'" },
    { "" },
    { " " },
    { "2" },
    { "12" },
    { "128" },
    { "3:0" },
    { "8A" },
    { "Am" },
    { "café" },
    { "ÉDITH" },
    { "ß" },
    { "σ" },
    { "zq" },
    { "mp3" },
    { "1" },
    { "0" },
    // Longer than the 16 places the scan compares at a time, in the long
    // title; and one that differs in its last byte.
    { "Velvet Underground Orchestra Sessions (E" },
    { "velvet underground orchestra sessions (x" },
};

// Put on one track of each library.
constexpr const char* kLongTitle = "Midnight Velvet Underground Orchestra Sessions (Extended Deep House Remix)";

const std::vector<TrackOrdering> kOrderings {
    {},
    { { TrackColumnTitle, OrderAscending } },
    { { TrackColumnTitle, OrderDescending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnArtist, OrderAscending }, { TrackColumnTitle, OrderDescending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnAlbum, OrderAscending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnGenre, OrderDescending }, { TrackColumnId, OrderDescending } },
    { { TrackColumnBpmAnalyzed, OrderAscending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnBpm, OrderAscending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnKey, OrderAscending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnRating, OrderDescending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnLength, OrderAscending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnYear, OrderAscending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnFilename, OrderAscending }, { TrackColumnId, OrderAscending } },
    { { TrackColumnComment, OrderAscending }, { TrackColumnId, OrderAscending } },
};

const std::vector<ETrackColumn> kFilterColumns { TrackColumnGenre, TrackColumnArtist, TrackColumnAlbum,
    TrackColumnBpmAnalyzed, TrackColumnKey };

class SearchIndex : public FacadeTest
{
protected:
    SearchIndex()
    {
        EXPECT_TRUE(librarian->addDefaultDevice(computer.path().toStdString() + "/Library"));
        libraries.push_back(librarian->getDefaultDevice()->getDatabase(NormalDatabase));
        for (const char* name : { "USB1", "USB2" }) {
            const auto device = librarian->addDevice(drive(name));
            librarian->createDatabasesIfNotSet(device, true);
            libraries.push_back(device->getDatabase(NormalDatabase));
        }
        librarian->setNumberOfDecimalsToShowForBpmAnalyzed(1);
        for (std::size_t i = 0; i < libraries.size(); ++i)
            EXPECT_EQ(libdb::generateTracks(*libraries[i]->getDatabaseConnectionMetaData(), kTracksPerLibrary,
                          static_cast<unsigned>(i + 1)),
                Ok);
        librarian->setTrackCollectionColumnsToUpdateForUniqueValues(kFilterColumns);
    }

    std::shared_ptr<TrackCollection> newCollection()
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    }

    void useIndexes(bool use)
    {
        const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
        for (const auto& library : librarian->getAllDatabases()) {
            library->searchIndex().setEnabled(use);
            if (use) {
                ASSERT_TRUE(library->searchIndex().waitUntilReady(settings, std::chrono::seconds(60)));
            }
        }
    }

    // Runs the query with SQL and with the indexes; the same ids in the same
    // order, the same distinct values and totals.
    void expectSame(const std::function<std::shared_ptr<TrackCollection>()>& query, const std::string& what)
    {
        useIndexes(false);
        const auto sql = query();
        useIndexes(true);
        const auto indexed = query();
        ASSERT_TRUE(sql && indexed) << what;
        EXPECT_EQ(sql->isComplete(), indexed->isComplete()) << what;
        EXPECT_EQ(sql->getData(), indexed->getData()) << what << " (" << sql->size() << " by SQL)";
        useIndexes(false);
        ASSERT_EQ(sql->updateUniqueColumnValues({}), Ok);
        ASSERT_EQ(sql->calculateCollectionTotals(), Ok);
        useIndexes(true);
        ASSERT_EQ(indexed->updateUniqueColumnValues({}), Ok);
        ASSERT_EQ(indexed->calculateCollectionTotals(), Ok);
        for (const ETrackColumn column : kFilterColumns)
            EXPECT_EQ(sql->getUniqueColumnValues(column), indexed->getUniqueColumnValues(column))
                << what << ", column " << column;
        EXPECT_EQ(sql->getTotalFileBytes(), indexed->getTotalFileBytes()) << what;
        EXPECT_EQ(sql->getTotalDurationSeconds(), indexed->getTotalDurationSeconds()) << what;
    }

    // Tracks of one library, every `step`th.
    std::vector<std::shared_ptr<Track>> tracksOf(
        const std::shared_ptr<Database>& library, std::size_t count, std::size_t step = 7)
    {
        const auto all = librarian->getAllTracks({}, AllDatabaseTypes, newCollection(), {});
        std::vector<std::shared_ptr<Track>> tracks;
        for (std::size_t i = 0; i < all->size() && tracks.size() < count; i += step)
            if (auto track = all->getTrackAt(i); track && track->getDatabase().lock() == library)
                tracks.push_back(track);
        return tracks;
    }

    // A playlist of the computer's library (entries added in front and
    // behind, a track twice) and a crate over every library: the searches
    // narrow within them too.
    void makeLists()
    {
        const auto tracks = tracksOf(libraries[0], 40);
        ASSERT_EQ(tracks.size(), 40u);
        for (std::size_t i = 0; i < tracks.size(); ++i)
            ASSERT_EQ(librarian->addTrackToPlaylistWithListPath(
                          tracks[i], kPlaylist, NormalDatabase, i % 4 == 0 ? 0 : List::kIndexBehindLastEntry),
                Ok);
        ASSERT_EQ(librarian->addTrackToPlaylistWithListPath(
                      tracks[3], kPlaylist, NormalDatabase, List::kIndexBehindLastEntry),
            Ok);
        std::vector<std::shared_ptr<Track>> crated;
        for (const auto& library : libraries)
            for (const auto& track : tracksOf(library, 30, 5))
                crated.push_back(track);
        ASSERT_EQ(
            librarian->addTracksToCrateWithListPath(crated, kCrate, NormalDatabase, List::kIndexBehindLastEntry), Ok);
        ASSERT_TRUE(entriesOf(Crate, kCrate));
        ASSERT_EQ(entriesOf(Crate, kCrate)->size(), crated.size());
        listsMade = true;
    }

    // A list's tracks as the browser shows them.
    std::shared_ptr<TrackCollection> entriesOf(EListType type, const std::vector<std::string>& path)
    {
        List named;
        if (const EErrorCode got = librarian->getListByListPath(type, path, NormalDatabase, named); got != Ok) {
            ADD_FAILURE() << "list " << type << " " << got;
            return nullptr;
        }
        const auto list = std::make_shared<List>(named);
        return librarian->getTrackCollectionForListWithOrdering(*list, {}, NormalDatabase,
            TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
                *librarian, type == Crate ? TrackCollectionCrate : TrackCollectionPlaylist, false),
            {});
    }

    // Narrowing within the playlist and the crate.
    void expectListQueriesSame(const std::string& stage)
    {
        if (!listsMade)
            return;
        for (const auto& [type, path] : { std::make_pair(Playlist, kPlaylist), std::make_pair(Crate, kCrate) }) {
            const std::string name = type == Crate ? " in the crate" : " in the playlist";
            for (const std::vector<std::string>& words :
                std::vector<std::vector<std::string>> { {}, { "e" }, { "vel" }, { "%" }, { "e", "a" } })
                for (const TrackOrdering& ordering :
                    { TrackOrdering {}, TrackOrdering { { TrackColumnPlaylistPosition, OrderDescending } },
                        TrackOrdering { { TrackColumnTitle, OrderAscending }, { TrackColumnId, OrderAscending } } }) {
                    if (type == Crate && !ordering.empty() && ordering.front().first == TrackColumnPlaylistPosition)
                        continue;
                    expectSame(
                        [&, type = type, path = path] {
                            const auto entries = entriesOf(type, path);
                            return entries ? librarian->getAllTrackContainingText(
                                       words, ordering, AllDatabaseTypes, *entries, newCollection(), {})
                                           : nullptr;
                        },
                        stage + name + " words " + ::testing::PrintToString(words));
                }
        }
    }

    // With `few`, a part of the words and orderings (after a change).
    void expectEveryQuerySame(const std::string& stage, bool few = false)
    {
        expectListQueriesSame(stage);
        const std::set<std::vector<std::string>> someWords { { "vel" }, { "e", "a" }, { "2" }, { "Am" }, { "%" },
            { "ÉDITH" }, { "Zq" } };
        for (const auto& words : kWords) {
            if (few && someWords.count(words) == 0)
                continue;
            expectSame(
                [&] { return librarian->getAllTrackContainingText(words, {}, AllDatabaseTypes, newCollection(), {}); },
                stage + " words " + ::testing::PrintToString(words));
        }
        for (std::size_t i = 0; i < kOrderings.size(); ++i) {
            if (few && i != 1 && i != 3)
                continue;
            expectSame([&] { return librarian->getAllTracks(kOrderings[i], AllDatabaseTypes, newCollection(), {}); },
                stage + " ordering " + std::to_string(i));
            expectSame(
                [&] {
                    return librarian->getAllTrackContainingText(
                        { "e" }, kOrderings[i], AllDatabaseTypes, newCollection(), {});
                },
                stage + " search with ordering " + std::to_string(i));
        }
        // Keystrokes: each further key narrows the previous result.
        useIndexes(false);
        const auto typed = librarian->getAllTrackContainingText({ "ve" }, {}, AllDatabaseTypes, newCollection(), {});
        for (const char* further : { "vel", "velv", "v" })
            expectSame(
                [&] {
                    return librarian->getAllTrackContainingText({ further }, { { TrackColumnTitle, OrderAscending } },
                        AllDatabaseTypes, *typed, newCollection(), {});
                },
                stage + " narrowing to " + further);
    }

    std::vector<std::shared_ptr<Database>> libraries;
    const std::vector<std::string> kPlaylist { "Mix" };
    const std::vector<std::string> kCrate { "Box" };
    bool listsMade = false;
};

} // namespace

TEST_F(SearchIndex, AnswersEveryQueryAsSqlDoes)
{
    const auto found = librarian->getAllTracks({}, AllDatabaseTypes, newCollection(), {});
    for (const auto& library : libraries) {
        std::shared_ptr<Track> track;
        for (std::size_t i = 0; i < found->size() && !track; ++i)
            if (auto candidate = found->getTrackAt(i); candidate && candidate->getDatabase().lock() == library)
                track = candidate;
        ASSERT_TRUE(track);
        track->_title.setValue(kLongTitle);
        ASSERT_EQ(track->update(), Ok);
    }
    makeLists();
    expectEveryQuerySame("generated");
    EXPECT_EQ(librarian
                  ->getAllTrackContainingText(
                      { "Velvet Underground Orchestra Sessions (E" }, {}, AllDatabaseTypes, newCollection(), {})
                  ->size(),
        libraries.size());
}

TEST_F(SearchIndex, AnswersFilteredQueriesAsSqlDoes)
{
    useIndexes(false);
    const auto all = librarian->getAllTracks({}, AllDatabaseTypes, newCollection(), {});
    ASSERT_EQ(all->updateUniqueColumnValues({}), Ok);
    for (const ETrackColumn column : kFilterColumns) {
        const std::vector<ColumnValue> values = all->getUniqueColumnValues(column);
        ASSERT_GE(values.size(), 2u) << column;
        for (const std::vector<ColumnValue>& chosen :
            { std::vector<ColumnValue> { values[0] }, std::vector<ColumnValue> { values[1], values.back() } }) {
            FilterValues filters;
            for (const ColumnValue& value : chosen)
                filters.addFilterValue(column, value);
            for (const std::vector<std::string>& words :
                { std::vector<std::string> {}, std::vector<std::string> { "e" } })
                expectSame(
                    [&] {
                        auto collection = newCollection();
                        collection->setColumnFilters(filters);
                        return librarian->getAllTrackContainingText(
                            words, { { TrackColumnTitle, OrderAscending } }, AllDatabaseTypes, collection, {});
                    },
                    "filter on column " + std::to_string(column));
        }
    }
}

TEST_F(SearchIndex, FollowsAddsEditsAndRemovals)
{
    useIndexes(true);
    makeLists();
    // Added through the library, then edited and removed.
    // Enough for the rows to be read in passes at once.
    const auto added = libdb::generatedTracks(kTracksPerLibrary + 1, 100, 7);
    std::vector<Database::TrackWithPerformanceData> pairs;
    for (const auto& track : added) {
        track->_path.setValue(computerFolder("Added") + "/" + track->_filename.getValue());
        pairs.emplace_back(track, std::make_shared<PerformanceData>());
    }
    ASSERT_EQ(librarian->addTracksWithPerformanceData(pairs, NormalDatabase, DatabaseInterruptor()), Ok);
    // Some of them in the playlist, in front.
    for (std::size_t i = 0; i < added.size(); i += 25)
        ASSERT_EQ(librarian->addTrackToPlaylistWithListPath(added[i], kPlaylist, NormalDatabase, 0), Ok);
    expectEveryQuerySame("added", true);

    const auto found = librarian->getAllTrackContainingText({ "vel" }, {}, AllDatabaseTypes, newCollection(), {});
    ASSERT_GT(found->size(), 2u);
    const auto edited = found->getTrackAt(0);
    ASSERT_TRUE(edited);
    edited->_title.setValue("Velvet ÉDITH 100% a_b");
    edited->_genre.setValue("Zq Genre");
    ASSERT_EQ(edited->update(), Ok);
    expectEveryQuerySame("edited", true);

    ASSERT_TRUE(librarian->removeTracks({ found->getTrackAt(1)->getUniversalId() }, true));
    // A track of the playlist removed from the library, another only from
    // the playlist.
    const auto listed = entriesOf(Playlist, kPlaylist);
    ASSERT_TRUE(listed && listed->size() > 4u);
    ASSERT_TRUE(librarian->removeTracks({ listed->getUniversalIdAtPosition(1) }, true));
    ASSERT_EQ(librarian->removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
                  { listed->getUniversalIdAtPosition(3) }, Playlist, kPlaylist, NormalDatabase),
        Ok);
    expectEveryQuerySame("removed", true);
}

// Many edits of the same tracks: the texts they replace are given up by the
// index (its columns are made anew once they hold more of them than of
// texts in use), and the answers stay those of SQL.
TEST_F(SearchIndex, FollowsManyEditsOfTheSameTracks)
{
    useIndexes(true);
    const auto found = librarian->getAllTrackContainingText({ "e" }, {}, AllDatabaseTypes, newCollection(), {});
    ASSERT_GE(found->size(), 200u);
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    for (int round = 0; round < 6; ++round) {
        for (std::size_t i = 0; i < 200; ++i) {
            const auto track = found->getTrackAt(i);
            ASSERT_TRUE(track);
            track->_title.setValue("Velvet " + std::to_string(round) + std::string(400, 'a' + round));
            track->_artist.setValue("Artist " + std::to_string(round) + std::string(300, 'k'));
            ASSERT_EQ(track->update(), Ok);
        }
        // Each round is taken in on its own.
        for (const auto& library : libraries)
            EXPECT_TRUE(library->searchIndex().ready(settings));
    }
    expectEveryQuerySame("edited often", true);
    for (const std::vector<std::string>& words :
        std::vector<std::vector<std::string>> { { "velvet 5" }, { "velvet 4" }, { "ffff" }, { "artist 5" } })
        expectSame(
            [&] { return librarian->getAllTrackContainingText(words, {}, AllDatabaseTypes, newCollection(), {}); },
            "edited words " + ::testing::PrintToString(words));
}

// Dates, times and lengths the index shows itself, and those it leaves to
// SQL (before 1971, after 2037, beyond its longest length), in a time zone
// with summer time.
TEST_F(SearchIndex, ShowsDatesAndLengthsAsSqlDoes)
{
    const char* const zone = std::getenv("TZ");
    const std::string savedZone = zone ? zone : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    std::vector<ETrackColumn> searched = Librarian::kDefaultColumnsToIncludeInSearch;
    searched.push_back(TrackColumnDateCreated);
    searched.push_back(TrackColumnTimeLastPlayed);
    librarian->setColumnsOfTrackToIncludeInSearch(searched);
    useIndexes(true);
    const auto found = librarian->getAllTrackContainingText({ "e" }, {}, AllDatabaseTypes, newCollection(), {});
    ASSERT_GE(found->size(), 8u);
    const std::vector<std::pair<long long, int>> values { { -1000000000, 3000000 }, { 0, 0 }, { 4102444800, -5 },
        { 31536000, 1 }, { 2145916800, 86400 }, { 1688246460, 2000001 }, { 1679792400, 3599 }, { 1698541200, 7200 } };
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto track = found->getTrackAt(i);
        ASSERT_TRUE(track);
        track->_dateCreated.setValue(values[i].first);
        track->_timeLastPlayed.setValue(values[i].first + 3600);
        track->_length.setValue(values[i].second);
        ASSERT_EQ(track->update(), Ok);
    }
    for (const std::vector<std::string>& words :
        std::vector<std::vector<std::string>> { { "1938" }, { "2100" }, { "1970" }, { "01/01" }, { "26/03/2023" },
            { "29/10/2023 0" }, { "00:01" }, { "20:00" }, { "00:00" }, { "59:59" }, { "02:" }, { "/" } })
        expectSame(
            [&] { return librarian->getAllTrackContainingText(words, {}, AllDatabaseTypes, newCollection(), {}); },
            "shown words " + ::testing::PrintToString(words));
    if (zone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Entries of a playlist written through the library leave the index as it
// is (it holds none of them): it is not read again, and answers as SQL does.
TEST_F(SearchIndex, KeepsItsIndexThroughListEntryWrites)
{
    useIndexes(true);
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    const auto found = librarian->getAllTrackContainingText({ "e" }, {}, AllDatabaseTypes, newCollection(), {});
    std::vector<std::shared_ptr<Track>> computers;
    for (std::size_t i = 0; i < found->size() && computers.size() < 4; ++i)
        if (const auto track = found->getTrackAt(i); track && track->getDatabase().lock() == libraries[0])
            computers.push_back(track);
    ASSERT_EQ(computers.size(), 4u);
    // The playlist is made first: a new list may have the index read again.
    ASSERT_EQ(
        librarian->addTrackToPlaylistWithListPath(computers[0], { "Mix" }, NormalDatabase, List::kIndexBehindLastEntry),
        Ok);
    std::shared_ptr<const TrackSearchIndex> before;
    for (int attempt = 0; attempt < 2 && !before; ++attempt) {
        useIndexes(true);
        before = libraries[0]->searchIndex().ready(settings);
    }
    ASSERT_TRUE(before);
    for (std::size_t i = 1; i < computers.size(); ++i)
        ASSERT_EQ(librarian->addTrackToPlaylistWithListPath(
                      computers[i], { "Mix" }, NormalDatabase, List::kIndexBehindLastEntry),
            Ok);
    EXPECT_EQ(libraries[0]->searchIndex().ready(settings), before);
    expectSame(
        [&] { return librarian->getAllTrackContainingText({ "vel" }, {}, AllDatabaseTypes, newCollection(), {}); },
        "after list entries were written");

    // A write nobody told of beside a told list write: the index is read again.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(libraries[0]->getPathOfFile(MetaDataSchema).c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "UPDATE Track SET year = 1999 WHERE id = (SELECT MIN(id) FROM Track)", nullptr, nullptr,
                  nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    ASSERT_EQ(
        librarian->addTrackToPlaylistWithListPath(computers[0], { "Mix" }, NormalDatabase, List::kIndexBehindLastEntry),
        Ok);
    EXPECT_NE(libraries[0]->searchIndex().ready(settings), before);
}

// Searches within a playlist are answered from the library's index and the
// list's tracks read beside it, as SQL answers them (in the entries' order,
// a track once per entry), also after entries were added in front and
// behind, taken out, and their tracks edited and removed through the library.
TEST_F(SearchIndex, AnswersPlaylistSearchesAsSqlDoes)
{
    useIndexes(true);
    const auto found = librarian->getAllTracks({}, AllDatabaseTypes, newCollection(), {});
    std::vector<std::shared_ptr<Track>> computers;
    for (std::size_t i = 0; i < found->size() && computers.size() < 120; i += 7)
        if (const auto track = found->getTrackAt(i); track && track->getDatabase().lock() == libraries[0])
            computers.push_back(track);
    ASSERT_EQ(computers.size(), 120u);
    const std::vector<std::string> path { "Set" };
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(librarian->addTrackToPlaylistWithListPath(
                      computers[i], path, NormalDatabase, i % 3 == 0 ? 0 : List::kIndexBehindLastEntry),
            Ok);
    // A track twice.
    ASSERT_EQ(
        librarian->addTrackToPlaylistWithListPath(computers[5], path, NormalDatabase, List::kIndexBehindLastEntry), Ok);
    List named;
    ASSERT_EQ(librarian->getListByListPath(Playlist, path, NormalDatabase, named), Ok);
    const std::shared_ptr<List> list = librarian->getListByUniqueListId(named.getUniqueId());
    ASSERT_TRUE(list);

    const auto inList = [&](const std::vector<std::string>& words, const TrackOrdering& ordering,
                            const FilterValues& filters) {
        auto entries = librarian->getTrackCollectionForListWithOrdering(*list, {}, NormalDatabase,
            TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionPlaylist, false),
            {});
        auto result = newCollection();
        result->setColumnFilters(filters);
        return librarian->getAllTrackContainingText(words, ordering, AllDatabaseTypes, *entries, result, {});
    };
    FilterValues genre;
    {
        useIndexes(false);
        const auto all = inList({}, {}, {});
        ASSERT_EQ(all->size(), 101u);
        ASSERT_EQ(all->updateUniqueColumnValues({}), Ok);
        const std::vector<ColumnValue> values = all->getUniqueColumnValues(TrackColumnGenre);
        ASSERT_FALSE(values.empty());
        genre.addFilterValue(TrackColumnGenre, values.front());
    }
    const auto expectListSame = [&](const std::string& stage) {
        const std::size_t readBefore = libraries[0]->searchIndex().listsRead();
        for (const std::vector<std::string>& words : std::vector<std::vector<std::string>> {
                 {}, { "e" }, { "vel" }, { "e", "a" }, { "%" }, { "ÉDITH" }, { "zq" }, { " " } })
            for (const TrackOrdering& ordering :
                { TrackOrdering {}, TrackOrdering { { TrackColumnPlaylistPosition, OrderDescending } },
                    TrackOrdering { { TrackColumnTitle, OrderAscending } } })
                expectSame([&] { return inList(words, ordering, {}); },
                    stage + " in the playlist, words " + ::testing::PrintToString(words));
        expectSame([&] { return inList({ "e" }, {}, genre); }, stage + " in the playlist, filtered");
        // The index answered: it read the list's tracks.
        EXPECT_GT(libraries[0]->searchIndex().listsRead(), readBefore) << stage;
    };
    expectListSame("filled");

    for (std::size_t i = 100; i < 110; ++i)
        ASSERT_EQ(librarian->addTrackToPlaylistWithListPath(
                      computers[i], path, NormalDatabase, i % 2 == 0 ? 0 : List::kIndexBehindLastEntry),
            Ok);
    ASSERT_EQ(librarian->removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
                  { computers[1]->getUniversalId(), computers[50]->getUniversalId() }, Playlist, path, NormalDatabase),
        Ok);
    expectListSame("entries added and removed");

    computers[2]->_title.setValue("Velvet ÉDITH 100% in the set");
    ASSERT_EQ(computers[2]->update(), Ok);
    ASSERT_TRUE(librarian->removeTracks({ computers[3]->getUniversalId(), computers[5]->getUniversalId() }, true));
    expectListSame("tracks edited and removed");
}

// Writes of the list tree it is told of (a list added, one retitled) keep
// the index as it is; the list's tracks are read again after any write.
TEST_F(SearchIndex, KeepsItsIndexThroughListTreeWrites)
{
    useIndexes(true);
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    List first;
    std::vector<std::string> path { "Warm up" };
    ASSERT_EQ(librarian->createList(Playlist, libraries[0], path, false, first, false), Ok);
    std::shared_ptr<const TrackSearchIndex> before;
    for (int attempt = 0; attempt < 2 && !before; ++attempt) {
        useIndexes(true);
        before = libraries[0]->searchIndex().ready(settings);
    }
    ASSERT_TRUE(before);
    List second;
    std::vector<std::string> other { "Peak" };
    ASSERT_EQ(librarian->createList(Playlist, libraries[0], other, false, second, false), Ok);
    EXPECT_EQ(libraries[0]->searchIndex().ready(settings), before);
    const std::shared_ptr<List> shared = librarian->getListByUniqueListId(second.getUniqueId());
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->rename("Peak hour"), Ok);
    EXPECT_EQ(libraries[0]->searchIndex().ready(settings), before);
    // Retitled inside a transaction: told at once, committed afterwards or
    // rolled back (then a write nobody told of still has it read again).
    {
        Database::Transaction transaction(libraries[0]);
        ASSERT_EQ(shared->rename("Peak time"), Ok);
        ASSERT_EQ(transaction.commit(), Ok);
    }
    EXPECT_EQ(libraries[0]->searchIndex().ready(settings), before);
    {
        Database::Transaction transaction(libraries[0]);
        ASSERT_EQ(first.rename("Closing"), Ok);
        ASSERT_EQ(transaction.rollback(), Ok);
    }
    EXPECT_EQ(libraries[0]->searchIndex().ready(settings), before);

    // The list's tracks: read once, then again only after a write.
    const std::size_t read = libraries[0]->searchIndex().listsRead();
    ASSERT_TRUE(libraries[0]->searchIndex().listTracks(shared->getId(), Playlist));
    ASSERT_TRUE(libraries[0]->searchIndex().listTracks(shared->getId(), Playlist));
    EXPECT_EQ(libraries[0]->searchIndex().listsRead(), read + 1);
    const auto all = librarian->getAllTracks({}, AllDatabaseTypes, newCollection(), {});
    std::shared_ptr<Track> track;
    for (std::size_t i = 0; i < all->size() && !track; ++i)
        if (auto candidate = all->getTrackAt(i); candidate && candidate->getDatabase().lock() == libraries[0])
            track = candidate;
    ASSERT_TRUE(track);
    ASSERT_EQ(
        librarian->addTrackToPlaylistWithListPath(track, { "Peak time" }, NormalDatabase, List::kIndexBehindLastEntry),
        Ok);
    const auto tracks = libraries[0]->searchIndex().listTracks(shared->getId(), Playlist);
    ASSERT_TRUE(tracks);
    EXPECT_EQ(libraries[0]->searchIndex().listsRead(), read + 2);
    EXPECT_EQ(*tracks, std::vector<long long> { track->_id.getValue() });

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(libraries[0]->getPathOfFile(MetaDataSchema).c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "UPDATE Track SET year = 1999 WHERE id = (SELECT MIN(id) FROM Track)", nullptr, nullptr,
                  nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    EXPECT_NE(libraries[0]->searchIndex().ready(settings), before);
}

// A track written inside a transaction that is rolled back: a search inside
// it is answered by SQL, and the index keeps nothing of the write.
TEST_F(SearchIndex, KeepsNothingOfAWriteRolledBack)
{
    useIndexes(true);
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    const auto tracks = tracksOf(libraries[0], 1);
    ASSERT_EQ(tracks.size(), 1u);
    const std::string title = tracks[0]->_title.getValue();
    {
        Database::Transaction transaction(libraries[0]);
        tracks[0]->_title.setValue("Zzyzx rolled back");
        ASSERT_EQ(tracks[0]->update(), Ok);
        EXPECT_FALSE(libraries[0]->searchIndex().ready(settings));
        ASSERT_EQ(transaction.rollback(), Ok);
    }
    tracks[0]->_title.setValue(title);
    EXPECT_TRUE(libraries[0]->searchIndex().ready(settings));
    expectSame(
        [&] { return librarian->getAllTrackContainingText({ "zzyzx" }, {}, AllDatabaseTypes, newCollection(), {}); },
        "after the rollback");
    EXPECT_EQ(librarian->getAllTrackContainingText({ "zzyzx" }, {}, AllDatabaseTypes, newCollection(), {})->size(), 0u);
}

// A track edited inside another thread's transaction while a search asks
// for the index, then a list of the library retitled in the same
// transaction: once it commits, the index shows the edit.
TEST_F(SearchIndex, TakesInAnEditCommittedWhileItWasAskedFor)
{
    useIndexes(true);
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    List list;
    std::vector<std::string> listPath { "Opening" };
    ASSERT_EQ(librarian->createList(Playlist, libraries[0], listPath, false, list, false), Ok);
    useIndexes(true);
    const auto tracks = tracksOf(libraries[0], 1);
    ASSERT_EQ(tracks.size(), 1u);
    const std::shared_ptr<List> shared = librarian->getListByUniqueListId(list.getUniqueId());
    ASSERT_TRUE(shared);

    std::mutex mutex;
    std::condition_variable step;
    int stage = 0;
    const auto advanceTo = [&](int next) {
        const std::lock_guard<std::mutex> lock(mutex);
        stage = next;
        step.notify_all();
    };
    const auto waitFor = [&](int wanted) {
        std::unique_lock<std::mutex> lock(mutex);
        return step.wait_for(lock, std::chrono::seconds(60), [&] { return stage >= wanted; });
    };
    std::thread writer([&] {
        Database::Transaction transaction(libraries[0]);
        tracks[0]->_title.setValue("Qwxyv committed");
        EXPECT_EQ(tracks[0]->update(), Ok);
        advanceTo(1);
        EXPECT_TRUE(waitFor(2));
        EXPECT_EQ(shared->rename("Opening set"), Ok);
        EXPECT_EQ(transaction.commit(), Ok);
    });
    ASSERT_TRUE(waitFor(1));
    // Asked for from outside the transaction while it is open.
    EXPECT_FALSE(libraries[0]->searchIndex().ready(settings));
    advanceTo(2);
    writer.join();

    expectSame(
        [&] { return librarian->getAllTrackContainingText({ "qwxyv" }, {}, AllDatabaseTypes, newCollection(), {}); },
        "after the commit");
    EXPECT_EQ(librarian->getAllTrackContainingText({ "qwxyv" }, {}, AllDatabaseTypes, newCollection(), {})->size(), 1u);
}

// Told writes of the list tree inside transactions leave nothing behind that
// would let a write nobody told of pass unseen: neither several told in one
// transaction (one commit) nor one rolled back.
TEST_F(SearchIndex, LetsNoUntoldWritePassAfterToldOnes)
{
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    List list;
    std::vector<std::string> listPath { "Warm up" };
    ASSERT_EQ(librarian->createList(Playlist, libraries[0], listPath, false, list, false), Ok);
    const std::shared_ptr<List> shared = librarian->getListByUniqueListId(list.getUniqueId());
    ASSERT_TRUE(shared);
    struct Case {
        const char* what;
        int renames;
        bool commit;
    };
    int year = 1990;
    for (const Case& told : { Case { "three retitlings committed at once", 3, true },
             Case { "a retitling rolled back", 1, false }, Case { "two retitlings rolled back", 2, false } }) {
        std::shared_ptr<const TrackSearchIndex> before;
        for (int attempt = 0; attempt < 3 && !before; ++attempt) {
            useIndexes(true);
            before = libraries[0]->searchIndex().ready(settings);
        }
        ASSERT_TRUE(before) << told.what;
        {
            Database::Transaction transaction(libraries[0]);
            for (int i = 0; i < told.renames; ++i)
                ASSERT_EQ(shared->rename(std::string("Warm up ") + std::to_string(year) + "-" + std::to_string(i)), Ok);
            ASSERT_EQ(told.commit ? transaction.commit() : transaction.rollback(), Ok);
        }
        // Straight after, with no search in between.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(libraries[0]->getPathOfFile(MetaDataSchema).c_str(), &raw), SQLITE_OK);
        const std::string update
            = "UPDATE Track SET year = " + std::to_string(++year) + " WHERE id = (SELECT MIN(id) FROM Track)";
        EXPECT_EQ(sqlite3_exec(raw, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        EXPECT_NE(libraries[0]->searchIndex().ready(settings), before) << told.what;
        expectSame(
            [&] {
                return librarian->getAllTracks(
                    { { TrackColumnYear, OrderAscending }, { TrackColumnId, OrderAscending } }, AllDatabaseTypes,
                    newCollection(), {});
            },
            told.what);
    }
}

// A thread inside a transaction that added entries to a playlist sees them
// in a search within it, as SQL on its connection does, also when the list's
// tracks were read before.
TEST_F(SearchIndex, ShowsAThreadItsOwnEntriesInsideItsTransaction)
{
    useIndexes(true);
    const auto tracks = tracksOf(libraries[0], 4);
    ASSERT_EQ(tracks.size(), 4u);
    const std::vector<std::string> path { "Own" };
    ASSERT_EQ(
        librarian->addTrackToPlaylistWithListPath(tracks[0], path, NormalDatabase, List::kIndexBehindLastEntry), Ok);
    const auto searched = [&] {
        const auto entries = entriesOf(Playlist, path);
        return entries ? librarian->getAllTrackContainingText({}, {}, AllDatabaseTypes, *entries, newCollection(), {})
                       : nullptr;
    };
    useIndexes(true);
    // Read once: the list's tracks are held.
    const std::size_t read = libraries[0]->searchIndex().listsRead();
    ASSERT_TRUE(searched());
    ASSERT_EQ(searched()->size(), 1u);
    EXPECT_GT(libraries[0]->searchIndex().listsRead(), read);
    {
        Database::Transaction transaction(libraries[0]);
        for (std::size_t i = 1; i < tracks.size(); ++i)
            ASSERT_EQ(
                librarian->addTrackToPlaylistWithListPath(tracks[i], path, NormalDatabase, List::kIndexBehindLastEntry),
                Ok);
        const auto inside = searched();
        ASSERT_TRUE(inside);
        std::vector<long long> expected;
        for (const auto& track : tracks)
            expected.push_back(track->getUniversalId());
        EXPECT_EQ(inside->getData(), expected);
        ASSERT_EQ(transaction.rollback(), Ok);
    }
    ASSERT_EQ(searched()->size(), 1u);
}

// The index and a list's tracks are taken as of one change counter: entries
// written after the index was found current are not answered with it.
TEST_F(SearchIndex, TakesAListsTracksAtTheIndexsCounter)
{
    useIndexes(true);
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    const auto tracks = tracksOf(libraries[0], 2);
    ASSERT_EQ(tracks.size(), 2u);
    const std::vector<std::string> path { "Counted" };
    ASSERT_EQ(
        librarian->addTrackToPlaylistWithListPath(tracks[0], path, NormalDatabase, List::kIndexBehindLastEntry), Ok);
    List list;
    ASSERT_EQ(librarian->getListByListPath(Playlist, path, NormalDatabase, list), Ok);
    std::optional<std::uint32_t> counter;
    // Current again (a new list may have it read anew).
    const auto current = [&] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            useIndexes(true);
            if (libraries[0]->searchIndex().ready(settings, counter))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(current());
    ASSERT_TRUE(counter);
    EXPECT_TRUE(libraries[0]->searchIndex().listTracks(list.getId(), Playlist, counter));
    ASSERT_EQ(
        librarian->addTrackToPlaylistWithListPath(tracks[1], path, NormalDatabase, List::kIndexBehindLastEntry), Ok);
    EXPECT_FALSE(libraries[0]->searchIndex().listTracks(list.getId(), Playlist, counter));
    ASSERT_TRUE(current());
    const auto now = libraries[0]->searchIndex().listTracks(list.getId(), Playlist, counter);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, (std::vector<long long> { tracks[0]->_id.getValue(), tracks[1]->_id.getValue() }));
}

// The tables an index makes from its text columns for orderings and
// distinct values stay within their bound however many columns are used,
// and a table dropped and made again orders as before.
TEST_F(SearchIndex, BoundsTheTablesOfItsTextColumns)
{
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    std::shared_ptr<const TrackSearchIndex> index;
    ASSERT_EQ(TrackSearchIndex::build(
                  *libraries[0]->getDatabaseConnectionMetaData(), *libraries[0], settings, nullptr, index),
        Ok);
    ASSERT_TRUE(index);
    const std::size_t base = index->memoryBytes();
    std::vector<std::uint32_t> all(index->size());
    for (std::uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const Track track;
    const auto ordered = [&](ETrackColumn column) {
        int slot = -1;
        EXPECT_EQ(TrackSearchIndex::sortColumnOf(*track.retrieveValueBaseForColumn(column), slot), Ok) << column;
        std::vector<std::uint32_t> positions = all;
        index->order(positions, { { slot, false } });
        return positions;
    };
    const std::vector<std::uint32_t> byTitle = ordered(TrackColumnTitle);
    for (int round = 0; round < 2; ++round) {
        for (const ETrackColumn column :
            { TrackColumnArtist, TrackColumnAlbum, TrackColumnGenre, TrackColumnComment, TrackColumnFilename })
            EXPECT_FALSE(ordered(column).empty()) << column;
        for (const ETrackColumn column :
            { TrackColumnGenre, TrackColumnArtist, TrackColumnAlbum, TrackColumnComment }) {
            std::vector<TrackSearchIndex::Value> values;
            EXPECT_EQ(index->values(column, all, values), Ok) << column;
            EXPECT_FALSE(values.empty()) << column;
        }
        EXPECT_LE(index->memoryBytes(), base + 8 * index->size()) << "round " << round;
        EXPECT_EQ(ordered(TrackColumnTitle), byTitle) << "round " << round;
    }

    // One ordering by more text columns than the bound holds tables for
    // keeps them all while it runs: the next call makes none again.
    std::vector<TrackSearchIndex::SortColumn> five;
    for (const ETrackColumn column :
        { TrackColumnArtist, TrackColumnAlbum, TrackColumnGenre, TrackColumnComment, TrackColumnFilename }) {
        int slot = -1;
        ASSERT_EQ(TrackSearchIndex::sortColumnOf(*track.retrieveValueBaseForColumn(column), slot), Ok) << column;
        five.push_back({ slot, false });
    }
    std::vector<std::uint32_t> first = all;
    index->order(first, five);
    const std::size_t made = index->tablesMade();
    std::vector<std::uint32_t> second = all;
    index->order(second, five);
    EXPECT_EQ(index->tablesMade(), made);
    EXPECT_EQ(second, first);
}

// An ordering of many positions is sorted in runs that it merges, asking
// between them whether to stop: the order is the one sorted at once, and
// asked to stop, it stops.
TEST_F(SearchIndex, OrdersInRunsAndStopsWhenInterrupted)
{
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    std::shared_ptr<const TrackSearchIndex> index;
    ASSERT_EQ(TrackSearchIndex::build(
                  *libraries[0]->getDatabaseConnectionMetaData(), *libraries[0], settings, nullptr, index),
        Ok);
    ASSERT_TRUE(index);
    const Track track;
    std::vector<TrackSearchIndex::SortColumn> columns;
    for (const auto& [column, descending] : { std::make_pair(TrackColumnTitle, true), { TrackColumnId, false } }) {
        int slot = -1;
        ASSERT_EQ(TrackSearchIndex::sortColumnOf(*track.retrieveValueBaseForColumn(column), slot), Ok) << column;
        columns.push_back({ slot, descending });
    }
    std::vector<std::uint32_t> once(index->size());
    for (std::uint32_t i = 0; i < once.size(); ++i)
        once[i] = i;
    index->order(once, columns);
    // Every position many times over, more than a run holds: the copies of
    // a position end up side by side, in the order sorted at once.
    constexpr std::size_t kCopies = 23;
    std::vector<std::uint32_t> many;
    for (std::size_t copy = 0; copy < kCopies; ++copy)
        for (std::uint32_t i = 0; i < index->size(); ++i)
            many.push_back(i);
    ASSERT_GT(many.size(), 5u * 8192u);
    std::vector<std::uint32_t> expected;
    for (const std::uint32_t position : once)
        expected.insert(expected.end(), kCopies, position);
    std::vector<std::uint32_t> sorted = many;
    int asked = 0;
    EXPECT_TRUE(index->order(sorted, columns, [&] { return ++asked < 0; }));
    EXPECT_EQ(sorted, expected);
    EXPECT_GT(asked, 5);
    for (const int stopAt : { 1, 3, 7 }) {
        std::vector<std::uint32_t> stopped = many;
        int calls = 0;
        EXPECT_FALSE(index->order(stopped, columns, [&] { return ++calls >= stopAt; })) << stopAt;
        EXPECT_EQ(calls, stopAt);
    }
}

// The ordered listing answered by the index hears its caller's interruption.
TEST_F(SearchIndex, StopsAnOrderedListingWhenInterrupted)
{
    useIndexes(true);
    DatabaseInterruptor interruptor;
    interruptor.interrupt();
    const auto listed = librarian->getAllTracks(kOrderings[3], AllDatabaseTypes, newCollection(), interruptor);
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->isComplete());
    EXPECT_TRUE(librarian->getAllTracks(kOrderings[3], AllDatabaseTypes, newCollection(), {})->isComplete());
}

TEST_F(SearchIndex, IsDroppedWithTheLibrarysConnections)
{
    useIndexes(true);
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    EXPECT_TRUE(libraries[1]->searchIndex().ready(settings));
    libraries[1]->closeAllDatabaseConnections();
    libraries[1]->searchIndex().setEnabled(false);
    EXPECT_FALSE(libraries[1]->searchIndex().ready(settings));
}

// The program's end stops every index (being read or ready) for good: no
// use starts a reading again, and SQL answers as before.
TEST_F(SearchIndex, StopsEveryIndexForGoodWhenTheProgramEnds)
{
    useIndexes(true);
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    libraries[0]->searchIndex().drop();
    libraries[0]->searchIndex().start(settings);
    librarian->stopSearchIndexes();
    for (const auto& library : librarian->getAllDatabases())
        EXPECT_FALSE(library->searchIndex().ready(settings));
    const auto listed = librarian->getAllTrackContainingText({ "e" }, {}, AllDatabaseTypes, newCollection(), {});
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->isComplete());
    EXPECT_GT(listed->size(), 0u);
    for (const auto& library : librarian->getAllDatabases())
        EXPECT_FALSE(library->searchIndex().ready(settings));
}

// The whole collection as the browser lists it (the crate tree's root)
// hears its caller's interruption, as a crate's listing does.
TEST_F(SearchIndex, StopsTheWholeCollectionsListingWhenInterrupted)
{
    const auto root = std::make_shared<List>();
    ASSERT_EQ(librarian->getListByListPath(Crate, {}, NormalDatabase, *root), Ok);
    for (const bool interrupted : { true, false }) {
        DatabaseInterruptor interruptor;
        if (interrupted)
            interruptor.interrupt();
        auto listed
            = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionCrate, true);
        const EErrorCode read = root->getTrackCollectionOfCrate(NormalDatabase, listed, {}, interruptor);
        ASSERT_TRUE(listed);
        EXPECT_EQ(read, interrupted ? Interrupted : Ok);
        EXPECT_EQ(listed->isComplete(), !interrupted);
        if (!interrupted) {
            EXPECT_EQ(listed->size(), libraries.size() * kTracksPerLibrary);
        }
    }
}

// The last reference to a library goes on another thread while its index
// is read: the library waits for the reading and goes at once.
TEST_F(SearchIndex, ALibraryDroppedWhileItsIndexIsReadGoesAfterTheReading)
{
    const TrackSearchIndex::Settings settings = TrackSearchIndex::settingsOf(librarian.get());
    const std::string root = drive("USB2");
    libraries.back()->searchIndex().start(settings);
    const std::weak_ptr<Database> library = libraries.back();
    libraries.pop_back();
    std::thread([&] { EXPECT_TRUE(librarian->removeDeviceForPath(root)); }).join();
    EXPECT_TRUE(library.expired());
}

} // namespace facadetest
