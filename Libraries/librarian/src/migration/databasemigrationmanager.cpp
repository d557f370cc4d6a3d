#include "librarian/database.h"
#include "librarian/migration/databasemigration.h"

namespace librarian
{

const DatabaseVersion DatabaseMigrationManagerSqlite::kCurrentSchemaVersion(1, 14, 0);

DatabaseMigrationManagerSqlite::DatabaseMigrationManagerSqlite(
    const LogCallback& logCallback, std::shared_ptr<Database> database)
    : LoggingObject(logCallback, "migration.")
    , _database(std::move(database))
{
}

void DatabaseMigrationManagerSqlite::addDatabaseMigration(const std::shared_ptr<DatabaseMigrationBase>& migration)
{
    if (migration)
        _migrations.push_back(migration);
}

DatabaseVersion DatabaseMigrationManagerSqlite::getLatestVersion() const
{
    DatabaseVersion latest = kCurrentSchemaVersion;
    for (const auto& migration : _migrations)
        if (migration->getTargetVersion() > latest)
            latest = migration->getTargetVersion();
    return latest;
}

bool DatabaseMigrationManagerSqlite::isDatabaseUpToDate(DatabaseInterruptor interruptor) const
{
    if (interruptor.wasInterrupted() || !_database)
        return false;
    const DatabaseVersion latest = getLatestVersion();
    const auto metaData = _database->getDatabaseConnectionMetaData();
    const auto performanceData = _database->getDatabaseConnectionPerformanceData();
    return metaData && performanceData && metaData->getVersion() == latest && performanceData->getVersion() == latest;
}

bool DatabaseMigrationManagerSqlite::isDatabaseCompatible(DatabaseInterruptor interruptor) const
{
    if (interruptor.wasInterrupted() || !_database)
        return false;
    const DatabaseVersion version = _database->getDatabaseVersion();
    return version.getVersionMajor() >= 0 && version.getVersionMajor() == getLatestVersion().getVersionMajor();
}

EErrorCode DatabaseMigrationManagerSqlite::migrateDatabaseToLatestVersion(DatabaseInterruptor interruptor)
{
    if (!_database)
        return NoDatabase;
    const DatabaseVersion latest = getLatestVersion();
    DatabaseVersion version = _database->getDatabaseVersion();
    // Each step must lead to a higher version, so the walk ends.
    while (version < latest) {
        if (interruptor.wasInterrupted())
            return Interrupted;
        std::shared_ptr<DatabaseMigrationBase> step;
        for (const auto& migration : _migrations)
            if (migration->getSourceVersion() == version && migration->getTargetVersion() > version)
                step = migration;
        if (!step) {
            LIBRARIAN_LOG(Warning) << "No migration from database version " << version;
            return GenericFailure;
        }
        const EErrorCode result = step->migrate(*_database, interruptor);
        if (result != Ok)
            return result;
        version = step->getTargetVersion();
        const EErrorCode recorded = _database->setDatabaseVersion(version);
        if (recorded != Ok)
            return recorded;
    }
    return Ok;
}

std::shared_ptr<DatabaseMigrationManagerSqlite> Database::getDatabaseMigrationManager()
{
    if (_connectionType != 1)
        return {};
    return std::make_shared<DatabaseMigrationManagerSqlite>(_logCallback, shared_from_this());
}

} // namespace librarian
