// The older table names as views over the list tables: reading and writing
// through them, the ordering of new lists and the track counts that follow
// the entries. Checked with the sqlite3 tool on the library file.
#include "listtestsupport.h"

using namespace librarian;

namespace
{

class ListViews : public listtest::ListTest
{
protected:
    QString listRows()
    {
        return cli("SELECT id, type, title, path, isFolder, trackCount, ordering FROM List ORDER BY type, id");
    }
    QString parentRows() { return cli("SELECT * FROM ListParentList ORDER BY listOriginType, listOriginId"); }
    QString entryRows()
    {
        return cli("SELECT listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber FROM "
                   "ListTrackList ORDER BY id");
    }
};

TEST_F(ListViews, InsertingAnOlderListMakesATopLevelList)
{
    ASSERT_EQ(exec("INSERT INTO Playlist ( id, title ) VALUES ( 7, 'X' )"), Ok);
    EXPECT_EQ(listRows(), "7|1|X|X;|0|0|7");
    EXPECT_EQ(parentRows(), "7|1|7|1");

    ASSERT_EQ(exec("INSERT INTO Historylist ( id, title ) VALUES ( 7, 'H' )"), Ok);
    ASSERT_EQ(exec("INSERT INTO Preparelist ( id, title ) VALUES ( 2, 'P' )"), Ok);
    ASSERT_EQ(exec("INSERT INTO Crate ( id, title, path ) VALUES ( 3, 'C', 'Top;C;' )"), Ok);
    EXPECT_EQ(listRows(), "7|1|X|X;|0|0|7\n7|2|H|H;|0|0|7\n2|3|P|P;|0|0|2\n3|4|C|Top;C;|0|0|3");
    EXPECT_EQ(parentRows(), "7|1|7|1\n7|2|7|2\n2|3|2|3") << "a crate gets no parent row";
    EXPECT_EQ(cli("SELECT * FROM Crate"), "3|C|Top;C;");
    EXPECT_EQ(cli("SELECT * FROM Historylist"), "7|H");
}

TEST_F(ListViews, DeletesAndUpdatesReachOnlyTheirKind)
{
    for (const char* statement : { "INSERT INTO Playlist ( id, title ) VALUES ( 5, 'X' )",
             "INSERT INTO Historylist ( id, title ) VALUES ( 5, 'X' )",
             "INSERT INTO Crate ( id, title, path ) VALUES ( 5, 'X', 'X;' )" })
        ASSERT_EQ(exec(statement), Ok);
    ASSERT_EQ(exec("DELETE FROM Historylist WHERE id = 5"), Ok);
    EXPECT_EQ(cli("SELECT type FROM List ORDER BY type"), "1\n4");
    ASSERT_EQ(exec("UPDATE Playlist SET title = 'Y' WHERE id = 5"), Ok);
    EXPECT_EQ(cli("SELECT type || title FROM List ORDER BY type"), "1Y\n4X");
    ASSERT_EQ(exec("UPDATE Crate SET path = 'Z;' WHERE id = 5"), Ok);
    EXPECT_EQ(cli("SELECT path FROM List WHERE type = 4"), "Z;");
    ASSERT_EQ(exec("DELETE FROM Crate WHERE title = 'X'"), Ok);
    EXPECT_EQ(cli("SELECT type FROM List"), "1");
}

TEST_F(ListViews, NewListsAreOrderedAfterEveryTypeAndCountFromZero)
{
    ASSERT_EQ(exec("INSERT INTO List ( id, type, title, path ) VALUES ( 1, 1, 'A', 'A;' )"), Ok);
    EXPECT_EQ(cli("SELECT ordering || '|' || trackCount FROM List"), "1|0") << "a NULL track count becomes 0";
    ASSERT_EQ(exec("INSERT INTO List ( id, type, title, path, ordering ) VALUES ( 2, 2, 'B', 'B;', 40 )"), Ok);
    ASSERT_EQ(exec("INSERT INTO List ( id, type, title, path, trackCount ) VALUES ( 3, 4, 'C', 'C;', 0 )"), Ok);
    EXPECT_EQ(cli("SELECT ordering FROM List ORDER BY id"), "1\n40\n41");
}

TEST_F(ListViews, TrackCountsFollowTheEntries)
{
    auto playlist = makeList(Playlist, "P");
    auto crate = makeList(Crate, "C");
    const auto stored = tracks(3);
    ASSERT_EQ(insert({ entry(*playlist, *stored[0], 1), entry(*playlist, *stored[1], 2) }), Ok);
    EXPECT_EQ(cli("SELECT trackCount FROM List WHERE type = 1"), "2");
    ASSERT_EQ(exec("DELETE FROM ListTrackList WHERE trackNumber = 2"), Ok);
    EXPECT_EQ(cli("SELECT trackCount FROM List WHERE type = 1"), "1");

    ASSERT_EQ(exec("INSERT INTO CrateTrackList ( crateId, trackId ) VALUES ( " + std::to_string(crate->getId()) + ", "
                  + std::to_string(stored[2]->_id.getValue()) + " )"),
        Ok);
    EXPECT_EQ(cli("SELECT trackCount FROM List WHERE type = 4"), "1");
    ASSERT_EQ(exec("UPDATE List SET trackCount = 0 WHERE type = 4"), Ok);
    ASSERT_EQ(exec("DELETE FROM ListTrackList WHERE listType = 4"), Ok);
    EXPECT_EQ(cli("SELECT trackCount FROM List WHERE type = 4"), "-1") << "the count has no lower bound";

    ASSERT_EQ(exec("DELETE FROM Track WHERE id = " + std::to_string(stored[0]->_id.getValue())), Ok);
    EXPECT_EQ(cli("SELECT COUNT(*) || '|' || (SELECT trackCount FROM List WHERE type = 1) FROM ListTrackList"), "0|0")
        << "deleting a track deletes its entries";
}

TEST_F(ListViews, EntriesThroughTheOlderEntryTables)
{
    auto playlist = makeList(Playlist, "P");
    auto folder = makeList(Playlist, "F", nullptr, true);
    auto history = makeList(HistoryList, "H");
    auto crate = makeList(Crate, "C");
    const auto stored = tracks(1);
    const std::string track = std::to_string(stored[0]->_id.getValue());
    const auto into = [&](const std::string& view, long long list, const std::string& number) {
        const std::string listColumn = view == "HistorylistTrackList" ? "historylistId" : "playlistId";
        return exec("INSERT INTO " + view + " ( " + listColumn + ", trackId, trackIdInOriginDatabase, databaseUuid"
            + (number.empty() ? "" : ", trackNumber") + " ) VALUES ( " + std::to_string(list) + ", " + track + ", "
            + track + ", 'u'" + (number.empty() ? "" : ", " + number) + " )");
    };
    ASSERT_EQ(into("PlaylistTrackList", playlist->getId(), "4"), Ok);
    ASSERT_EQ(into("PlaylistTrackList", folder->getId(), "1"), Ok) << "a folder takes no entries: nothing, no error";
    ASSERT_EQ(into("PlaylistTrackList", history->getId(), "1"), Ok) << "a list of another kind: nothing";
    ASSERT_EQ(into("PlaylistTrackList", 999, "1"), Ok) << "no list: nothing";
    ASSERT_EQ(into("PreparelistTrackList", playlist->getId(), "1"), Ok) << "not a prepare list: nothing";
    ASSERT_EQ(into("HistorylistTrackList", history->getId(), ""), Ok);
    ASSERT_EQ(exec("INSERT INTO CrateTrackList ( crateId, trackId ) VALUES ( " + std::to_string(crate->getId()) + ", "
                  + track + " )"),
        Ok);
    const std::string p = std::to_string(playlist->getId());
    const std::string h = std::to_string(history->getId());
    const std::string c = std::to_string(crate->getId());
    EXPECT_EQ(entryRows(),
        QString::fromStdString(p + "|1|" + track + "|" + track + "|u|4\n" + h + "|2|" + track + "|" + track + "|u|0\n"
            + c + "|4|" + track + "|0|0|0"));
    EXPECT_EQ(cli("SELECT date FROM HistorylistTrackList"), "0");
    EXPECT_EQ(cli("SELECT crateId || '|' || trackId FROM CrateTrackList"), QString::fromStdString(c + "|" + track));

    ASSERT_EQ(exec("UPDATE PlaylistTrackList SET trackNumber = 9"), Ok);
    EXPECT_EQ(cli("SELECT trackNumber FROM ListTrackList WHERE listType = 1"), "9");
    ASSERT_EQ(exec("UPDATE ListTrackList SET databaseUuid = NULL WHERE listType = 2"), Ok);
    ASSERT_EQ(exec("DELETE FROM HistorylistTrackList"), Ok);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM ListTrackList WHERE listType = 2"), "1") << "NULL never matches";
    ASSERT_EQ(exec("DELETE FROM CrateTrackList"), Ok);
    ASSERT_EQ(exec("DELETE FROM PlaylistTrackList"), Ok);
    EXPECT_EQ(cli("SELECT listType FROM ListTrackList"), "2");
}

TEST_F(ListViews, EntriesWithoutTheirListStayOutOfTheViews)
{
    auto playlist = makeList(Playlist, "P");
    const auto stored = tracks(1);
    ASSERT_EQ(insert({ entry(*playlist, *stored[0], 1) }), Ok);
    ASSERT_EQ(exec("PRAGMA foreign_keys = OFF"), Ok);
    ASSERT_EQ(exec("DELETE FROM List"), Ok);
    ASSERT_EQ(exec("PRAGMA foreign_keys = ON"), Ok);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM ListTrackList"), "1");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM PlaylistTrackList"), "0");
}

