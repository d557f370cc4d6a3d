// List entries: keys and foreign keys, multi-row writes that never inflate
// track counts nor roll back the caller's transaction, removals, finds and
// universal ids, also of tracks of another library.
#include "listtestsupport.h"

using namespace librarian;

namespace
{

class ListEntries : public listtest::ListTest
{
protected:
    std::vector<std::shared_ptr<ListTrackList>> entriesOf(
        const List& list, const std::vector<std::shared_ptr<Track>>& stored)
    {
        std::vector<std::shared_ptr<ListTrackList>> result;
        for (std::size_t i = 0; i < stored.size(); ++i)
            result.push_back(entry(list, *stored[i], static_cast<int>(i) + 1));
        return result;
    }
    long long trackCount(const List& list)
    {
        return sql("SELECT trackCount FROM List WHERE id = " + std::to_string(list.getId())
            + " AND type = " + std::to_string(list.getType()));
    }
};

TEST_F(ListEntries, SavedEntriesGetKeysAndMoveTheCount)
{
    auto playlist = makeList(Playlist, "P");
    const auto stored = tracks(2);
    auto first = entry(*playlist, *stored[0], 1);
    ASSERT_EQ(first->save(*connection), Ok);
    EXPECT_EQ(first->_id.getValue(), 1);
    EXPECT_EQ(trackCount(*playlist), 1);

    auto dangling = entry(*playlist, *stored[1], 2);
    dangling->_trackId.setValue(9999);
    EXPECT_EQ(dangling->save(*connection), ConstraintViolation) << "the track must exist";
    auto nowhere = entry(*playlist, *stored[1], 2);
    nowhere->_listType.setValue(Crate);
    EXPECT_EQ(nowhere->save(*connection), ConstraintViolation) << "the list must exist with that type";
    EXPECT_EQ(trackCount(*playlist), 1);
}

TEST_F(ListEntries, ManyEntriesInStatementsOf114)
{
    auto playlist = makeList(Playlist, "P");
    const auto stored = tracks(250);
    auto entries = entriesOf(*playlist, stored);
    ASSERT_EQ(insert(entries), Ok);
    EXPECT_EQ(trackCount(*playlist), 250);
    EXPECT_EQ(entries.back()->_id.getValue(), 250);
    EXPECT_EQ(cli("SELECT COUNT(DISTINCT id) || '|' || MIN(id) || '|' || MAX(id) FROM ListTrackList"), "250|1|250");
}

TEST_F(ListEntries, ReplacingStoredEntriesKeepsCountsExact)
{
    auto a = makeList(Playlist, "A");
    auto b = makeList(Playlist, "B");
    const auto stored = tracks(4);
    auto entries = entriesOf(*a, stored);
    ASSERT_EQ(insert(entries), Ok);
    for (auto& record : entries)
        record->_trackNumber.setValue(10 - record->_trackNumber.getValue());
    ASSERT_EQ(insert(entries, InsertConflict::UpdateExisting), Ok);
    EXPECT_EQ(trackCount(*a), 4) << "rewriting the entries in a new order";
    EXPECT_EQ(cli("SELECT group_concat(id || ':' || trackNumber) FROM ListTrackList"), "1:9,2:8,3:7,4:6");

    entries[0]->_listId.setValue(b->getId());
    ASSERT_EQ(insert({ entries[0] }, InsertConflict::UpdateExisting), Ok);
    EXPECT_EQ(trackCount(*a), 3);
    EXPECT_EQ(trackCount(*b), 1);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), 4);
}

TEST_F(ListEntries, AClashFailsWithoutTouchingTheCallersTransaction)
{
    auto playlist = makeList(Playlist, "P");
    const auto stored = tracks(3);
    auto entries = entriesOf(*playlist, stored);
    ASSERT_EQ(insert({ entries[0] }), Ok);

    ASSERT_EQ(connection->beginTransaction(), Ok);
    ASSERT_EQ(exec("UPDATE List SET title = 'Kept' WHERE id = " + std::to_string(playlist->getId())), Ok);
    auto clash = entry(*playlist, *stored[1], 2);
    clash->_id.setValue(entries[0]->_id.getValue());
    EXPECT_EQ(insert({ entries[2], clash }), ConstraintViolation);
    EXPECT_TRUE(entries[2]->_id.isNull()) << "the generated key is taken back";
    EXPECT_TRUE(connection->isInTransaction());
    ASSERT_EQ(connection->endTransaction(), Ok);
    EXPECT_EQ(cli("SELECT title || '|' || trackCount FROM List"), "Kept|1");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), 1);
}

TEST_F(ListEntries, RemovalsByTypeAndByList)
{
    auto p1 = makeList(Playlist, "P1");
    auto p2 = makeList(Playlist, "P2");
    auto crate = makeList(Crate, "C");
    const auto stored = tracks(2);
    ASSERT_EQ(insert({ entry(*p1, *stored[0], 1), entry(*p2, *stored[0], 1), entry(*p2, *stored[1], 2),
                  entry(*crate, *stored[0], 1) }),
        Ok);
    ASSERT_EQ(ListTrackList::removeAll(Playlist, p2->getId(), *connection), Ok);
    EXPECT_EQ(trackCount(*p2), 0);
    EXPECT_EQ(trackCount(*p1), 1);
    ASSERT_EQ(ListTrackList::removeAll(Playlist, *connection), Ok);
    EXPECT_EQ(cli("SELECT listType FROM ListTrackList"), "4");
    EXPECT_NE(
        connection->getStatementFor(ListTrackList::kTableName, ListTrackList::kStatementRemoveAllOfType), nullptr);
    EXPECT_NE(
        connection->getStatementFor(ListTrackList::kTableName, ListTrackList::kStatementRemoveAllOfList), nullptr);
    ASSERT_EQ(ListTrackList::clear(HistoryList, *connection), Ok);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), 1);
    ASSERT_EQ(ListTrackList::clear(Crate, *connection), Ok);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), 0);
}

