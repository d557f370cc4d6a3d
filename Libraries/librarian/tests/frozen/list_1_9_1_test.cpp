// The one list table of schemas 1.9.1 and 1.10.0: its layout, path texts,
// rows, compatibility views and triggers (as run and as SQLite keeps them),
// entries and look-ups, on real files read back with sqlite3.
#include "frozentestsupport.h"

#include "librarian/database/transaction.h"
#include "librarian/facade/device.h"
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/track.h"
#include "librarian/triggerhelper.h"

using namespace librarian;

namespace
{

const std::string kDelete191 = "CREATE TRIGGER IF NOT EXISTS trigger_delete_Playlist INSTEAD OF DELETE ON Playlist FOR "
                               "EACH ROW BEGIN   DELETE FROM List WHERE type = 1 AND OLD.id = id AND OLD.title = "
                               "title; END";
const std::string kUpdate191 = "CREATE TRIGGER IF NOT EXISTS trigger_update_Playlist INSTEAD OF UPDATE ON Playlist FOR "
                               "EACH ROW BEGIN   UPDATE List SET id = NEW.id, title = NEW.title   WHERE  id = OLD.id "
                               "AND title = OLD.title   ;  END";
const std::string kInsert191 = "CREATE TRIGGER IF NOT EXISTS trigger_insert_Playlist INSTEAD OF INSERT ON Playlist FOR "
                               "EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder )    VALUES ( "
                               "NEW.id, 1, NEW.title, NEW.title || \";\", 0 ) ;  INSERT INTO ListParentList ( "
                               "listOriginId, listOriginType, listParentId, listParentType )   VALUES ( NEW.id, 1,     "
                               "       NEW.id, 1 ) ; END";
const std::string kCrateDelete191 = "CREATE TRIGGER IF NOT EXISTS trigger_delete_Crate INSTEAD OF DELETE ON Crate FOR "
                                    "EACH ROW BEGIN   DELETE FROM List WHERE type = 4 AND OLD.id = id AND OLD.title = "
                                    "title AND OLD.path = path; END";
const std::string kCrateUpdate191 = "CREATE TRIGGER IF NOT EXISTS trigger_update_Crate INSTEAD OF UPDATE ON Crate FOR "
                                    "EACH ROW BEGIN   UPDATE List SET id = NEW.id, title = NEW.title, path = NEW.path  "
                                    " WHERE  id = OLD.id AND title = OLD.title AND path = OLD.path   ;  END";
const std::string kCrateInsert191 = "CREATE TRIGGER IF NOT EXISTS trigger_insert_Crate INSTEAD OF INSERT ON Crate FOR "
                                    "EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder )    VALUES ( "
                                    "NEW.id, 4, NEW.title, NEW.path, 0 ) ; END";
const std::string kInsert1100
    = "CREATE TRIGGER IF NOT EXISTS trigger_insert_Playlist INSTEAD OF INSERT ON Playlist "
      "FOR EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder, trackCount )  "
      "  VALUES ( NEW.id, 1, NEW.title, NEW.title || \";\", 0, 0 ) ;  INSERT INTO "
      "ListParentList ( listOriginId, listOriginType, listParentId, listParentType )   "
      "VALUES ( NEW.id, 1,            NEW.id, 1 ) ; END";
const std::string kCrateInsert1100 = "CREATE TRIGGER IF NOT EXISTS trigger_insert_Crate INSTEAD OF INSERT ON Crate FOR "
                                     "EACH ROW BEGIN   INSERT INTO List ( id, type, title, path, isFolder, trackCount "
                                     ")    VALUES ( NEW.id, 4, NEW.title, NEW.path, 0, 0 ) ; END";
const std::string kTrackAdded = "CREATE TRIGGER IF NOT EXISTS trigger_track_added_to_ListTrackList AFTER INSERT ON "
                                "ListTrackList FOR EACH ROW BEGIN UPDATE List SET trackCount = trackCount + 1 WHERE id "
                                "= NEW.listId AND type = NEW.listType; END";
const std::string kTrackRemoved = "CREATE TRIGGER IF NOT EXISTS trigger_track_removed_from_ListTrackList AFTER DELETE "
                                  "ON ListTrackList FOR EACH ROW BEGIN UPDATE List SET trackCount = trackCount - 1 "
                                  "WHERE id = OLD.listId AND type = OLD.listType; END";

class FrozenList191 : public frozentest::FrozenTest
{
protected:
    void SetUp() override
    {
        FrozenTest::SetUp();
        lists = frozenLibrary("Lists", "1.9.1");
        ASSERT_TRUE(lists);
        ASSERT_TRUE(lists->lockThisThreadToOneConnection());
        listConnection = meta(lists);
    }
    void TearDown() override
    {
        listConnection.reset();
        if (lists)
            lists->unlockThisThread();
        FrozenTest::TearDown();
    }

    EErrorCode run(const std::string& query) { return listConnection->executeQueryWithBindingsNoResult(query, {}); }
    QString sql(const QString& query) { return cli(lists, query); }
    // The names of the views or triggers in the order SQLite keeps them.
    QString objects(const char* type)
    {
        return sql(QString("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = '%1' "
                           "ORDER BY rowid)")
                       .arg(type));
    }

