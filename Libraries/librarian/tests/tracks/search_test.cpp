// The search and the ordered listing over attached libraries: words,
// wildcards taken literally, filters, orderings across libraries and
// groups of attached files, batches of 500, lists and cancelling.
#include "tracktestsupport.h"

#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"

#include "testsupport/waituntil.h"

#include "ulvo/key.h"

#include <future>
#include <thread>

using namespace librarian;

namespace
{

class Search : public tracktest::TrackTest
{
protected:
    void SetUp() override
    {
        database = trackLibrary("Library");
        connection = meta(database);
        ASSERT_EQ(attached.attachDatabase(database), Ok);
    }

    // Runs a search over every attached library; the result's ids.
    std::vector<long long> search(const std::vector<std::string>& words, const TrackOrdering& ordering = {},
        const FilterValues& filters = {}, EErrorCode expected = Ok)
    {
        auto result
            = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
        result->setColumnFilters(filters);
        EXPECT_EQ(Track::findAllContainingTextWithOrderGetUniversalIds(attached, *librarian, words, {}, ordering,
                      AllDatabaseTypes, *result, false, result, DatabaseInterruptor()),
            expected);
        EXPECT_EQ(result->isComplete(), expected == Ok);
        return result->getData();
    }

    static std::vector<long long> ids(const std::vector<std::shared_ptr<Track>>& tracks)
    {
        return Track::getUniversalIds(tracks.begin(), tracks.end());
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    MultipleDatabaseConnectionSqlite attached { log.callback(), MetaDataSchema };
};

TEST_F(Search, EveryWordMustMatchSomeColumn)
{
    auto a = stored(*connection, "Music/one.mp3", "Deep House", "Alpha");
    auto b = stored(*connection, "Music/two.mp3", "House", "Beta");
    auto c = stored(*connection, "Music/deep-three.mp3", "Three", "Gamma");
    const TrackOrdering byTitle { { TrackColumnTitle, OrderAscending } };
    EXPECT_EQ(search({ "deep", "alpha" }, byTitle), ids({ a }));
    EXPECT_EQ(search({ "HOUSE" }, byTitle), ids({ a, b }));
    EXPECT_EQ(search({ "deep" }, byTitle), ids({ a, c })) << "the file name is searched too";
    EXPECT_EQ(search({ "nothing" }, byTitle), std::vector<long long> {});
    EXPECT_EQ(search({}, byTitle), ids({ a, b, c }));
}

TEST_F(Search, WildcardsAndEscapeCharactersMatchLiterally)
{
    auto percent = stored(*connection, "Music/1.mp3", "100%");
    stored(*connection, "Music/2.mp3", "1000");
    auto underscore = stored(*connection, "Music/3.mp3", "a_b");
    stored(*connection, "Music/4.mp3", "axb");
    auto escaped = stored(*connection, "Music/5.mp3", "x\\%y");
    stored(*connection, "Music/6.mp3", "x\\zy");
    stored(*connection, "Music/7.mp3", "' OR 1=1 --");
    EXPECT_EQ(search({ "100%" }), ids({ percent }));
    EXPECT_EQ(search({ "a_b" }), ids({ underscore }));
    EXPECT_EQ(search({ "\\%" }), ids({ escaped }));
    EXPECT_EQ(search({ "' OR 1=1" }).size(), 1u);
}

TEST_F(Search, OrderingsOfEveryKind)
{
    auto a = stored(*connection, "Music/a.mp3", "b title");
    a->_bpmAnalyzed.setValue(120.0);
    a->_genre.setValue("Techno");
    auto b = stored(*connection, "Music/b.mp3", "A title");
    b->_bpm.setValue(100);
    b->_genre.setValue("House");
    auto c = stored(*connection, "Music/c.mp3", "C title");
    c->_bpmAnalyzed.setValue(130.0);
    for (const auto& track : { a, b, c })
        ASSERT_EQ(track->update(false, *connection), Ok);

    EXPECT_EQ(search({}, { { TrackColumnTitle, OrderAscending } }), ids({ b, a, c })) << "texts ignore case";
    EXPECT_EQ(search({}, { { TrackColumnTitle, OrderDescending } }), ids({ c, a, b }));
    EXPECT_EQ(search({}, { { TrackColumnBpmAnalyzed, OrderAscending } }), ids({ b, a, c }))
        << "a track without analysed tempo sorts at its tag tempo";
    EXPECT_EQ(
        search({}, { { TrackColumnGenre, OrderAscending }, { TrackColumnTitle, OrderAscending } }), ids({ c, b, a }))
        << "no genre sorts first";
    EXPECT_EQ(search({}, { { TrackColumnPlaylistPosition, OrderAscending }, { TrackColumnTitle, OrderAscending } }),
        ids({ b, a, c }))
        << "list positions without a list are dropped";

    // Ordering by an attribute keeps only tracks with its row; the packed flag keeps all.
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                  "DELETE FROM MetaData WHERE type = 4 AND id = " + std::to_string(c->_id.getValue()), {}),
        Ok);
    EXPECT_EQ(search({}, { { TrackColumnGenre, OrderAscending } }), ids({ b, a }));
    EXPECT_EQ(search({}, { { TrackColumnIsPacked, OrderAscending }, { TrackColumnTitle, OrderAscending } }),
        ids({ b, a, c }));
}

