// The steps from 1.7.1 to 1.9.0 on pairs make_legacy_library wrote: the
// per-kind lists and their entries in the one list table, the compatibility
// views that answer afterwards, refused rows left out and counted, a failed
// read that keeps the old tables, the rebuilt entry table, the crates as
// lists with their repaired tree, each step's result held against its
// version's layout, the run through the manager and a run killed midway.
#include "testsupport/besideprogram.h"
#include "migrationtestsupport.h"

#include "librarian/database/transaction.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/migration/listcountmigrations.h"
#include "librarian/migration/listmigrations.h"

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace migrationtest
{

namespace
{

class ListSteps : public ::testing::Test
{
protected:
    QString folder(const QString& name) const { return dir.path() + "/" + name; }

    // A pair of the version with tracks (and no lists in the bare profile).
    void make(const QString& out, int tracks = 4, const QString& version = "1.7.1", const QString& profile = "bare")
    {
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_MAKE_LEGACY_LIBRARY_PATH),
            { "--version", version, "--profile", profile, "--tracks", QString::number(tracks), "--out", out });
        ASSERT_TRUE(process.waitForFinished(120000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    std::shared_ptr<Database> openPlain(const QString& where)
    {
        return Database::create(librarian->getLogCallback(), where.toStdString(), librarian->getNetworkFileSystem(),
            false, DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase, librarian);
    }

    QString sql(const QString& where, const QString& statement)
    {
        return librariantest::sqliteCli(where + "/m.db", statement);
    }

    // compare_schema --migrated of the pair against a new pair of the
    // version; empty when they agree.
    QString differencesFromLayout(const QString& where, const QString& version)
    {
        const QString layout = folder("layout" + version);
        if (!QDir(layout).exists())
            make(layout, 1, version);
        const ToolRun run
            = runDeveloperTool(testsupport::besideProgram(ULVO_COMPARE_SCHEMA_PATH), { "--migrated", where, layout });
        EXPECT_EQ(run.exitCode, run.output.isEmpty() ? 0 : 1) << run.errors.toStdString();
        return run.output;
    }

    // Runs a step as the manager does: in one transaction with its version,
    // committed only when it succeeds. `underIt` changes the pair once its
    // connections are open (a file without one of its version's tables is
    // refused at its open, never shown to a step).
    EErrorCode runStep(const QString& where, DatabaseMigrationBase& step, ProgressRecorder& progress,
        const std::function<void()>& underIt = {})
    {
        const auto database = openPlain(where);
        EXPECT_TRUE(database);
        if (!database)
            return NoDatabase;
        if (underIt) {
            EXPECT_TRUE(openConnectionsAhead(*database));
            underIt();
        }
        Database::Transaction transaction(database);
        EErrorCode result = step.upSchema(*database, {}, progress);
        if (result == Ok) {
            EXPECT_EQ(step.upData(*database, {}, progress), Ok);
            result = step.writeVersion(*database);
        }
        transaction.setCommit(result == Ok);
        return result;
    }

    QTemporaryDir dir;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
};

const QString kViews = "Playlist Historylist Preparelist PlaylistTrackList HistorylistTrackList PreparelistTrackList";

TEST_F(ListSteps, ListsAndEntriesMoveIntoTheOneListTable)
{
    make(folder("a"));
    const QStringList tracks = sql(folder("a"), "SELECT id FROM Track ORDER BY id").split('\n');
    ASSERT_EQ(tracks.size(), 4);
    const QString t1 = tracks[0], t2 = tracks[1], t3 = tracks[2];
    ASSERT_EQ(sql(folder("a"),
                  QString("INSERT INTO Playlist VALUES (5, 'A;B'); INSERT INTO Historylist VALUES (5, 'Friday');"
                          " INSERT INTO Preparelist VALUES (2, 'Next');"
                          " INSERT INTO PlaylistTrackList VALUES (5, %1, %1, 'u', 1), (5, %2, %2, 'u', 3),"
                          " (5, %1, %1, 'u', 3), (5, 999999, 999999, 'u', 4);"
                          " INSERT INTO HistorylistTrackList VALUES (5, %2, %2, 'u', 200), (5, %1, %1, 'u', 100),"
                          " (5, %3, %3, 'u', 100);"
                          " INSERT INTO PreparelistTrackList VALUES (2, %3, %3, 'u', 7);"
                          " SELECT COUNT(*) FROM PlaylistTrackList;")
                      .arg(t1, t2, t3)),
        "4");

    DatabaseMigration1_7_1_to_1_8_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok) << "refused rows do not end the step";

    EXPECT_EQ(sql(folder("a"),
                  "SELECT id || '|' || type || '|' || hex(title) || '|' || hex(path) || '|' || isFolder "
                  "FROM List ORDER BY id, type"),
        "2|3|" + QString("Next").toLatin1().toHex().toUpper() + "|" + QString("Next;").toLatin1().toHex().toUpper()
            + "|0\n5|1|41CDBE42|41CDBE423B|0\n5|2|" + QString("Friday").toLatin1().toHex().toUpper() + "|"
            + QString("Friday;").toLatin1().toHex().toUpper() + "|0");
    // Numbers with gaps and repeats stay; history entries in play order with 0.
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(trackId || ':' || trackNumber, ' ') FROM (SELECT * FROM "
                  "ListTrackList WHERE listId = 5 AND listType = 1 ORDER BY id)"),
        QString("%1:1 %2:3 %1:3").arg(t1, t2));
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(trackId || ':' || trackNumber, ' ') FROM (SELECT * FROM "
                  "ListTrackList WHERE listId = 5 AND listType = 2 ORDER BY id)"),
        QString("%1:0 %2:0 %3:0").arg(t1, t3, t2));
    EXPECT_EQ(sql(folder("a"),
                  "SELECT trackId || ':' || trackNumber || ':' || databaseUuid FROM ListTrackList WHERE "
                  "listType = 3"),
        QString("%1:7:u").arg(t3));
    EXPECT_EQ(step.refusedRows(), 1) << "the entry of a missing track";
    EXPECT_TRUE(log.contains("1 list rows of schema 1.7.1 were refused")) << "logged";

    // The old names are views now, and each answers a SELECT.
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY "
                  "rowid)"),
        kViews);
    EXPECT_EQ(sql(folder("a"),
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('Playlist', "
                  "'Historylist', 'Preparelist', 'PlaylistTrackList', 'HistorylistTrackList', "
                  "'PreparelistTrackList')"),
        "0");
    for (const QString& view : kViews.split(' '))
        EXPECT_NE(sql(folder("a"), "SELECT COUNT(*) FROM " + view), "") << view.toStdString();
    EXPECT_EQ(sql(folder("a"), "SELECT title FROM Historylist"), "Friday");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                  "'trigger_%_Playlist'"),
        "3");
    EXPECT_EQ(sql(folder("a"), "PRAGMA foreign_key_check;"), "");

    ASSERT_EQ(progress.schema.size(), 9u);
    EXPECT_NEAR(std::accumulate(progress.schema.begin(), progress.schema.end(), 0.0f), 1.0f, 1e-5f);
}

