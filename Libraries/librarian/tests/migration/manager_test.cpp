// The migration manager on real library pairs: the chain from the stored
// version, one transaction and one version per step, failures, versions it
// has no step for, interruption and progress; and the device open around it
// (backups put back, nothing half migrated, a pair left behind read only).
#include "migrationtestsupport.h"

#include "librarian/migration/databasealterationhelper.h"
#include "librarian/migration/oldestmigrations.h"
#include "teststeps.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace migrationtest
{

namespace
{

// A step from 1.13.0 that works until it is interrupted.
class WorkUntilInterrupted : public DatabaseMigrationBase
{
public:
    WorkUntilInterrupted()
        : DatabaseMigrationBase(DatabaseVersion(1, 13, 0), DatabaseVersion(1, 14, 0))
    {
    }
    EErrorCode upSchema(
        Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        const auto connection = database.getDatabaseConnectionMetaData();
        const DatabaseInterruptPusher pusher(interruptor, connection);
        EErrorCode result = executeSimple("UPDATE Track SET playOrder = 99", *connection);
        started = true;
        while (result == Ok && !interruptor.wasInterrupted())
            result = executeSimple("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) "
                                   "SELECT count(*) FROM c",
                *connection);
        return result != Ok ? result : Interrupted;
    }
    EErrorCode upData(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        return Ok;
    }
    std::atomic<bool> started { false };
};

// A step that throws from its data phase.
class Throwing : public DatabaseMigrationBase
{
public:
    Throwing(int code, bool standard)
        : DatabaseMigrationBase(DatabaseVersion(1, 13, 0), DatabaseVersion(1, 13, 1))
        , _code(code)
        , _standard(standard)
    {
    }
    EErrorCode upSchema(Database& database, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        return executeSimple("UPDATE Track SET playOrder = 5", *database.getDatabaseConnectionMetaData());
    }
    EErrorCode upData(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        if (_standard)
            throw std::runtime_error("broken");
        throw exception("step failed", _code);
    }

private:
    int _code;
    bool _standard;
};

// A step from 1.13.0 that notes how the migrating connections are set and
// leaves a statement in their caches.
class Inspecting : public DatabaseMigrationBase
{
public:
    Inspecting(const DatabaseVersion& from, const DatabaseVersion& to)
        : DatabaseMigrationBase(from, to)
    {
    }
    EErrorCode upSchema(Database& database, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        for (const auto& connection :
            { database.getDatabaseConnectionMetaData(), database.getDatabaseConnectionPerformanceData() }) {
            legacyAlterTable.push_back(pragma(*connection, "PRAGMA legacy_alter_table"));
            cachedBefore.push_back(connection->getStatementFor("inspecting", kStatementType) != nullptr);
            std::shared_ptr<StatementInterface> statement;
            if (connection->prepareStatement("SELECT 1", statement) != Ok)
                return PrepareFailed;
            connection->setStatementFor("inspecting", kStatementType, statement);
        }
        return Ok;
    }
    EErrorCode upData(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        return Ok;
    }
    static long long pragma(DatabaseConnectionInterface& connection, const std::string& sql)
    {
        std::shared_ptr<StatementInterface> statement;
        long long value = -1;
        if (connection.prepareStatement(sql, statement) == Ok && statement->executeForNextResult() == Ok
            && statement->getResult(0, value) == Ok)
            return value;
        return -1;
    }

    static constexpr auto kStatementType = static_cast<DatabaseConnectionInterface::EStatementType>(900);
    std::vector<long long> legacyAlterTable;
    std::vector<bool> cachedBefore;
};

// A step whose changes cannot be committed on one of the files: a deferred
// foreign key left broken fails the commit, not the statement.
class UncommittableOn : public DatabaseMigrationBase
{
public:
    explicit UncommittableOn(EDatabaseSchemaType file)
        : DatabaseMigrationBase(DatabaseVersion(1, 13, 0), DatabaseVersion(1, 14, 0))
        , _file(file)
    {
    }
    EErrorCode upSchema(Database& database, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        for (const auto& connection :
            { database.getDatabaseConnectionMetaData(), database.getDatabaseConnectionPerformanceData() }) {
            EErrorCode result = executeSimple("UPDATE Information SET currentPlayedIndiciator = 77", *connection);
            if (result != Ok || connection->getDatabaseSchemaType() != _file)
                continue;
            for (const char* sql : { "CREATE TABLE Parent (id INTEGER PRIMARY KEY)",
                     "CREATE TABLE Child (parent INTEGER REFERENCES Parent (id) DEFERRABLE INITIALLY DEFERRED)",
                     "INSERT INTO Child (parent) VALUES (5)" })
                if (result == Ok)
                    result = executeSimple(sql, *connection);
            if (result != Ok)
                return result;
        }
        return Ok;
    }
    EErrorCode upData(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        return Ok;
    }

private:
    EDatabaseSchemaType _file;
};

} // namespace

class MigrationManager : public ::testing::Test
{
protected:
    std::string folder(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    // A library of the folder as the device opens it, without migrating.
    std::shared_ptr<Database> openPlain(const std::string& path)
    {
        return Database::create(librarian->getLogCallback(), path, librarian->getNetworkFileSystem(), false,
            DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase, librarian);
    }
    std::shared_ptr<DatabaseMigrationManagerSqlite> managerWithTestChain(
        const std::shared_ptr<Database>& database, int failingStep = 0)
    {
        auto manager = std::make_shared<DatabaseMigrationManagerSqlite>(database);
        for (const auto& step : migratetool::testChain(failingStep))
            manager->addDatabaseMigration(step);
        return manager;
    }
    std::shared_ptr<Database> openOnDevice(
        const std::string& path, DatabaseInterruptor interruptor = {}, bool computer = true)
    {
        const auto device = std::make_shared<Device>(librarian->getLogCallback(), path, computer, librarian);
        return device->addDatabaseLocationAbsolute(path, true, false, NormalDatabase, interruptor);
    }

    std::string logText() const
    {
        std::string text;
        for (const auto& entry : log.entries())
            text += entry.text + "\n";
        return text;
    }

    QTemporaryDir dir;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
};

TEST_F(MigrationManager, WithoutStepsEverythingIsUpToDate)
{
    makePair(folder("a"), 3);
    const auto database = openPlain(folder("a"));
    DatabaseMigrationManagerSqlite manager(database);
    EXPECT_TRUE(manager.isDatabaseUpToDate({}));
    EXPECT_TRUE(manager.isDatabaseCompatible({}));
    EXPECT_EQ(manager.migrateDatabaseToLatestVersion(DatabaseInterruptor()), Ok);
    EXPECT_EQ(manager.highestVersion(), DatabaseVersion(0, 0, 0));
}

TEST_F(MigrationManager, StepsAreKeptByFromVersionAndTheHighestVersionOnlyRises)
{
    DatabaseMigrationManagerSqlite manager(nullptr);
    for (const auto& step : migratetool::testChain())
        manager.addDatabaseMigration(step);
    manager.addDatabaseMigration(nullptr);
    EXPECT_EQ(manager.numberOfMigrations(), 3u);
    EXPECT_EQ(manager.highestVersion(), DatabaseVersion(1, 14, 0));
    // Same from-version: the later one wins; a lower to-version never lowers.
    manager.addDatabaseMigration(migratetool::testChain(0, DatabaseVersion(1, 13, 1)).front());
    EXPECT_EQ(manager.numberOfMigrations(), 3u);
    EXPECT_EQ(manager.highestVersion(), DatabaseVersion(1, 14, 0));
    EXPECT_FALSE(manager.isDatabaseUpToDate({}));
    EXPECT_FALSE(manager.isDatabaseCompatible({}));
    EXPECT_EQ(manager.migrateDatabaseToLatestVersion(DatabaseInterruptor()), NoDatabaseToMigrate);
}

TEST_F(MigrationManager, TheChainRunsFromTheStoredVersionWithProgressEndingAtExactlyOne)
{
    makePair(folder("a"), 20);
    const auto recorder = std::make_shared<ProgressRecorder>();
    librarian->databaseMigrationProgressNotification().addObserver(recorder);
    const auto database = openPlain(folder("a"));
    const auto manager = managerWithTestChain(database);
    EXPECT_EQ(manager->retrieveNumberOfMigrationsToApply(), 3);
    ASSERT_FALSE(manager->isDatabaseUpToDate({}));
    ASSERT_EQ(manager->migrateDatabaseToLatestVersion(DatabaseInterruptor()), Ok);
    EXPECT_TRUE(manager->isDatabaseUpToDate({}));
    EXPECT_EQ(versionOf(folder("a"), "m.db"), "1.14.0");
    EXPECT_EQ(versionOf(folder("a"), "p.db"), "1.14.0");
    // Each step rewrote every row of both files: 1 + 2 + 3.
    EXPECT_EQ(librariantest::sqliteCli(QString::fromStdString(folder("a") + "/p.db"),
                  "SELECT COUNT(*) FROM PerformanceData WHERE isRendered = 6"),
        "20");
    // The batch insert of the second step and the column of the third.
    EXPECT_EQ(librariantest::sqliteCli(QString::fromStdString(folder("a") + "/m.db"),
                  "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 990 AND value = 2 * id"),
        "20");
    EXPECT_EQ(librariantest::sqliteCli(
                  QString::fromStdString(folder("a") + "/p.db"), "SELECT DISTINCT migrationMark FROM PerformanceData"),
        "1.500000");
    // Six units (two phases of three steps): each boundary is heard, the
    // increments of 0.5 between them, never backwards, the last exactly 1.
    std::vector<float> boundaries;
    for (std::size_t i = 0; i < recorder->overall.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(recorder->overall[i], recorder->overall[i - 1]);
        }
        const float units = recorder->overall[i] * 6.0f;
        if (std::fabs(units - std::round(units)) < 1e-4f)
            boundaries.push_back(std::round(units));
    }
    for (int unit = 1; unit <= 6; ++unit)
        EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), static_cast<float>(unit)), boundaries.end()) << unit;
    ASSERT_FALSE(recorder->overall.empty());
    EXPECT_EQ(recorder->overall.back(), 1.0f);
    EXPECT_EQ(recorder->schema, std::vector<float>(3, 0.5f));
    EXPECT_EQ(recorder->data, std::vector<float>(3, 0.5f));
}

