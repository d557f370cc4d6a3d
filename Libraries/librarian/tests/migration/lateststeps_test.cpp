// The steps from 1.10.3 to 1.14.0, each alone on a pair of its from-version
// that make_legacy_library wrote: the rebuilt track tables without orphan
// rows over both files, the flag column of p.db, the paths of FAT volumes,
// the list order, the internal table, the AAC marks, the analysed tempos and
// the file sizes; and every written version opened up to 1.14.0.
#include "testsupport/besideprogram.h"
#include "migrationtestsupport.h"

#include "librarian/database/transaction.h"
#include "librarian/migration/latestmigrations.h"
#include "librarian/migration/oldestmigrations.h"
#include "librarian/migration/rebuildmigration.h"
#include "librarian/schemalayouts.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace migrationtest
{

namespace
{

class LatestSteps : public ::testing::Test
{
protected:
    QString folder(const QString& name) const { return dir.path() + "/" + name; }

    void make(const QString& out, int tracks = 4, const QString& version = "1.10.3", const QString& profile = "bare")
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

    QString sql(const QString& where, const QString& statement, const char* file = "/m.db")
    {
        return librariantest::sqliteCli(where + file, statement);
    }

    // As the manager runs a step: its transaction, both phases, the version,
    // committed only when all succeeded. `underIt` changes the pair once its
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
        const std::shared_ptr<Database::Transaction> transaction = step.createTransaction(*database);
        if (!transaction)
            return step.upData(*database, {}, progress);
        EErrorCode result = step.upSchema(*database, {}, progress);
        if (result == Ok)
            result = step.upData(*database, {}, progress);
        if (result == Ok)
            result = step.writeVersion(*database);
        if (result == Ok)
            result = transaction->commit();
        return result;
    }

    QString newPair()
    {
        const QString where = folder("new");
        if (!QDir(where).exists()) {
            EXPECT_EQ(librariantest::runLibdb({ "init", where }), 0);
        }
        return where;
    }

    QString differencesFrom(const QString& where, const QString& other)
    {
        const ToolRun run
            = runDeveloperTool(testsupport::besideProgram(ULVO_COMPARE_SCHEMA_PATH), { "--migrated", where, other });
        EXPECT_EQ(run.exitCode, run.output.isEmpty() ? 0 : 1) << run.errors.toStdString();
        return run.output;
    }

    // Checks that each track holds the size of its file, or NULL when it has
    // none; the number of tracks with a size.
    int storedSizes(const QString& where)
    {
        int sized = 0;
        for (const QString& line :
            sql(where, "SELECT hex(IFNULL(path, '')) || '|' || IFNULL(fileBytes, 'null') FROM Track").split('\n')) {
            const int bar = line.lastIndexOf('|');
            const QString stored = QString::fromUtf8(QByteArray::fromHex(line.left(bar).toLatin1()));
            const QFileInfo file(stored.startsWith('/') ? stored : where + "/" + stored);
            const QString expected
                = !stored.isEmpty() && file.isFile() ? QString::number(file.size()) : QString("null");
            EXPECT_EQ(line.mid(bar + 1), expected) << line.toStdString();
            sized += expected != "null";
        }
        return sized;
    }

    QTemporaryDir dir;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
};

const QString kViews = "Playlist Historylist Preparelist Crate PlaylistTrackList HistorylistTrackList "
                       "PreparelistTrackList CrateTrackList CrateHierarchy CrateParentList";

// Every version a program wrote, in both generated profiles, opened as the
// program opens its library: 1.14.0 in both files, sound, the layout of a
// new pair, the tracks kept, and a second open that changes nothing.
class EveryWrittenVersion : public LatestSteps, public ::testing::WithParamInterface<DatabaseVersion>
{
};

TEST_P(EveryWrittenVersion, IsOpenedAtTheCurrentLayout)
{
    const QString current = newPair();
    const DatabaseVersion version = GetParam();
    {
        for (const QString profile : { "small", "edge" }) {
            const QString text = QString::fromStdString(versionText(version));
            const QString where = folder(text + "-" + profile);
            SCOPED_TRACE((text + " " + profile).toStdString());
            make(where, 24, text, profile);
            const QString tracks = sql(where, "SELECT group_concat(id) FROM (SELECT id FROM Track ORDER BY id)");
            const ToolRun run = runDeveloperTool(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { where });
            ASSERT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
            EXPECT_EQ(versionOf(where.toStdString(), "m.db"), kBuiltInChainEndText);
            EXPECT_EQ(versionOf(where.toStdString(), "p.db"), kBuiltInChainEndText);
            EXPECT_TRUE(integrityOk(where.toStdString()));
            EXPECT_EQ(sql(where, "PRAGMA foreign_key_check;"), "");
            EXPECT_EQ(sql(where, "PRAGMA foreign_key_check;", "/p.db"), "");
            EXPECT_EQ(differencesFrom(where, current), "");
            EXPECT_EQ(sql(where, "SELECT group_concat(id) FROM (SELECT id FROM Track ORDER BY id)"), tracks);
            EXPECT_EQ(
                sql(where, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '\\_10\\_3\\_10\\_4\\_%' ESCAPE '\\'"),
                "0");
            EXPECT_EQ(sql(where,
                          "SELECT COUNT(*) FROM List WHERE typeof(ordering) != 'integer' OR trackCount != (SELECT "
                          "COUNT(trackId) FROM ListTrackList WHERE listId = List.id AND listType = List.type)"),
                "0");
            EXPECT_EQ(storedSizes(where), 8) << "every third of 24 tracks has a file";
            const QString before = dumpOf(where.toStdString());
            const ToolRun again = runDeveloperTool(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { where });
            EXPECT_EQ(again.exitCode, 0);
            EXPECT_EQ(dumpOf(where.toStdString()), before) << "a second open changes nothing";
        }
    }
}

std::vector<DatabaseVersion> startVersions()
{
    std::vector<DatabaseVersion> versions;
    for (const DatabaseVersion& version : writtenSchemaVersions())
        if (!(version == kBuiltInChainEnd))
            versions.push_back(version);
    return versions;
}

INSTANTIATE_TEST_SUITE_P(From, EveryWrittenVersion, ::testing::ValuesIn(startVersions()),
    [](const ::testing::TestParamInfo<DatabaseVersion>& info) {
        std::string name = versionText(info.param);
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(LatestStepsChain, StartsAtEveryVersionAProgramWrote)
{
    EXPECT_EQ(startVersions().size(), 25u);
}

// A 1.0.0 pair killed at points spread over the whole chain: the next open
// finds the original pair or the migrated one, and a rerun ends where an
// uncrashed run ends.
TEST_F(LatestSteps, AKillAnywhereInTheWholeChainLeavesTheOriginalOrTheMigratedPair)
{
    make(folder("original"), 400, "1.0.0", "small");
    const QString original = dumpOf(folder("original").toStdString());
    copyPair(folder("original").toStdString(), folder("uncrashed").toStdString());
    const ToolRun uncrashed
        = runDeveloperTool(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { folder("uncrashed") });
    ASSERT_EQ(uncrashed.exitCode, 0) << uncrashed.errors.toStdString();
    const QString migrated = dumpOf(folder("uncrashed").toStdString());
    const long long events = eventsOf(uncrashed.output);
    ASSERT_GT(events, 100);
    int killed = 0;
    for (int eighth = 1; eighth <= 8; ++eighth) {
        const long long k = eighth == 8 ? events - 1 : events * eighth / 8;
        const QString name = "kill" + QString::number(k);
        copyPair(folder("original").toStdString(), folder(name).toStdString());
        if (!killWhenPaused({ "--pause-at", QString::number(k), folder(name) }, k))
            continue;
        ++killed;
        const ToolRun recovered = runDeveloperTool(
            testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--recover-only", folder(name) });
        EXPECT_EQ(recovered.exitCode, 0) << recovered.errors.toStdString();
        const QString found = dumpOf(folder(name).toStdString());
        EXPECT_TRUE(found == original || found == migrated) << "killed at " << k << " of " << events;
        EXPECT_TRUE(integrityOk(folder(name).toStdString())) << k;
        const ToolRun rerun = runDeveloperTool(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { folder(name) });
        EXPECT_EQ(rerun.exitCode, 0) << k << rerun.errors.toStdString();
        EXPECT_TRUE(dumpOf(folder(name).toStdString()) == migrated) << "rerun after the kill at " << k;
        EXPECT_TRUE(leftOvers(folder(name).toStdString()).isEmpty()) << k;
        QDir(folder(name)).removeRecursively();
    }
    EXPECT_GE(killed, 7);
}

// A pair of the last step's version on a drive (not the computer's own) is
// migrated when opened too.
TEST_F(LatestSteps, APairOnADriveReachesTheChainsEnd)
{
    librarian::registerOldestDatabaseMigrations(*librarian);
    for (const char* version : { "1.10.3", "1.11.0", "1.11.2", "1.13.2" }) {
        const QString where = folder(QString("drive") + version);
        make(where, 12, version, "edge");
        const auto device
            = std::make_shared<Device>(librarian->getLogCallback(), where.toStdString(), false, librarian);
        const auto database = device->addDatabaseLocationAbsolute(where.toStdString(), true, false, NormalDatabase, {});
        ASSERT_TRUE(database) << version;
        std::string text;
        for (const auto& entry : log.entries())
            if (entry.level >= LoggingObject::Warning)
                text += entry.text + "\n";
        EXPECT_FALSE(database->isNotMigrated()) << version << text;
        EXPECT_EQ(versionOf(where.toStdString(), "m.db"), kBuiltInChainEndText) << version;
        EXPECT_EQ(versionOf(where.toStdString(), "p.db"), kBuiltInChainEndText) << version;
        // Opened again as it is now, with a check of every object.
        const auto again = std::make_shared<Device>(librarian->getLogCallback(), where.toStdString(), false, librarian);
        const auto reopened = again->addDatabaseLocationAbsolute(where.toStdString(), true, false, NormalDatabase, {});
        std::string after;
        for (const auto& entry : log.entries())
            if (entry.level >= LoggingObject::Warning)
                after += entry.text + "\n";
        ASSERT_TRUE(reopened) << version << after;
        EXPECT_TRUE(reopened->getDatabaseConnectionMetaData()) << version;
        EXPECT_TRUE(reopened->getDatabaseConnectionPerformanceData()) << version;
        EXPECT_FALSE(reopened->isNotMigrated()) << version;
        EXPECT_FALSE(log.contains("corrupt or not a library")) << version;
    }
}

// The last step, run in full and then failing.
class FailingLastStep : public DatabaseMigration1_13_2_to_1_14_0
{
public:
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override
    {
        const EErrorCode result = DatabaseMigration1_13_2_to_1_14_0::upData(database, interruptor, observer);
        return result == Ok ? GenericFailure : result;
    }
};

// A drive's pair from before 1.12.0 whose run fails at the chain's end is put
// back as it was, although the files reached the steps between (the rebuild
// of 1.10.3 among them).
TEST_F(LatestSteps, ADrivesPairWhoseRunFailsAtTheEndIsPutBack)
{
    librarian::registerOldestDatabaseMigrations(*librarian);
    librarian->registerDatabaseMigration(std::make_shared<FailingLastStep>());
    for (const char* version : { "1.10.3", "1.11.0" }) {
        const QString where = folder(QString("drive") + version);
        make(where, 12, version, "edge");
        const QString original = dumpOf(where.toStdString());
        {
            const auto device
                = std::make_shared<Device>(librarian->getLogCallback(), where.toStdString(), false, librarian);
            const auto database
                = device->addDatabaseLocationAbsolute(where.toStdString(), true, false, NormalDatabase, {});
            (void)database;
        }
        EXPECT_TRUE(log.contains("Failed to migrate database")) << version;
        EXPECT_FALSE(log.contains("Failed to put back")) << version;
        EXPECT_EQ(dumpOf(where.toStdString()), original) << version;
        EXPECT_TRUE(leftOvers(where.toStdString()).isEmpty()) << version;
        EXPECT_TRUE(integrityOk(where.toStdString())) << version;
    }
}

// 1.10.3 to 1.11.0 on an edge pair with rows of missing tracks in every
// rebuilt table and in p.db, and a track whose art row is missing.
TEST_F(LatestSteps, TheRebuildKeepsTheRowsOfExistingTracksOverBothFiles)
{
    const QString where = folder("a");
    make(where, 12, "1.10.3", "edge");
    const QString first = sql(where, "SELECT MIN(id) FROM Track");
    ASSERT_EQ(sql(where,
                  "PRAGMA foreign_keys = OFF; INSERT INTO MetaData VALUES (999999, 1, 'orphan');"
                  " INSERT INTO MetaDataInteger VALUES (999999, 1, 5);"
                  " INSERT INTO CopiedTrack VALUES (999999, 'u', 1);"
                  " INSERT INTO ListTrackList (listId, listType, trackId, trackIdInOriginDatabase, databaseUuid, "
                  "trackNumber) SELECT id, type, 999999, 0, '', 99 FROM List LIMIT 1;"
                  " UPDATE Track SET idAlbumArt = 4242 WHERE id = "
                      + first + "; SELECT changes();"),
        "1");
    ASSERT_EQ(sql(where, "INSERT INTO PerformanceData (id, isAnalyzed, isRendered) VALUES (999999, 1, 0); SELECT 1;",
                  "/p.db"),
        "1");
    const QString tracks = sql(where, "SELECT COUNT(*) FROM Track");
    const QString metaData = sql(where, "SELECT COUNT(*) FROM MetaData WHERE id IN (SELECT id FROM Track)");
    const QString kept = sql(where,
        "SELECT group_concat(text, '|') FROM (SELECT text FROM MetaData WHERE id IN "
        "(SELECT id FROM Track) ORDER BY id, type)");

    DatabaseMigration1_10_3_to_1_11_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(where, step, progress), Ok);

    EXPECT_EQ(progress.data, std::vector<float>(18, 1.0f / 18.0f));
    EXPECT_EQ(versionOf(where.toStdString(), "m.db"), "1.11.0");
    EXPECT_EQ(versionOf(where.toStdString(), "p.db"), "1.11.0");
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM Track"), tracks);
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM MetaData"), metaData);
    EXPECT_EQ(sql(where, "SELECT group_concat(text, '|') FROM (SELECT text FROM MetaData ORDER BY id, type)"), kept);
    for (const char* query :
        { "SELECT COUNT(*) FROM MetaData WHERE id = 999999", "SELECT COUNT(*) FROM MetaDataInteger WHERE id = 999999",
            "SELECT COUNT(*) FROM CopiedTrack WHERE trackId = 999999" })
        EXPECT_EQ(sql(where, query), "0") << query;
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM ListTrackList WHERE trackId = 999999"), "0");
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM PerformanceData WHERE id = 999999", "/p.db"), "0");
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM PerformanceData", "/p.db"), tracks);
    EXPECT_EQ(
        sql(where, "SELECT a.hash FROM Track AS t JOIN AlbumArt AS a ON a.id = t.idAlbumArt WHERE t.id = " + first), "")
        << "kept as a track without art";
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM Track WHERE id = " + first + " AND idAlbumArt IS NOT NULL"), "1");
    EXPECT_EQ(
        sql(where, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '\\_10\\_3\\_10\\_4\\_%' ESCAPE '\\'"), "0");
    EXPECT_EQ(sql(where,
                  "SELECT COUNT(*) FROM List WHERE trackCount != (SELECT COUNT(trackId) FROM ListTrackList WHERE "
                  "listId = List.id AND listType = List.type)"),
        "0");
    for (const QString& view : kViews.split(' '))
        EXPECT_FALSE(sql(where, "SELECT COUNT(*) FROM " + view).isEmpty()) << view.toStdString();
    EXPECT_EQ(sql(where, "PRAGMA foreign_key_check;"), "");
    EXPECT_TRUE(log.contains("performance-data rows of missing tracks removed"));
    EXPECT_TRUE(log.contains("art row is missing"));
}

// A rebuild that fails partway leaves both files as they were: no table of
// the five may be missing, and the step holds no temporary table after.
TEST_F(LatestSteps, AFailedRebuildLeavesBothFilesAsTheyWere)
{
    const QString where = folder("a");
    make(where, 6, "1.10.3", "small");
    ASSERT_EQ(sql(where, "INSERT INTO PerformanceData (id, isAnalyzed, isRendered) VALUES (999999, 1, 0); SELECT 1;",
                  "/p.db"),
        "1");
    // The fourth of the five tables cannot be moved aside: the name it
    // would take is held.
    ASSERT_EQ(sql(where, "CREATE TABLE _10_3_10_4_CopiedTrackold (x); SELECT 1;"), "1");
    const QString before = dumpOf(where.toStdString());
    DatabaseMigration1_10_3_to_1_11_0 step;
    ProgressRecorder progress;
    EXPECT_NE(runStep(where, step, progress), Ok);
    EXPECT_TRUE(progress.data.empty()) << "the rename fails before any progress";
    EXPECT_EQ(dumpOf(where.toStdString()), before);

    DatabaseMigration1_10_3_to_1_11_0 unprepared;
    const auto database = openPlain(where);
    ASSERT_TRUE(database);
    EXPECT_EQ(unprepared.upData(*database, {}, progress), NoDatabase);
}

// A pair missing some of the views the rebuild drops has them all after it.
TEST_F(LatestSteps, TheRebuildMakesMissingViewsAgain)
{
    const QString where = folder("a");
    make(where, 4, "1.10.3", "small");
    ASSERT_EQ(sql(where, "DROP VIEW Crate; DROP VIEW PlaylistTrackList; SELECT 1;"), "1");
    DatabaseMigration1_10_3_to_1_11_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(where, step, progress), Ok);
    for (const QString& view : kViews.split(' '))
        EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'view' AND name = '" + view + "'"), "1")
            << view.toStdString();
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM PlaylistTrackList"),
        sql(where, "SELECT COUNT(*) FROM ListTrackList WHERE listType = 1"));
}

TEST_F(LatestSteps, PerformanceDataGetsTheTraktorFlagOnce)
{
    const QString where = folder("a");
    make(where, 3, "1.11.0", "small");
    for (int run = 0; run < 2; ++run) {
        DatabaseMigration1_11_0_to_1_11_1 step;
        ProgressRecorder progress;
        ASSERT_EQ(runStep(where, step, progress), Ok);
    }
    EXPECT_EQ(sql(where, "SELECT group_concat(hasTraktorValues) FROM PerformanceData", "/p.db"), "0,0,0");
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM pragma_table_info('PerformanceData') WHERE name = 'hasTraktorValues'",
                  "/p.db"),
        "1");
}

// The paths of a pair on a FAT volume, with the volume test injected.
TEST_F(LatestSteps, PathsOnAFatVolumeTakeThePrivateUseForm)
{
    const QString where = folder("a");
    make(where, 4, "1.11.1");
    ASSERT_EQ(sql(where,
                  "UPDATE Track SET path = CASE playOrder WHEN 1 THEN 'Music/What?.mp3' WHEN 2 THEN 'Odd. /end.' "
                  "WHEN 3 THEN 'net:/a:b/c..' ELSE NULL END; SELECT changes();"),
        "4");
    struct Case {
        int playOrder;
        const char* path;
        const char* filename;
    };
    const Case cases[] = {
        { 1, "Music/What\xEF\x80\xA5.mp3", "What\xEF\x80\xA5.mp3" },
        { 2, "Odd.\xEF\x80\xA8/end\xEF\x80\xA9", "end\xEF\x80\xA9" },
        { 3,
            "net:/a\xEF\x80\xA2"
            "b/c.\xEF\x80\xA9",
            "c.\xEF\x80\xA9" },
    };
    for (int run = 0; run < 2; ++run) {
        DatabaseMigration1_11_1_to_1_11_2 step([](const std::string&) { return true; });
        ProgressRecorder progress;
        ASSERT_EQ(runStep(where, step, progress), Ok);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(sql(where,
                          QString("SELECT hex(path) || ' ' || hex(filename) FROM Track WHERE playOrder = %1")
                              .arg(c.playOrder)),
                QByteArray(c.path).toHex().toUpper() + " " + QByteArray(c.filename).toHex().toUpper());
        }
        EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM Track WHERE path IS NULL"), "1") << "a track without a path stays";
    }
    EXPECT_EQ(versionOf(where.toStdString(), "m.db"), "1.11.2");

    const QString other = folder("b");
    make(other, 2, "1.11.1");
    ASSERT_EQ(sql(other, "UPDATE Track SET path = 'What?.mp3' WHERE playOrder = 1; SELECT changes();"), "1");
    DatabaseMigration1_11_1_to_1_11_2 elsewhere([](const std::string&) { return false; });
    ProgressRecorder progress;
    ASSERT_EQ(runStep(other, elsewhere, progress), Ok);
    EXPECT_EQ(sql(other, "SELECT path FROM Track WHERE playOrder = 1"), "What?.mp3");
    EXPECT_EQ(versionOf(other.toStdString(), "m.db"), "1.11.2");
}

// Absolute paths are mapped only on the library's own volume: a file
// elsewhere keeps its name.
TEST_F(LatestSteps, TheFatStepKeepsPathsOnOtherVolumes)
{
    const QString where = folder("a");
    make(where, 3, "1.11.1");
    struct stat library {
    }, proc {};
    ASSERT_EQ(::stat(where.toUtf8().constData(), &library), 0);
    ASSERT_EQ(::stat("/proc", &proc), 0);
    ASSERT_NE(library.st_dev, proc.st_dev);
    ASSERT_EQ(sql(where,
                  QString("UPDATE Track SET path = CASE playOrder WHEN 1 THEN '/proc/none/What?.mp3' WHEN 2 THEN "
                          "'%1/What?.mp3' ELSE 'plain.mp3' END; SELECT changes();")
                      .arg(where)),
        "3");
    DatabaseMigration1_11_1_to_1_11_2 step([](const std::string&) { return true; });
    ProgressRecorder progress;
    ASSERT_EQ(runStep(where, step, progress), Ok);
    EXPECT_EQ(sql(where, "SELECT path FROM Track WHERE playOrder = 1"), "/proc/none/What?.mp3");
    EXPECT_EQ(sql(where, "SELECT path FROM Track WHERE playOrder = 2"), where + "/What\xEF\x80\xA5.mp3");
    EXPECT_EQ(sql(where, "SELECT path FROM Track WHERE playOrder = 3"), "plain.mp3");
}

// A stop asked for is heard by the steps that visit every track.
TEST_F(LatestSteps, TheTrackWalksHearAStop)
{
    const QString sizes = folder("sizes");
    make(sizes, 3, "1.13.2");
    const QString paths = folder("paths");
    make(paths, 3, "1.11.1");
    ASSERT_EQ(sql(paths, "UPDATE Track SET path = 'What?' || playOrder || '.mp3'; SELECT changes();"), "3");
    DatabaseInterruptor stop;
    stop.interrupt();
    ProgressRecorder progress;
    {
        const auto database = openPlain(sizes);
        ASSERT_TRUE(database);
        DatabaseMigration1_13_2_to_1_14_0 step;
        EXPECT_EQ(step.upData(*database, stop, progress), Interrupted);
    }
    const auto database = openPlain(paths);
    ASSERT_TRUE(database);
    DatabaseMigration1_11_1_to_1_11_2 step([](const std::string&) { return true; });
    EXPECT_EQ(step.upData(*database, stop, progress), Interrupted);
    EXPECT_EQ(sql(paths, "SELECT COUNT(*) FROM Track WHERE path LIKE 'What?_.mp3'"), "3");
}

// Two tracks whose mapped paths would be the same: the update that fails
// ends the step with its code and nothing is kept.
TEST_F(LatestSteps, AFailedPathUpdateEndsTheFatStep)
{
    const QString where = folder("a");
    make(where, 2, "1.11.1");
    ASSERT_EQ(
        sql(where,
            "UPDATE Track SET path = CASE playOrder WHEN 1 THEN 'a?' ELSE 'a\xEF\x80\xA5' END; SELECT changes();"),
        "2");
    const QString before = dumpOf(where.toStdString());
    DatabaseMigration1_11_1_to_1_11_2 step([](const std::string&) { return true; });
    ProgressRecorder progress;
    EXPECT_NE(runStep(where, step, progress), Ok);
    EXPECT_EQ(dumpOf(where.toStdString()), before);
}

TEST_F(LatestSteps, TheVolumeTestKnowsFatVolumes)
{
    EXPECT_FALSE(helper::isPathOnFATFileSystem(dir.path().toUtf8().constData()));
    EXPECT_FALSE(helper::isPathOnFATFileSystem((dir.path() + "/missing/folder").toUtf8().constData()));
    EXPECT_FALSE(helper::isPathOnFATFileSystem(nullptr));
    // A real vfat volume needs a loop device, which only root can mount.
    if (::geteuid() != 0 || !QFileInfo::exists("/sbin/mkfs.vfat"))
        GTEST_SKIP() << "a vfat image needs root and dosfstools (scripts/setup)";
    const QString image = folder("fat.img");
    const QString mountPoint = folder("fat");
    QDir().mkpath(mountPoint);
    ASSERT_EQ(QProcess::execute("/usr/bin/truncate", { "-s", "8M", image }), 0);
    QProcess format;
    format.start("/sbin/mkfs.vfat", { image });
    ASSERT_TRUE(format.waitForFinished(60000));
    ASSERT_EQ(format.exitCode(), 0) << format.readAllStandardError().toStdString();
    if (QProcess::execute("/bin/mount", { "-o", "loop", image, mountPoint }) != 0)
        GTEST_SKIP() << "no loop device to mount the vfat image";
    EXPECT_TRUE(helper::isPathOnFATFileSystem(mountPoint.toUtf8().constData()));
    EXPECT_EQ(QProcess::execute("/bin/umount", { mountPoint }), 0);
}

// Lists of every type numbered in their stored order, each number an
// integer, and a new list placed after all of them.
TEST_F(LatestSteps, ListsAreNumberedPerTypeAsIntegers)
{
    const QString where = folder("a");
    make(where, 6, "1.11.2", "small");
    DatabaseMigration1_11_2_to_1_12_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(where, step, progress), Ok);
    EXPECT_NEAR(std::accumulate(progress.data.begin(), progress.data.end(), 0.0), 1.0, 1e-5);
    EXPECT_EQ(sql(where, "SELECT COUNT(*) FROM List WHERE typeof(ordering) != 'integer'"), "0");
    EXPECT_EQ(sql(where,
                  "SELECT COUNT(*) FROM List AS l WHERE ordering != (SELECT COUNT(*) FROM List AS o WHERE o.type = "
                  "l.type AND o.rowid < l.rowid)"),
        "0");
    const QString highest = sql(where, "SELECT MAX(ordering) FROM List");
    EXPECT_EQ(sql(where,
                  "INSERT INTO List (id, type, title, path, isFolder, trackCount, ordering) VALUES (77, 1, 'New', "
                  "'New;', 0, 0, NULL); SELECT ordering FROM List WHERE id = 77 AND type = 1"),
        QString::number(highest.toInt() + 1));

    const QString empty = folder("b");
    make(empty, 1, "1.11.2");
    DatabaseMigration1_11_2_to_1_12_0 bare;
    ProgressRecorder quarters;
    ASSERT_EQ(runStep(empty, bare, quarters), Ok);
    EXPECT_EQ(quarters.data, std::vector<float>(4, 0.25f));
    EXPECT_EQ(sql(empty, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'trigger_insert_order_update_List'"), "1");
}

TEST_F(LatestSteps, TheInternalTableIsMadeOnce)
{
    const QString where = folder("a");
    make(where, 1, "1.12.0");
    for (int run = 0; run < 2; ++run) {
        DatabaseMigration1_12_0_to_1_13_0 step;
        ProgressRecorder progress;
        ASSERT_EQ(runStep(where, step, progress), Ok);
        if (run == 0) {
            ASSERT_EQ(sql(where, "INSERT INTO InternalDatabase VALUES ('u', 'kept'); SELECT 1;"), "1");
        }
    }
    EXPECT_EQ(sql(where, "SELECT name FROM InternalDatabase"), "kept");
}

TEST_F(LatestSteps, AacTracksAreMarkedWhateverTheCase)
{
    const QString where = folder("a");
    make(where, 4, "1.13.0", "small");
    ASSERT_EQ(sql(where,
                  "UPDATE Track SET filename = CASE playOrder WHEN 1 THEN 'Intro.AAC' WHEN 2 THEN 'song.aac.mp3' "
                  "WHEN 3 THEN 'x.aac' ELSE 'y.mp3' END; DELETE FROM MetaDataInteger WHERE type = 12 AND id = (SELECT "
                  "id FROM Track WHERE playOrder = 3); UPDATE MetaDataInteger SET value = 0 WHERE type = 12; "
                  "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 12;"),
        "3");
    DatabaseMigration1_13_0_to_1_13_1 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(where, step, progress), Ok);
    EXPECT_EQ(sql(where,
                  "SELECT group_concat(t.playOrder || ':' || IFNULL(m.value, 'none'), ' ') FROM (SELECT * FROM Track "
                  "ORDER BY playOrder) AS t LEFT JOIN MetaDataInteger AS m ON m.id = t.id AND m.type = 12"),
        "1:2 2:0 3:none 4:0");

    DatabaseMigration1_13_0_to_1_13_1 failing;
    EXPECT_NE(
        runStep(where, failing, progress, [&] { ASSERT_EQ(sql(where, "DROP TABLE MetaDataInteger; SELECT 1;"), "1"); }),
        Ok)
        << "a statement that cannot run is no success";
}

TEST_F(LatestSteps, TracksWithoutAnAnalysedTempoTakeTheStoredOne)
{
    const QString where = folder("a");
    make(where, 3, "1.13.1");
    ASSERT_EQ(sql(where,
                  "UPDATE Track SET bpm = CASE playOrder WHEN 3 THEN NULL ELSE 120 END, bpmAnalyzed = CASE playOrder "
                  "WHEN 2 THEN 99.5 ELSE NULL END; SELECT changes();"),
        "3");
    DatabaseMigration1_13_1_to_1_13_2 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(where, step, progress), Ok);
    EXPECT_EQ(sql(where,
                  "SELECT group_concat(IFNULL(bpm, 'null') || '/' || IFNULL(bpmAnalyzed, 'null'), ' ') FROM (SELECT * "
                  "FROM Track ORDER BY playOrder)"),
        "120/120.0 120/99.5 null/null");
}

