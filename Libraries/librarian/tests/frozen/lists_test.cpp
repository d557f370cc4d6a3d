// The list tables of schema 1.7.1: playlists, history and prepare lists with
// their entries, read whole, saved with derived ids, converted, and the
// exact statements they run.
#include "frozentestsupport.h"

#include "librarian/legacy/records_1_7_1.h"
#include "librarian/recordblocks.h"
#include "librarian/textarena.h"
#include "librarian/valueblocktext.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace librarian;

namespace
{

class FrozenLists : public frozentest::FrozenTest
{
protected:
    void SetUp() override
    {
        FrozenTest::SetUp();
        lists = frozenLibrary("Lists", "1.7.1");
        ASSERT_TRUE(lists);
        listConnection = meta(lists);
    }

    EErrorCode run(const std::string& sql) { return listConnection->executeQueryWithBindingsNoResult(sql, {}); }
    QString sql(const QString& query) { return cli(lists, query); }
    long long track(const std::string& file) { return stored(*listConnection, "Music/" + file)->_id.getValue(); }

    std::shared_ptr<Database> lists;
    std::shared_ptr<DatabaseConnectionInterface> listConnection;
};

TEST_F(FrozenLists, TablesAndConstraintTextsOfSchema171)
{
    EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name = 'PreparelistTrackList'"),
        "CREATE TABLE PreparelistTrackList ( [playlistId] INTEGER, [trackId] INTEGER, [trackIdInOriginDatabase] "
        "INTEGER, [databaseUuid] TEXT, [trackNumber] INTEGER, FOREIGN KEY ( [playlistId] ) REFERENCES Preparelist ( "
        "[id] )  ON DELETE CASCADE, FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE)");
    EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name = 'Historylist'"),
        "CREATE TABLE Historylist ( [id] INTEGER, [title] TEXT, PRIMARY KEY ( [id] ) )");
    EXPECT_EQ(sql("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND "
                  "tbl_name = 'HistorylistTrackList' ORDER BY name)"),
        "index_HistorylistTrackList_date index_HistorylistTrackList_historylistId "
        "index_HistorylistTrackList_trackId");

    EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name = 'HistorylistTrackList'"),
        "CREATE TABLE HistorylistTrackList ( [historylistId] INTEGER, [trackId] INTEGER, [trackIdInOriginDatabase] "
        "INTEGER, [databaseUuid] TEXT, [date] INTEGER, FOREIGN KEY ( [historylistId] ) REFERENCES Historylist ( "
        "[id] )  ON DELETE CASCADE, FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE)");

    const HistorylistTrackList_1_7_1 historyEntry;
    EXPECT_EQ(historyEntry._historylistId.getConstraintsString(),
        "FOREIGN KEY ( [historylistId] ) REFERENCES Historylist ( [id] )  ON DELETE CASCADE");
    // The history entry's keys refer to fixed columns and keep none of
    // their names: they are as small as a plain column.
    static_assert(sizeof(historyEntry._trackId) == sizeof(Value<long long>));
    const std::vector<std::pair<const ValueBase*, std::string>> keys
        = { { &historyEntry._historylistId, "Historylist" }, { &historyEntry._trackId, "Track" } };
    for (const auto& [key, table] : keys) {
        EXPECT_TRUE(key->isForeignKey());
        EXPECT_FALSE(key->isPrimaryKey());
        EXPECT_TRUE(key->isWithIndex());
        EXPECT_EQ(key->getForeignKeyTableName(), table);
        EXPECT_EQ(key->getForeignKeyColumnName(), "id");
        EXPECT_EQ(key->getTableName(), "HistorylistTrackList");
    }
    EXPECT_EQ(historyEntry._trackId.getConstraintsString(),
        "FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE");
    EXPECT_EQ(historyEntry._trackIdInOriginDatabase.getColumnName(), "trackIdInOriginDatabase");
    EXPECT_EQ(HistorylistTrackList_1_7_1::kColumnNameTrackIdOnOriginDatabase, "trackIdInOriginDatabase");
    EXPECT_EQ(historyEntry._universalId, -1);
    const PlaylistTrackList_1_7_1 playlistEntry;
    EXPECT_EQ(playlistEntry._playlistId.getConstraintsString(),
        "FOREIGN KEY ( [playlistId] ) REFERENCES Playlist ( [id] )  ON DELETE CASCADE");
    EXPECT_EQ(playlistEntry._trackId.getConstraintsString(),
        "FOREIGN KEY ( [trackId] ) REFERENCES Track ( [id] )  ON DELETE CASCADE");

    // An entry built on another table still answers its own table name.
    const std::string table = "PreparelistTrackList";
    const PlaylistTrackList_1_7_1 elsewhere(table, "Preparelist", "id");
    EXPECT_EQ(elsewhere.getTableName(), "PlaylistTrackList");
    EXPECT_EQ(elsewhere._trackNumber.getTableName(), table);
    EXPECT_EQ(elsewhere._playlistId.getConstraintsString(),
        "FOREIGN KEY ( [playlistId] ) REFERENCES Preparelist ( [id] )  ON DELETE CASCADE");

    const Historylist_1_7_1 history;
    EXPECT_EQ(history.getTableName(), "Historylist");
    EXPECT_EQ(history._id.getTableName(), "Historylist");
    EXPECT_EQ(history._id.getConstraintsString(), "PRIMARY KEY AUTOINCREMENT");
    EXPECT_TRUE(history._id.isNull());
    EXPECT_EQ(Playlist_1_7_1::kDefaultOrder, (TrackOrdering { { TrackColumnPlaylistPosition, OrderAscending } }));
    EXPECT_EQ(Preparelist_1_7_1::kDefaultOrder, (TrackOrdering { { TrackColumnPreparelistPosition, OrderAscending } }));
    EXPECT_TRUE(Historylist_1_7_1::kDefaultOrder.empty());
    EXPECT_EQ(initOffsetsHistorylist().size(), 2u);
    EXPECT_EQ(initOffsetsPreparelistTrackList().size(), 5u);
}

