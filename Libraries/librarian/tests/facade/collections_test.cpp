// Column filters and track collections on their own: filling, types,
// observers, invalidation, rearranging and comparing.
#include "facadetestsupport.h"

#include "librarian/facade/filtervalues.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include <sqlite3.h>

#include <limits>
#include <thread>

namespace facadetest
{

namespace
{

// Records the collection notifications, one line each.
class CollectionRecorder : public TrackCollectionChangeObserverInterface
{
public:
    void onTrackCollectionTracksInserted(std::shared_ptr<TrackCollection>, int first, int count) override
    {
        record("inserted " + std::to_string(first) + " " + std::to_string(count));
    }
    void onTrackCollectionInvalidated(std::shared_ptr<TrackCollection>) override { record("invalidated"); }
    void onTrackCollectionComplete(std::shared_ptr<TrackCollection>) override { record("complete"); }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events;
    }

private:
    void record(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _events.push_back(what);
    }
    std::mutex _mutex;
    std::vector<std::string> _events;
};

std::shared_ptr<List> listAt(EListType type, const std::vector<std::string>& path)
{
    auto list = List::createList(type, nullptr);
    EXPECT_EQ(list->setPath(path), Ok);
    return list;
}

const ColumnValue kBlank = std::monostate {};

} // namespace

class Collections : public FacadeTest
{
protected:
    std::shared_ptr<TrackCollection> collection(ETrackCollectionType type = TrackCollectionNone)
    {
        return TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, type, false);
    }
    std::shared_ptr<TrackCollection> withEntries(const std::vector<long long>& ids)
    {
        auto result = collection(TrackCollectionPlaylist);
        std::vector<ListTrackListEntry> entries;
        for (std::size_t i = 0; i < ids.size(); ++i)
            entries.push_back({ ids[i], static_cast<int>(i + 1), static_cast<long long>(100 + i) });
        EXPECT_EQ(result->appendTracksWithOrder(entries), Ok);
        return result;
    }
    static std::vector<long long> entryIds(const TrackCollection& collection)
    {
        std::vector<long long> ids;
        for (const ListTrackListEntry& entry : collection.getOrderList())
            ids.push_back(entry.entryId);
        return ids;
    }
    static std::vector<int> numbers(const TrackCollection& collection)
    {
        std::vector<int> result;
        for (const ListTrackListEntry& entry : collection.getOrderList())
            result.push_back(entry.trackNumber);
        return result;
    }
};

TEST(FilterValues, ValuesAndEquality)
{
    FilterValues filters;
    EXPECT_TRUE(filters.empty());
    filters.clearColumnValues(TrackColumnGenre);
    EXPECT_EQ(filters.size(), 1u);
    EXPECT_TRUE(filters.empty());
    EXPECT_EQ(filters, FilterValues());

    FilterValues::ValueSet out { ColumnValue(1) };
    EXPECT_TRUE(filters.getValue(TrackColumnGenre, out));
    EXPECT_TRUE(out.empty());
    out = { ColumnValue(1) };
    EXPECT_FALSE(filters.getValue(TrackColumnArtist, out));
    EXPECT_EQ(out.size(), 1u);

    filters.addFilterValue(TrackColumnBpm, 120);
    filters.addFilterValue(TrackColumnBpm, 120LL);
    filters.addFilterValue(TrackColumnArtist, std::string("A"));
    filters.addFilterValue(TrackColumnArtist, std::string("A"));
    EXPECT_FALSE(filters.empty());
    ASSERT_TRUE(filters.getValue(TrackColumnBpm, out));
    EXPECT_EQ(out.size(), 2u);
    ASSERT_TRUE(filters.getValue(TrackColumnArtist, out));
    EXPECT_EQ(out.size(), 1u);

    FilterValues intOnly;
    intOnly.addFilterValue(TrackColumnBpm, 120);
    FilterValues longOnly;
    longOnly.addFilterValue(TrackColumnBpm, 120LL);
    EXPECT_NE(intOnly, longOnly);

    FilterValues one;
    one.addFilterValue(TrackColumnGenre, std::string("b"));
    one.addFilterValue(TrackColumnGenre, std::string("a"));
    FilterValues other;
    other.addFilterValue(TrackColumnGenre, std::string("a"));
    other.addFilterValue(TrackColumnGenre, std::string("b"));
    other.clearColumnValues(TrackColumnKey);
    EXPECT_EQ(one, other);

    filters.clearAll();
    EXPECT_TRUE(filters.empty());
    EXPECT_EQ(filters.size(), 3u);
    std::vector<ETrackColumn> columns;
    for (const auto& [column, values] : filters) {
        EXPECT_TRUE(values.empty());
        columns.push_back(column);
    }
    EXPECT_EQ(columns, (std::vector<ETrackColumn> { TrackColumnArtist, TrackColumnBpm, TrackColumnGenre }));
}