// Files relative to the pair's folder and absolute, and tracks whose size
// cannot be had: no path, a missing file, a folder, a symlink loop.
TEST_F(LatestSteps, FileSizesAreReadFromTheFiles)
{
    const QString where = folder("lib");
    make(where, 7, "1.13.2");
    QDir().mkpath(folder("Music/sub"));
    const auto write = [](const QString& file, int bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(bytes, 'x')), bytes);
    };
    write(folder("Music/a.mp3"), 1234);
    write(folder("Music/sub/b;?.mp3"), 77);
    ASSERT_EQ(::symlink("loop2", folder("loop1").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("loop1", folder("loop2").toUtf8().constData()), 0);
    ASSERT_EQ(sql(where,
                  QString("UPDATE Track SET path = CASE playOrder WHEN 1 THEN '../Music/a.mp3' WHEN 2 THEN '%1' WHEN "
                          "3 THEN NULL WHEN 4 THEN '../Music/none.mp3' WHEN 5 THEN '../Music/sub' WHEN 6 THEN "
                          "'../loop1' ELSE '../Music/sub/b;?.mp3' END; SELECT changes();")
                      .arg(folder("Music/a.mp3"))),
        "7");
    DatabaseMigration1_13_2_to_1_14_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(where, step, progress), Ok);
    EXPECT_EQ(sql(where,
                  "SELECT group_concat(IFNULL(fileBytes, 'null'), ' ') FROM (SELECT fileBytes FROM Track ORDER BY "
                  "playOrder)"),
        "1234 1234 null null null null 77");
    EXPECT_EQ(sql(where, "SELECT typeof(fileBytes) FROM Track WHERE playOrder = 1"), "integer");
    EXPECT_EQ(versionOf(where.toStdString(), "m.db"), "1.14.0");
    // Every track looked at, found or not, in one run of names.
    ASSERT_EQ(progress.data.size(), 1u);
    EXPECT_NEAR(std::accumulate(progress.data.begin(), progress.data.end(), 0.0), 1.0, 1e-5);
    EXPECT_TRUE(log.contains("no file size for track"));

    const QString empty = folder("empty");
    make(empty, 0, "1.13.2");
    DatabaseMigration1_13_2_to_1_14_0 none;
    ProgressRecorder nothing;
    ASSERT_EQ(runStep(empty, none, nothing), Ok);
    EXPECT_TRUE(nothing.data.empty());
    EXPECT_EQ(versionOf(empty.toStdString(), "m.db"), "1.14.0");
}