TEST_F(MigrationManager, AFailingSecondStepLeavesBothFilesAtTheFirstStepsVersion)
{
    makePair(folder("a"), 10);
    const auto database = openPlain(folder("a"));
    const auto manager = managerWithTestChain(database, 2);
    EXPECT_EQ(manager->migrateDatabaseToLatestVersion(DatabaseInterruptor()), StepFailed);
    EXPECT_EQ(versionOf(folder("a"), "m.db"), "1.13.1");
    EXPECT_EQ(versionOf(folder("a"), "p.db"), "1.13.1");
    // The second step's writes are gone from both files.
    EXPECT_EQ(librariantest::sqliteCli(QString::fromStdString(folder("a") + "/p.db"),
                  "SELECT COUNT(*) FROM PerformanceData WHERE isRendered = 1"),
        "10");
    EXPECT_EQ(librariantest::sqliteCli(QString::fromStdString(folder("a") + "/m.db"),
                  "SELECT COUNT(*) FROM Track WHERE playOrder = 1 OR playOrder = 2"),
        "10");
}

TEST_F(MigrationManager, ExceptionsInAStepBecomeItsCodeAndRollItBack)
{
    struct Case {
        int code;
        bool standard;
        EErrorCode expected;
    };
    const Case cases[] = { { 29, false, Interrupted }, { 0, false, GenericFailure }, { 7, true, GenericFailure } };
    for (const Case& c : cases) {
        const std::string path = folder(("t" + std::to_string(c.code) + (c.standard ? "s" : "")).c_str());
        makePair(path, 4);
        const QString before = dumpOf(path);
        const auto database = openPlain(path);
        DatabaseMigrationManagerSqlite manager(database);
        manager.addDatabaseMigration(std::make_shared<Throwing>(c.code, c.standard));
        EXPECT_EQ(manager.migrateDatabaseToLatestVersion(DatabaseInterruptor()), c.expected) << c.code;
        EXPECT_EQ(dumpOf(path), before) << c.code;
    }
}