    // A saved list row.
    std::shared_ptr<List_1_9_1> list(long long id, EListType type, const std::string& title)
    {
        auto record = std::make_shared<List_1_9_1>();
        record->_id.setValue(id);
        record->_type.setValue(type);
        EXPECT_EQ(record->setTitle(title), Ok);
        EXPECT_EQ(record->save(*listConnection), Ok);
        return record;
    }
    void parent(long long id, EListType type, long long parentId)
    {
        ListParentList row;
        row._listOriginId.setValue(id);
        row._listOriginType.setValue(type);
        row._listParentId.setValue(parentId);
        row._listParentType.setValue(type);
        EXPECT_EQ(row.save(*listConnection), Ok);
    }
    // Tracks of the list library, loaded through it (so linked to it).
    std::vector<std::shared_ptr<Track>> tracks(int count)
    {
        std::vector<std::shared_ptr<Track>> result;
        for (int i = 0; i < count; ++i) {
            const long long id
                = stored(*listConnection, "Music/l" + std::to_string(nextTrack++) + ".mp3")->_id.getValue();
            result.push_back(lists->getTrackByUniversalId(lists->convertIdToUniversalId(id)));
            EXPECT_TRUE(result.back());
        }
        return result;
    }
    // "trackId:number" of the list's entries in number order.
    QString entries(long long id = 1, int type = 1)
    {
        return sql(QString("SELECT group_concat(trackId || ':' || trackNumber, ' ') FROM (SELECT trackId, "
                           "trackNumber FROM ListTrackList WHERE listId = %1 AND listType = %2 ORDER BY trackNumber, "
                           "id)")
                       .arg(id)
                       .arg(type));
    }

    std::shared_ptr<Database> lists;
    std::shared_ptr<DatabaseConnectionInterface> listConnection;
};

TEST_F(FrozenList191, TableAndIndexesOfSchema191)
{
    EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name = 'List'"),
        "CREATE TABLE List ( [id] INTEGER, [type] INTEGER, [title] TEXT, [path] TEXT, [isFolder] NUMERIC, PRIMARY KEY "
        "( [id], [type] ) )");
    EXPECT_EQ(sql("SELECT group_concat(sql, '|') FROM (SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                  "tbl_name = 'List' AND sql IS NOT NULL ORDER BY rowid)"),
        "CREATE INDEX index_List_id ON List ( id )|CREATE INDEX index_List_type ON List ( type )|CREATE INDEX "
        "index_List_path ON List ( path )");
    EXPECT_EQ(objects("view"), "") << "the fixture holds the table alone";

    const List_1_9_1 record;
    EXPECT_EQ(record.getTableName(), "List");
    EXPECT_EQ(record._id.getConstraintsString(), "PRIMARY KEY AUTOINCREMENT");
    EXPECT_TRUE(record._id.isDescending());
    EXPECT_TRUE(record._type.isPrimaryKeyAutogenerated());
    EXPECT_EQ(initOffsetsList().size(), 5u);
    EXPECT_EQ(List_1_9_1::kTriggerPrefixDelete, TriggerHelper::kTriggerPrefixDelete);
    EXPECT_EQ(List_1_10_0::kTriggerPrefixDelete, "trigger_delete_");
    EXPECT_EQ(createList_1_9_1_DefaultOrder(), List_1_9_1::kDefaultOrder);
    EXPECT_EQ(List_1_9_1::convertListTypeToPlaylistType(HistoryList), 2);
    EXPECT_EQ(List_1_9_1::convertListTypeToPlaylistType(Crate), 0);

    const auto later = frozenLibrary("Lists1100", "1.10.0");
    ASSERT_TRUE(later);
    EXPECT_EQ(cli(later, "SELECT sql FROM sqlite_master WHERE name = 'List'"),
        "CREATE TABLE List ( [id] INTEGER, [type] INTEGER, [title] TEXT, [path] TEXT, [isFolder] NUMERIC, "
        "[trackCount] INTEGER, PRIMARY KEY ( [id], [type] ) )");
    EXPECT_EQ(initOffsetsList_1_10_0().size(), 6u);
}