TEST_F(ListSteps, EmptyListTablesGiveEmptyListsWithTheirViews)
{
    make(folder("a"));
    DatabaseMigration1_7_1_to_1_8_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok);
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM List; SELECT COUNT(*) FROM ListTrackList;"), "0\n0");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY "
                  "rowid)"),
        kViews);
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), "18")
        << "nine of the lists, nine of the entries";
    EXPECT_EQ(step.refusedRows(), 0);
}

// A table that cannot be read (gone under the open library) ends the step
// before anything is dropped; the uncommitted transaction keeps the 1.7.1
// tables with their rows.
TEST_F(ListSteps, AFailedReadKeepsTheOldTables)
{
    make(folder("a"));
    ASSERT_EQ(sql(folder("a"), "INSERT INTO Playlist VALUES (1, 'Kept'); SELECT 1;"), "1");
    DatabaseMigration1_7_1_to_1_8_0 step;
    ProgressRecorder progress;
    EXPECT_NE(runStep(folder("a"), step, progress,
                  [&] { ASSERT_EQ(sql(folder("a"), "DROP TABLE PreparelistTrackList; SELECT 1;"), "1"); }),
        Ok);
    EXPECT_EQ(sql(folder("a"), "SELECT title FROM Playlist"), "Kept");
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'List'"), "0");
    EXPECT_EQ(progress.schema.size(), 7u) << "0.25, four transfers, then the two closing reports";
}

// A rolled-back run reports nothing it refused.
TEST_F(ListSteps, AFailedRunLogsNoRefusedRows)
{
    make(folder("a"));
    ASSERT_EQ(sql(folder("a"),
                  "INSERT INTO Playlist VALUES (1, 'Kept'); INSERT INTO PlaylistTrackList VALUES (1, 999999, "
                  "999999, 'u', 1); SELECT 1;"),
        "1");
    DatabaseMigration1_7_1_to_1_8_0 step;
    ProgressRecorder progress;
    EXPECT_NE(runStep(folder("a"), step, progress,
                  [&] { ASSERT_EQ(sql(folder("a"), "DROP TABLE PreparelistTrackList; SELECT 1;"), "1"); }),
        Ok);
    EXPECT_EQ(step.refusedRows(), 0);
    EXPECT_FALSE(log.contains("were refused"));
}

// The entries of every list as (list, type, track, origin, uuid, number).
const QString kEntryTuples = "SELECT group_concat(e, ' ') FROM (SELECT listId || ',' || listType || ',' || trackId || "
                             "',' || trackIdInOriginDatabase || ',' || databaseUuid || ',' || trackNumber AS e FROM "
                             "ListTrackList ORDER BY 1)";

TEST_F(ListSteps, TheEntryTableIsRebuiltWithItsEntriesAndIndexes)
{
    make(folder("a"));
    const QStringList tracks = sql(folder("a"), "SELECT id FROM Track ORDER BY id").split('\n');
    ASSERT_EQ(sql(folder("a"),
                  QString("INSERT INTO Playlist VALUES (1, 'P'), (2, 'Q'); INSERT INTO Historylist VALUES (1, 'H');"
                          " INSERT INTO PlaylistTrackList VALUES (1, %1, %1, 'u', 1), (2, %2, %2, 'v', 2);"
                          " INSERT INTO HistorylistTrackList VALUES (1, %2, %2, 'u', 5); SELECT 1;")
                      .arg(tracks[0], tracks[1])),
        "1");
    DatabaseMigration1_7_1_to_1_8_0 first;
    ProgressRecorder ignored;
    ASSERT_EQ(runStep(folder("a"), first, ignored), Ok);
    const QString entries = sql(folder("a"), kEntryTuples);
    ASSERT_EQ(entries.count(' '), 2);

    DatabaseMigration1_8_0_to_1_8_1 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok);
    EXPECT_EQ(sql(folder("a"), kEntryTuples), entries);
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ListTrackListOld'"), "0");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = "
                  "'index' AND tbl_name = 'ListTrackList' AND sql IS NOT NULL ORDER BY name)"),
        "index_ListTrackList_listId index_ListTrackList_listType index_ListTrackList_trackId");
    // The current insert triggers of the three list views.
    EXPECT_EQ(sql(folder("a"),
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN "
                  "('trigger_insert_Playlist', 'trigger_insert_Historylist', "
                  "'trigger_insert_Preparelist') AND sql LIKE '%ordering%'"),
        "3");
    for (const QString& view : kViews.split(' '))
        EXPECT_NE(sql(folder("a"), "SELECT COUNT(*) FROM " + view), "") << view.toStdString();
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM PlaylistTrackList"), "2") << "the views name the new table";
    EXPECT_EQ(progress.schema, (std::vector<float> { 0.25f, 0.25f, 0.25f, 0.25f }));
}