TEST_F(MigrationManager, APerformanceDataFileLaggingBehindFindsNoStepAndStaysCompatible)
{
    makePair(folder("a"), 2);
    {
        const auto database = openPlain(folder("a"));
        stamp(*database->getDatabaseConnectionMetaData(), DatabaseVersion(1, 14, 0));
    }
    const auto database = openPlain(folder("a"));
    const auto manager = managerWithTestChain(database);
    EXPECT_FALSE(manager->isDatabaseUpToDate({}));
    EXPECT_EQ(manager->migrateDatabaseToLatestVersion(DatabaseInterruptor()), NoMigrationForVersion);
    EXPECT_TRUE(manager->isDatabaseCompatible({}));
}

TEST_F(MigrationManager, TheDeviceOpenMigratesAndLeavesNoBackup)
{
    makePair(folder("a"), 10);
    for (const auto& step : migratetool::testChain())
        librarian->registerDatabaseMigration(step);
    const auto database = openOnDevice(folder("a"));
    ASSERT_TRUE(database);
    EXPECT_FALSE(database->isNotMigrated());
    EXPECT_EQ(versionOf(folder("a"), "m.db"), "1.14.0");
    EXPECT_EQ(versionOf(folder("a"), "p.db"), "1.14.0");
    EXPECT_TRUE(leftOvers(folder("a")).isEmpty()) << leftOvers(folder("a")).join(",").toStdString();
}