TEST_F(FrozenList191, PathTextsTitlesAndPaths)
{
    const std::string fixed = List_1_9_1::replacePathSeperator("Rock;Pop");
    EXPECT_EQ(QByteArray::fromStdString(fixed).toHex(' '), "52 6f 63 6b cd be 50 6f 70");
    EXPECT_EQ(List_1_9_1::convertFromVectorListPathToStringListPath({ fixed }), fixed + ";");

    struct PathCase {
        const char* text;
        bool valid;
        std::size_t parts;
    };
    for (const PathCase& c : std::vector<PathCase> {
             { "", true, 0 }, { "Chill;", true, 1 }, { "A;;B;", true, 3 }, { ";", true, 1 }, { "Gigs", false, 0 } }) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(List_1_9_1::convertFromStringListPathToVectorListPath(c.text).size(), c.parts);
            EXPECT_TRUE(c.valid);
        } catch (const exception& error) {
            EXPECT_FALSE(c.valid);
            EXPECT_EQ(error.code(), 115);
            EXPECT_STREQ(error.what(), "List path is invalid");
        }
    }

    // Title and path changes: 115 changes nothing.
    struct TitleCase {
        const char* path;
        const char* title;
        EErrorCode result;
        const char* newPath;
        const char* newTitle;
    };
    for (const TitleCase& c : std::vector<TitleCase> {
             { "", "Chill", Ok, "", "Chill" },
             { "", "Rock;Pop", Ok, "", "Rock;Pop" },
             { "Gigs;Friday;", "Saturday", Ok, "Gigs;Saturday;", "Saturday" },
             { "Gigs;Friday;", "", InvalidListPath, "Gigs;Friday;", "Friday" },
             { "Gigs;Friday;", "Sat;urday", InvalidListPath, "Gigs;Friday;", "Friday" },
             { "Gigs", "Saturday", InvalidListPath, "Gigs", "Friday" },
         }) {
        SCOPED_TRACE(std::string(c.path) + " <- " + c.title);
        List_1_9_1 record;
        record._path.setValue(c.path);
        record._title.setValue("Friday");
        if (std::string(c.path).empty())
            record._title.setValue("");
        EXPECT_EQ(record.setTitle(c.title), c.result);
        EXPECT_EQ(record.getPath(), c.newPath);
        if (c.result == Ok || !std::string(c.path).empty()) {
            EXPECT_EQ(record.getTitle(), c.newTitle);
        }
    }
    List_1_9_1 record;
    EXPECT_EQ(record.setPath(List_1_9_1::Titles { "Gigs", "" }), InvalidListPath);
    EXPECT_EQ(record.getPath(), "");
    EXPECT_EQ(record.setPath(std::string("Gigs;Friday;")), Ok);
    EXPECT_EQ(record.getTitle(), "Friday");
    EXPECT_EQ(record.setPath(List_1_9_1::Titles {}), Ok);
    EXPECT_EQ(record.getPath(), "");
    EXPECT_EQ(record.getTitle(), "");
    EXPECT_EQ(record.setPath(std::string("Gigs")), InvalidListPath);

    QString output;
    ASSERT_EQ(frozentest::runFrozendb({ "path-fix", "Rock;Pop" }, &output), 0);
    EXPECT_EQ(output.toUtf8().toHex(' '), "52 6f 63 6b cd be 50 6f 70");
}

TEST_F(FrozenList191, SaveUpdateAndTheirCodes)
{
    List_1_9_1 chill;
    ASSERT_EQ(chill.setTitle("Chill"), Ok);
    ASSERT_EQ(chill.save(*listConnection), Ok);
    EXPECT_EQ(chill._id.getValue(), 1) << "an empty table gives 1";
    EXPECT_EQ(chill._type.getValue(), 1) << "a type never set is derived the same way";
    EXPECT_EQ(chill.getDatabase(), lists);
    EXPECT_FALSE(chill._title.hasChanged());

    List_1_9_1 rock;
    rock._id.setValue(7);
    rock._type.setValue(Crate);
    ASSERT_EQ(rock.setTitle("Rock;Pop"), Ok);
    ASSERT_EQ(rock.save(*listConnection), Ok);
    List_1_9_1 next;
    next._type.setValue(HistoryList);
    ASSERT_EQ(next.save(*listConnection), Ok);
    EXPECT_EQ(next._id.getValue(), 8) << "the highest id over every type, plus one";
    EXPECT_EQ(sql("SELECT id || '|' || type || '|' || title || '|' || path || '|' || isFolder FROM List ORDER BY id"),
        "1|1|Chill|Chill;|0\n7|4|Rock;Pop|Rock;Pop;|0\n8|2||;|0");

    EXPECT_NE(chill.getUniqueId(), -1);
    List_1_9_1 sameIdOtherType;
    sameIdOtherType._id.setValue(1);
    sameIdOtherType._type.setValue(HistoryList);
    sameIdOtherType.setDatabase(lists);
    EXPECT_NE(sameIdOtherType.getUniqueId(), chill.getUniqueId());
    EXPECT_EQ(chill.getUniqueId(), chill.getUniqueId());
    EXPECT_EQ(List_1_9_1().getUniqueId(), -1);

    // 92 for a duplicate row key, 104 without a library.
    List_1_9_1 duplicate;
    duplicate._id.setValue(7);
    duplicate._type.setValue(Crate);
    EXPECT_EQ(duplicate.save(*listConnection), ConstraintViolation);
    List_1_9_1 unlinked(lists);
    EXPECT_EQ(unlinked.save(), ListHasNoDatabase);
    EXPECT_EQ(unlinked.update(), ListHasNoDatabase);
    EXPECT_EQ(unlinked.rename("X"), ListHasNoDatabase);

    ASSERT_EQ(rock.setPath(List_1_9_1::Titles { "Genres", "Rock" }), Ok);
    ASSERT_EQ(rock.update(), Ok);
    ASSERT_EQ(chill.rename("Deep"), Ok);
    EXPECT_EQ(chill.rename(""), InvalidListPath);
    EXPECT_EQ(
        sql("SELECT title || '|' || path FROM List WHERE id IN (1, 7) ORDER BY id"), "Deep|Deep;\nRock|Genres;Rock;");

    // One device link per path; the kind of collection each type shows as.
    rock.addDevices({ std::make_shared<Device>(std::string("/media/a"), false),
        std::make_shared<Device>(std::string("/media/a"), false), nullptr });
    EXPECT_EQ(rock.numberOfDevices(), 1u);
    EXPECT_EQ(chill.getTrackCollectionType(), 16);
    EXPECT_EQ(next.getTrackCollectionType(), 64);
    EXPECT_EQ(rock.getTrackCollectionType(), 4);

    const auto copy = std::make_shared<List_1_9_1>();
    *copy = rock;
    EXPECT_EQ(copy->getPath(), "Genres;Rock;");
    EXPECT_FALSE(copy->getDatabase()) << "links are not copied";
    EXPECT_EQ(copy->thisAsShared(), copy);
    EXPECT_FALSE(List_1_9_1().thisAsShared());
}