TEST_F(ListSteps, AnExistingOldEntryTableEndsTheRebuildWithNothingChanged)
{
    make(folder("a"));
    DatabaseMigration1_7_1_to_1_8_0 first;
    ProgressRecorder ignored;
    ASSERT_EQ(runStep(folder("a"), first, ignored), Ok);
    ASSERT_EQ(sql(folder("a"), "CREATE TABLE ListTrackListOld (x); SELECT 1;"), "1");
    const QString schema
        = sql(folder("a"), "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master ORDER BY name)");
    DatabaseMigration1_8_0_to_1_8_1 step;
    ProgressRecorder progress;
    EXPECT_NE(runStep(folder("a"), step, progress), Ok);
    EXPECT_EQ(
        sql(folder("a"), "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master ORDER BY name)"), schema);
    EXPECT_TRUE(progress.schema.empty());
}

// Crates into the one list table: full paths, parent and hierarchy rows,
// self rows of every list, and the damaged trees that lose no crate.
TEST_F(ListSteps, CratesBecomeListsOfTypeFourWithTheirTree)
{
    make(folder("a"), 4, "1.8.1");
    const QStringList tracks = sql(folder("a"), "SELECT id FROM Track ORDER BY id").split('\n');
    ASSERT_EQ(tracks.size(), 4);
    ASSERT_EQ(
        sql(folder("a"),
            QString(
                "INSERT INTO List (id, type, title, path, isFolder) VALUES (1, 1, 'P', NULL, 1), (1, 2, 'H', '', 0),"
                " (2, 1, 'A;B', NULL, 0);"
                " INSERT INTO Crate (id, title, path) VALUES (10, 'Genres', 'x'), (11, 'House', 'x'),"
                " (12, 'Deep', 'x'), (20, 'A;B', 'x'), (21, 'Loop1', 'x'), (22, 'Loop2', 'x'),"
                " (23, '', 'x'), (24, 'Orphan', 'x');"
                " INSERT INTO CrateParentList VALUES (10, 10), (11, 10), (12, 11), (20, 20), (21, 22),"
                " (22, 21), (23, 20), (99, 10);"
                " INSERT INTO CrateHierarchy VALUES (10, 11), (10, 12), (11, 12), (20, 23), (10, 99);"
                " INSERT INTO CrateTrackList VALUES (12, %1), (12, %2), (24, %1), (12, 999999);"
                " SELECT 1;")
                .arg(tracks[0], tracks[1])),
        "1");

    DatabaseMigration1_8_1_to_1_9_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok) << log.entries().size();

    EXPECT_EQ(sql(folder("a"), "SELECT id || '|' || path || '|' || isFolder FROM List WHERE type = 4 ORDER BY id"),
        "10|Genres;|0\n11|Genres;House;|0\n12|Genres;House;Deep;|0\n20|A\u037EB;|0\n21|Loop1;|0\n22|Loop1;Loop2;|0\n"
        "23|A\u037EB;Crate 23;|0\n24|Orphan;|0");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT listParentId FROM ListParentList WHERE listOriginId = 12 AND listOriginType = 4; "
                  "SELECT listParentId FROM ListParentList WHERE listOriginId = 10 AND listOriginType = 4; "
                  "SELECT listParentId FROM ListParentList WHERE listOriginId = 24 AND listOriginType = 4"),
        "11\n10\n24");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT COUNT(*) FROM ListParentList WHERE listOriginId = 1 AND listOriginType = 1 AND "
                  "listParentId = 1; SELECT COUNT(*) FROM ListParentList WHERE listOriginType = 2"),
        "2\n1");
    // The hierarchy follows the repaired parents: the cycle 21 <-> 22 is
    // broken at 21, so only 21 lies above 22; every ancestor has its row.
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(listId || '>' || listIdChild, ' ') FROM (SELECT * FROM ListHierarchy WHERE "
                  "listType = 4 AND listTypeChild = 4 ORDER BY listId, listIdChild)"),
        "10>11 10>12 11>12 20>23 21>22");
    // A list title with ";" keeps one separator in the path it is given.
    EXPECT_EQ(
        sql(folder("a"), "SELECT title || '|' || path FROM List WHERE id = 2 AND type = 1"), "A\u037EB|A\u037EB;");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT COUNT(*) FROM ListTrackList WHERE listType = 4 AND databaseUuid = (SELECT uuid "
                  "FROM Information)"),
        "3");
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM List WHERE isFolder != 0 OR path IS NULL OR path = ''"), "0");
    EXPECT_EQ(step.repairs().cyclesBroken, 1);
    EXPECT_EQ(step.repairs().topLevelWithoutParent, 1);
    EXPECT_EQ(step.repairs().renamedEmptyTitles, 1);
    EXPECT_EQ(step.repairs().linksLeftOut, 2);
    EXPECT_EQ(step.repairs().entriesLeftOut, 1);
    EXPECT_TRUE(log.contains("1 parent cycles broken"));
    EXPECT_EQ(sql(folder("a"), "PRAGMA foreign_key_check;"), "");

    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'Crate%'"), "0");
    for (const QString& view : (kViews + " Crate CrateTrackList CrateParentList CrateHierarchy").split(' '))
        EXPECT_NE(sql(folder("a"), "SELECT COUNT(*) FROM " + view), "") << view.toStdString();
    EXPECT_EQ(sql(folder("a"), "SELECT path FROM Crate WHERE id = 12"), "Genres;House;Deep;");
    ASSERT_EQ(progress.schema.size(), 9u);
    EXPECT_NEAR(std::accumulate(progress.schema.begin(), progress.schema.end(), 0.0f), 1.0f, 1e-5f);
}