// Every statement of the records, as SQLite ran it: the inserts with two
// blanks after VALUES, the template's selects with "as t " and the
// prepare-list entry select without alias.
TEST_F(FrozenLists, StatementTextsAsRun)
{
    const long long trackId = track("a.mp3");
    frozentest::StatementTrace trace(handleOf(listConnection));
    Playlist_1_7_1 playlist;
    playlist._title.setValue("P");
    ASSERT_EQ(playlist.save(*listConnection), Ok);
    PlaylistTrackList_1_7_1 entry;
    entry._playlistId.setValue(playlist._id.getValue());
    entry._trackId.setValue(trackId);
    ASSERT_EQ(entry.save(*listConnection), Ok);
    Historylist_1_7_1 history;
    history._id.setValue(7);
    history._title.setValue("Friday");
    ASSERT_EQ(history.save(*listConnection), Ok);
    HistorylistTrackList_1_7_1 played;
    played._historylistId.setValue(7);
    played._trackId.setValue(trackId);
    ASSERT_EQ(played.save(*listConnection), Ok);
    Preparelist_1_7_1 prepare;
    ASSERT_EQ(prepare.save(*listConnection), Ok);
    PreparelistTrackList_1_7_1 prepared;
    prepared._playlistId.setValue(prepare._id.getValue());
    prepared._trackId.setValue(trackId);
    ASSERT_EQ(prepared.save(*listConnection), Ok);

    std::vector<Playlist_1_7_1::Pointer> playlists;
    ASSERT_EQ(Playlist_1_7_1::findAll(*listConnection, playlists), Ok);
    std::vector<Historylist_1_7_1::Pointer> histories;
    ASSERT_EQ(Historylist_1_7_1::findAll(*listConnection, histories), Ok);
    std::vector<Preparelist_1_7_1::Pointer> preparelists;
    ASSERT_EQ(Preparelist_1_7_1::findAll(*listConnection, preparelists), Ok);
    std::vector<PlaylistTrackList_1_7_1::Pointer> entries;
    ASSERT_EQ(PlaylistTrackList_1_7_1::findAllWhere(*listConnection, {}, CombineAnd, {}, entries), Ok);
    std::vector<HistorylistTrackList_1_7_1::Pointer> historyEntries;
    ASSERT_EQ(HistorylistTrackList_1_7_1::findAllWhere(*listConnection, {}, CombineAnd, {}, historyEntries), Ok);
    std::vector<PreparelistTrackList_1_7_1::Pointer> prepareEntries;
    ASSERT_EQ(PreparelistTrackList_1_7_1::findAll(*listConnection, prepareEntries), Ok);
    ASSERT_EQ(PreparelistTrackList_1_7_1::findAll(*listConnection, prepareEntries), Ok);

    const std::string entryColumns = "playlistId, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber";
    std::vector<std::string> run;
    for (const std::string& text : trace.texts)
        if (text.rfind("SELECT MAX", 0) != 0)
            run.push_back(text);
    EXPECT_EQ(run,
        (std::vector<std::string> { "INSERT INTO Playlist ( id, title ) VALUES  ( ?, ? )",
            "INSERT INTO PlaylistTrackList ( " + entryColumns + " ) VALUES  ( ?, ?, ?, ?, ? )",
            "INSERT INTO Historylist ( id, title ) VALUES  ( ?, ? )",
            "INSERT INTO HistorylistTrackList ( historylistId, trackId, trackIdInOriginDatabase, databaseUuid, date ) "
            "VALUES  ( ?, ?, ?, ?, ? )",
            "INSERT INTO Preparelist ( id, title ) VALUES  ( ?, ? )",
            "INSERT INTO PreparelistTrackList ( " + entryColumns + " ) VALUES  ( ?, ?, ?, ?, ? )",
            "SELECT t.id, t.title FROM Playlist as t ", "SELECT t.id, t.title FROM Historylist as t ",
            "SELECT t.id, t.title FROM Preparelist as t ",
            "SELECT t."
                + std::string("playlistId, t.trackId, t.trackIdInOriginDatabase, t.databaseUuid, "
                              "t.trackNumber FROM PlaylistTrackList as t "),
            "SELECT t.historylistId, t.trackId, t.trackIdInOriginDatabase, t.databaseUuid, t.date FROM "
            "HistorylistTrackList as t ",
            "SELECT " + entryColumns + " FROM PreparelistTrackList",
            "SELECT " + entryColumns + " FROM PreparelistTrackList" }));
    EXPECT_EQ(trace.startingWith("SELECT MAX").size(), 2u) << "the playlist's and the prepare list's derived ids";
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(histories[0]->getTableName(), "Historylist");
    EXPECT_EQ(prepareEntries.size(), 2u) << "appended twice, from the cached statement";
    EXPECT_EQ(prepareEntries[0]->_trackId.getValue(), trackId);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Playlist; SELECT COUNT(*) FROM Preparelist;"), "1\n1");
}