TEST_F(Collections, AppendingTellsTheObserversOfNewTracksOnly)
{
    struct Case {
        bool duplicates;
        std::vector<long long> expected;
        std::vector<std::string> events;
    };
    for (const Case& c :
        { Case { false, { 7, 5 }, { "inserted 1 1" } }, Case { true, { 7, 5, 5, 7 }, { "inserted 1 3" } } }) {
        auto tracks = collection();
        ASSERT_EQ(tracks->appendTracksByUniversalId({ 7 }, false, false), Ok);
        auto recorder = std::make_shared<CollectionRecorder>();
        tracks->addTrackCollectionObserver(recorder);
        tracks->addTrackCollectionObserver(recorder);
        EXPECT_EQ(tracks->appendTracksByUniversalId({ 5, 5, 7 }, c.duplicates, false), Ok);
        EXPECT_EQ(tracks->appendTracksByUniversalId({}, c.duplicates, false), Ok);
        EXPECT_EQ(tracks->getData(), c.expected);
        EXPECT_EQ(recorder->events(), c.events);
    }
}

TEST_F(Collections, ReadingOutOfRangeGivesTheDefaults)
{
    auto tracks = withEntries({ 4, 9, 4 });
    tracks->setHistorylistTimes({ "10:00", "10:05" });
    EXPECT_EQ(tracks->getUniversalIdAtPosition(3), -1);
    EXPECT_EQ(tracks->getUniversalIdsForIndexes({ 1, 7 }), (std::vector<long long> { 9, -1 }));
    EXPECT_FALSE(tracks->getTrackAt(5));
    EXPECT_EQ(tracks->getTrackIndex(4), 0u);
    EXPECT_EQ(tracks->getTrackIndex(8), std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(tracks->getTrackIndexes(4), (std::vector<std::size_t> { 0, 2 }));
    EXPECT_TRUE(tracks->containsUniversalId(9));
    EXPECT_FALSE(tracks->containsUniversalId(-1));
    EXPECT_EQ(tracks->getPlayOrderOfTrackAt(2), 3);
    EXPECT_EQ(tracks->getPlayOrderIdOfTrackAt(1), 101);
    EXPECT_EQ(tracks->getPlayOrderIdOfTrackAt(3), 0);
    EXPECT_EQ(tracks->getIndexOfEntryById(102), 2);
    EXPECT_EQ(tracks->getIndexOfEntryById(5), -1);
    EXPECT_EQ(tracks->getHistorylistTimeOfTrackAt(1), "10:05");
    EXPECT_EQ(tracks->getHistorylistTimeOfTrackAt(2), "");
}

TEST_F(Collections, TypesAndPredicates)
{
    EXPECT_EQ(TrackCollection::getTrackCollectionType(PrepareList, NormalDatabase), 0x10);
    EXPECT_EQ(TrackCollection::getTrackCollectionType(Crate, SeratoDatabase), 0x84);
    EXPECT_EQ(TrackCollection::getTrackCollectionType(HistoryList, FilesystemDatabase), 0x48);

    auto tracks = collection();
    tracks->setTrackCollectionType(TrackCollectionSerato);
    EXPECT_EQ(tracks->getTrackCollectionType(), 0x80);
    tracks->setList(listAt(Crate, { "House" }));
    tracks->setTrackCollectionType(TrackCollectionSerato);
    EXPECT_EQ(tracks->getTrackCollectionType(), 0x90);
    EXPECT_EQ(tracks->getListType(), Crate);

    tracks->setTrackCollectionType(static_cast<ETrackCollectionType>(0x41));
    EXPECT_FALSE(tracks->isHistoryBased());
    EXPECT_TRUE(tracks->isWholeDatabase());
    EXPECT_TRUE(tracks->needsToReactToChangesTo(NormalDatabase));
    EXPECT_FALSE(tracks->needsToReactToChangesTo(FilesystemDatabase));
    tracks->setTrackCollectionType(TrackCollectionHistoryList);
    EXPECT_TRUE(tracks->isHistoryBased());
    tracks->setTrackCollectionType(TrackCollectionITunes);
    EXPECT_TRUE(tracks->isCollectionForForeignDatabasesOrFilesystem());
    EXPECT_FALSE(tracks->needsToReactToChangesTo(NormalDatabase));
    EXPECT_TRUE(tracks->needsToReactToChangesTo(ITunesDatabase));

    // The empty text filter means "no value" and makes the collection
    // filter-based rather than search-based.
    tracks->setSearchStringsAndSearchColumnsWithColumnOrdering({ { "deep" }, { TrackColumnTitle } }, {});
    EXPECT_TRUE(tracks->isSearchBased());
    tracks->setColumnFilters({ { TrackColumnGenre, { ColumnValue(std::string()) } } });
    FilterValues::ValueSet genres;
    ASSERT_TRUE(tracks->getColumnFilters().getValue(TrackColumnGenre, genres));
    EXPECT_EQ(genres, FilterValues::ValueSet { kBlank });
    EXPECT_TRUE(tracks->isFilterBased());
    EXPECT_FALSE(tracks->isSearchBased());
    tracks->setSearchStringsAndSearchColumnsWithColumnOrdering({ {}, { TrackColumnTitle } }, {});
    EXPECT_TRUE(tracks->getSearchStringsWithSearchColumns().second.empty());
}

TEST_F(Collections, CompletingTellsTheObserversAndEmptyCollectionsHaveNoValues)
{
    librarian->setTrackCollectionColumnsToUpdateForUniqueValues({ TrackColumnGenre, TrackColumnArtist });
    auto tracks = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, true);
    auto recorder = std::make_shared<CollectionRecorder>();
    tracks->addTrackCollectionObserver(recorder);
    EXPECT_EQ(tracks->setComplete(false, {}), Ok);
    EXPECT_FALSE(tracks->isComplete());
    EXPECT_EQ(tracks->setComplete(true, {}), Ok);
    EXPECT_TRUE(tracks->isComplete());
    EXPECT_EQ(tracks->setComplete(false, {}), Ok);
    EXPECT_TRUE(tracks->isComplete());
    EXPECT_TRUE(tracks->getUniqueColumnValues().empty());
    EXPECT_EQ(tracks->getUniqueColumnValuesCount(TrackColumnGenre), 0u);
    EXPECT_EQ(recorder->events(), (std::vector<std::string> { "complete" }));

    long long sum = 42;
    EXPECT_EQ(tracks->sumColumnFromId({ 1, 2 }, Track::kColumnNameLength, sum), Ok);
    EXPECT_EQ(sum, 42);
    // Ids no library holds: nothing runs, the sum is 0.
    ASSERT_EQ(tracks->appendTracksByUniversalId({ 3 }, false, false), Ok);
    EXPECT_EQ(tracks->sumColumnFromId({ 3 }, Track::kColumnNameLength, sum), Ok);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(tracks->sumColumnFromId({ 3 }, "length) FROM Track; --", sum), WrongValueType);

    DatabaseInterruptor interruptor;
    interruptor.interrupt();
    auto interrupted = collection();
    ASSERT_EQ(interrupted->appendTracksByUniversalId({ 3 }, false, false), Ok);
    EXPECT_EQ(interrupted->setComplete(true, interruptor), Interrupted);
    EXPECT_FALSE(interrupted->isComplete());

    tracks->addUniqueColumnValues(TrackColumnGenre, { ColumnValue(std::string("A")) });
    tracks->addUniqueColumnValues(TrackColumnGenre, { ColumnValue(std::string("B")) });
    EXPECT_EQ(tracks->getUniqueColumnValues(TrackColumnGenre), std::vector<ColumnValue> { std::string("A") });
}