// The exact texts as run, the order SQLite keeps them in, and the rows
// written through the views on Debian's SQLite.
TEST_F(FrozenList191, ViewsAndTriggersOfSchema191)
{
    frozentest::StatementTrace trace(handleOf(listConnection));
    ASSERT_EQ(List_1_9_1::createViews(*listConnection, false), Ok);
    ASSERT_EQ(List_1_9_1::createTriggers(*listConnection, false), Ok);
    EXPECT_EQ(objects("view"), "Playlist Historylist Preparelist");
    EXPECT_EQ(objects("trigger"),
        "trigger_delete_Playlist trigger_update_Playlist trigger_insert_Playlist trigger_delete_Historylist "
        "trigger_update_Historylist trigger_insert_Historylist trigger_delete_Preparelist trigger_update_Preparelist "
        "trigger_insert_Preparelist");
    ASSERT_EQ(List_1_9_1::createViews(*listConnection, true), Ok);
    ASSERT_EQ(List_1_9_1::createTriggers(*listConnection, true), Ok);
    EXPECT_EQ(objects("view"), "Playlist Historylist Preparelist Crate");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), "12");
    EXPECT_EQ(sql("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER "
                  "BY rowid LIMIT 3 OFFSET 9)"),
        "trigger_delete_Crate trigger_update_Crate trigger_insert_Crate");

    const std::vector<std::string> ran = trace.startingWith("CREATE ");
    ASSERT_GE(ran.size(), 12u);
    EXPECT_EQ(ran[0], "CREATE VIEW IF NOT EXISTS Playlist AS SELECT id, title FROM List WHERE type = 1");
    EXPECT_EQ(ran[1], "CREATE VIEW IF NOT EXISTS Historylist AS SELECT id, title FROM List WHERE type = 2");
    EXPECT_EQ(ran[3], kDelete191);
    EXPECT_EQ(ran[4], kUpdate191);
    EXPECT_EQ(ran[5], kInsert191);
    const auto crate = std::find(ran.begin(), ran.end(),
        "CREATE VIEW IF NOT EXISTS Crate AS SELECT id AS id, title AS title, path AS path FROM List WHERE type = 4");
    EXPECT_NE(crate, ran.end());
    EXPECT_EQ(std::vector<std::string>(ran.end() - 3, ran.end()),
        (std::vector<std::string> { kCrateDelete191, kCrateUpdate191, kCrateInsert191 }));

    ASSERT_EQ(run("INSERT INTO Playlist (id, title) VALUES (7, 'Chill')"), Ok);
    ASSERT_EQ(run("INSERT INTO Historylist (id, title) VALUES (7, 'Chill')"), Ok);
    ASSERT_EQ(run("INSERT INTO Crate (id, title, path) VALUES (12, 'House', 'House;')"), Ok);
    EXPECT_EQ(
        sql("SELECT * FROM List ORDER BY id, type"), "7|1|Chill|Chill;|0\n7|2|Chill|Chill;|0\n12|4|House|House;|0");
    EXPECT_EQ(sql("SELECT * FROM ListParentList ORDER BY 1, 2"), "7|1|7|1\n7|2|7|2");
    // The update trigger does not test the type; the delete trigger does.
    ASSERT_EQ(run("UPDATE Playlist SET title = 'Warm' WHERE id = 7"), Ok);
    EXPECT_EQ(sql("SELECT type || title FROM List WHERE id = 7 ORDER BY type"), "1Warm\n2Warm");
    ASSERT_EQ(run("DELETE FROM Playlist WHERE id = 7"), Ok);
    EXPECT_EQ(sql("SELECT type FROM List WHERE id = 7"), "2");
}