TEST_F(ListEntries, DeletingAListLeavesNoRowsInTheLinkTables)
{
    auto root = makeList(Crate, "Root", nullptr, true);
    auto child = makeList(Crate, "Child", root);
    const auto stored = tracks(3);
    ASSERT_EQ(insert(entriesOf(*child, stored)), Ok);
    ASSERT_EQ(exec("DELETE FROM List WHERE title = 'Child'"), Ok);
    EXPECT_EQ(
        cli("SELECT (SELECT COUNT(*) FROM ListTrackList) || '|' || (SELECT COUNT(*) FROM ListHierarchy) || '|' || "
            "(SELECT COUNT(*) FROM ListParentList)"),
        "0|0|1");
}

TEST_F(ListEntries, FindsInPlayOrderWithUniversalIds)
{
    auto playlist = makeList(Playlist, "P");
    auto crate = makeList(Crate, "C");
    const auto stored = tracks(3);
    ASSERT_EQ(insert({ entry(*playlist, *stored[0], 3), entry(*playlist, *stored[1], 1),
                  entry(*playlist, *stored[2], 2), entry(*crate, *stored[0], 1) }),
        Ok);

    std::vector<ListTrackList::Pointer> found;
    ASSERT_EQ(ListTrackList::findAllByListIdOrderedByPlayOrder(*connection, playlist->getId(), Playlist, found), Ok);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->_trackNumber.getValue(), 1);
    EXPECT_EQ(found[2]->_trackNumber.getValue(), 3);
    EXPECT_EQ(found[0]->getUniversalId(), stored[1]->getUniversalId());
    EXPECT_EQ(found[2]->getUniversalId(), stored[0]->getUniversalId());

    std::vector<ListTrackList::Pointer> ofTrack;
    ASSERT_EQ(ListTrackList::findAllByTrackIdAndListType(*connection, stored[0]->_id.getValue(), Crate, ofTrack), Ok);
    ASSERT_EQ(ofTrack.size(), 1u);
    EXPECT_EQ(ofTrack[0]->_listId.getValue(), crate->getId());
    EXPECT_EQ(ofTrack[0]->getUniversalId(), Librarian::kInvalidTrackId) << "set only by the play-order find";
    EXPECT_EQ(ofTrack[0]->getUniversalId(*librarian), stored[0]->getUniversalId());
    ofTrack.clear();
    ASSERT_EQ(ListTrackList::findAllByTrackIdAndListType(*connection, 12345, Playlist, ofTrack), Ok);
    EXPECT_TRUE(ofTrack.empty());

    auto unknown = entry(*playlist, *stored[0], 1);
    unknown->_databaseUuid.setValue("no such library");
    unknown->setUniversalId(*librarian);
    EXPECT_EQ(unknown->getUniversalId(), Librarian::kInvalidTrackId);

    std::vector<long long> lists = { 77 };
    ASSERT_EQ(ListTrackList::findAllContainingTrackIdReturnUniqueListIds(*connection, {}, lists), Ok);
    EXPECT_EQ(lists, (std::vector<long long> { 77 })) << "no ids: untouched";
    ASSERT_EQ(ListTrackList::findAllContainingTrackIdReturnUniqueListIds(
                  *connection, { stored[0]->_id.getValue(), stored[1]->_id.getValue() }, lists),
        Ok);
    std::sort(lists.begin(), lists.end());
    std::vector<long long> expected = { playlist->getUniqueId(), crate->getUniqueId() };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lists, expected) << "each list once";
}

TEST_F(ListEntries, EntriesOfTracksOfAnotherLibrary)
{
    auto other = trackLibrary("Other");
    auto otherConnection = meta(other);
    auto foreign = stored(*otherConnection, "Elsewhere/x.mp3");
    auto reference = newTrack("Elsewhere/x.mp3");
    reference->_isExternalTrack.setValue(true);
    reference->_uuidOfExternalDatabase.setValue(otherConnection->getUuid());
    reference->_idTrackInExternalDatabase.setValue(foreign->_id.getValue());
    ASSERT_EQ(reference->save(false, *connection), Ok);

    auto playlist = makeList(Playlist, "P");
    auto record = entry(*playlist, *reference, 1);
    record->_trackIdInOriginDatabase.setValue(foreign->_id.getValue());
    record->_databaseUuid.setValue(otherConnection->getUuid());
    ASSERT_EQ(insert({ record }), Ok);

    std::vector<ListTrackList::Pointer> found;
    ASSERT_EQ(ListTrackList::findAllByListIdOrderedByPlayOrder(*connection, playlist->getId(), Playlist, found), Ok);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->_databaseUuid.getValue(), otherConnection->getUuid());
    EXPECT_EQ(found[0]->getUniversalId(), database->convertIdToUniversalId(reference->_id.getValue()))
        << "the reference row of the list's own library";
}

} // namespace
