// The numbers of list entries: shifting, removing by track and by number,
// writing a list anew in an order, the highest number, and removing tracks
// from a list path.
#include "listtestsupport.h"

using namespace librarian;

namespace
{

class EntryNumbering : public listtest::ListTest
{
protected:
    // The list's (track row id, number) pairs in number order.
    std::vector<std::pair<long long, int>> entries(const List& list)
    {
        std::vector<ListTrackList::Pointer> records;
        EXPECT_EQ(
            ListTrackList::findAllByListIdOrderedByPlayOrder(*connection, list.getId(), list.getType(), records), Ok);
        std::vector<std::pair<long long, int>> result;
        for (const auto& record : records)
            result.emplace_back(record->_trackId.getValue(), record->_trackNumber.getValue());
        return result;
    }
    std::vector<int> numbers(const List& list)
    {
        std::vector<int> result;
        for (const auto& [track, number] : entries(list))
            result.push_back(number);
        return result;
    }
    // A list with one entry per track, numbered 1 … n.
    std::shared_ptr<List> filled(EListType type, const std::string& title,
        const std::vector<std::shared_ptr<Track>>& members, const std::shared_ptr<List>& parent = nullptr)
    {
        auto list = makeList(type, title, parent);
        std::vector<std::shared_ptr<ListTrackList>> rows;
        for (std::size_t i = 0; i < members.size(); ++i)
            rows.push_back(entry(*list, *members[i], static_cast<int>(i + 1)));
        EXPECT_EQ(insert(rows), Ok);
        return list;
    }
    long long universal(const Track& track) { return database->convertIdToUniversalId(track._id.getValue()); }
};

TEST_F(EntryNumbering, ShiftMakesRoom)
{
    auto list = filled(Playlist, "P", tracks(4));
    ASSERT_EQ(
        ListTrackList::increaseTrackNumberByWhereTrackNumberLargerThan(*connection, list->getId(), Playlist, 3, 2), Ok);
    EXPECT_EQ(numbers(*list), (std::vector<int> { 1, 2, 5, 6 }));
    int highest = -1;
    ASSERT_EQ(ListTrackList::getHightestTrackNumber(*connection, list->getId(), Playlist, highest), Ok);
    EXPECT_EQ(highest, 6);
    auto empty = makeList(Playlist, "Empty");
    highest = -1;
    EXPECT_EQ(ListTrackList::getHightestTrackNumber(*connection, empty->getId(), Playlist, highest), NoMoreRows);
    EXPECT_EQ(highest, -1);
}

TEST_F(EntryNumbering, RemovesByTrackAndByNumber)
{
    auto members = tracks(3);
    auto list = makeList(Playlist, "P");
    ASSERT_EQ(insert({ entry(*list, *members[0], 1), entry(*list, *members[1], 2), entry(*list, *members[0], 3),
                  entry(*list, *members[2], 4) }),
        Ok);
    ASSERT_EQ(ListTrackList::removeEntriesOfListByUniversalId(
                  *connection, list->getId(), Playlist, { universal(*members[0]) }),
        Ok);
    EXPECT_EQ(numbers(*list), (std::vector<int> { 2, 4 }));
    ASSERT_EQ(ListTrackList::removeEntriesOfListByTrackNumber(*connection, list->getId(), Playlist, { 4 }), Ok);
    EXPECT_EQ(entries(*list), (std::vector<std::pair<long long, int>> { { members[1]->_id.getValue(), 2 } }));
    EXPECT_EQ(ListTrackList::removeEntriesOfListByTrackNumber(*connection, list->getId(), Playlist, {}), Ok);
    EXPECT_EQ(sql("SELECT trackCount FROM List WHERE id = " + std::to_string(list->getId())), 1);

    ASSERT_EQ(
        ListTrackList::updateTrackNumber(*connection, list->getId(), Playlist, members[1]->_id.getValue(), 2, 1), Ok);
    EXPECT_EQ(numbers(*list), (std::vector<int> { 1 }));
}

TEST_F(EntryNumbering, SaveInNewOrderKeepsEntriesAndOrigins)
{
    auto members = tracks(3);
    auto list = filled(Playlist, "P", members);
    // The middle entry stands for a track of another library.
    ASSERT_EQ(exec("UPDATE ListTrackList SET databaseUuid = 'other-uuid', trackIdInOriginDatabase = 77 WHERE "
                   "trackNumber = 2"),
        Ok);
    std::vector<ListTrackListEntry> order;
    std::vector<ListTrackList::Pointer> records;
    ASSERT_EQ(ListTrackList::findAllByListIdOrderedByPlayOrder(*connection, list->getId(), Playlist, records), Ok);
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        order.push_back({ (*it)->getUniversalId(), 0, (*it)->_id.getValue() });
    ASSERT_EQ(ListTrackList::saveListEntries(*connection, list->getId(), Playlist, order), Ok);
    EXPECT_EQ(entries(*list),
        (std::vector<std::pair<long long, int>> {
            { members[2]->_id.getValue(), 1 }, { members[1]->_id.getValue(), 2 }, { members[0]->_id.getValue(), 3 } }));
    EXPECT_EQ(sql("SELECT trackIdInOriginDatabase FROM ListTrackList WHERE databaseUuid = 'other-uuid'"), 77);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), 3);
    EXPECT_EQ(sql("SELECT trackCount FROM List WHERE id = " + std::to_string(list->getId())), 3);
    EXPECT_EQ(ListTrackList::saveListEntries(*connection, list->getId(), Playlist, {}), Ok);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), 3);
}

TEST_F(EntryNumbering, RemovesTracksFromAPathAndTheListsBelow)
{
    auto members = tracks(2);
    auto sets = filled(Playlist, "Sets", members);
    auto techno = filled(Playlist, "Techno", members, sets);
    auto technology = filled(Playlist, "Technology", members, sets);
    auto lower = filled(Playlist, "sets", members);
    auto wildcard = filled(Playlist, "Set_", members);
    auto crate = filled(Crate, "Sets", members);
    ASSERT_EQ(ListTrackList::removeTracksByIdFromListByListPathAndListSiblings(
                  *connection, { members[0]->_id.getValue() }, Playlist, { "Sets", "Techno" }),
        Ok);
    EXPECT_EQ(numbers(*techno), (std::vector<int> { 2 }));
    EXPECT_EQ(numbers(*technology).size(), 2u);
    ASSERT_EQ(ListTrackList::removeTracksByIdFromListByListPathAndListSiblings(
                  *connection, { members[0]->_id.getValue(), members[1]->_id.getValue() }, Playlist, { "Sets" }),
        Ok);
    EXPECT_TRUE(numbers(*sets).empty());
    EXPECT_TRUE(numbers(*techno).empty());
    EXPECT_TRUE(numbers(*technology).empty());
    for (const auto& untouched : { lower, wildcard, crate })
        EXPECT_EQ(numbers(*untouched).size(), 2u) << untouched->getPath();
    EXPECT_EQ(ListTrackList::removeTracksByIdFromListByListPathAndListSiblings(
                  *connection, { members[0]->_id.getValue() }, Playlist, { "" }),
        InvalidListPath);
}

} // namespace