// The crate entries carry the library's uuid once each, whatever the
// Information table holds besides its own row.
TEST_F(ListSteps, CrateEntriesAreCopiedOnceWithTheLibrarysUuid)
{
    make(folder("a"), 4, "1.8.1");
    const QStringList tracks = sql(folder("a"), "SELECT id FROM Track ORDER BY id").split('\n');
    const QString uuid = sql(folder("a"), "SELECT uuid FROM Information WHERE id = 1");
    ASSERT_FALSE(uuid.isEmpty());
    ASSERT_EQ(sql(folder("a"),
                  QString("INSERT INTO Crate VALUES (1, 'C', 'C;'); INSERT INTO CrateParentList VALUES (1, 1);"
                          " INSERT INTO CrateTrackList VALUES (1, %1), (1, %2);"
                          " CREATE TEMP TABLE extra AS SELECT * FROM Information;"
                          " UPDATE extra SET id = 2, uuid = 'other'; INSERT INTO Information SELECT * FROM extra;"
                          " SELECT COUNT(*) FROM Information;")
                      .arg(tracks[0], tracks[1])),
        "2");
    DatabaseMigration1_8_1_to_1_9_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok);
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(trackId || ':' || databaseUuid, ' ') FROM (SELECT * FROM ListTrackList "
                  "WHERE listType = 4 ORDER BY id)"),
        QString("%1:%3 %2:%3").arg(tracks[0], tracks[1], uuid));
    EXPECT_EQ(step.repairs().entriesLeftOut, 0);
}

// A rolled-back run keeps and logs none of its repairs.
TEST_F(ListSteps, AFailedCrateRunLogsNoRepairs)
{
    make(folder("a"), 4, "1.8.1");
    ASSERT_EQ(sql(folder("a"),
                  "INSERT INTO Crate VALUES (21, 'Loop1', 'x'), (22, 'Loop2', 'x');"
                  " INSERT INTO CrateParentList VALUES (21, 22), (22, 21); SELECT 1;"),
        "1");
    DatabaseMigration1_8_1_to_1_9_0 step;
    ProgressRecorder progress;
    EXPECT_NE(runStep(folder("a"), step, progress,
                  [&] { ASSERT_EQ(sql(folder("a"), "DROP TABLE CrateTrackList; SELECT 1;"), "1"); }),
        Ok);
    EXPECT_EQ(step.repairs().cyclesBroken, 0);
    EXPECT_FALSE(log.contains("parent cycles broken"));
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM Crate"), "2");
}

// The crate entries are numbered by last_insert_rowid() as Debian's SQLite
// evaluates it inside the one INSERT ... SELECT: pinned here.
TEST_F(ListSteps, CrateEntryNumbersFollowTheEnginesLastInsertRowid)
{
    make(folder("a"), 4, "1.8.1");
    const QStringList tracks = sql(folder("a"), "SELECT id FROM Track ORDER BY id").split('\n');
    ASSERT_EQ(sql(folder("a"),
                  QString("INSERT INTO Crate VALUES (1, 'C', 'C;'); INSERT INTO CrateParentList VALUES (1, 1);"
                          " INSERT INTO CrateTrackList VALUES (1, %1), (1, %2), (1, %3); SELECT sqlite_version();")
                      .arg(tracks[0], tracks[1], tracks[2])),
        "3.40.1");
    DatabaseMigration1_8_1_to_1_9_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok);
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(trackNumber, ' ') FROM (SELECT trackNumber FROM ListTrackList "
                  "WHERE listType = 4 ORDER BY id)"),
        "1 1 2")
        << "the first sees the row id of the step's last list insert, each next the entry before it";
}

// The steps in a row on generated edge pairs of 1.7.1 and 1.8.1, with the
// damage older list tables could hold (a crate cycle, a crate without a
// parent row, an empty crate title, entries of missing tracks): every list
// and crate arrives, each repair is counted, no reference is broken and
// every compatibility view answers.
TEST_F(ListSteps, TheStepsInARowOnGeneratedEdgePairs)
{
    for (const QString& version : { QString("1.7.1"), QString("1.8.1") }) {
        const QString pair = folder("edge" + version);
        make(pair, 40, version, "edge");
        const bool fromKinds = version == "1.7.1";
        const QString lists = sql(pair,
            fromKinds ? "SELECT (SELECT COUNT(*) FROM Playlist) + (SELECT COUNT(*) FROM Historylist) "
                        "+ (SELECT COUNT(*) FROM Preparelist) + (SELECT COUNT(*) FROM Crate)"
                      : "SELECT (SELECT COUNT(*) FROM List) + (SELECT COUNT(*) FROM Crate)");
        ASSERT_EQ(sql(pair, "SELECT COUNT(*) FROM Crate"), "7") << version.toStdString();
        DatabaseMigration1_7_1_to_1_8_0 first;
        DatabaseMigration1_8_0_to_1_8_1 second;
        DatabaseMigration1_8_1_to_1_9_0 third;
        ProgressRecorder progress;
        if (fromKinds) {
            ASSERT_EQ(runStep(pair, first, progress), Ok);
            ASSERT_EQ(runStep(pair, second, progress), Ok);
            EXPECT_EQ(first.refusedRows(), 1) << "the playlist entry of a missing track";
        }
        ASSERT_EQ(runStep(pair, third, progress), Ok) << version.toStdString();
        EXPECT_EQ(sql(pair, "SELECT COUNT(*) FROM List"), lists) << version.toStdString();
        EXPECT_EQ(sql(pair, "SELECT COUNT(*) FROM List WHERE type = 4"), "7");
        EXPECT_EQ(
            sql(pair, "SELECT title || '|' || path FROM List WHERE type = 4 AND id = 104"), "Crate 104|Crate 104;");
        EXPECT_EQ(sql(pair, "SELECT path FROM List WHERE type = 4 AND id = 103"), "No parent;");
        EXPECT_EQ(sql(pair,
                      "SELECT group_concat(path, ' ') FROM (SELECT path FROM List WHERE type = 4 AND id IN "
                      "(101, 102) ORDER BY id)"),
            "Cycle A; Cycle A;Cycle B;")
            << "the cycle is broken at its lowest id";
        EXPECT_EQ(third.repairs().cyclesBroken, 1);
        EXPECT_EQ(third.repairs().topLevelWithoutParent, 1);
        EXPECT_EQ(third.repairs().renamedEmptyTitles, 1);
        EXPECT_EQ(third.repairs().entriesLeftOut, 1) << "the crate entry of a missing track";
        EXPECT_EQ(sql(pair, "SELECT COUNT(*) FROM ListTrackList WHERE listType = 4 AND listId IN (101, 104)"), "2");
        // Tracks whose art row is missing wait for the rebuild of 1.10.3.
        EXPECT_EQ(sql(pair, "SELECT \"table\" FROM pragma_foreign_key_check WHERE parent != 'AlbumArt'"), "")
            << version.toStdString();
        EXPECT_EQ(
            sql(pair, "SELECT COUNT(*) FROM List WHERE path IS NULL OR path = '' OR substr(path, -1) != ';'"), "0");
        for (const QString& view : (kViews + " Crate CrateTrackList CrateParentList CrateHierarchy").split(' '))
            EXPECT_NE(sql(pair, "SELECT COUNT(*) FROM " + view), "") << view.toStdString();
        EXPECT_EQ(progress.schema.size(), fromKinds ? 9u + 4u + 9u : 9u);
    }
}

