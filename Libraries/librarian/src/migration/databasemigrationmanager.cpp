#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/database/transaction.h"
#include "librarian/information.h"
#include "librarian/migration/columnmigrations.h"
#include "librarian/migration/copiedtrackmigrations.h"
#include "librarian/migration/databasemigration.h"
#include "librarian/migration/latestmigrations.h"
#include "librarian/migration/listcountmigrations.h"
#include "librarian/migration/listmigrations.h"
#include "librarian/migration/rebuildmigration.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

namespace librarian
{

const DatabaseVersion DatabaseMigrationManagerSqlite::kCurrentSchemaVersion = Information::programVersion();

namespace
{

// Sets legacy_alter_table on the connections the migrating thread is pinned
// to for the run, and back off when the run ends.
class MigratingConnections
{
public:
    explicit MigratingConnections(const std::shared_ptr<Database>& database)
        : _pin(database)
        , _metaData(database->getDatabaseConnectionMetaData())
        , _performanceData(database->getDatabaseConnectionPerformanceData())
    {
        set(true);
    }
    ~MigratingConnections()
    {
        clearCaches();
        set(false);
    }
    MigratingConnections(const MigratingConnections&) = delete;
    MigratingConnections& operator=(const MigratingConnections&) = delete;

    void clearCaches()
    {
        for (const auto& connection : { _metaData, _performanceData })
            if (connection)
                connection->clearStatementCache();
    }

private:
    void set(bool on)
    {
        const std::string pragma = std::string("PRAGMA legacy_alter_table = ") + (on ? "ON" : "OFF");
        for (const auto& connection : { _metaData, _performanceData })
            if (connection && connection->executeQueryWithBindingsNoResult(pragma, {}) != Ok)
                std::cerr << "Failed to set legacy_alter_table on " << connection->getPathToDatabase() << std::endl;
    }