TEST_F(Collections, MovingRangesRenumbersTheEntries)
{
    struct Case {
        std::vector<std::pair<int, int>> ranges;
        std::size_t target;
        EErrorCode result;
        std::vector<long long> entries;
    };
    const std::vector<long long> unchanged { 100, 101, 102 };
    for (const Case& c : {
             Case { { { 0, 0 } }, 2, Ok, { 101, 100, 102 } },
             Case { { { 2, 2 }, { 0, 0 } }, 0, Ok, { 102, 100, 101 } },
             Case { { { 1, 2 } }, 0, Ok, { 101, 102, 100 } },
             Case { { { 0, 0 } }, 4, TargetBeyondList, unchanged },
             Case { { { 2, 1 } }, 1, NoRanges, unchanged },
             Case { {}, 1, NoRanges, unchanged },
             Case { { { 1, 3 } }, 0, NoRanges, unchanged },
             Case { { { -1, 0 } }, 0, NoRanges, unchanged },
         }) {
        auto tracks = withEntries({ 1, 2, 3 });
        EXPECT_EQ(tracks->moveRanges(c.ranges, c.target), c.result);
        EXPECT_EQ(entryIds(*tracks), c.entries);
        EXPECT_EQ(numbers(*tracks), (std::vector<int> { 1, 2, 3 }));
        EXPECT_EQ(tracks->getData(), (std::vector<long long> { 1, 2, 3 }));
    }
    EXPECT_EQ(collection()->moveRanges({ { 0, 0 } }, 0), NoRanges);
}