// Derived ids: the highest plus one, retried while the highest moves (at
// most ten times), 92 when it does not.
TEST_F(FrozenLists, DerivedIdsAreTheHighestPlusOneAndRetried)
{
    Playlist_1_7_1 first;
    ASSERT_EQ(first.save(*listConnection), Ok);
    EXPECT_EQ(first._id.getValue(), 1);
    ASSERT_EQ(run("INSERT INTO Playlist (id, title) VALUES (41, 'Old')"), Ok);
    Playlist_1_7_1 next;
    next._title.setValue("Next");
    ASSERT_EQ(next.save(*listConnection), Ok);
    EXPECT_EQ(next._id.getValue(), 42);
    EXPECT_FALSE(next._id.isNull());
    EXPECT_EQ(sql("SELECT title FROM Playlist WHERE id = 42"), "Next");

    // Another writer takes 43 while the insert runs: the insert retries.
    ASSERT_EQ(run("CREATE TRIGGER takes BEFORE INSERT ON Playlist WHEN NEW.title = 'Clash' AND NEW.id = 43 "
                  "BEGIN INSERT INTO Playlist (id, title) VALUES (43, 'Taken'); SELECT RAISE(FAIL, 'taken'); END"),
        Ok);
    ASSERT_EQ(run("CREATE TRIGGER always BEFORE INSERT ON Playlist WHEN NEW.title = 'Always' "
                  "BEGIN INSERT INTO Playlist (id, title) VALUES (NEW.id, 'Taken'); SELECT RAISE(FAIL, 'taken'); END"),
        Ok);
    ASSERT_EQ(run("CREATE UNIQUE INDEX unique_title ON Playlist (title)"), Ok);

    // The highest is read before each attempt; one that repeats ends it.
    struct Case {
        const char* title;
        EErrorCode result;
        std::size_t inserts;
        std::size_t maxima;
        long long id;
    };
    const std::vector<Case> cases = {
        { "Clash", Ok, 2, 2, 44 },
        { "Next", ConstraintViolation, 1, 2, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        frozentest::StatementTrace trace(handleOf(listConnection));
        Playlist_1_7_1 list;
        list._title.setValue(c.title);
        EXPECT_EQ(list.save(*listConnection), c.result);
        EXPECT_EQ(trace.startingWith("INSERT INTO Playlist ( id, title )").size(), c.inserts);
        EXPECT_EQ(trace.startingWith("SELECT MAX").size(), c.maxima);
        if (c.id > 0)
            EXPECT_EQ(list._id.getValue(), c.id);
        else
            EXPECT_TRUE(list._id.isNull()) << "a failed insert leaves the record as it was";
    }

    // The highest keeps moving: ten attempts, then 92.
    ASSERT_EQ(run("DROP INDEX unique_title"), Ok);
    frozentest::StatementTrace trace(handleOf(listConnection));
    Playlist_1_7_1 always;
    always._title.setValue("Always");
    EXPECT_EQ(always.save(*listConnection), ConstraintViolation);
    EXPECT_EQ(trace.startingWith("INSERT INTO Playlist ( id, title )").size(), 10u);
    EXPECT_TRUE(always._id.isNull());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Playlist WHERE title = 'Taken'"), "11");
}

TEST_F(FrozenLists, FindAllAppendsAndLinksEveryRecordToTheDatabase)
{
    ASSERT_EQ(run("INSERT INTO Historylist (id, title) VALUES (7, 'Friday'), (8, NULL)"), Ok);
    ASSERT_EQ(run("INSERT INTO Playlist (id, title) VALUES (3, 'Warm-up')"), Ok);
    ASSERT_EQ(run("INSERT INTO Preparelist (id, title) VALUES (5, 'Next set')"), Ok);

    auto earlier = std::make_shared<Historylist_1_7_1>();
    earlier->_id.setValue(1);
    std::vector<Historylist_1_7_1::Pointer> histories { earlier };
    ASSERT_EQ(Historylist_1_7_1::findAll(*listConnection, histories), Ok);
    ASSERT_EQ(histories.size(), 3u);
    for (const auto& list : histories)
        EXPECT_EQ(list->getDatabase(), lists) << list->_id.getValue();
    EXPECT_EQ(histories[1]->_id.getValue(), 7);
    EXPECT_EQ(histories[2]->_title.getValue(), "") << "a NULL keeps the initial value";
    EXPECT_FALSE(histories[1]->_title.hasChanged());
    EXPECT_EQ(histories[1]->shared_from_this(), histories[1]);

    std::ostringstream text;
    text << *histories[1] << "|" << *histories[2];
    EXPECT_EQ(text.str(), "history list (id: '7' title: 'Friday')|history list (id: '8' title: '')");
    Historylist_1_7_1 same;
    same._id.setValue(7);
    same._title.setValue("Friday");
    EXPECT_TRUE(same == *histories[1]) << "the database link is not compared";
    same._title.setValue("friday");
    EXPECT_FALSE(same == *histories[1]);

    std::vector<Playlist_1_7_1::Pointer> playlists;
    ASSERT_EQ(Playlist_1_7_1::findAll(*listConnection, playlists), Ok);
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0]->_title.getValue(), "Warm-up");
    std::vector<Preparelist_1_7_1::Pointer> preparelists;
    ASSERT_EQ(Preparelist_1_7_1::findAll(*listConnection, preparelists), Ok);
    ASSERT_EQ(preparelists.size(), 1u);
    EXPECT_EQ(preparelists[0]->_id.getValue(), 5);
    EXPECT_EQ(preparelists[0]->getTableName(), "Preparelist");
    EXPECT_EQ(preparelists[0]->getDatabase(), lists);

    // The link is weak.
    Playlist_1_7_1 unlinked;
    {
        auto library = this->library("Gone");
        ASSERT_TRUE(library);
        unlinked.setDatabase(library);
        EXPECT_EQ(unlinked.getDatabase(), library);
    }
    EXPECT_EQ(unlinked.getDatabase(), nullptr);
}

// A table that is gone gives the prepare's code (no exception), and what
// was in the list stays there without a new link.
TEST_F(FrozenLists, ReadingADroppedTableReportsItsCode)
{
    ASSERT_EQ(run("DROP TABLE PreparelistTrackList"), Ok);
    ASSERT_EQ(run("DROP TABLE HistorylistTrackList"), Ok);
    ASSERT_EQ(run("DROP TABLE Historylist"), Ok);
    std::vector<Historylist_1_7_1::Pointer> histories { std::make_shared<Historylist_1_7_1>() };
    EErrorCode result = Ok;
    EXPECT_NO_THROW(result = Historylist_1_7_1::findAll(*listConnection, histories));
    EXPECT_NE(result, Ok);
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(histories[0]->getDatabase(), nullptr);
    std::vector<PreparelistTrackList_1_7_1::Pointer> entries;
    EXPECT_NO_THROW(result = PreparelistTrackList_1_7_1::findAll(*listConnection, entries));
    EXPECT_NE(result, Ok);
    EXPECT_TRUE(entries.empty());
    std::vector<HistorylistTrackList_1_7_1::Pointer> historyEntries;
    EXPECT_NO_THROW(
        result = HistorylistTrackList_1_7_1::findAllWhere(*listConnection, {}, CombineAnd, {}, historyEntries));
    EXPECT_NE(result, Ok);
}