// Each step alone on a generated pair of its from-version: what it makes is
// that version's layout (compare_schema), every list and entry arrives and
// every compatibility view answers.
TEST_F(ListSteps, EachStepAloneGivesTheLayoutOfItsVersion)
{
    struct Case {
        const char* from;
        const char* to;
        std::function<std::unique_ptr<DatabaseMigrationBase>()> step;
        const char* lists; // the lists before the step
        const char* entries; // and their entries
        const char* views;
    };
    const QString kindLists = "SELECT (SELECT COUNT(*) FROM Playlist) + (SELECT COUNT(*) FROM Historylist) + "
                              "(SELECT COUNT(*) FROM Preparelist)";
    const QString kindEntries = "SELECT (SELECT COUNT(*) FROM PlaylistTrackList) + (SELECT COUNT(*) FROM "
                                "HistorylistTrackList) + (SELECT COUNT(*) FROM PreparelistTrackList)";
    const Case cases[] = {
        { "1.7.1", "1.8.0", [] { return std::make_unique<DatabaseMigration1_7_1_to_1_8_0>(); }, "", "", "" },
        { "1.8.0", "1.8.1", [] { return std::make_unique<DatabaseMigration1_8_0_to_1_8_1>(); },
            "SELECT COUNT(*) FROM List", "SELECT COUNT(*) FROM ListTrackList", "" },
        { "1.8.1", "1.9.0", [] { return std::make_unique<DatabaseMigration1_8_1_to_1_9_0>(); },
            "SELECT (SELECT COUNT(*) FROM List) + (SELECT COUNT(*) FROM Crate)",
            "SELECT (SELECT COUNT(*) FROM ListTrackList) + (SELECT COUNT(*) FROM CrateTrackList)",
            " Crate CrateTrackList CrateParentList CrateHierarchy" },
    };
    for (const Case& c : cases) {
        const QString pair = folder(QString("alone") + c.from);
        make(pair, 30, c.from, "small");
        const QString lists = sql(pair, *c.lists ? c.lists : kindLists);
        const QString entries = sql(pair, *c.entries ? c.entries : kindEntries);
        ASSERT_GT(entries.toInt(), 0) << c.from;
        const auto step = c.step();
        ProgressRecorder progress;
        ASSERT_EQ(runStep(pair, *step, progress), Ok) << c.from;
        EXPECT_EQ(differencesFromLayout(pair, c.to), "") << c.from << " -> " << c.to;
        EXPECT_EQ(sql(pair, "SELECT COUNT(*) FROM List"), lists) << c.from;
        EXPECT_EQ(sql(pair, "SELECT COUNT(*) FROM ListTrackList"), entries) << c.from;
        EXPECT_EQ(sql(pair, "PRAGMA foreign_key_check;"), "") << c.from;
        for (const QString& view : (kViews + c.views).split(' '))
            EXPECT_NE(sql(pair, "SELECT COUNT(*) FROM " + view), "") << c.from << " " << view.toStdString();
        EXPECT_NEAR(std::accumulate(progress.schema.begin(), progress.schema.end(), 0.0f), 1.0f, 1e-5f) << c.from;
    }
}

// The three steps chained by the manager over a 1.7.1 pair, as an open runs
// them: the 1.9.0 layout, and observers that hear every increment of the
// steps and an overall fraction that reaches each step's boundaries and ends
// at exactly 1.
TEST_F(ListSteps, TheManagerRunsTheThreeStepsWithTheirProgress)
{
    make(folder("a"), 30, "1.7.1", "small");
    const auto recorder = std::make_shared<ProgressRecorder>();
    librarian->databaseMigrationProgressNotification().addObserver(recorder);
    {
        const auto database = openPlain(folder("a"));
        ASSERT_TRUE(database);
        DatabaseMigrationManagerSqlite manager(database);
        manager.addDatabaseMigration(std::make_shared<DatabaseMigration1_7_1_to_1_8_0>());
        manager.addDatabaseMigration(std::make_shared<DatabaseMigration1_8_0_to_1_8_1>());
        manager.addDatabaseMigration(std::make_shared<DatabaseMigration1_8_1_to_1_9_0>());
        EXPECT_EQ(manager.retrieveNumberOfMigrationsToApply(), 3);
        ASSERT_EQ(manager.migrateDatabaseToLatestVersion(DatabaseInterruptor()), Ok) << log.entries().size();
        EXPECT_TRUE(manager.isDatabaseUpToDate({}));
    }
    EXPECT_EQ(versionOf(folder("a").toStdString(), "m.db"), "1.9.0");
    EXPECT_EQ(versionOf(folder("a").toStdString(), "p.db"), "1.9.0");
    EXPECT_EQ(differencesFromLayout(folder("a"), "1.9.0"), "");
    EXPECT_TRUE(integrityOk(folder("a").toStdString()));

    // Nine, four and nine schema increments, each step's adding up to 1.
    ASSERT_EQ(recorder->schema.size(), 22u);
    const auto sum = [&](std::size_t from, std::size_t to) {
        return std::accumulate(recorder->schema.begin() + from, recorder->schema.begin() + to, 0.0f);
    };
    EXPECT_NEAR(sum(0, 9), 1.0f, 1e-5f);
    EXPECT_NEAR(sum(9, 13), 1.0f, 1e-5f);
    EXPECT_NEAR(sum(13, 22), 1.0f, 1e-5f);
    EXPECT_TRUE(recorder->data.empty());
    // Six units: never backwards, every boundary heard, the last exactly 1.
    ASSERT_FALSE(recorder->overall.empty());
    std::vector<int> boundaries;
    for (std::size_t i = 0; i < recorder->overall.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(recorder->overall[i] + 1e-6f, recorder->overall[i - 1]) << i;
        }
        const float units = recorder->overall[i] * 6.0f;
        if (std::fabs(units - std::round(units)) < 1e-4f
            && (boundaries.empty() || boundaries.back() != std::lround(units)))
            boundaries.push_back(static_cast<int>(std::lround(units)));
    }
    EXPECT_EQ(boundaries.back(), 6);
    for (int unit = 1; unit <= 6; ++unit)
        EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), unit), boundaries.end()) << unit;
    EXPECT_EQ(recorder->overall.back(), 1.0f);
}