TEST_F(Collections, ReversingAndRenumbering)
{
    auto tracks = withEntries({ 1, 2, 3 });
    tracks->setOrdering({ { TrackColumnTitle, OrderAscending } });
    tracks->reverseTracks();
    EXPECT_EQ(tracks->getData(), (std::vector<long long> { 3, 2, 1 }));
    EXPECT_EQ(numbers(*tracks), (std::vector<int> { 3, 2, 1 }));
    EXPECT_EQ(tracks->getOrdering().front().second, OrderDescending);
    tracks->setOrdering({ { TrackColumnTitle, OrderAscending }, { TrackColumnArtist, OrderAscending } });
    tracks->reverseTracks();
    EXPECT_EQ(tracks->getOrdering().front().second, OrderAscending);

    tracks->reverseTracks();
    auto recorder = std::make_shared<CollectionRecorder>();
    tracks->addTrackCollectionObserver(recorder);
    tracks->renumberByOrder();
    EXPECT_EQ(numbers(*tracks), (std::vector<int> { 1, 2, 3 }));
    EXPECT_FALSE(tracks->isValid());
    EXPECT_EQ(recorder->events(), std::vector<std::string>(3, "invalidated"));
}

TEST_F(Collections, LibraryChangesInvalidateTheCollectionsTheyTouch)
{
    auto recorder = std::make_shared<CollectionRecorder>();
    auto crate = collection(TrackCollectionCrate);
    crate->setList(listAt(Crate, { "House" }));
    crate->addTrackCollectionObserver(recorder);
    auto plain = collection();
    ASSERT_EQ(plain->appendTracksByUniversalId({ 5 }, false, false), Ok);

    struct Case {
        std::vector<std::string> path;
        EListType type;
        bool invalidates;
    };
    for (const Case& c : { Case { { "Techno" }, Crate, false }, Case { { "House" }, Playlist, false },
             Case { { "Deep", "House" }, Crate, false }, Case { { "House", "Deep" }, Crate, true },
             Case { { "House" }, Crate, true } }) {
        auto tracks = collection(TrackCollectionCrate);
        tracks->setList(listAt(Crate, { "House" }));
        librarian->notifyListChangeObserversTrackNumberChanged(c.path, c.type, 0, false);
        EXPECT_EQ(!tracks->isValid(), c.invalidates) << c.path.back();
        auto removed = collection(TrackCollectionCrate);
        removed->setList(listAt(Crate, { "House" }));
        removed->onListRemoved(*listAt(c.type, c.path), false);
        EXPECT_EQ(!removed->isValid(), c.invalidates) << c.path.back();
    }
    EXPECT_TRUE(plain->isValid());
    EXPECT_FALSE(crate->isValid());
    EXPECT_EQ(recorder->events(), std::vector<std::string>(2, "invalidated"));

    // Tracks: only ids the collection holds, but every removal.
    librarian->notifyTrackChangeObserversTrackChanged(-1, false);
    librarian->notifyTrackChangeObserversTrackChanged(6, false);
    librarian->notifyTrackChangeObserversTrackUniversalIdChanged(6, 5);
    librarian->notifyPerformanceDataChangeObservers(5, false);
    EXPECT_TRUE(plain->isValid());
    librarian->notifyTrackChangeObserversTrackChanged(5, false);
    EXPECT_FALSE(plain->isValid());
    auto other = collection();
    librarian->notifyTrackChangeObserversTracksRemoved({ 99 });
    EXPECT_FALSE(other->isValid());
}

