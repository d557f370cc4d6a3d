// A list's tracks as a collection: the list-path query over one library and
// over attached libraries, exact paths, sub-lists, sorting and filters,
// crates over every library of a type.
#include "listtestsupport.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/multipledatabaseconnection.h"

using namespace librarian;

namespace
{

class ListCollections : public listtest::ListTest
{
protected:
    std::shared_ptr<List> filled(const std::string& title, const std::vector<std::shared_ptr<Track>>& members,
        const std::shared_ptr<List>& parent = nullptr, EListType type = Playlist, bool folder = false)
    {
        auto list = makeList(type, title, parent, folder);
        std::vector<std::shared_ptr<ListTrackList>> rows;
        for (std::size_t i = 0; i < members.size(); ++i)
            rows.push_back(entry(*list, *members[i], static_cast<int>(10 * (i + 1))));
        EXPECT_EQ(insert(rows), Ok);
        return list;
    }
    std::vector<long long> universal(const std::vector<std::shared_ptr<Track>>& members)
    {
        std::vector<long long> result;
        for (const auto& track : members)
            result.push_back(database->convertIdToUniversalId(track->_id.getValue()));
        return result;
    }
    std::vector<long long> collected(List& list, const TrackOrdering& ordering = List::kDefaultOrder)
    {
        auto collection = list.getTrackCollection(ordering, DatabaseInterruptor());
        EXPECT_TRUE(collection);
        if (!collection)
            return {};
        EXPECT_TRUE(collection->isComplete());
        return collection->getData();
    }
};

TEST_F(ListCollections, ListAndItsSubListsInListOrder)
{
    const auto members = tracks(4);
    auto sets = filled("Sets", { members[0] }, nullptr, Playlist, true);
    auto techno = filled("Techno", { members[2], members[1] }, sets);
    auto technology = filled("Technology", { members[3] }, sets);
    EXPECT_EQ(collected(*techno), universal({ members[2], members[1] }));
    const auto all = collected(*sets);
    EXPECT_EQ(all.size(), 4u);

    auto collection = techno->getTrackCollection(DatabaseInterruptor());
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->getList(), techno);
    EXPECT_EQ(collection->getPlayOrderOfTrackAt(0), 1);
    EXPECT_EQ(collection->getPlayOrderOfTrackAt(1), 2);
    EXPECT_EQ(collection->getPlayOrderOfTrackAt(2), 0);
    EXPECT_EQ(collection->getOrderList().size(), 2u);
    (void)technology;

    std::shared_ptr<TrackCollection> none;
    EXPECT_EQ(techno->getTrackCollection(none, List::kDefaultOrder, DatabaseInterruptor()), NoResultCollection);
    EXPECT_EQ(techno->getHighestTrackNumber(), 20);
}

TEST_F(ListCollections, PathsSelectExactlyTheirLists)
{
    const auto members = tracks(3);
    auto upper = filled("A", { members[0] });
    filled("B", { members[0] }, upper);
    auto lower = filled("a", { members[1] });
    filled("b", { members[1] }, lower);
    filled("A%", { members[2] });
    EXPECT_EQ(collected(*upper), universal({ members[0], members[0] }));
    EXPECT_EQ(collected(*lower), universal({ members[1], members[1] }));

    auto collection
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionPlaylist, true);
    ASSERT_EQ(ListTrackList::findAllTracksOfListPathWithOrder(
                  *connection, Playlist, { "A" }, false, {}, false, collection, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(collection->getData(), universal({ members[0] }));
}

TEST_F(ListCollections, SortingByAnAttributeKeepsTracksWithoutIt)
{
    auto a = stored(*connection, "Music/a.mp3", "A");
    a->_genre.setValue("Techno");
    auto b = stored(*connection, "Music/b.mp3", "B");
    b->_genre.setValue("House");
    auto c = stored(*connection, "Music/c.mp3", "C");
    for (const auto& track : { a, b, c })
        ASSERT_EQ(track->update(false, *connection), Ok);
    ASSERT_EQ(exec("DELETE FROM MetaData WHERE type = 4 AND id = " + std::to_string(c->_id.getValue())), Ok);
    auto list = filled("Sorted", { a, b, c });
    EXPECT_EQ(collected(*list, { { TrackColumnGenre, OrderAscending } }), universal({ c, b, a }));
    EXPECT_EQ(collected(*list, { { TrackColumnTitle, OrderDescending } }), universal({ c, b, a }));

    // Filters: a value, and no value.
    auto collection
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionPlaylist, true);
    collection->setColumnFilters(
        { { TrackColumnGenre, { ColumnValue(std::string("House")), ColumnValue(std::monostate {}) } } });
    ASSERT_EQ(ListTrackList::findAllTracksOfListPathWithOrder(*connection, Playlist, { "Sorted" }, false,
                  List::kDefaultOrder, true, collection, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(collection->getData(), universal({ b, c }));
}

TEST_F(ListCollections, AttachedLibrariesAndCrates)
{
    auto other = trackLibrary("Other", false);
    auto otherConnection = meta(other);
    const auto members = tracks(2);
    auto crate = filled("Crate", members, nullptr, Crate);
    filled("Sub", { members[0] }, crate, Crate);

    // The same crate path in the other library.
    auto far = stored(*otherConnection, "Other/far.mp3");
    auto otherCrate = List::createList(Crate, other);
    ASSERT_EQ(otherCrate->setPath(std::vector<std::string> { "Crate" }), Ok);
    ASSERT_EQ(otherCrate->save(*otherConnection), Ok);
    ListTrackList row;
    row._listId.setValue(otherCrate->getId());
    row._listType.setValue(Crate);
    row._trackId.setValue(far->_id.getValue());
    row._trackIdInOriginDatabase.setValue(far->_id.getValue());
    row._databaseUuid.setValue(otherConnection->getUuid());
    row._trackNumber.setValue(1);
    ASSERT_EQ(row.save(*otherConnection), Ok);

    auto collection = crate->getTrackCollection(DatabaseInterruptor());
    ASSERT_TRUE(collection);
    auto shown = collection->getData();
    std::sort(shown.begin(), shown.end());
    std::vector<long long> expected = universal(members);
    expected.push_back(other->convertIdToUniversalId(far->_id.getValue()));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected) << "each track once per library, sub-crates included";

    MultipleDatabaseConnectionSqlite attached(log.callback(), MetaDataSchema);
    ASSERT_EQ(attached.attachDatabase(database), Ok);
    ASSERT_EQ(attached.attachDatabase(other), Ok);
    auto onlyOther
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionCrate, true);
    ASSERT_EQ(ListTrackList::findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(attached, Crate,
                  { "Crate" }, false, { otherConnection }, List::kDefaultOrder, onlyOther, DatabaseInterruptor()),
        Ok);
    EXPECT_EQ(onlyOther->getData(), (std::vector<long long> { other->convertIdToUniversalId(far->_id.getValue()) }));
    auto untouched
        = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(*librarian, TrackCollectionCrate, true);
    ASSERT_EQ(ListTrackList::findAllTracksOfListPathOfDatabasesWithOrderReturnListOfUniversalIds(
                  attached, Crate, { "Crate" }, false, {}, List::kDefaultOrder, untouched, DatabaseInterruptor()),
        Ok);
    EXPECT_FALSE(untouched->isComplete());
}

} // namespace