TEST_F(FrozenList191, ViewsAndTriggersOfSchema1100)
{
    const auto later = frozenLibrary("Lists1100", "1.10.0");
    ASSERT_TRUE(later);
    ASSERT_TRUE(later->lockThisThreadToOneConnection());
    const auto connection = meta(later);
    const auto exec = [&](const std::string& query) { return connection->executeQueryWithBindingsNoResult(query, {}); };
    const auto rows = [&](const QString& query) { return cli(later, query); };
    const QString triggerTexts = "SELECT group_concat(name || '=' || sql, ' # ') FROM (SELECT name, sql FROM "
                                 "sqlite_master WHERE type = 'trigger' ORDER BY name)";

    {
        frozentest::StatementTrace trace(handleOf(connection));
        ASSERT_EQ(List_1_10_0::createViews(*connection, true), Ok);
        ASSERT_EQ(List_1_10_0::createTriggers(*connection, true, true), Ok);
        const std::vector<std::string> ran = trace.startingWith("CREATE TRIGGER");
        ASSERT_EQ(ran.size(), 14u);
        EXPECT_EQ(ran[0], kDelete191) << "delete and update triggers come first";
        EXPECT_EQ(ran[8], kInsert1100);
        EXPECT_EQ(ran[11], kCrateInsert1100);
        EXPECT_EQ(ran[12], kTrackAdded);
        EXPECT_EQ(ran[13], kTrackRemoved);
    }
    ASSERT_EQ(exec("INSERT INTO Playlist (id, title) VALUES (7, 'Chill')"), Ok);
    ASSERT_EQ(exec("INSERT INTO Historylist (id, title) VALUES (7, 'Old')"), Ok);
    ASSERT_EQ(exec("INSERT INTO Crate (id, title, path) VALUES (12, 'House', 'House;')"), Ok);
    EXPECT_EQ(
        rows("SELECT * FROM List ORDER BY id, type"), "7|1|Chill|Chill;|0|0\n7|2|Old|Old;|0|0\n12|4|House|House;|0|0");
    EXPECT_EQ(rows("SELECT * FROM ListParentList ORDER BY 1, 2"), "7|1|7|1\n7|2|7|2");

    // Two entries of (7, 1) and one removed leave 1; (7, 2) keeps its 0.
    const long long trackId = stored(*connection, "Music/count.mp3")->_id.getValue();
    for (int number = 1; number <= 2; ++number)
        ASSERT_EQ(
            exec("INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
                 "trackNumber) VALUES (7, 1, "
                + std::to_string(trackId) + ", " + std::to_string(trackId) + ", 'u', " + std::to_string(number) + ")"),
            Ok);
    ASSERT_EQ(exec("DELETE FROM ListTrackList WHERE trackNumber = 2"), Ok);
    EXPECT_EQ(rows("SELECT type || ':' || trackCount FROM List WHERE id = 7 ORDER BY type"), "1:1\n2:0");

    // Insert triggers still in their 1.9.1 form stay until one is removed;
    // then only that one is made anew.
    for (const char* view : { "Playlist", "Historylist", "Preparelist", "Crate" })
        ASSERT_EQ(exec(std::string("DROP TRIGGER trigger_insert_") + view), Ok);
    ASSERT_EQ(List_1_9_1::createTriggers(*connection, true), Ok);
    const QString before = rows(triggerTexts);
    ASSERT_EQ(List_1_10_0::createInsertTrigger(true, *connection), Ok);
    EXPECT_EQ(rows(triggerTexts), before);
    ASSERT_EQ(exec("DROP TRIGGER trigger_insert_Historylist"), Ok);
    ASSERT_EQ(List_1_10_0::createInsertTrigger(true, *connection), Ok);
    const QStringList was = before.split(" # ");
    const QStringList now = rows(triggerTexts).split(" # ");
    ASSERT_EQ(was.size(), now.size());
    int changed = 0;
    for (int i = 0; i < was.size(); ++i)
        if (was[i] != now[i]) {
            ++changed;
            EXPECT_TRUE(now[i].startsWith("trigger_insert_Historylist=")) << now[i].toStdString();
            EXPECT_TRUE(now[i].contains("trackCount")) << now[i].toStdString();
        }
    EXPECT_EQ(changed, 1);

    // A repeated call skips what exists; without crates no crate trigger.
    EXPECT_EQ(List_1_10_0::createViews(*connection, true), Ok);
    later->unlockThisThread();
}