// The migration's reading: entries of every kind whole, with NULLs left at
// their initial values, and playlist entries turned into prepare-list entries.
TEST_F(FrozenLists, EntriesAreReadWholeAndConverted)
{
    const long long a = track("a.mp3");
    const long long b = track("b.mp3");
    ASSERT_EQ(run("INSERT INTO Playlist (id, title) VALUES (3, 'P')"), Ok);
    ASSERT_EQ(run("INSERT INTO Historylist (id, title) VALUES (7, 'Friday')"), Ok);
    ASSERT_EQ(run("INSERT INTO PlaylistTrackList VALUES (3, " + std::to_string(a) + ", 11, 'uuid-a', 2), (3, "
                  + std::to_string(b) + ", NULL, NULL, NULL)"),
        Ok);
    ASSERT_EQ(
        run("INSERT INTO HistorylistTrackList VALUES (7, " + std::to_string(b) + ", 12, 'uuid-b', 1700000000)"), Ok);

    std::vector<PlaylistTrackList_1_7_1::Pointer> entries;
    ASSERT_EQ(PlaylistTrackList_1_7_1::findAllWhere(*listConnection, {}, CombineAnd, {}, entries), Ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]->_trackIdInOriginDatabase.getValue(), 0);
    EXPECT_EQ(entries[1]->_databaseUuid.getValue(), "");
    EXPECT_EQ(entries[1]->_trackNumber.getValue(), 0);
    std::vector<HistorylistTrackList_1_7_1::Pointer> played;
    ASSERT_EQ(HistorylistTrackList_1_7_1::findAllWhere(*listConnection, {}, CombineAnd, {}, played), Ok);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0]->_date.getValue(), 1700000000);
    EXPECT_EQ(played[0]->_databaseUuid.getValue(), "uuid-b");

    entries[0]->_universalId = 99;
    const PreparelistTrackList_1_7_1 converted(entries[0]);
    EXPECT_EQ(converted.getTableName(), "PreparelistTrackList");
    EXPECT_EQ(converted._playlistId.getConstraintsString(),
        "FOREIGN KEY ( [playlistId] ) REFERENCES Preparelist ( [id] )  ON DELETE CASCADE");
    EXPECT_EQ(converted._playlistId.getValue(), 3);
    EXPECT_EQ(converted._trackId.getValue(), a);
    EXPECT_EQ(converted._trackIdInOriginDatabase.getValue(), 11);
    EXPECT_EQ(converted._databaseUuid.getValue(), "uuid-a");
    EXPECT_EQ(converted._trackNumber.getValue(), 2);
    EXPECT_EQ(converted._universalId, 99);
    EXPECT_EQ(converted._trackNumber.getTableName(), "PreparelistTrackList");
    for (auto it = converted.getValueIterator(); !it.atEnd(); ++it)
        EXPECT_TRUE(it->hasChanged()) << it->getColumnName();

    const PreparelistTrackList_1_7_1 initial(std::make_shared<PlaylistTrackList_1_7_1>());
    for (auto it = initial.getValueIterator(); !it.atEnd(); ++it)
        EXPECT_FALSE(it->hasChanged()) << it->getColumnName();

    // Saved into its own table, it is read back by the prepare-list select.
    ASSERT_EQ(run("INSERT INTO Preparelist (id, title) VALUES (3, 'Q')"), Ok);
    PreparelistTrackList_1_7_1 toSave(entries[0]);
    ASSERT_EQ(toSave.save(*listConnection), Ok);
    EXPECT_FALSE(toSave._trackId.hasChanged());
    std::vector<PreparelistTrackList_1_7_1::Pointer> prepared;
    ASSERT_EQ(PreparelistTrackList_1_7_1::findAll(*listConnection, prepared), Ok);
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0]->_databaseUuid.getValue(), "uuid-a");
    EXPECT_EQ(prepared[0]->_universalId, -1) << "entries read get no universal id";
    EXPECT_EQ(sql("PRAGMA foreign_key_check;"), "");
    ASSERT_EQ(run("DELETE FROM Preparelist WHERE id = 3"), Ok);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PreparelistTrackList"), "0") << "the entries go with their list";
}

// Rows read one after the other into the same read buffers: a shorter text
// after a longer one, a NULL between texts, a 0 beside a NULL, and names
// that outlive every record read.
TEST_F(FrozenLists, RowsReadInTurnKeepTheirOwnValues)
{
    const long long a = track("a.mp3");
    ASSERT_EQ(run("INSERT INTO Historylist (id, title) VALUES (7, 'Friday')"), Ok);
    const std::string id = std::to_string(a);
    ASSERT_EQ(run("INSERT INTO HistorylistTrackList VALUES (7, " + id
                  + ", 1, '6f1c2a9e-4b7d-4e21-9c3a-000000000001', 5), "
                    "(7, "
                  + id + ", 0, NULL, NULL), (7, " + id + ", NULL, 'b', 0), (7, " + id + ", 2, '', 6)"),
        Ok);
    std::vector<HistorylistTrackList_1_7_1::Pointer> played;
    ASSERT_EQ(HistorylistTrackList_1_7_1::findAllWhere(*listConnection, {}, CombineAnd, {}, played), Ok);
    ASSERT_EQ(played.size(), 4u);
    const struct {
        long long origin;
        std::string uuid;
        long long date;
    } expected[] = { { 1, "6f1c2a9e-4b7d-4e21-9c3a-000000000001", 5 }, { 0, "", 0 }, { 0, "b", 0 }, { 2, "", 6 } };
    for (std::size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i]->_trackIdInOriginDatabase.getValue(), expected[i].origin) << i;
        EXPECT_EQ(played[i]->_databaseUuid.getValue(), expected[i].uuid) << i;
        EXPECT_EQ(played[i]->_date.getValue(), expected[i].date) << i;
        EXPECT_FALSE(played[i]->_databaseUuid.hasChanged()) << i;
    }
    const HistorylistTrackList_1_7_1 copy = *played[0];
    played.clear();
    EXPECT_EQ(copy._databaseUuid.getTableName(), "HistorylistTrackList");
    EXPECT_EQ(copy._databaseUuid.getValue(), "6f1c2a9e-4b7d-4e21-9c3a-000000000001");
    EXPECT_EQ(copy._historylistId.getForeignKeyTableName(), "Historylist");
}