// migrate_library killed (SIGKILL) at writes spread over a run from 1.7.1:
// after the next open the pair is the original or the migrated one, both
// files sound, and a new run ends as the run that was never stopped.
TEST_F(ListSteps, AKillDuringTheListStepsLeavesTheOriginalOrTheMigratedPair)
{
    make(folder("original"), 3000, "1.7.1", "small");
    const QString original = dumpOf(folder("original").toStdString());
    copyPair(folder("original").toStdString(), folder("uncrashed").toStdString());
    const ToolRun uncrashed = runDeveloperTool(
        testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--to", kBuiltInChainEndText, folder("uncrashed") });
    ASSERT_EQ(uncrashed.exitCode, 0) << uncrashed.errors.toStdString();
    const QString migrated = dumpOf(folder("uncrashed").toStdString());
    ASSERT_NE(migrated, original);
    const long long events = eventsOf(uncrashed.output);
    ASSERT_GT(events, 20);
    int killed = 0;
    for (const long long k : { events / 8, events / 4, events / 2, events * 3 / 4, events - 1 }) {
        const QString name = "kill" + QString::number(k);
        copyPair(folder("original").toStdString(), folder(name).toStdString());
        if (!killWhenPaused({ "--to", kBuiltInChainEndText, "--pause-at", QString::number(k), folder(name) }, k))
            continue;
        ++killed;
        const ToolRun recovered = runDeveloperTool(
            testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--recover-only", folder(name) });
        EXPECT_EQ(recovered.exitCode, 0) << recovered.errors.toStdString();
        const QString found = dumpOf(folder(name).toStdString());
        EXPECT_TRUE(found == original || found == migrated) << "killed at " << k << " of " << events;
        EXPECT_TRUE(integrityOk(folder(name).toStdString())) << k;
        EXPECT_TRUE(leftOvers(folder(name).toStdString()).isEmpty()) << k;
        const ToolRun rerun = runDeveloperTool(
            testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--to", kBuiltInChainEndText, folder(name) });
        EXPECT_EQ(rerun.exitCode, 0) << k << rerun.errors.toStdString();
        EXPECT_TRUE(dumpOf(folder(name).toStdString()) == migrated) << "rerun after the kill at " << k;
        QDir(folder(name)).removeRecursively();
    }
    EXPECT_GE(killed, 4);
}

// 1.9.0 to 1.9.1: a track without an analysed tempo takes its stored one;
// one with a tempo keeps it, one without either stays without.
TEST_F(ListSteps, TracksWithoutAnAnalysedTempoTakeTheirStoredOne)
{
    make(folder("a"), 3, "1.9.0");
    const QStringList tracks = sql(folder("a"), "SELECT id FROM Track ORDER BY id").split('\n');
    ASSERT_EQ(tracks.size(), 3);
    ASSERT_EQ(sql(folder("a"),
                  QString("UPDATE Track SET bpm = 120, bpmAnalyzed = NULL WHERE id = %1;"
                          " UPDATE Track SET bpm = 120, bpmAnalyzed = 121.5 WHERE id = %2;"
                          " UPDATE Track SET bpm = NULL, bpmAnalyzed = NULL WHERE id = %3; SELECT 1;")
                      .arg(tracks[0], tracks[1], tracks[2])),
        "1");
    DatabaseMigration1_9_0_to_1_9_1 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok);
    EXPECT_EQ(sql(folder("a"),
                  "SELECT group_concat(IFNULL(bpmAnalyzed, 'null'), ' ') FROM (SELECT bpmAnalyzed FROM "
                  "Track ORDER BY id)"),
        "120.0 121.5 null");
    EXPECT_TRUE(progress.schema.empty() && progress.data.empty());
    EXPECT_EQ(differencesFromLayout(folder("a"), "1.9.1"), "");
}

// 1.9.1 to 1.9.2: the entries of folder lists go; those of a list of the same
// id and another type stay.
TEST_F(ListSteps, FolderListsLoseTheirEntries)
{
    make(folder("a"), 30, "1.9.1", "small");
    ASSERT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM ListTrackList WHERE listId = 1 AND listType = 1") != "0", true);
    ASSERT_EQ(sql(folder("a"),
                  "INSERT INTO List (id, type, title, path, isFolder) VALUES (1, 3, 'Folder', 'Folder;', 1);"
                  " INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
                  "trackNumber) SELECT 1, 3, id, id, 'u', 1 FROM Track LIMIT 2; SELECT 1;"),
        "1");
    const QString kept = sql(folder("a"), "SELECT COUNT(*) FROM ListTrackList WHERE NOT (listId = 1 AND listType = 3)");
    DatabaseMigration1_9_1_to_1_9_2 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok);
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM ListTrackList WHERE listId = 1 AND listType = 3"), "0");
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM ListTrackList"), kept);
    EXPECT_TRUE(progress.data.empty());
    EXPECT_TRUE(log.contains("2 entries of folder lists of schema 1.9.1 removed")) << "logged";
}

// 1.9.2 to 1.10.0: every list counts its entries, the count follows later
// entries of its own id and type only, the view insert triggers write a
// count of 0, and a repeated run recounts without counting twice.
TEST_F(ListSteps, ListsGetAMaintainedTrackCount)
{
    make(folder("a"), 30, "1.9.2", "small");
    const QString counts = "SELECT group_concat(c, ' ') FROM (SELECT id || ':' || type || '=' || (SELECT COUNT(*) "
                           "FROM ListTrackList WHERE listId = List.id AND listType = List.type) AS c FROM List ORDER "
                           "BY id, type)";
    const QString expected = sql(folder("a"), counts);
    DatabaseMigration1_9_2_to_1_10_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok);
    const QString stored = "SELECT group_concat(c, ' ') FROM (SELECT id || ':' || type || '=' || trackCount AS c "
                           "FROM List ORDER BY id, type)";
    EXPECT_EQ(sql(folder("a"), stored), expected);
    EXPECT_EQ(progress.data, std::vector<float>(8, 0.125f));
    EXPECT_EQ(differencesFromLayout(folder("a"), "1.10.0"), "");

    // Later entries are followed, by id and type.
    const QString first = sql(folder("a"), "SELECT trackCount FROM List WHERE id = 1 AND type = 1");
    const QString other = sql(folder("a"), "SELECT trackCount FROM List WHERE id = 1 AND type = 2");
    ASSERT_EQ(sql(folder("a"),
                  "INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
                  "trackNumber) SELECT 1, 1, id, id, 'u', 99 FROM Track LIMIT 1; SELECT trackCount FROM List WHERE "
                  "id = 1 AND type = 1"),
        QString::number(first.toInt() + 1));
    EXPECT_EQ(sql(folder("a"),
                  "DELETE FROM ListTrackList WHERE listId = 1 AND listType = 1 AND trackNumber = 99; SELECT "
                  "trackCount FROM List WHERE id = 1 AND type = 1"),
        first);
    EXPECT_EQ(sql(folder("a"), "SELECT trackCount FROM List WHERE id = 1 AND type = 2"), other);
    EXPECT_EQ(sql(folder("a"),
                  "INSERT INTO Playlist (id, title) VALUES (500, 'New'); SELECT trackCount || '|' || path FROM List "
                  "WHERE id = 500 AND type = 1"),
        "0|New;");

    // Again on the migrated pair: the column stays, the counts are taken
    // anew and no entry is counted twice.
    ASSERT_EQ(sql(folder("a"), "UPDATE List SET trackCount = 7; SELECT 1;"), "1");
    DatabaseMigration1_9_2_to_1_10_0 again;
    ProgressRecorder more;
    ASSERT_EQ(runStep(folder("a"), again, more), Ok);
    EXPECT_EQ(sql(folder("a"), stored), sql(folder("a"), counts));
    EXPECT_EQ(sql(folder("a"), "SELECT trackCount FROM List WHERE id = 1 AND type = 1"), first);
    EXPECT_EQ(differencesFromLayout(folder("a"), "1.10.0"), "");
}