TEST_F(Search, DatesAndKeysMatchAsShown)
{
    auto keyed = stored(*connection, "Music/k.mp3", "Keyed");
    keyed->_key.setValue(5);
    auto dated = stored(*connection, "Music/d.mp3", "Dated");
    dated->_dateCreated.setValue(1371297600); // 2013-06-15 12:00 UTC
    stored(*connection, "Music/p.mp3", "Plain");
    for (const auto& track : { keyed, dated })
        ASSERT_EQ(track->update(false, *connection), Ok);
    librarian->setDateFormatString("%Y-%m-%d");
    const std::string camelot = Key::getTextualRepresentation(5, Key::Camelot, Key::Alphabetical).toStdString();
    ASSERT_FALSE(camelot.empty());

    struct Case {
        std::string word;
        bool notationChosen;
        std::vector<long long> expected;
    };
    for (const Case& c : std::vector<Case> {
             { camelot, true, ids({ keyed }) },
             { camelot, false, {} }, // no notation chosen: a key name matches nothing
             { "2013-06-15", true, ids({ dated }) },
             { "2013-06-16", false, {} },
             { "06-15", false, ids({ dated }) },
         }) {
        librarian->setFunctionToGetKeyDisplayMode(
            c.notationChosen ? std::function<int()>([] { return static_cast<int>(Key::Camelot); }) : nullptr);
        EXPECT_EQ(search({ c.word }), c.expected) << c.word << " " << c.notationChosen;
    }
}

TEST_F(Search, FiltersAllowEmptyAndListedValues)
{
    auto house = stored(*connection, "Music/a.mp3", "A");
    house->_genre.setValue("House");
    house->_year.setValue(1999);
    auto none = stored(*connection, "Music/b.mp3", "B");
    none->_year.setValue(1999);
    auto techno = stored(*connection, "Music/c.mp3", "C");
    techno->_genre.setValue("Techno");
    techno->_year.setValue(1999);
    auto otherYear = stored(*connection, "Music/d.mp3", "D");
    otherYear->_genre.setValue("House");
    otherYear->_year.setValue(2005);
    for (const auto& track : { house, none, techno, otherYear })
        ASSERT_EQ(track->update(false, *connection), Ok);
    const TrackOrdering byTitle { { TrackColumnTitle, OrderAscending } };
    EXPECT_EQ(search({}, byTitle,
                  { { TrackColumnGenre, { std::string(), std::string("House") } }, { TrackColumnYear, { 1999 } } }),
        ids({ house, none }));
    EXPECT_EQ(search({}, byTitle, { { TrackColumnYear, {} } }).size(), 4u) << "an empty set places no condition";
}