// Uuids longer than any chunk of the records' texts (as a damaged or
// foreign file may hold) are read whole, and so are the short ones after.
TEST_F(FrozenLists, LongUuidsAreReadWhole)
{
    const std::string id = std::to_string(track("a.mp3"));
    ASSERT_EQ(run("INSERT INTO Historylist (id, title) VALUES (7, 'Friday')"), Ok);
    ASSERT_EQ(run("INSERT INTO HistorylistTrackList VALUES (7, " + id + ", 1, printf('%.5000c', 'u'), 1), (7, " + id
                  + ", 2, printf('%.1500c', 'v'), 2), (7, " + id + ", 3, 'short', 3), (7, " + id
                  + ", 4, printf('%.20000c', 'w'), 4), (7, " + id + ", 5, 'after', 5)"),
        Ok);
    std::vector<HistorylistTrackList_1_7_1::Pointer> played;
    ASSERT_EQ(HistorylistTrackList_1_7_1::findAllWhere(*listConnection, {}, CombineAnd, {}, played), Ok);
    ASSERT_EQ(played.size(), 5u);
    const std::string expected[]
        = { std::string(5000, 'u'), std::string(1500, 'v'), "short", std::string(20000, 'w'), "after" };
    for (std::size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i]->_databaseUuid.getValue(), expected[i]) << i;
        EXPECT_EQ(played[i]->_date.getValue(), static_cast<long long>(i + 1)) << i;
    }
}

// Entries are read into shared blocks of records: each record kept stays
// whole after the list and the other records of its block are gone.
TEST_F(FrozenLists, EntriesKeptOutliveTheListTheyWereReadInto)
{
    const long long a = track("a.mp3");
    ASSERT_EQ(run("INSERT INTO Historylist (id, title) VALUES (7, 'Friday')"), Ok);
    ASSERT_EQ(run("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 599) INSERT INTO "
                  "HistorylistTrackList SELECT 7, "
                  + std::to_string(a) + ", x, 'uuid-' || printf('%032d', x), 1700000000 + x FROM n"),
        Ok);
    std::vector<HistorylistTrackList_1_7_1::Pointer> played;
    ASSERT_EQ(HistorylistTrackList_1_7_1::findAllWhere(*listConnection, {}, CombineAnd, {}, played), Ok);
    ASSERT_EQ(played.size(), 600u);
    // Records read one after the other share their block (one owner), which
    // a record of its own would not.
    EXPECT_TRUE(!played[0].owner_before(played[1]) && !played[1].owner_before(played[0]));
    EXPECT_TRUE(played[0].owner_before(played[599]) || played[599].owner_before(played[0]));
    std::vector<HistorylistTrackList_1_7_1::Pointer> kept { played[0], played[15], played[16], played[599] };
    std::weak_ptr<HistorylistTrackList_1_7_1> dropped = played[300];
    played.clear();
    EXPECT_TRUE(dropped.expired()) << "a block none of whose records is kept is freed";
    const long long origins[] = { 0, 15, 16, 599 };
    for (std::size_t i = 0; i < kept.size(); ++i) {
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "uuid-%032lld", origins[i]);
        EXPECT_EQ(kept[i]->_trackIdInOriginDatabase.getValue(), origins[i]);
        EXPECT_EQ(kept[i]->_databaseUuid.getValue(), uuid);
        EXPECT_EQ(kept[i]->_date.getValue(), 1700000000 + origins[i]);
        EXPECT_EQ(kept[i]->_historylistId.getForeignKeyTableName(), "Historylist");
    }
}

struct Counted {
    Counted() { ++alive; }
    ~Counted() { --alive; }
    int value = 0;
    static inline int alive = 0;
};

struct CountedInBlocks : Counted {
    static constexpr bool kReadInBlocks = true;
};

// A large record, so that a full block holds a few dozen.
struct LargeInBlocks : CountedInBlocks {
    char payload[10240] = {};
};