TEST_F(MigrationManager, AFailedRunAtTheDeviceOpenPutsThePairBackAndUsesItReadOnly)
{
    makePair(folder("a"), 10);
    const QString before = dumpOf(folder("a"));
    for (const auto& step : migratetool::testChain(2))
        librarian->registerDatabaseMigration(step);
    const auto database = openOnDevice(folder("a"));
    ASSERT_TRUE(database);
    EXPECT_TRUE(log.contains("Incompatible database version. Failed to migrate database: 4"));
    EXPECT_TRUE(database->isNotMigrated());
    EXPECT_EQ(dumpOf(folder("a")), before);
    EXPECT_TRUE(leftOvers(folder("a")).isEmpty()) << leftOvers(folder("a")).join(",").toStdString();
    // Read only: a write is refused, reading works.
    const auto connection = database->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    EXPECT_NE(connection->executeQueryWithBindingsNoResult("UPDATE Track SET playOrder = 1", {}), Ok);
    EXPECT_EQ(dumpOf(folder("a")), before);
}

TEST_F(MigrationManager, APairOfAnotherMajorVersionIsRefusedUnchanged)
{
    makePair(folder("a"), 3, DatabaseVersion(2, 0, 0));
    const QString before = dumpOf(folder("a"));
    for (const auto& step : migratetool::testChain())
        librarian->registerDatabaseMigration(step);
    EXPECT_FALSE(openOnDevice(folder("a")));
    EXPECT_EQ(dumpOf(folder("a")), before);
    EXPECT_TRUE(leftOvers(folder("a")).isEmpty());
}

TEST_F(MigrationManager, AnInterruptFromAnotherThreadEndsTheRunWithTheFilesUnchanged)
{
    makePair(folder("a"), 10);
    const QString before = dumpOf(folder("a"));
    const auto step = std::make_shared<WorkUntilInterrupted>();
    librarian->registerDatabaseMigration(step);
    DatabaseInterruptor interruptor;
    std::thread interrupting([&] {
        while (!step->started)
            std::this_thread::yield();
        interruptor.interrupt();
    });
    const auto database = openOnDevice(folder("a"), interruptor);
    interrupting.join();
    EXPECT_TRUE(log.contains("Failed to migrate database: 29")) << logText();
    ASSERT_TRUE(database);
    EXPECT_TRUE(database->isNotMigrated());
    EXPECT_EQ(dumpOf(folder("a")), before);
    EXPECT_TRUE(leftOvers(folder("a")).isEmpty());
}

