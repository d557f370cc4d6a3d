// List operations of a library: lists found or created from their paths,
// orderings, hierarchy, notifications, renumbering and the session's
// history list.
#include "database/databasetestsupport.h"

#include "librarian/lists/listtracklist.h"

namespace databasetest
{
namespace
{

class ListOperations : public DatabaseTest
{
protected:
    void SetUp() override { database = trackLibrary("Library"); }

    std::shared_ptr<List> listAt(const std::vector<std::string>& path, int ordering = List::kInvalidOrdering,
        EListType type = Playlist, bool* created = nullptr)
    {
        auto list = std::make_shared<List>();
        EXPECT_EQ(database->getOrCreateListForListPath(type, path, false, ordering, *list, created), Ok);
        return list;
    }

    int orderingOf(const std::string& title)
    {
        return static_cast<int>(count(database, "SELECT ordering FROM List WHERE title = '" + title + "'"));
    }

    QString numbers(long long listId)
    {
        return sqliteCli(metaFile(database),
            QString("SELECT group_concat(trackNumber) FROM (SELECT trackNumber FROM ListTrackList WHERE listId = %1 "
                    "ORDER BY trackNumber)")
                .arg(listId));
    }

    std::shared_ptr<Database> database;
};

TEST_F(ListOperations, APathOfThreeTitlesCreatesThreeNestedListsOnce)
{
    bool created = false;
    const auto live = listAt({ "Rock", "Eighties", "Live" }, List::kInvalidOrdering, Playlist, &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(live->getPath(), "Rock;Eighties;Live;");
    EXPECT_EQ(sqliteCliLines(metaFile(database),
                  "SELECT c.title || '<' || p.title FROM ListParentList JOIN List AS c ON c.id = listOriginId "
                  "JOIN List AS p ON p.id = listParentId ORDER BY c.id"),
        (QStringList { "Rock<Rock", "Eighties<Rock", "Live<Eighties" }));

    const auto again = listAt({ "Rock", "Eighties", "Live" }, List::kInvalidOrdering, Playlist, &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(again->getId(), live->getId());
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM List"), 3);
    // Live is below both others.
    EXPECT_EQ(sqliteCliLines(metaFile(database),
                  QString("SELECT p.title FROM ListHierarchy JOIN List AS p ON p.id = listId WHERE listIdChild = %1 "
                          "ORDER BY p.id")
                      .arg(live->getId())),
        (QStringList { "Rock", "Eighties" }));

    auto empty = std::make_shared<List>();
    EXPECT_EQ(database->getOrCreateListForListPath(Playlist, {}, false, -1, *empty), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM List"), 3);

    // Only playlist folders hold lists: the levels made above a playlist are
    // folders, and a plain playlist above refuses a list before anything is
    // made; crates nest as they are.
    EXPECT_EQ(sqliteCliLines(metaFile(database), "SELECT title || ':' || isFolder FROM List ORDER BY id"),
        (QStringList { "Rock:1", "Eighties:1", "Live:0" }));
    auto refused = std::make_shared<List>();
    for (const std::vector<std::string>& below : { std::vector<std::string> { "Rock", "Eighties", "Live", "Deeper" },
             std::vector<std::string> { "Rock", "Eighties", "Live", "Deeper", "Lower" } }) {
        EXPECT_EQ(database->getOrCreateListForListPath(Playlist, below, false, -1, *refused), ListParentNotAFolder);
        EXPECT_EQ(database->getOrCreateListForListPath(Playlist, below, true, -1, *refused), ListParentNotAFolder);
    }
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM List"), 3);
    listAt({ "Crate", "Below" }, List::kInvalidOrdering, Crate);
    EXPECT_EQ(listAt({ "Crate", "Below", "Lower" }, List::kInvalidOrdering, Crate)->getPath(), "Crate;Below;Lower;");
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM List WHERE type = 4 AND isFolder"), 0);
}

TEST_F(ListOperations, NewListsGoAfterTheirSiblingsOrMakeRoomAtTheirPlace)
{
    listAt({ "A" });
    EXPECT_EQ(orderingOf("A"), 1);
    listAt({ "B" });
    EXPECT_EQ(orderingOf("B"), 2);
    listAt({ "C" });
    listAt({ "Crates" }, List::kInvalidOrdering, Crate);
    EXPECT_EQ(orderingOf("Crates"), 1) << "orderings count per type";

    listAt({ "New" }, 2);
    EXPECT_EQ(orderingOf("A"), 1);
    EXPECT_EQ(orderingOf("New"), 2);
    EXPECT_EQ(orderingOf("B"), 3);
    EXPECT_EQ(orderingOf("C"), 4);
    EXPECT_EQ(orderingOf("Crates"), 1);
}

TEST_F(ListOperations, ObserversHearOfNewListsOnlyWhenTheyStay)
{
    const auto recorder = listRecorder();
    listAt({ "Outside" });
    EXPECT_EQ(recorder->taken(), (std::vector<std::string> { "added Outside" }));

    {
        Database::Transaction transaction(database);
        listAt({ "Dropped" });
        EXPECT_TRUE(recorder->taken().empty());
    }
    EXPECT_TRUE(recorder->taken().empty());
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM List WHERE title = 'Dropped'"), 0);

    {
        Database::Transaction transaction(database);
        listAt({ "Kept", "Inner" });
        EXPECT_EQ(transaction.commit(), Ok);
    }
    EXPECT_EQ(recorder->taken(), (std::vector<std::string> { "added Kept", "added Inner" }));
}

TEST_F(ListOperations, AFailedCreationLeavesNoRaisedOrderingsAndNoLoneList)
{
    listAt({ "First" });
    ASSERT_EQ(
        meta(database)->executeQueryWithBindingsNoResult(
            "CREATE TRIGGER refuse BEFORE INSERT ON ListParentList BEGIN SELECT RAISE(ABORT, 'refused'); END", {}),
        Ok);
    auto list = std::make_shared<List>();
    EXPECT_NE(database->getOrCreateListForListPath(Playlist, { "Second" }, false, 1, *list), Ok);
    EXPECT_EQ(orderingOf("First"), 1);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM List"), 1);
}

TEST_F(ListOperations, ListsAreReadByTypeByPathAndByUniqueId)
{
    const auto b = listAt({ "A", "B" });
    const auto a = listAt({ "A" });
    listAt({ "History" }, List::kInvalidOrdering, HistoryList);

    const auto playlists = database->getLists(Playlist);
    ASSERT_EQ(playlists.size(), 2u);
    EXPECT_EQ(playlists[0]->getTitle(), "A");
    EXPECT_EQ(playlists[1]->getTitle(), "B");
    EXPECT_TRUE(database->getLists(Playlist, FilesystemDatabase).empty());

    EXPECT_TRUE(database->isListWithPathInDatabase("A;B;", Playlist, AllDatabaseTypes));
    EXPECT_FALSE(database->isListWithPathInDatabase("A;C;", Playlist, AllDatabaseTypes));
    EXPECT_FALSE(database->isListWithPathInDatabase("A;B;", HistoryList, AllDatabaseTypes));
    EXPECT_FALSE(database->isListWithPathInDatabase("A;B", Playlist, AllDatabaseTypes));
    EXPECT_TRUE(log.contains("failed to convert list path:115"));

    const long long uniqueId = b->getUniqueId();
    const auto first = database->getListByUniqueListId(uniqueId);
    const auto second = database->getListByUniqueListId(uniqueId);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second) << "lists are not shared";
    EXPECT_EQ(first->getPath(), "A;B;");
    EXPECT_EQ(first->getDatabase(), database);
    EXPECT_FALSE(database->getListByUniqueListId(uniqueId + 1000));
    EXPECT_FALSE(trackLibrary("Other")->getListByUniqueListId(a->getUniqueId()));
}

TEST_F(ListOperations, HolesInTrackNumbersAreClosed)
{
    const auto list = listAt({ "Gaps" });
    const auto connection = meta(database);
    std::vector<std::shared_ptr<Track>> tracks;
    for (const int number : { 1, 3, 4 }) {
        tracks.push_back(stored(*connection, "/music/" + std::to_string(number) + ".mp3"));
        auto entry = std::make_shared<ListTrackList>();
        entry->_listId.setValue(list->getId());
        entry->_listType.setValue(Playlist);
        entry->_trackId.setValue(tracks.back()->_id.getValue());
        entry->_trackIdInOriginDatabase.setValue(tracks.back()->_id.getValue());
        entry->_databaseUuid.setValue(connection->getUuid());
        entry->_trackNumber.setValue(number);
        ASSERT_EQ(entry->save(*connection), Ok);
    }
    EXPECT_EQ(numbers(list->getId()), "1,3,4");
    EXPECT_EQ(database->removeHolesInTrackNumbersOfList(list->getUniqueId()), Ok);
    EXPECT_EQ(numbers(list->getId()), "1,2,3");
    EXPECT_EQ(database->removeHolesInTrackNumbersOfList(list->getUniqueId()), Ok);
    EXPECT_EQ(numbers(list->getId()), "1,2,3");
    EXPECT_EQ(database->removeHolesInTrackNumbersOfList(list->getUniqueId() + 1000), Ok) << "not of this library";
}

TEST_F(ListOperations, EmptyListsOfATypeAreRemoved)
{
    listAt({ "Empty" }, List::kInvalidOrdering, HistoryList);
    listAt({ "Playlist" });
    EXPECT_EQ(database->removeEmptyLists(HistoryList), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM List WHERE type = 2"), 0);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM List WHERE type = 1"), 1);
}

TEST_F(ListOperations, TheSessionKeepsItsHistoryList)
{
    EXPECT_FALSE(database->getHistorylistOfCurrentSession());
    EXPECT_FALSE(database->makeLatestHistorylistHistoryListOfSession()) << "no history list yet";

    const auto first = database->createHistorylistOfCurrentSession("Monday");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getType(), HistoryList);
    EXPECT_EQ(database->getHistorylistOfCurrentSession(), first);
    database->createHistorylistOfCurrentSession("Tuesday");

    const auto latest = database->makeLatestHistorylistHistoryListOfSession();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->getTitle(), "Tuesday");
    EXPECT_EQ(database->getHistorylistOfCurrentSession(), latest);
}

} // namespace
} // namespace databasetest