TEST_F(FrozenList191, EntriesAddedAtAPositionWithShiftAndHandOver)
{
    const auto playlist = list(1, Playlist, "Chill");
    const auto five = tracks(5);
    ASSERT_EQ(playlist->addTracks(five, List_1_9_1::kIndexBehindLastEntry, false, false), Ok);
    const auto two = tracks(2);
    ASSERT_EQ(playlist->addTracks(two, List_1_9_1::kIndexBehindLastEntry, false, false), Ok);
    EXPECT_EQ(sql("SELECT group_concat(trackNumber, ' ') FROM (SELECT trackNumber FROM ListTrackList ORDER BY id)"),
        "1 2 3 4 5 6 7");
    EXPECT_EQ(playlist->getTrackCount(), 7);
    EXPECT_EQ(playlist->getHighestTrackNumber(), 7);

    // A skipped element still moves the old entries by the full count.
    const auto first = tracks(1);
    ASSERT_EQ(playlist->addTracks({ first[0], nullptr }, 0, false, true), Ok);
    EXPECT_EQ(sql("SELECT group_concat(trackNumber, ' ') FROM (SELECT trackNumber FROM ListTrackList ORDER BY id)"),
        "3 4 5 6 7 8 9 1");
    EXPECT_EQ(sql("SELECT trackIdInOriginDatabase = trackId AND databaseUuid = (SELECT uuid FROM Information) FROM "
                  "ListTrackList WHERE trackNumber = 1"),
        "1");

    // Renumbering closes the gap in place: every entry keeps its id.
    const QString ids = sql("SELECT group_concat(id, ' ') FROM (SELECT id FROM ListTrackList ORDER BY trackNumber)");
    ASSERT_EQ(playlist->removeTracksByTrackNumber({ 5 }), Ok);
    EXPECT_EQ(entries().count(' ') + 1, 7);
    EXPECT_EQ(sql("SELECT group_concat(trackNumber, ' ') FROM (SELECT trackNumber FROM ListTrackList ORDER BY "
                  "trackNumber)"),
        "1 2 3 4 5 6 7");
    ASSERT_EQ(playlist->removeTracksByUniversalId({ five[0]->getUniversalId() }), Ok);
    // In number order the entries were: the new one, five[0] .. five[4], two[0], two[1].
    QStringList kept = ids.split(' ');
    kept.removeAt(3); // number 5: five[2]
    kept.removeAt(1); // five[0]
    EXPECT_EQ(
        sql("SELECT group_concat(id, ' ') FROM (SELECT id FROM ListTrackList ORDER BY trackNumber)"), kept.join(' '));
    EXPECT_EQ(sql("SELECT MAX(trackNumber) || ' ' || COUNT(*) FROM ListTrackList"), "6 6");

    // A track of another library comes in through its reference row here.
    const auto other = stored(*connection, "Music/elsewhere.mp3");
    const auto foreign = database->getTrackByUniversalId(database->convertIdToUniversalId(other->_id.getValue()));
    ASSERT_TRUE(foreign);
    ASSERT_EQ(playlist->addTrack(foreign, List_1_9_1::kIndexBehindLastEntry, false, false), Ok);
    EXPECT_EQ(sql("SELECT t.isExternalTrack || '|' || e.trackNumber || '|' || (e.trackIdInOriginDatabase = "
                  "t.idTrackInExternalDatabase) FROM ListTrackList e JOIN Track t ON t.id = e.trackId WHERE "
                  "e.trackNumber = 7"),
        "1|7|1");

    // 103: a played track of another library is refused, nothing written.
    EXPECT_EQ(playlist->addEntryForTrackWithUniversalIdAndTime(foreign->getUniversalId(), 0), UniversalIdNotInDatabase);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ListTrackList"), "7");
    const auto history = list(1, HistoryList, "Friday");
    ASSERT_EQ(history->addEntryForTrackWithUniversalIdAndTime(first[0]->getUniversalId(), 1700000000), Ok);
    EXPECT_EQ(entries(1, 2), QString("%1:0").arg(first[0]->_id.getValue()));
    // A time before the epoch is refused before the entry is written.
    EXPECT_EQ(history->addEntryForTrackWithUniversalIdAndTime(first[0]->getUniversalId(), -1), InvalidValue);
    EXPECT_EQ(entries(1, 2), QString("%1:0").arg(first[0]->_id.getValue()));
}

TEST_F(FrozenList191, FailedAddsLeaveTheCallersRowsAndNoPartialEntries)
{
    const auto playlist = list(1, Playlist, "Chill");
    const auto good = tracks(2);
    ASSERT_EQ(playlist->addTracks({ good[0] }, List_1_9_1::kIndexBehindLastEntry, false, false), Ok);
    // A track row that does not exist: its entry breaks the foreign key.
    auto missing = std::make_shared<Track>(*good[1]);
    missing->_id.setValue(999999);

    {
        Database::Transaction transaction(listConnection);
        const auto own = list(2, Playlist, "Mine");
        ASSERT_EQ(own->addTracks({ good[1] }, 0, false, false), Ok);
        EXPECT_EQ(playlist->addTracks({ good[1], missing }, 0, false, true), ConstraintViolation);
        EXPECT_EQ(transaction.commit(), Ok) << "the caller's transaction is still open";
    }
    EXPECT_EQ(sql("SELECT COUNT(*) FROM List WHERE id = 2"), "1");
    EXPECT_EQ(entries(2, 1), QString("%1:1").arg(good[1]->_id.getValue()));
    EXPECT_EQ(entries(1, 1), QString("%1:1").arg(good[0]->_id.getValue())) << "no shift, no partial entry";

    // Without a transaction of the caller the same.
    EXPECT_EQ(
        playlist->addTracks({ good[1], missing }, List_1_9_1::kIndexBehindLastEntry, false, true), ConstraintViolation);
    EXPECT_EQ(entries(1, 1), QString("%1:1").arg(good[0]->_id.getValue()));

    // A count that cannot be read fails the add instead of numbering from 1.
    ASSERT_EQ(run("ALTER TABLE ListTrackList RENAME TO ListTrackListAway"), Ok);
    EXPECT_NE(playlist->addTracks({ good[1] }, List_1_9_1::kIndexBehindLastEntry, false, false), Ok);
    EXPECT_EQ(playlist->getTrackCount(), 0);
    ASSERT_EQ(run("ALTER TABLE ListTrackListAway RENAME TO ListTrackList"), Ok);
    EXPECT_EQ(entries(1, 1), QString("%1:1").arg(good[0]->_id.getValue()));

    // A renumbering that fails leaves the list as it was, removed entry included.
    ASSERT_EQ(playlist->addTracks({ good[1] }, List_1_9_1::kIndexBehindLastEntry, false, false), Ok);
    const QString before = entries(1, 1);
    ASSERT_EQ(run("CREATE TRIGGER refuse_renumbering BEFORE UPDATE OF trackNumber ON ListTrackList BEGIN SELECT "
                  "RAISE(ABORT, 'refused'); END"),
        Ok);
    EXPECT_NE(playlist->removeTracksByTrackNumber({ 1 }), Ok);
    EXPECT_NE(playlist->removeTracksByUniversalId({ good[0]->getUniversalId() }), Ok);
    EXPECT_EQ(entries(1, 1), before);
    ASSERT_EQ(run("DROP TRIGGER refuse_renumbering"), Ok);
    ASSERT_EQ(playlist->removeTracksByTrackNumber({ 2 }), Ok);

    // 104 without a library; 46 for nothing to add without check.
    EXPECT_EQ(List_1_9_1::setDatabaseToLists(nullptr, { playlist }), ListHasNoDatabase);
    EXPECT_EQ(List_1_9_1::setDatabaseToLists(lists, { nullptr, playlist }), Ok);
    List_1_9_1 unlinked;
    EXPECT_EQ(unlinked.addTracks(good, 0, false, true), ListHasNoDatabase);
    EXPECT_EQ(unlinked.removeTracksByTrackNumber({ 1 }), ListHasNoDatabase);
    EXPECT_EQ(unlinked.setAndInsertTracksWithoutDatabaseCheck({ good[0]->getUniversalId() }), ListHasNoDatabase);
    EXPECT_EQ(playlist->addTracksWithoutCheck({}, false), NoMetaDataConnection);
    ASSERT_EQ(playlist->addTracksWithoutCheck(good, true), Ok);
    EXPECT_EQ(sql("SELECT group_concat(trackNumber, ' ') FROM (SELECT trackNumber FROM ListTrackList WHERE listId = 1 "
                  "ORDER BY trackNumber)"),
        "1 2 3");
    // Numbered on from the entries where they are written (the tracks'
    // library), not from 1 when the record is linked to no library.
    List_1_9_1 sameIdUnlinked;
    sameIdUnlinked._id.setValue(1);
    sameIdUnlinked._type.setValue(Playlist);
    ASSERT_EQ(sameIdUnlinked.addTracksWithoutCheck({ good[0] }, false), Ok);
    EXPECT_EQ(sql("SELECT group_concat(trackNumber, ' ') FROM (SELECT trackNumber FROM ListTrackList WHERE listId = 1 "
                  "AND listType = 1 ORDER BY trackNumber)"),
        "1 2 3 4");
    const auto prepare = list(3, PrepareList, "Next");
    ASSERT_EQ(
        prepare->setAndInsertTracksWithoutDatabaseCheck({ good[1]->getUniversalId(), -5, good[0]->getUniversalId() }),
        Ok);
    EXPECT_EQ(entries(3, 3), QString("%1:1 %2:2").arg(good[1]->_id.getValue()).arg(good[0]->_id.getValue()));
}