TEST_F(MigrationManager, BackupsOfAnInterruptedRunArePutBackAtTheNextOpen)
{
    makePair(folder("a"), 10);
    // What the next open makes of the pair when nothing interrupted a run.
    copyPair(folder("a"), folder("untouched"));
    ASSERT_TRUE(openOnDevice(folder("untouched")));
    const QString expected = dumpOf(folder("untouched"));
    const QString before = dumpOf(folder("a"));
    // A run that got as far as its backups and the first step.
    for (const char* file : { "/m.db", "/p.db" })
        ASSERT_TRUE(QFile::copy(QString::fromStdString(folder("a") + file),
            QString::fromStdString(folder("a") + file + ".migration.backup")));
    {
        const auto database = openPlain(folder("a"));
        const auto manager = managerWithTestChain(database, 2);
        ASSERT_EQ(manager->migrateDatabaseToLatestVersion(DatabaseInterruptor()), StepFailed);
    }
    ASSERT_NE(dumpOf(folder("a")), before);
    const auto database = openOnDevice(folder("a"));
    ASSERT_TRUE(database);
    EXPECT_EQ(dumpOf(folder("a")), expected);
    EXPECT_TRUE(leftOvers(folder("a")).isEmpty());
}

TEST_F(MigrationManager, LeftOversOfUnfinishedBackupsAreRemovedAndThePairKept)
{
    makePair(folder("a"), 3);
    copyPair(folder("a"), folder("untouched"));
    ASSERT_TRUE(openOnDevice(folder("untouched")));
    const QString expected = dumpOf(folder("untouched"));
    // A backup the backup manager made is no migration's and stays.
    ASSERT_TRUE(QFile::copy(
        QString::fromStdString(folder("a") + "/m.db"), QString::fromStdString(folder("a") + "/m.db.backup")));
    // A lone performance-data backup and a partial meta-data copy: the
    // backups were never complete, so the run never began.
    ASSERT_TRUE(QFile::copy(
        QString::fromStdString(folder("a") + "/p.db"), QString::fromStdString(folder("a") + "/p.db.migration.backup")));
    QFile partial(QString::fromStdString(folder("a") + "/m.db.migration.backup.partial"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("SQLite format 3");
    partial.close();
    ASSERT_TRUE(openOnDevice(folder("a")));
    EXPECT_EQ(dumpOf(folder("a")), expected);
    EXPECT_EQ(leftOvers(folder("a")), QStringList { "m.db.backup" });
}

TEST_F(MigrationManager, MigratingConnectionsAlterTablesTheLegacyWayAndStartEachStepWithoutCachedStatements)
{
    makePair(folder("a"), 2);
    const auto database = openPlain(folder("a"));
    DatabaseMigrationManagerSqlite manager(database);
    const auto first = std::make_shared<Inspecting>(DatabaseVersion(1, 13, 0), DatabaseVersion(1, 13, 1));
    const auto second = std::make_shared<Inspecting>(DatabaseVersion(1, 13, 1), DatabaseVersion(1, 14, 0));
    manager.addDatabaseMigration(first);
    manager.addDatabaseMigration(second);
    ASSERT_EQ(manager.migrateDatabaseToLatestVersion(DatabaseInterruptor()), Ok);
    EXPECT_EQ(first->legacyAlterTable, (std::vector<long long> { 1, 1 }));
    EXPECT_EQ(second->legacyAlterTable, (std::vector<long long> { 1, 1 }));
    // What the first step cached is gone when the second runs, and after.
    EXPECT_EQ(second->cachedBefore, (std::vector<bool> { false, false }));
    for (const auto& connection :
        { database->getDatabaseConnectionMetaData(), database->getDatabaseConnectionPerformanceData() }) {
        EXPECT_EQ(Inspecting::pragma(*connection, "PRAGMA legacy_alter_table"), 0);
        EXPECT_FALSE(connection->getStatementFor("inspecting", Inspecting::kStatementType));
    }
}

TEST_F(MigrationManager, ACommitRefusedOnEitherFileFailsTheStepAndTheDeviceOpenPutsThePairBack)
{
    for (const EDatabaseSchemaType file : { MetaDataSchema, PerformanceDataSchema }) {
        const std::string path = folder(file == MetaDataSchema ? "m" : "p");
        makePair(path, 5);
        {
            // The manager alone: the step fails with the commit's code.
            const auto database = openPlain(path);
            DatabaseMigrationManagerSqlite manager(database);
            manager.addDatabaseMigration(std::make_shared<UncommittableOn>(file));
            EXPECT_EQ(manager.migrateDatabaseToLatestVersion(DatabaseInterruptor()), ConstraintViolation) << file;
            EXPECT_EQ(versionOf(path, file == MetaDataSchema ? "m.db" : "p.db"), "1.13.0") << file;
        }
        makePair(path + "-device", 5);
        const QString deviceBefore = dumpOf(path + "-device");
        librarian->registerDatabaseMigration(std::make_shared<UncommittableOn>(file));
        const auto database = openOnDevice(path + "-device");
        ASSERT_TRUE(database) << file;
        EXPECT_TRUE(database->isNotMigrated()) << file;
        EXPECT_EQ(dumpOf(path + "-device"), deviceBefore) << file;
        EXPECT_TRUE(leftOvers(path + "-device").isEmpty()) << file;
    }
}

TEST_F(MigrationManager, AStepWithoutSuccessorBelowTheHighestVersionIsKeptAndTheRunFindsNoStep)
{
    makePair(folder("a"), 3);
    const auto database = openPlain(folder("a"));
    DatabaseMigrationManagerSqlite manager(database);
    const auto chain = migratetool::testChain();
    manager.addDatabaseMigration(chain[0]);
    manager.addDatabaseMigration(chain[2]);
    EXPECT_EQ(manager.migrateDatabaseToLatestVersion(DatabaseInterruptor()), NoMigrationForVersion);
    EXPECT_EQ(versionOf(folder("a"), "m.db"), "1.13.1");
    EXPECT_EQ(versionOf(folder("a"), "p.db"), "1.13.1");
    EXPECT_TRUE(manager.isDatabaseCompatible({}));
}

// A step past the built-in chain's end.
class BeyondTheChain : public DatabaseMigrationBase
{
public:
    BeyondTheChain()
        : DatabaseMigrationBase(1, 14, 0, 1, 15, 0)
    {
    }
    EErrorCode upSchema(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        return Ok;
    }
    EErrorCode upData(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&) override
    {
        return Ok;
    }
};

TEST_F(MigrationManager, TheFactoryMakesIndependentManagersForSqliteOnly)
{
    makePair(folder("a"), 1, kBuiltInChainEnd);
    const auto database = openPlain(folder("a"));
    EXPECT_FALSE(DatabaseMigrationManagerFactory::createDatabaseMigrationManager(database, 2));
    const auto first = database->getDatabaseMigrationManager();
    const auto second = database->getDatabaseMigrationManager();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->highestVersion(), kBuiltInChainEnd);
    first->addDatabaseMigration(std::make_shared<BeyondTheChain>());
    EXPECT_EQ(first->highestVersion(), DatabaseVersion(1, 15, 0));
    EXPECT_EQ(second->highestVersion(), kBuiltInChainEnd);
    EXPECT_TRUE(second->isDatabaseUpToDate({}));
}

TEST_F(MigrationManager, WithoutRoomForTheBackupsNothingIsMigrated)
{
    // A small volume of its own: mounting needs root.
    const QString volume = dir.path() + "/small";
    QDir().mkpath(volume);
    if (::geteuid() != 0 || QProcess::execute("mount", { "-t", "tmpfs", "-o", "size=3m", "tmpfs", volume }) != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute("umount", { path }); }
    } unmount { volume };
    const std::string path = volume.toStdString() + "/a";
    makePair(path, 600);
    const qint64 pair = QFileInfo(volume + "/a/m.db").size() + QFileInfo(volume + "/a/p.db").size();
    ASSERT_GT(pair, 1 << 20) << "the pair must not leave room for its backups";
    const QString before = dumpOf(path);
    for (const auto& step : migratetool::testChain())
        librarian->registerDatabaseMigration(step);
    const auto database = openOnDevice(path);
    ASSERT_TRUE(database);
    EXPECT_TRUE(log.contains("Failed to migrate database: 128")) << logText();
    EXPECT_TRUE(log.contains("Not enough free space"));
    EXPECT_TRUE(database->isNotMigrated());
    EXPECT_EQ(dumpOf(path), before);
    EXPECT_TRUE(leftOvers(path).isEmpty());
}