template <typename Record> bool sameOwner(const std::shared_ptr<Record>& a, const std::shared_ptr<Record>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

template <typename Record> std::vector<std::shared_ptr<Record>> made(int count)
{
    std::vector<std::shared_ptr<Record>> records;
    RecordMaker<Record> maker(records);
    for (int i = 0; i < count; ++i)
        maker.make().value = i;
    maker.finish();
    return records;
}

TEST(RecordBlocks, RecordsAreDestroyedWithTheLastOfTheirBlock)
{
    {
        std::vector<std::shared_ptr<CountedInBlocks>> records = made<CountedInBlocks>(1000);
        EXPECT_EQ(Counted::alive, 1000);
        std::shared_ptr<CountedInBlocks> last = records.back();
        records.clear();
        // Only the last block stays: the one kept holds it.
        EXPECT_EQ(last->value, 999);
        EXPECT_LT(Counted::alive, 1000) << "the earlier blocks are gone";
        EXPECT_GT(Counted::alive, 0);
    }
    EXPECT_EQ(Counted::alive, 0);
    static_assert(detail::ReadsInBlocks<HistorylistTrackList_1_7_1>::value);
    static_assert(detail::ReadsInBlocks<PreparelistTrackList_1_7_1>::value);
    static_assert(!detail::ReadsInBlocks<Historylist_1_7_1>::value, "lists hand out shared_from_this");
}

// Blocks double from 16 records up to about 1 MiB each, never more: one
// record kept alive keeps a bounded amount alive.
TEST(RecordBlocks, BlocksAreCappedInBytes)
{
    using Sizes = RecordMaker<LargeInBlocks>;
    static_assert(Sizes::kMaxBlockRecords == (std::size_t { 1 } << 20) / sizeof(LargeInBlocks));
    static_assert(Sizes::kMaxBlockRecords > Sizes::kFirstBlockRecords);
    static_assert(RecordMaker<HistorylistTrackList_1_7_1>::kMaxBlockRecords * sizeof(HistorylistTrackList_1_7_1)
        <= (std::size_t { 1 } << 20));
    struct Huge : CountedInBlocks {
        char payload[1 << 20] = {};
    };
    static_assert(RecordMaker<Huge>::kMaxBlockRecords == RecordMaker<Huge>::kFirstBlockRecords);
    {
        const std::size_t cap = Sizes::kMaxBlockRecords;
        std::vector<std::size_t> expected;
        std::size_t total = 0;
        for (std::size_t size = Sizes::kFirstBlockRecords;
             expected.size() < 2 || expected.back() < cap || expected[expected.size() - 2] < cap;
             size = std::min(2 * size, cap)) {
            expected.push_back(size);
            total += size;
        }
        expected.push_back(1);
        ++total;
        const std::vector<std::shared_ptr<LargeInBlocks>> records = made<LargeInBlocks>(static_cast<int>(total));
        ASSERT_EQ(records.size(), total);
        // The runs of records sharing one owner are the blocks.
        std::vector<std::size_t> runs { 1 };
        for (std::size_t i = 1; i < records.size(); ++i) {
            EXPECT_EQ(records[i]->value, static_cast<int>(i));
            if (sameOwner(records[i - 1], records[i]))
                ++runs.back();
            else
                runs.push_back(1);
        }
        EXPECT_EQ(runs, expected);
        // Either side of the last boundary of two full blocks.
        EXPECT_FALSE(sameOwner(records[total - 2], records[total - 1]));
        EXPECT_FALSE(sameOwner(records[total - 1 - cap], records[total - 2 - cap]));
        EXPECT_TRUE(sameOwner(records[total - 1 - cap], records[total - 2]));
    }
    EXPECT_EQ(Counted::alive, 0);
}

// A bulk read's records reach the list in the order made, after what it
// held; a record taken back never reaches it.
TEST(RecordBlocks, MakerAppendsItsRecordsInOrderAndDropsTheOneTakenBack)
{
    {
        std::vector<std::shared_ptr<CountedInBlocks>> records;
        records.push_back(std::make_shared<CountedInBlocks>());
        records.front()->value = -1;
        {
            RecordMaker<CountedInBlocks> maker(records);
            for (int i = 0; i < 5000; ++i) {
                maker.make().value = i;
                if (i % 1000 == 999) {
                    maker.dropLast();
                    maker.make().value = i;
                }
            }
            maker.make().value = -2;
            maker.dropLast();
            EXPECT_EQ(records.size(), 1u) << "handed over together";
            maker.finish();
        }
        ASSERT_EQ(records.size(), 5001u);
        EXPECT_GE(records.capacity(), 5001u);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(records[static_cast<std::size_t>(i) + 1]->value, i) << i;
        EXPECT_EQ(records.front()->value, -1);
        EXPECT_EQ(Counted::alive, 5001);
        {
            // A second read appended to the same list grows it geometrically.
            RecordMaker<CountedInBlocks> maker(records);
            maker.make().value = 5000;
            maker.finish();
            EXPECT_EQ(records.size(), 5002u);
            EXPECT_GE(records.capacity(), 10002u);
        }
        records.pop_back();
        // A block's records share one owner, and the blocks grow with the
        // read: the first holds 16 records, the one made after 4 080 many.
        EXPECT_FALSE(sameOwner(records[1], records[17]));
        EXPECT_TRUE(sameOwner(records[4101], records[5000]));
    }
    EXPECT_EQ(Counted::alive, 0);
    {
        std::vector<std::shared_ptr<Counted>> records;
        RecordMaker<Counted> maker(records);
        maker.make().value = 1;
        EXPECT_EQ(records.size(), 1u) << "one allocation each, appended as made";
        maker.make().value = 2;
        maker.dropLast();
        maker.finish();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front()->value, 1);
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0);
    {
        // Records never handed over go with the maker.
        std::vector<std::shared_ptr<CountedInBlocks>> records;
        {
            RecordMaker<CountedInBlocks> maker(records);
            for (int i = 0; i < 100; ++i)
                maker.make();
        }
        EXPECT_TRUE(records.empty());
    }
    EXPECT_EQ(Counted::alive, 0);
}

// A record whose construction fails is not counted: the records made
// before it are handed over whole.
TEST(RecordBlocks, RecordFailingToConstructIsNotHandedOver)
{
    struct Failing : CountedInBlocks {
        Failing()
        {
            if (alive > 40)
                throw std::runtime_error("no room");
        }
    };
    {
        std::vector<std::shared_ptr<Failing>> records;
        RecordMaker<Failing> maker(records);
        int made = 0;
        EXPECT_THROW(
            for (;;) {
                maker.make().value = made;
                ++made;
            },
            std::runtime_error);
        EXPECT_EQ(made, 40);
        maker.finish();
        ASSERT_EQ(records.size(), 40u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(records[static_cast<std::size_t>(i)]->value, i);
        EXPECT_EQ(Counted::alive, 40);
    }
    EXPECT_EQ(Counted::alive, 0);
}

// Half the records let go on another thread (the blocks' counts are shared
// between threads): the other half stay whole, and all go in the end.
TEST(RecordBlocks, RecordsReleasedOnAnotherThreadLeaveTheRestWhole)
{
    {
        std::vector<std::shared_ptr<CountedInBlocks>> kept;
        std::vector<std::shared_ptr<CountedInBlocks>> released;
        for (std::shared_ptr<CountedInBlocks>& record : made<CountedInBlocks>(1000))
            (record->value % 2 == 0 ? kept : released).push_back(std::move(record));
        std::thread releasing([&released] { released.clear(); });
        releasing.join();
        EXPECT_TRUE(released.empty());
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i]->value, static_cast<int>(2 * i)) << i;
        EXPECT_EQ(Counted::alive, 1000) << "a block lives while any of its records does";
    }
    EXPECT_EQ(Counted::alive, 0);
}