    Database::ConnectionThreadLock _pin;
    std::shared_ptr<DatabaseConnectionInterface> _metaData;
    std::shared_ptr<DatabaseConnectionInterface> _performanceData;
};

} // namespace

DatabaseMigrationBase::DatabaseMigrationBase(const DatabaseVersion& from, const DatabaseVersion& to)
    : _from(from)
    , _to(to)
{
}

DatabaseMigrationBase::DatabaseMigrationBase(
    int fromMajor, int fromMinor, int fromPatch, int toMajor, int toMinor, int toPatch)
    : _from(fromMajor, fromMinor, fromPatch)
    , _to(toMajor, toMinor, toPatch)
{
}

std::shared_ptr<Database::Transaction> DatabaseMigrationBase::createTransaction(Database& database)
{
    return std::make_shared<Database::Transaction>(database.getAsSmartPointer());
}

EErrorCode DatabaseMigrationBase::writeVersion(Database& database)
{
    return database.setDatabaseVersion(_to);
}

DatabaseMigrationManagerSqlite::DatabaseMigrationManagerSqlite(std::shared_ptr<Database> database)
    : LoggingObject(database ? database->getLogCallback() : LogCallback(),
        (database ? database->getLoggerName() : std::string("database.")) + "migration")
    , _database(std::move(database))
{
}

void DatabaseMigrationManagerSqlite::addDatabaseMigration(const std::shared_ptr<DatabaseMigrationBase>& migration)
{
    if (!migration)
        return;
    _steps[migration->getDatabaseVersionFrom()] = migration;
    setAsHighestVersionIfHigherThanCurrentlyHighest(migration->getDatabaseVersionTo());
}

bool DatabaseMigrationManagerSqlite::endChainAt(const DatabaseVersion& version)
{
    const bool reached = std::any_of(
        _steps.begin(), _steps.end(), [&](const auto& step) { return step.second->getDatabaseVersionTo() == version; });
    if (!reached)
        return false;
    _steps.erase(_steps.lower_bound(version), _steps.end());
    _highestVersion = version;
    return true;
}

void DatabaseMigrationManagerSqlite::setAsHighestVersionIfHigherThanCurrentlyHighest(const DatabaseVersion& version)
{
    if (version > _highestVersion)
        _highestVersion = version;
}

void DatabaseMigrationManagerSqlite::setAsHighestVersionIfHigherThanCurrentlyHighest(DatabaseVersion&& version)
{
    if (version > _highestVersion)
        _highestVersion = std::move(version);
}

bool DatabaseMigrationManagerSqlite::isDatabaseUpToDate(DatabaseInterruptor interruptor) const
{
    if (_steps.empty())
        return true;
    if (!_database)
        return false;
    try {
        const auto metaData = _database->getDatabaseConnectionMetaData();
        const auto performanceData = _database->getDatabaseConnectionPerformanceData();
        if (!metaData || !performanceData)
            return false;
        const DatabaseInterruptPusher metaDataPusher(interruptor, metaData);
        const DatabaseInterruptPusher performanceDataPusher(interruptor, performanceData);
        // A file between the chain's end and the program's own version (the
        // chain does not reach it yet) has nothing to run either.
        const auto reached = [this](const DatabaseVersion& version) {
            return version == _highestVersion
                || (version > _highestVersion && version <= kCurrentSchemaVersion
                    && version.isCompatibleTo(_highestVersion));
        };
        return reached(metaData->getVersion()) && reached(performanceData->getVersion());
    } catch (const std::exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception while checking the database version: " << error.what();
        return false;
    }
}

bool DatabaseMigrationManagerSqlite::isDatabaseCompatible(DatabaseInterruptor interruptor) const
{
    if (_steps.empty())
        return true;
    if (!_database)
        return false;
    try {
        bool compatible = true;
        for (const auto& connection :
            { _database->getDatabaseConnectionMetaData(), _database->getDatabaseConnectionPerformanceData() }) {
            if (!connection)
                continue;
            const DatabaseInterruptPusher pusher(interruptor, connection);
            if (!connection->getVersion().isCompatibleTo(_highestVersion))
                compatible = false;
        }
        return compatible;
    } catch (const std::exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception while checking the database version: " << error.what();
        return false;
    }
}

int DatabaseMigrationManagerSqlite::retrieveNumberOfMigrationsToApply() const
{
    if (!_database)
        return 0;
    int count = 0;
    for (const auto& step : _steps)
        if (step.first >= _database->getDatabaseVersion())
            ++count;
    return count;
}

EErrorCode DatabaseMigrationManagerSqlite::migrateDatabaseToLatestVersion(DatabaseInterruptor interruptor)
{
    try {
        _totalUnits = 2.0f * static_cast<float>(retrieveNumberOfMigrationsToApply());
        _progressUnits = 0.0f;
        if (!_database)
            return migrateDatabaseToLatestVersion(0u, interruptor);
        const MigratingConnections connections(_database);
        return migrateDatabaseToLatestVersion(0u, interruptor);
    } catch (const exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception during migration (" << error.code() << "): " << error.what();
        return error.code() != Ok ? error.errorCode() : GenericFailure;
    } catch (const std::exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception during migration: " << error.what();
        return GenericFailure;
    }
}

EErrorCode DatabaseMigrationManagerSqlite::migrateDatabaseToLatestVersion(
    unsigned int index, DatabaseInterruptor interruptor)
{
    if (_steps.empty())
        return Ok;
    if (isDatabaseUpToDate(interruptor))
        return Ok;
    if (!_database)
        return NoDatabaseToMigrate;
    const DatabaseVersion stored = _database->getDatabaseVersion();
    if (!stored.isValid())
        return InvalidStoredVersion;
    const auto found = _steps.find(stored);
    if (found == _steps.end() || !found->second)
        return NoMigrationForVersion;
    const std::shared_ptr<DatabaseMigrationBase> step = found->second;
    const EErrorCode result = runStep(*step, index, interruptor);
    // Nothing prepared against the layout before the step runs after it.
    for (const auto& connection :
        { _database->getDatabaseConnectionMetaData(), _database->getDatabaseConnectionPerformanceData() })
        if (connection)
            connection->clearStatementCache();
    if (result != Ok)
        return result;
    LIBRARIAN_LOG(Info) << "Migrated database " << _database->getPathToDatabase() << " from version " << stored
                        << " to " << step->getDatabaseVersionTo();
    if (step->getDatabaseVersionTo() == _highestVersion)
        return Ok;
    return migrateDatabaseToLatestVersion(index + 1, interruptor);
}

EErrorCode DatabaseMigrationManagerSqlite::runStep(
    DatabaseMigrationBase& step, unsigned int index, DatabaseInterruptor interruptor)
{
    try {
        // Declared before the transaction: runs after its commit or rollback,
        // so no lease of the step is out when a failure puts the pair back.
        struct EndOfTransaction {
            DatabaseMigrationBase& step;
            ~EndOfTransaction() { step.endTransaction(); }
        } const end { step };
        const std::shared_ptr<Database::Transaction> transaction = step.createTransaction(*_database);
        if (!transaction)
            return NoConnection;
        EErrorCode result = step.upSchema(*_database, interruptor, *this);
        _progressUnits = 2.0f * static_cast<float>(index) + 1.0f;
        notifyOverallProgressToObservers();
        if (result != Ok)
            return result;
        result = step.upData(*_database, interruptor, *this);
        _progressUnits = 2.0f * static_cast<float>(index) + 2.0f;
        notifyOverallProgressToObservers();
        if (result != Ok)
            return result;
        // The version belongs to the step's transaction. A step over both
        // files commits each file on its own, m.db first; a run stopped
        // between the two commits is put back from the backups.
        result = step.writeVersion(*_database);
        if (result != Ok)
            return result;
        transaction->setCommit(true);
        return transaction->commit();
    } catch (const exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception in migration step from " << step.getDatabaseVersionFrom() << " ("
                                << error.code() << "): " << error.what();
        return error.code() != Ok ? error.errorCode() : GenericFailure;
    } catch (const std::exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception in migration step from " << step.getDatabaseVersionFrom() << ": "
                                << error.what();
        return GenericFailure;
    } catch (...) {
        LIBRARIAN_LOG(Critical) << "Unknown exception in migration step from " << step.getDatabaseVersionFrom();
        return GenericFailure;
    }
}

float DatabaseMigrationManagerSqlite::overallFraction() const
{
    if (std::fabs(_totalUnits - _progressUnits) < 1e-6f)
        return 1.0f;
    return _totalUnits > 0.0f ? _progressUnits / _totalUnits : 0.0f;
}

void DatabaseMigrationManagerSqlite::sendOverallProgressToObserver(
    MigrationProgressNotifier& observers, Database& database)
{
    observers.notifyMigrationOverallProgress(database, overallFraction());
}

void DatabaseMigrationManagerSqlite::notifyOverallProgressToObservers()
{
    if (!_database)
        return;
    if (const std::shared_ptr<RecordContext> observers = _database->getRecordContext())
        sendOverallProgressToObserver(*observers, *_database);
}

void DatabaseMigrationManagerSqlite::onMigrationOverallProgressUpdate(Database& database, float progress)
{
    if (database.getRecordContext())
        _progressUnits = progress;
    notifyOverallProgressToObservers();
}

void DatabaseMigrationManagerSqlite::onMigrationSchemaMigrationProgressIncrement(Database& database, float increment)
{
    _progressUnits += increment;
    if (const std::shared_ptr<RecordContext> observers = database.getRecordContext()) {
        observers->notifyMigrationSchemaProgressIncrement(database, increment);
        notifyOverallProgressToObservers();
    }
}

void DatabaseMigrationManagerSqlite::onMigrationDataMigrationProgressIncrement(Database& database, float increment)
{
    _progressUnits += increment;
    if (const std::shared_ptr<RecordContext> observers = database.getRecordContext()) {
        observers->notifyMigrationDataProgressIncrement(database, increment);
        notifyOverallProgressToObservers();
    }
}

std::shared_ptr<DatabaseMigrationManagerInterface> DatabaseMigrationManagerFactory::createDatabaseMigrationManager(
    const std::shared_ptr<Database>& database, const int& connectionType)
{
    if (connectionType != DatabaseConnectionInterface::kConnectionTypeSqlite)
        return {};
    auto manager = std::make_shared<DatabaseMigrationManagerSqlite>(database);
    // The steps built into the program, oldest first; the two oldest come
    // from the librarian's registry.
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_2_0_to_1_3_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_3_0_to_1_4_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_4_0_to_1_5_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_5_0_to_1_6_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_6_0_to_1_7_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_7_0_to_1_7_1>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_7_1_to_1_8_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_8_0_to_1_8_1>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_8_1_to_1_9_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_9_0_to_1_9_1>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_9_1_to_1_9_2>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_9_2_to_1_10_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_10_0_to_1_10_1>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_10_1_to_1_10_2>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_10_2_to_1_10_3>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_10_3_to_1_11_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_11_0_to_1_11_1>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_11_1_to_1_11_2>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_11_2_to_1_12_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_12_0_to_1_13_0>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_13_0_to_1_13_1>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_13_1_to_1_13_2>());
    manager->addDatabaseMigration(std::make_shared<DatabaseMigration1_13_2_to_1_14_0>());
    return manager;
}

std::shared_ptr<DatabaseMigrationManagerInterface> Database::getDatabaseMigrationManager()
{
    return DatabaseMigrationManagerFactory::createDatabaseMigrationManager(
        _connectionType == DatabaseConnectionInterface::kConnectionTypeSqlite ? shared_from_this() : nullptr,
        _connectionType);
}

} // namespace librarian