TEST_F(MigrationManager, ADrivesLibraryIsMigratedAndPutBackAsTheComputersIs)
{
    for (const int failingStep : { 0, 2 }) {
        const std::string path = folder(("drive" + std::to_string(failingStep)).c_str());
        makePair(path, 30);
        const QString before = dumpOf(path);
        for (const auto& step : migratetool::testChain(failingStep))
            librarian->registerDatabaseMigration(step);
        const auto database = openOnDevice(path, {}, false);
        ASSERT_TRUE(database) << failingStep;
        ASSERT_TRUE(database->getForeignFileBounds()) << "a drive's library is bounded";
        EXPECT_EQ(database->isNotMigrated(), failingStep != 0);
        EXPECT_EQ(versionOf(path, "p.db"), failingStep ? "1.13.0" : "1.14.0");
        if (failingStep) {
            EXPECT_EQ(dumpOf(path), before);
        }
        EXPECT_TRUE(leftOvers(path).isEmpty()) << failingStep;
    }
}

// A drive's library of an older version that would run SQL of its own as
// the chain writes its rows is refused before anything is migrated: at
// every open alike, with its files as they were.
TEST_F(MigrationManager, ADrivesOlderLibraryRunningSqlOfItsOwnIsRefusedBeforeMigrating)
{
    registerOldestDatabaseMigrations(*librarian);
    const struct {
        const char* version;
        const char* file;
        const char* sql;
        const char* words;
    } cases[] = {
        { "1.13.2", "m.db", "CREATE INDEX Extra ON Track (path || filename);", "index Extra is on an expression" },
        { "1.10.1", "m.db", "CREATE INDEX Extra ON Track (lower(path));", "index Extra is on an expression" },
        { "1.0.0", "p.db", "CREATE INDEX Extra ON Information (lower(uuid));", "index Extra is on an expression" },
        { "1.13.2", "m.db", "CREATE INDEX Extra ON Track (path) WHERE id > 3;", "index Extra has a condition" },
        { "1.13.2", "m.db", "ALTER TABLE Track ADD COLUMN g AS (id * 2);", "table Track has a generated column g" },
        { "1.0.0", "m.db", "ALTER TABLE Information ADD COLUMN g AS (id * 2);",
            "table Information has a generated column g" },
    };
    const auto hashes = [](const std::string& path) {
        QStringList sums;
        for (const QString& name : QDir(QString::fromStdString(path)).entryList(QDir::Files, QDir::Name)) {
            QFile file(QString::fromStdString(path) + "/" + name);
            sums << name + " "
                    + (file.open(QIODevice::ReadOnly)
                            ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                            : QByteArray("unreadable"));
        }
        return sums;
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + ": " + c.sql);
        const std::string path = folder(("drive" + std::to_string(++made)).c_str());
        ASSERT_EQ(runDeveloperTool(testsupport::besideProgram(ULVO_MAKE_LEGACY_LIBRARY_PATH),
                      { "--version", c.version, "--profile", "bare", "--out", QString::fromStdString(path) })
                      .exitCode,
            0);
        const QString output = librariantest::sqliteCli(QString::fromStdString(path + "/" + c.file), c.sql);
        ASSERT_TRUE(output.isEmpty()) << output.toStdString();
        const QStringList before = hashes(path);
        for (int open = 0; open < 2; ++open) {
            log.clear();
            EXPECT_EQ(openOnDevice(path, {}, false), nullptr) << open;
            EXPECT_TRUE(log.contains(c.words)) << logText();
            EXPECT_FALSE(log.contains("Migrated database")) << logText();
            EXPECT_EQ(hashes(path), before) << open;
        }
        EXPECT_EQ(versionOf(path, "m.db"), c.version);
    }
}

} // namespace migrationtest