TEST_F(Collections, AnAvailabilityChangeInvalidatesOnlyACollectionOrderedOrFilteredByIt)
{
    FilterValues byAvailability;
    byAvailability.addFilterValue(TrackColumnIsFileAvailable, 0);
    FilterValues byGenre;
    byGenre.addFilterValue(TrackColumnGenre, std::string("House"));
    struct Case {
        const char* what;
        TrackOrdering ordering;
        FilterValues filters;
        std::vector<long long> changed;
        bool invalidates;
    };
    const Case cases[] = {
        { "plain", {}, {}, { 5, 6 }, false },
        { "ordered by title", { { TrackColumnTitle, OrderAscending } }, byGenre, { 5 }, false },
        { "ordered by availability", { { TrackColumnIsFileAvailable, OrderDescending } }, {}, { 6, 5 }, true },
        { "filtered by availability", {}, byAvailability, { 5 }, true },
        { "filtered by availability, other tracks", {}, byAvailability, { 6, 7 }, false },
    };
    for (const Case& c : cases) {
        auto tracks = collection();
        ASSERT_EQ(tracks->appendTracksByUniversalId({ 4, 5 }, false, false), Ok);
        tracks->setOrdering(c.ordering);
        tracks->setColumnFilters(c.filters);
        auto recorder = std::make_shared<CollectionRecorder>();
        tracks->addTrackCollectionObserver(recorder);
        librarian->getTrackChangeObservers().notify([&c](TrackChangeObserverInterface& observer) {
            observer.notifyTracksAvailabilityChanged(c.changed, false);
        });
        EXPECT_EQ(!tracks->isValid(), c.invalidates) << c.what;
        EXPECT_EQ(recorder->events().size(), c.invalidates ? 1u : 0u) << c.what;
    }
}