// A 1.9.0 pair opened with migration runs the three steps through the
// factory's chain to its end.
TEST_F(ListSteps, AnOpenedOneNineZeroPairReachesTheChainsEnd)
{
    make(folder("a"), 30, "1.9.0", "edge");
    const auto device
        = std::make_shared<Device>(librarian->getLogCallback(), folder("a").toStdString(), true, librarian);
    const auto database
        = device->addDatabaseLocationAbsolute(folder("a").toStdString(), true, false, NormalDatabase, {});
    ASSERT_TRUE(database);
    EXPECT_FALSE(database->isNotMigrated());
    EXPECT_EQ(versionOf(folder("a").toStdString(), "m.db"), kBuiltInChainEndText);
    EXPECT_EQ(versionOf(folder("a").toStdString(), "p.db"), kBuiltInChainEndText);
    EXPECT_EQ(sql(folder("a"), "SELECT COUNT(*) FROM Track WHERE bpmAnalyzed IS NULL AND bpm IS NOT NULL"), "0");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT COUNT(*) FROM List WHERE trackCount != (SELECT COUNT(*) FROM ListTrackList WHERE listId = "
                  "List.id AND listType = List.type)"),
        "0");
    EXPECT_EQ(sql(folder("a"), "PRAGMA foreign_key_check;"), "");
}

// 1.10.0 to 1.10.1: a list inserted without a count gets 0, one with a count
// keeps it, and a row whose count was NULL before the step keeps its NULL.
TEST_F(ListSteps, ListsInsertedWithoutACountGetZero)
{
    make(folder("a"), 3, "1.10.0");
    ASSERT_EQ(sql(folder("a"),
                  "INSERT INTO List (id, type, title, path, isFolder, trackCount) VALUES (1, 1, 'Old', 'Old;', 0, "
                  "NULL); SELECT 1;"),
        "1");
    for (int run = 0; run < 2; ++run) {
        DatabaseMigration1_10_0_to_1_10_1 step;
        ProgressRecorder progress;
        ASSERT_EQ(runStep(folder("a"), step, progress), Ok) << "a second run finds the trigger there";
        EXPECT_TRUE(progress.data.empty() && progress.schema.empty());
    }
    EXPECT_EQ(sql(folder("a"),
                  "INSERT INTO List (id, type, title, path, isFolder) VALUES (2, 1, 'New', 'New;', 0);"
                  " INSERT INTO List (id, type, title, path, isFolder, trackCount) VALUES (3, 1, 'Five', 'Five;', 0, "
                  "5); SELECT group_concat(IFNULL(trackCount, 'null'), ' ') FROM (SELECT trackCount FROM List ORDER "
                  "BY id)"),
        "null 0 5");
    EXPECT_EQ(differencesFromLayout(folder("a"), "1.10.1"), "");
}