// Texts kept one after another share chunks that grow up to a bound; a
// long text gets a chunk of its own and the shared chunk goes on filling.
TEST(TextArena, KeepsCopiesInBoundedChunks)
{
    TextArena arena;
    EXPECT_TRUE(arena.keep("").empty());
    EXPECT_EQ(arena.reservedBytes(), 0u);
    std::vector<std::string> texts;
    std::vector<std::string_view> kept;
    std::size_t total = 0;
    for (int i = 0; i < 20000; ++i) {
        texts.push_back("6f1c2a9e-4b7d-4e21-9c3a-" + std::to_string(i));
        total += texts.back().size();
        kept.push_back(arena.keep(texts.back()));
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(kept[i], texts[i]) << i;
    EXPECT_NE(static_cast<const void*>(kept[0].data()), static_cast<const void*>(texts[0].data()));
    EXPECT_LE(arena.reservedBytes(), total + TextArena::kMaxChunkBytes);

    const std::string before(10, 'a');
    const std::string_view first = arena.keep(before);
    const std::string longText(TextArena::kMaxSharedTextBytes + 1, 'x');
    const std::size_t reserved = arena.reservedBytes();
    const std::string_view apart = arena.keep(longText);
    EXPECT_EQ(apart, longText);
    EXPECT_EQ(arena.reservedBytes(), reserved + longText.size());
    const std::string_view next = arena.keep("b");
    EXPECT_EQ(next.data(), first.data() + first.size()) << "the shared chunk stays current";
}

// Texts of every size around the chunk bounds, kept into a fresh arena and
// into one part filled, come back byte for byte; a chunk always holds the
// text it was taken for.
TEST(TextArena, KeepsTextsOfAnySizeWhole)
{
    const std::size_t sizes[] = { 1023, 1025, 2000, 8193, 16384, 16385 };
    for (const bool partFilled : { false, true }) {
        for (const std::size_t size : sizes) {
            TextArena arena;
            std::vector<std::string> texts;
            if (partFilled)
                texts.emplace_back(700, 'p');
            for (int i = 0; i < 3; ++i) {
                texts.emplace_back(size, '\0');
                for (std::size_t c = 0; c < size; ++c)
                    texts.back()[c] = static_cast<char>('a' + (c + static_cast<std::size_t>(i)) % 26);
            }
            texts.emplace_back("after");
            std::vector<std::string_view> kept;
            for (const std::string& text : texts)
                kept.push_back(arena.keep(text));
            std::size_t total = 0;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                ASSERT_EQ(kept[i], texts[i]) << size << (partFilled ? " part filled, text " : " fresh, text ") << i;
                total += texts[i].size();
            }
            EXPECT_GE(arena.reservedBytes(), total) << size;
        }
    }
}

// A text column of records read in bulk: texts read with an arena stay in
// it, texts set by hand and copies own theirs, and it is no larger than an
// integer column.
TEST(ValueBlockText, ReadTextsStayInTheArenaAndCopiesOwnTheirs)
{
    static_assert(sizeof(ValueBlockText) <= sizeof(Value<long long>));
    const ColumnNames& names
        = staticNames<&HistorylistTrackList_1_7_1::kTableName, &HistorylistTrackList_1_7_1::kColumnNameDatabaseUuid>;
    auto arena = std::make_unique<TextArena>();
    ValueBlockText column(names);
    EXPECT_EQ(column.getValue(), "");
    ASSERT_EQ(column.setReadText(std::string("6f1c2a9e-4b7d-4e21-9c3a-000000000001"), *arena), Ok);
    EXPECT_FALSE(column.hasChanged());
    // The text read lies in the arena's chunk, the one it reserved for it.
    const std::string_view inArena = arena->keep("x");
    ASSERT_EQ(arena->reservedBytes(), TextArena::kFirstChunkBytes);
    EXPECT_EQ(column.getValue().data() + column.getValue().size(), inArena.data())
        << "the read text is the arena's first copy";
    ValueBlockText copy(column);
    ValueBlockText assigned(names);
    assigned = column;
    assigned = assigned;
    arena.reset();
    EXPECT_EQ(copy.getValue(), "6f1c2a9e-4b7d-4e21-9c3a-000000000001");
    EXPECT_EQ(assigned.getValue(), "6f1c2a9e-4b7d-4e21-9c3a-000000000001");
    EXPECT_EQ(std::get<std::string>(copy.getValueAsVariant()), "6f1c2a9e-4b7d-4e21-9c3a-000000000001");
    EXPECT_EQ(copy.getValueAsString(), "6f1c2a9e-4b7d-4e21-9c3a-000000000001");
    EXPECT_EQ(copy.getTableName(), "HistorylistTrackList");

    copy.setValue("6f1c2a9e-4b7d-4e21-9c3a-000000000001");
    EXPECT_FALSE(copy.hasChanged()) << "the same text";
    copy.setValue(copy.getValue().substr(24));
    EXPECT_TRUE(copy.hasChanged());
    EXPECT_EQ(copy.getValue(), "000000000001");

    // What the database gives: a NULL leaves the text, another kind clears it.
    TextArena texts;
    const struct {
        ColumnValue read;
        EErrorCode result;
        std::string value;
    } cases[] = {
        { std::string("uuid-a"), Ok, "uuid-a" },
        { std::monostate {}, NullValue, "000000000001" },
        { std::string(), Ok, "" },
        { 42LL, WrongValueType, "" },
    };
    for (const auto& row : cases) {
        ValueBlockText read(copy);
        EXPECT_EQ(read.setReadText(row.read, texts), row.result);
        EXPECT_EQ(read.getValue(), row.value);
        ValueBlockText set(copy);
        EXPECT_EQ(set.setValueFromVariant(row.read), row.result);
        EXPECT_EQ(set.getValue(), row.value);
    }
}