TEST_F(Collections, ObserversAreHeldWeaklyAndOnce)
{
    auto tracks = collection();
    auto kept = std::make_shared<CollectionRecorder>();
    auto released = std::make_shared<CollectionRecorder>();
    tracks->addTrackCollectionObserver(released);
    tracks->addTrackCollectionObserver(kept);
    tracks->removeTrackCollectionObserver(std::make_shared<CollectionRecorder>());
    std::weak_ptr<CollectionRecorder> gone = released;
    released.reset();
    EXPECT_TRUE(gone.expired());
    tracks->invalidate();
    EXPECT_EQ(kept->events(), std::vector<std::string> { "invalidated" });
    tracks->removeTrackCollectionObserver(kept);
    tracks->invalidate();
    EXPECT_EQ(kept->events().size(), 1u);
}

TEST_F(Collections, CopiesCarryContentAndObserversButNotTheId)
{
    auto tracks = withEntries({ 1, 2 });
    auto recorder = std::make_shared<CollectionRecorder>();
    tracks->addTrackCollectionObserver(recorder);
    tracks->setOrdering({ { TrackColumnTitle, OrderAscending } });
    const std::shared_ptr<TrackCollection> copy = TrackCollection::clone(*tracks);
    EXPECT_FALSE(*copy == *tracks);
    EXPECT_EQ(copy->compare(tracks), 3);
    EXPECT_EQ(tracks->compare(copy), 3);
    EXPECT_EQ(copy->getData(), tracks->getData());
    copy->invalidate();
    EXPECT_EQ(recorder->events(), std::vector<std::string> { "invalidated" });
    // Registered once: one invalidation per change.
    *copy = *tracks;
    librarian->notifyTrackChangeObserversTrackChanged(1, false);
    EXPECT_EQ(recorder->events().size(), 3u);

    auto differentOrder = TrackCollection::clone(*tracks);
    differentOrder->setOrdering({ { TrackColumnTitle, OrderDescending } });
    EXPECT_EQ(differentOrder->compare(tracks), 1);
    auto differentFilter = TrackCollection::clone(*tracks);
    differentFilter->setColumnFilters({ { TrackColumnGenre, { ColumnValue(std::string("House")) } } });
    EXPECT_EQ(differentFilter->compare(tracks), 1);
    auto differentContent = TrackCollection::clone(*tracks);
    differentContent->reverseTracks();
    differentContent->setOrdering(tracks->getOrdering());
    EXPECT_EQ(differentContent->compare(tracks), 2);
    auto differentList = TrackCollection::clone(*tracks);
    differentList->setList(listAt(Playlist, { "Other" }));
    EXPECT_EQ(differentList->compare(tracks), 0);

    // Two threads copying one pair in opposite directions.
    std::thread a([&] {
        for (int i = 0; i < 2000; ++i)
            differentContent->transferValuesButLeaveCallbackFunctions(*differentOrder);
    });
    for (int i = 0; i < 2000; ++i) {
        differentOrder->transferValuesButLeaveCallbackFunctions(*differentContent);
        differentOrder->compare(differentContent);
    }
    a.join();
    EXPECT_EQ(differentOrder->size(), 2u);
}

TEST(DistinctValueQuery, TheTextRunsOnTheSystemsSqlite)
{
    QTemporaryDir folder;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const std::string attach = "ATTACH '" + folder.filePath("a.db").toStdString() + "' AS a";
    ASSERT_EQ(sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                  "CREATE TABLE a.Track (id INTEGER PRIMARY KEY, filename TEXT);"
                  "INSERT INTO a.Track VALUES (3, 'b.mp3'), (5, 'x.mp3'), (7, 'A.mp3'), (8, 'a.mp3');",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    std::vector<std::string> values;
    const auto collect = [](void* out, int, char** columns, char**) {
        static_cast<std::vector<std::string>*>(out)->push_back(columns[0]);
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(db,
                  "SELECT a.t.filename AS value, UPPER( t.filename ) AS valueUpper FROM a.Track t WHERE t.id IN (3, "
                  "7) GROUP BY value ORDER BY valueUpper ASC",
                  collect, &values, nullptr),
        SQLITE_OK);
    EXPECT_EQ(values, (std::vector<std::string> { "A.mp3", "b.mp3" }));
    sqlite3_close(db);
}

} // namespace facadetest