// 1.10.1 to 1.10.2: every track gets the integer attribute 12 with value 2;
// a library without tracks gets none; a track that has it already keeps its
// value and does not stop the step.
TEST_F(ListSteps, EveryTrackGetsTheIntegerAttributeTwelve)
{
    make(folder("a"), 30, "1.10.1", "small");
    make(folder("empty"), 1, "1.10.1");
    make(folder("held"), 30, "1.10.1", "small");
    ASSERT_EQ(sql(folder("empty"), "DELETE FROM Track; SELECT COUNT(*) FROM Track;"), "0");
    ASSERT_EQ(sql(folder("held"),
                  "INSERT INTO MetaDataInteger (id, type, value) SELECT MIN(id), 12, 7 FROM Track; SELECT changes();"),
        "1");
    const QString heldTrack = sql(folder("held"), "SELECT MIN(id) FROM Track");
    for (const QString& pair : { folder("a"), folder("empty"), folder("held") }) {
        const bool held = pair == folder("held");
        const QString tracks = sql(pair, "SELECT COUNT(*) FROM Track");
        const QString others = sql(pair, "SELECT COUNT(*) FROM MetaDataInteger WHERE type != 12");
        DatabaseMigration1_10_1_to_1_10_2 step;
        ProgressRecorder progress;
        ASSERT_EQ(runStep(pair, step, progress), Ok);
        EXPECT_EQ(sql(pair,
                      "SELECT COUNT(*) FROM MetaDataInteger AS m JOIN Track AS t ON t.id = m.id WHERE m.type = 12 "
                      "AND m.value = 2"),
            held ? QString::number(tracks.toInt() - 1) : tracks)
            << pair.toStdString();
        if (held) {
            EXPECT_EQ(sql(pair, "SELECT value FROM MetaDataInteger WHERE type = 12 AND id = " + heldTrack), "7");
        }
        EXPECT_EQ(sql(pair, "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 12"), tracks);
        EXPECT_EQ(sql(pair, "SELECT COUNT(*) FROM MetaDataInteger WHERE type != 12"), others);
    }
    EXPECT_EQ(differencesFromLayout(folder("a"), "1.10.2"), "");
}

// 1.10.2 to 1.10.3: a crate keeps the first entry of each track it holds
// more than once and is recounted; other lists keep their repeated entries
// and their counts.
TEST_F(ListSteps, CratesKeepOneEntryPerTrackAndAreRecounted)
{
    make(folder("a"), 30, "1.10.2", "edge");
    const QString track = sql(folder("a"), "SELECT MIN(id) FROM Track");
    ASSERT_EQ(sql(folder("a"),
                  QString("INSERT INTO List (id, type, title, path, isFolder, trackCount) VALUES (50, 4, 'Three', "
                          "'Three;', 0, 3), (51, 4, 'Empty', 'Empty;', 0, 9);"
                          " INSERT INTO ListTrackList (id, listId, listType, trackId, trackIdInOriginDatabase, "
                          "databaseUuid, trackNumber) VALUES (1000, 50, 4, %1, %1, 'u', 1), (1001, 50, 4, %1, %1, "
                          "'u', 2), (999, 50, 4, %1, %1, 'u', 3); SELECT 1;")
                      .arg(track)),
        "1");
    const QString otherLists = "SELECT group_concat(c, ' ') FROM (SELECT id || ':' || type || '=' || trackCount || "
                               "'/' || (SELECT COUNT(*) FROM ListTrackList WHERE listId = List.id AND listType = "
                               "List.type) AS c FROM List WHERE type != 4 ORDER BY id, type)";
    const QString before = sql(folder("a"), otherLists);
    ASSERT_NE(sql(folder("a"),
                  "SELECT COUNT(*) FROM (SELECT listId, trackId FROM ListTrackList WHERE listType = 1 GROUP BY "
                  "listId, trackId HAVING COUNT(*) > 1)"),
        "0")
        << "the edge playlist holds a track twice";
    DatabaseMigration1_10_2_to_1_10_3 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(folder("a"), step, progress), Ok);
    EXPECT_EQ(sql(folder("a"), "SELECT group_concat(id) FROM ListTrackList WHERE listId = 50 AND listType = 4"), "999");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT COUNT(*) FROM (SELECT listId, trackId FROM ListTrackList WHERE listType = 4 GROUP BY "
                  "listId, trackId HAVING COUNT(*) > 1)"),
        "0");
    EXPECT_EQ(sql(folder("a"),
                  "SELECT COUNT(*) FROM List WHERE type = 4 AND trackCount != (SELECT COUNT(*) FROM ListTrackList "
                  "WHERE listId = List.id AND listType = 4)"),
        "0");
    EXPECT_EQ(sql(folder("a"), "SELECT trackCount FROM List WHERE id = 51 AND type = 4"), "0");
    EXPECT_EQ(sql(folder("a"), otherLists), before);
    EXPECT_TRUE(progress.data.empty() && progress.schema.empty());
    EXPECT_TRUE(log.contains(" repeated crate entries of schema 1.10.2 removed")) << "logged";
    EXPECT_EQ(differencesFromLayout(folder("a"), "1.10.3"), "");
}

// A count step that cannot write (the file read only) fails at its first
// sub-step, still reports all eight increments, and leaves the pair as it
// was once its transaction is rolled back.
TEST_F(ListSteps, AFailedCountStepReportsEveryIncrementAndChangesNothing)
{
    make(folder("a"), 10, "1.9.2", "small");
    const QString before = dumpOf(folder("a").toStdString());
    const auto database = openPlain(folder("a"));
    ASSERT_TRUE(database);
    ProgressRecorder progress;
    {
        Database::Transaction transaction(database);
        const auto metaData = database->getDatabaseConnectionMetaData();
        ASSERT_EQ(metaData->executeQueryWithBindingsNoResult("PRAGMA query_only = ON", {}), Ok);
        DatabaseMigration1_9_2_to_1_10_0 step;
        EXPECT_NE(step.upData(*database, {}, progress), Ok);
        ASSERT_EQ(metaData->executeQueryWithBindingsNoResult("PRAGMA query_only = OFF", {}), Ok);
    }
    EXPECT_EQ(progress.data, std::vector<float>(8, 0.125f));
    EXPECT_EQ(dumpOf(folder("a").toStdString()), before);
}

} // namespace

} // namespace migrationtest