// More tracks than one run of names: the files are looked at by several
// threads, the sizes all stored in order, the progress whole; a stop asked
// for during the pass ends it.
TEST_F(LatestSteps, TheSizesOfManyTracksAreAllStored)
{
    // A few runs of names and part of one more.
    const int tracks = 775;
    const QString where = folder("many");
    make(where, tracks, "1.13.2", "small");
    const QString stopped = folder("stopped");
    copyPair(where.toStdString(), stopped.toStdString());
    DatabaseMigration1_13_2_to_1_14_0 step;
    ProgressRecorder progress;
    ASSERT_EQ(runStep(where, step, progress), Ok);
    EXPECT_EQ(storedSizes(where), (tracks + 2) / 3) << "every third track has a file";
    EXPECT_GT(progress.data.size(), 1u);
    EXPECT_NEAR(std::accumulate(progress.data.begin(), progress.data.end(), 0.0), 1.0, 1e-5);

    // A stop asked for once the first run is stored ends the pass.
    class StopAtFirstRun : public ProgressRecorder
    {
    public:
        void onMigrationDataMigrationProgressIncrement(Database& database, float increment) override
        {
            ProgressRecorder::onMigrationDataMigrationProgressIncrement(database, increment);
            stop.interrupt();
        }
        DatabaseInterruptor stop;
    };
    const QString before = dumpOf(stopped.toStdString());
    {
        const auto database = openPlain(stopped);
        ASSERT_TRUE(database);
        DatabaseMigration1_13_2_to_1_14_0 again;
        StopAtFirstRun stopping;
        const auto transaction = again.createTransaction(*database);
        ASSERT_TRUE(transaction);
        ASSERT_EQ(again.upSchema(*database, stopping.stop, stopping), Ok);
        EXPECT_EQ(again.upData(*database, stopping.stop, stopping), Interrupted);
        EXPECT_EQ(stopping.data.size(), 1u);
        EXPECT_FALSE(log.contains("Error in StatementSqlite")) << "a stop is no error";
    }
    EXPECT_EQ(dumpOf(stopped.toStdString()), before) << "nothing is kept of a stopped step";
}

} // namespace

} // namespace migrationtest