TEST_F(ListViews, CrateHierarchyAndParentsOfTheOlderSchema)
{
    auto five = List::createList(Crate, database);
    five->_id.setValue(5);
    five->_title.setValue("Five");
    ASSERT_EQ(five->save(), Ok);
    auto seven = List::createList(Crate, database);
    seven->_id.setValue(7);
    seven->_title.setValue("Seven");
    ASSERT_EQ(seven->save(), Ok);
    auto playlist = makeList(Playlist, "P");

    ASSERT_EQ(exec("INSERT INTO CrateHierarchy ( crateId, crateIdChild ) VALUES ( 5, 7 )"), Ok);
    EXPECT_EQ(cli("SELECT * FROM ListHierarchy"), "5|4|7|4");
    ASSERT_EQ(exec("INSERT INTO ListHierarchy VALUES ( " + std::to_string(playlist->getId()) + ", 1, 7, 4 )"), Ok);
    EXPECT_EQ(cli("SELECT * FROM CrateHierarchy"), "5|7") << "rows of two crates only";
    ASSERT_EQ(exec("DELETE FROM CrateHierarchy WHERE crateId = 5"), Ok);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM ListHierarchy"), "1");

    ASSERT_EQ(exec("INSERT INTO CrateParentList ( crateOriginId, crateParentId ) VALUES ( 7, 5 )"), Ok);
    ASSERT_EQ(exec("INSERT INTO CrateParentList ( crateOriginId, crateParentId ) VALUES ( 5, 5 )"), Ok);
    EXPECT_EQ(cli("SELECT * FROM ListParentList WHERE listOriginType = 4 ORDER BY listOriginId"), "5|4|5|4\n7|4|5|4");
    EXPECT_EQ(cli("SELECT * FROM CrateParentList ORDER BY crateOriginId"), "5|5\n7|5");
    ASSERT_EQ(exec("DELETE FROM CrateParentList WHERE crateOriginId = 7"), Ok);
    EXPECT_EQ(cli("SELECT * FROM CrateParentList"), "5|5");
}

} // namespace