TEST_F(Search, ResultsArriveInBatchesOf500)
{
    Track::Pointers tracks;
    for (int i = 0; i < 1001; ++i)
        tracks.push_back(newTrack("Music/" + std::to_string(i) + ".mp3", "Title"));
    ASSERT_EQ(Track::insertMultiplePtr(*connection, tracks.begin(), tracks.end()), Ok);
    auto result = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    auto observer = std::make_shared<tracktest::CollectionObserver>();
    result->addTrackCollectionObserver(observer);
    ASSERT_EQ(Track::findAllContainingTextWithOrderGetUniversalIds(attached, *librarian, { "title" }, {}, {},
                  AllDatabaseTypes, *result, false, result, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(observer->batches, (std::vector<std::pair<int, int>> { { 0, 500 }, { 500, 500 }, { 1000, 1 } }));
    EXPECT_EQ(observer->completions, 1);
}

TEST_F(Search, ThreeLibrariesOrderedByTitleAndTheirDrives)
{
    auto second = trackLibrary("Second", false, NormalDatabase, "/media/user/Stick");
    auto third = trackLibrary("Third", false, NormalDatabase, "/media/user/Other");
    ASSERT_EQ(attached.attachDatabase(second), Ok);
    ASSERT_EQ(attached.attachDatabase(third), Ok);
    auto a = stored(*connection, "Music/a.mp3", "Bravo");
    auto b = stored(*meta(second), "Music/b.mp3", "Alpha");
    auto c = stored(*meta(third), "Music/c.mp3", "Charlie");
    auto d = stored(*meta(second), "Music/d.mp3", "Delta");
    EXPECT_EQ(search({}, { { TrackColumnTitle, OrderAscending } }), ids({ b, a, c, d }));
    EXPECT_EQ(
        search({}, { { TrackColumnDrive, OrderAscending }, { TrackColumnTitle, OrderAscending } }), ids({ c, b, d, a }))
        << "the computer's library sorts as \"Main drive\"";

    std::vector<long long> all;
    ASSERT_EQ(Track::findAllGetUniversalIds(attached, all), Ok);
    EXPECT_EQ(all.size(), 4u);
}

TEST_F(Search, MoreLibrariesThanOneConnectionAttachAreMergedInOrder)
{
    std::vector<std::string> titles;
    for (int library = 0; library < 12; ++library) {
        const std::string folder = "Library" + std::to_string(library);
        auto other = trackLibrary(folder.c_str(), false);
        ASSERT_EQ(attached.attachDatabase(other), Ok);
        for (int i = 0; i < 2; ++i) {
            const std::string title = "T" + std::to_string((library * 7 + i * 5) % 24 + 10);
            stored(*meta(other), "Music/" + std::to_string(i) + ".mp3", title);
            titles.push_back(title);
        }
    }
    ASSERT_GT(attached.getNumberOfGroups(), 1u);
    auto result = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    ASSERT_EQ(Track::findAllWithOrderGetUniversalIds(
                  attached, { { TrackColumnTitle, OrderDescending } }, AllDatabaseTypes, result),
        Ok);
    std::vector<std::string> found;
    for (const long long id : result->getData())
        found.push_back(librarian->getTrackByUniversalId(id)->_title.getValue());
    std::sort(titles.rbegin(), titles.rend());
    EXPECT_EQ(found, titles);
}

// A library whose track table is gone (another program dropped it, or its
// file is older than the table) fails a search of it, whatever place it
// has on the connection: the track table of a library attached after it
// is never read as its own.
TEST_F(Search, ALibraryWithoutItsTrackTableFailsItsSearchWhereverItIsAttached)
{
    for (const bool missingIsMain : { true, false }) {
        SCOPED_TRACE(missingIsMain ? "the group's main database" : "an attached one");
        const std::string round = missingIsMain ? "First" : "Second";
        auto missing = trackLibrary(("Missing" + round).c_str(), false, ITunesDatabase);
        auto kept = trackLibrary(("Kept" + round).c_str(), false, RekordBoxDatabase);
        auto track = stored(*meta(kept), "Music/kept.mp3", "Kept");
        MultipleDatabaseConnectionSqlite both { log.callback(), MetaDataSchema };
        for (const auto& library : missingIsMain ? std::vector { missing, kept } : std::vector { kept, missing })
            ASSERT_EQ(both.attachDatabase(library), Ok);
        ASSERT_EQ(meta(missing)->executeQueryWithBindingsNoResult("DROP TABLE Track", {}), Ok);

        const auto searchOf = [&](EDatabaseType kind, EErrorCode& searched) {
            auto result
                = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
            searched = Track::findAllContainingTextWithOrderGetUniversalIds(
                both, *librarian, {}, {}, {}, kind, *result, false, result, DatabaseInterruptor());
            return result;
        };
        EErrorCode searched = Ok;
        const auto gone = searchOf(ITunesDatabase, searched);
        EXPECT_NE(searched, Ok);
        EXPECT_FALSE(gone->isComplete());
        EXPECT_EQ(gone->getData(), std::vector<long long> {});
        const auto whole = searchOf(RekordBoxDatabase, searched);
        EXPECT_EQ(searched, Ok);
        EXPECT_EQ(whole->getData(), ids({ track }));
    }
}

TEST_F(Search, WithinACollectionAndWithinAPlaylist)
{
    auto a = stored(*connection, "Music/a.mp3", "House A");
    auto b = stored(*connection, "Music/b.mp3", "House B");
    auto c = stored(*connection, "Music/c.mp3", "House C");
    auto within = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    ASSERT_EQ(within->appendTracksByUniversalId({ c->getUniversalId(), a->getUniversalId() }, false, false), Ok);
    ASSERT_EQ(within->setComplete(true, DatabaseInterruptor()), Ok);
    auto result = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    ASSERT_EQ(
        Track::findAllContainingTextWithOrderGetUniversalIds(attached, *librarian, { "house" }, {},
            { { TrackColumnTitle, OrderAscending } }, AllDatabaseTypes, *within, true, result, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(result->getData(), ids({ a, c }));

    // A playlist answers with its own entries, in list order.
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                  "INSERT INTO List (id, type, title, path, isFolder, trackCount) VALUES (3, 1, 'P', 'P;', 0, 0)", {}),
        Ok);
    int number = 0;
    for (const auto& track : { b, a }) {
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
                      "trackNumber) VALUES (3, 1, ?, 0, '', ?)",
                      { track->_id.getValue(), ++number }),
            Ok);
    }
    auto list = std::make_shared<List>();
    list->_id.setValue(3);
    list->_type.setValue(Playlist);
    list->setDatabase(database);
    auto playlist
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionPlaylist, false);
    playlist->setList(list);
    ASSERT_EQ(playlist->appendTracksByUniversalId({ b->getUniversalId(), a->getUniversalId() }, false, false), Ok);
    auto found = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    ASSERT_EQ(Track::findAllContainingTextWithOrderGetUniversalIds(attached, *librarian, { "house" }, {}, {},
                  AllDatabaseTypes, *playlist, true, found, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(found->getData(), ids({ b, a }));
    ASSERT_EQ(Track::findAllContainingTextWithOrderGetUniversalIds(attached, *librarian, { "house" }, {},
                  { { TrackColumnPlaylistPosition, OrderDescending } }, AllDatabaseTypes, *playlist, true, found,
                  DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(found->getData(), ids({ b, a, a, b }));

    auto empty = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    auto none = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    ASSERT_EQ(Track::findAllContainingTextWithOrderGetUniversalIds(attached, *librarian, { "house" }, {}, {},
                  AllDatabaseTypes, *empty, true, none, DatabaseInterruptor()),
        Ok);
    EXPECT_TRUE(none->isComplete());
    EXPECT_EQ(none->size(), 0u);
}

// Interrupts the search from the test's thread while the search waits in
// its first batch.
class InterruptingObserver : public TrackCollectionChangeObserverInterface
{
public:
    void onTrackCollectionTracksInserted(std::shared_ptr<TrackCollection>, int, int) override
    {
        firstBatch.set_value();
        interrupted.get_future().wait();
    }
    std::promise<void> firstBatch;
    std::promise<void> interrupted;
};

TEST_F(Search, ASearchIsCancelledFromAnotherThread)
{
    Track::Pointers tracks;
    for (int i = 0; i < 2000; ++i)
        tracks.push_back(newTrack("Music/" + std::to_string(i) + ".mp3", "Title"));
    ASSERT_EQ(Track::insertMultiplePtr(*connection, tracks.begin(), tracks.end()), Ok);
    auto result = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    auto observer = std::make_shared<InterruptingObserver>();
    result->addTrackCollectionObserver(observer);
    DatabaseInterruptor interruptor;
    std::future<void> firstBatch = observer->firstBatch.get_future();
    std::future<EErrorCode> searching = std::async(std::launch::async, [&] {
        return Track::findAllContainingTextWithOrderGetUniversalIds(
            attached, *librarian, { "title" }, {}, {}, AllDatabaseTypes, *result, false, result, interruptor);
    });
    ASSERT_EQ(firstBatch.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    interruptor.interrupt();
    observer->interrupted.set_value();
    ASSERT_EQ(searching.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(searching.get(), Interrupted);
    EXPECT_FALSE(result->isComplete());
    EXPECT_EQ(result->size(), 500u);

    auto again = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionNone, false);
    EXPECT_EQ(Track::findAllContainingTextWithOrderGetUniversalIds(
                  attached, *librarian, { "title" }, {}, {}, AllDatabaseTypes, *again, false, again, interruptor),
        Interrupted)
        << "a used interruptor stops a search before it starts";
}

} // namespace