// History entries counted, and failing to construct after a number of
// them (as a string that cannot get memory would).
struct CountedEntry : HistorylistTrackList_1_7_1 {
    CountedEntry()
    {
        if (alive == failAt)
            throw std::bad_alloc();
        ++alive;
    }
    CountedEntry(const CountedEntry&) = delete;
    CountedEntry& operator=(const CountedEntry&) = delete;
    ~CountedEntry() { --alive; }
    static inline int alive = 0;
    static inline int failAt = -1;
};

// Reads into a list that holds one entry already from a select of 1 000
// rows whose row 500 cannot be computed, or whose 501st entry cannot be
// made: either way the 500 entries read whole follow the one held, in
// order, and nothing is doubled or lost.
TEST_F(FrozenLists, ReadStoppedMidwayKeepsTheEntriesReadWhole)
{
    // Row `failing` of 1 000 cannot be computed (an integer overflow).
    const auto select = [](int failing) {
        return "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 999) SELECT 7, x, x, 'u' || "
               "x, CASE WHEN x = "
            + std::to_string(failing) + " THEN abs(-9223372036854775808) ELSE 1700000000 + x END FROM n";
    };
    for (const bool throwing : { false, true }) {
        SCOPED_TRACE(throwing ? "construction fails" : "stepping fails");
        {
            std::vector<std::shared_ptr<CountedEntry>> entries;
            entries.push_back(std::make_shared<CountedEntry>());
            entries.front()->_date.setValue(-1);
            std::shared_ptr<StatementInterface> statement;
            ASSERT_EQ(listConnection->prepareStatement(select(throwing ? 1000 : 500), statement), Ok);
            if (throwing) {
                CountedEntry::failAt = 501;
                EXPECT_THROW(
                    {
                        [[maybe_unused]] const EErrorCode ignored
                            = HistorylistTrackList_1_7_1::readRecords(*statement, entries);
                    },
                    std::bad_alloc);
                CountedEntry::failAt = -1;
            } else {
                const EErrorCode read = HistorylistTrackList_1_7_1::readRecords(*statement, entries);
                EXPECT_NE(read, Ok);
                EXPECT_NE(read, NoMoreRows);
            }
            ASSERT_EQ(entries.size(), 501u);
            EXPECT_EQ(entries.front()->_date.getValue(), -1);
            for (std::size_t i = 1; i < entries.size(); ++i) {
                const long long x = static_cast<long long>(i) - 1;
                ASSERT_EQ(entries[i]->_trackIdInOriginDatabase.getValue(), x) << i;
                ASSERT_EQ(entries[i]->_databaseUuid.getValue(), "u" + std::to_string(x)) << i;
                ASSERT_EQ(entries[i]->_date.getValue(), 1700000000 + x) << i;
            }
            EXPECT_EQ(CountedEntry::alive, 501);
        }
        EXPECT_EQ(CountedEntry::alive, 0);
    }
}

// The history and playlist commands of frozendb on a fixture of 1.7.1.
TEST_F(FrozenLists, FrozendbListsHistoryAndAddsPlaylists)
{
    const QString folder = QString::fromStdString(path("Tool"));
    ASSERT_EQ(frozentest::runFrozendb({ "fixture", "1.7.1", folder, "--tracks", "3" }), 0);
    const QString file = folder + "/m.db";
    ASSERT_EQ(librariantest::sqliteCli(file,
                  "PRAGMA foreign_keys = ON; INSERT INTO Historylist VALUES (7, 'Friday'), (9, 'Saturday');"
                  " INSERT INTO HistorylistTrackList SELECT 7, id, id, 'u', 1000 + id FROM Track;"
                  " SELECT COUNT(*) FROM HistorylistTrackList;"),
        "3");
    QString output;
    ASSERT_EQ(frozentest::runFrozendb({ "history", folder, "lists" }, &output), 0);
    EXPECT_EQ(output, "history list (id: '7' title: 'Friday')\nhistory list (id: '9' title: 'Saturday')");
    ASSERT_EQ(frozentest::runFrozendb({ "history", folder, "entries", "7" }, &output), 0);
    EXPECT_EQ(output,
        librariantest::sqliteCli(file, "SELECT trackId || '|' || date FROM HistorylistTrackList ORDER BY rowid"));
    ASSERT_EQ(frozentest::runFrozendb({ "history", folder, "entries", "9" }, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(frozentest::runFrozendb({ "history", folder, "entries", "8" }), 1) << "no such list";
    EXPECT_EQ(frozentest::runFrozendb({ "history", folder, "entries", "x" }), 2);

    ASSERT_EQ(
        librariantest::sqliteCli(file, "INSERT INTO Playlist VALUES (41, 'Old'); SELECT MAX(id) FROM Playlist"), "41");
    ASSERT_EQ(frozentest::runFrozendb({ "playlist", folder, "add", "Warm-up" }, &output), 0);
    EXPECT_EQ(output, "42");
    EXPECT_EQ(librariantest::sqliteCli(file, "SELECT title FROM Playlist WHERE id = 42"), "Warm-up");

    ASSERT_EQ(frozentest::runFrozendb({ "create-table", folder, "Historylist_1_7_1" }), 1) << "it is there";
    ASSERT_EQ(librariantest::sqliteCli(file, "DROP TABLE HistorylistTrackList; DROP TABLE Historylist;"), "");
    ASSERT_EQ(frozentest::runFrozendb({ "create-table", folder, "Historylist_1_7_1" }), 0);
    EXPECT_EQ(librariantest::sqliteCli(file,
                  "SELECT sql FROM sqlite_master WHERE tbl_name = 'Historylist' ORDER BY type "
                  "DESC"),
        "CREATE TABLE Historylist ( [id] INTEGER, [title] TEXT, PRIMARY KEY ( [id] ) )\n"
        "CREATE INDEX index_Historylist_id ON Historylist ( id )");
    EXPECT_EQ(frozentest::runFrozendb({ "history", folder, "entries", "7" }), 1) << "the list is gone";
}

} // namespace