TEST_F(FrozenList191, LookupsInOneLibrary)
{
    list(1, Playlist, "Warm");
    list(2, Playlist, "chill");
    list(3, Playlist, "Deep");
    list(1, HistoryList, "Friday");
    parent(1, Playlist, 1);
    parent(2, Playlist, 2);
    parent(3, Playlist, 2);
    parent(1, HistoryList, 1);
    // The second self row a playlist gets from the migration to 1.9.0.
    ASSERT_EQ(run("INSERT INTO ListParentList (listOriginId, listOriginType, listParentId, listParentType) "
                  "VALUES (1, 1, 1, 1)"),
        Ok);
    ASSERT_EQ(sql("SELECT COUNT(*) FROM ListParentList WHERE listOriginId = 1 AND listOriginType = 1"), "2");

    List_1_9_1::Lists found { nullptr };
    ASSERT_EQ(List_1_9_1::findAll(Playlist, *listConnection, found), Ok);
    ASSERT_EQ(found.size(), 4u) << "appended to what the list held";
    EXPECT_EQ(found[1]->getDatabase(), lists);
    found.clear();
    ASSERT_EQ(List_1_9_1::findAllOrderByIdAscending(HistoryList, *listConnection, found), Ok);
    ASSERT_EQ(found.size(), 1u);

    ASSERT_EQ(List_1_9_1::findAllRootLists(Playlist, *listConnection, true, found), Ok);
    ASSERT_EQ(found.size(), 2u) << "emptied first, each root once";
    EXPECT_EQ(found[0]->getTitle(), "chill");
    ASSERT_EQ(List_1_9_1::findAllRootLists(Playlist, *listConnection, false, found), Ok);
    EXPECT_EQ(found.size(), 2u);

    struct Case {
        const char* what;
        EErrorCode result;
        long long id;
    };
    List_1_9_1 out;
    const std::vector<std::pair<Case, std::function<EErrorCode()>>> cases = {
        { { "root by title", Ok, 1 },
            [&] { return List_1_9_1::findByTitleAndNoParent(*listConnection, Playlist, "Warm", out); } },
        { { "title is exact", NoMoreRows, 0 },
            [&] { return List_1_9_1::findByTitleAndNoParent(*listConnection, Playlist, "warm", out); } },
        { { "child of parent", Ok, 3 },
            [&] { return List_1_9_1::findByParentIdAndTitle(*listConnection, Playlist, 2, Playlist, "Deep", out); } },
        { { "a root is no child", NoMoreRows, 0 },
            [&] { return List_1_9_1::findByParentIdAndTitle(*listConnection, Playlist, 2, Playlist, "chill", out); } },
        { { "by path", Ok, 2 }, [&] { return List_1_9_1::findByPath(*listConnection, Playlist, { "chill" }, out); } },
        { { "bad path", InvalidListPath, 0 },
            [&] { return List_1_9_1::findByPath(*listConnection, Playlist, { "a;b" }, out); } },
        { { "crate root", Ok, -1 }, [&] { return List_1_9_1::findByPath(*listConnection, Crate, {}, out); } },
        { { "by id and type", Ok, 1 },
            [&] { return List_1_9_1::findByIdAndType(1, HistoryList, *listConnection, out); } },
        { { "no such pair", NoMoreRows, 0 },
            [&] { return List_1_9_1::findByIdAndType(2, HistoryList, *listConnection, out); } },
    };
    for (const auto& [c, call] : cases) {
        SCOPED_TRACE(c.what);
        out = List_1_9_1();
        EXPECT_EQ(call(), c.result);
        if (c.result == Ok) {
            EXPECT_EQ(out._id.getValue(), c.id);
            EXPECT_EQ(out.getDatabase(), lists);
        }
    }

    bool available = true;
    ASSERT_EQ(List_1_9_1::isListWithTitleAlreadyAvailable(*listConnection, PrepareList, "Warm", available), Ok);
    EXPECT_FALSE(available);
    ASSERT_EQ(List_1_9_1::isListWithTitleAlreadyAvailable(*listConnection, Playlist, "Warm", available), Ok);
    EXPECT_TRUE(available);
    long long highest = 42;
    EXPECT_EQ(List_1_9_1::getHighestId(*listConnection, Crate, highest), NullValue);
    EXPECT_EQ(highest, 42);
    ASSERT_EQ(List_1_9_1::getHighestId(*listConnection, Playlist, highest), Ok);
    EXPECT_EQ(highest, 3);
    const auto made = List_1_9_1::createList(PrepareList, lists);
    EXPECT_TRUE(made->isType(PrepareList));
    EXPECT_TRUE(made->_id.isNull());

    // A select that fails is an error, never nothing found.
    ASSERT_EQ(run("ALTER TABLE List RENAME TO ListAway"), Ok);
    EXPECT_NE(List_1_9_1::findByIdAndType(1, HistoryList, *listConnection, out), NoMoreRows);
    EXPECT_NE(List_1_9_1::findByIdAndType(1, HistoryList, *listConnection, out), Ok);
    EXPECT_NE(List_1_9_1::findByPath(*listConnection, Playlist, { "chill" }, out), NoMoreRows);
    found.clear();
    EXPECT_NE(List_1_9_1::findAll(Playlist, *listConnection, found), Ok);
    ASSERT_EQ(run("ALTER TABLE ListAway RENAME TO List"), Ok);
}

// frozendb: the 1.9.1 fixture, its views and triggers, tables of the
// link records, and tracks added to a list.
TEST_F(FrozenList191, FrozendbCommands)
{
    const QString folder = QString::fromStdString(path("Tool"));
    ASSERT_EQ(frozentest::runFrozendb({ "fixture", "1.9.1", folder, "--tracks", "4" }), 0);
    EXPECT_EQ(frozentest::runFrozendb({ "triggers", folder, "1.9.1", "--crates" }), 1) << "no view Crate yet";
    ASSERT_EQ(frozentest::runFrozendb({ "views", folder, "1.9.1", "--crates" }), 0);
    ASSERT_EQ(frozentest::runFrozendb({ "triggers", folder, "1.9.1", "--crates" }), 0);
    const QString file = folder + "/m.db";
    EXPECT_EQ(librariantest::sqliteCli(file,
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'view'; SELECT COUNT(*) "
                  "FROM sqlite_master WHERE type = 'trigger'"),
        "4\n12");
    EXPECT_EQ(frozentest::runFrozendb({ "create-table", file, "ListParentList" }), 1) << "it exists";
    EXPECT_EQ(frozentest::runFrozendb({ "triggers", folder, "1.8.0" }), 2);

    ASSERT_EQ(librariantest::sqliteCli(file,
                  "INSERT INTO Playlist (id, title) VALUES (7, 'Chill'); SELECT path FROM "
                  "List"),
        "Chill;");
    const QStringList ids = librariantest::sqliteCliLines(file, "SELECT id FROM Track ORDER BY id");
    ASSERT_EQ(ids.size(), 4);
    ASSERT_EQ(frozentest::runFrozendb({ "list", folder, "add-tracks", "7", "1", "-1", ids[0], ids[1] }), 0);
    ASSERT_EQ(frozentest::runFrozendb({ "list", folder, "add-tracks", "7", "1", "1", ids[2] }), 0);
    EXPECT_EQ(librariantest::sqliteCli(file,
                  "SELECT group_concat(trackId || ':' || trackNumber, ' ') FROM (SELECT "
                  "trackId, trackNumber FROM ListTrackList ORDER BY trackNumber)"),
        QString("%1:1 %2:2 %3:3").arg(ids[0], ids[2], ids[1]));
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "add-tracks", "8", "1", "-1", ids[0] }), 1) << "no list 8";
    EXPECT_EQ(frozentest::runFrozendb({ "list", folder, "add-tracks", "7", "1", "-1", "999999" }), 1);
}

} // namespace
