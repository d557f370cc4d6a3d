#include "librarian/migration/librarymigration.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/migration/databasemigration.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include "migrationhelpers.h"

#include <exception>

namespace librarian
{

LibraryMigration::LibraryMigration(
    std::shared_ptr<Database> database, std::shared_ptr<DatabaseMigrationManagerInterface> manager)
    : LoggingObject(database ? database->getLogCallback() : LogCallback(), "database.migration")
    , _database(std::move(database))
    , _manager(std::move(manager))
    , _backups(_database)
{
}

EErrorCode LibraryMigration::recoverInterruptedRun()
{
    if (!_database)
        return NoDatabaseToMigrate;
    try {
        if (_backups.complete()) {
            LIBRARIAN_LOG(Warning) << "The migration of the library in " << _database->getPathToDatabase()
                                   << " was interrupted; putting both files back from their backups";
            return _backups.restore();
        }
        if (_backups.anyLeft())
            return _backups.discard();
        return Ok;
    } catch (const std::exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception while putting back the backups of an interrupted migration: "
                                << error.what();
        return GenericFailure;
    }
}

EErrorCode LibraryMigration::checkFiles()
{
    for (const int schemaType : { MetaDataSchema, PerformanceDataSchema }) {
        const auto connection = _database->getDatabaseConnection(schemaType);
        if (!connection)
            return schemaType == MetaDataSchema ? NoMetaDataConnection : NoPerformanceDataConnection;
        if (connection->checkIntegrity() != Ok) {
            LIBRARIAN_LOG(Critical) << "The migrated file " << connection->getPathToDatabase()
                                    << " failed its integrity check";
            return MigratedFilesDamaged;
        }
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection->prepareStatement("PRAGMA foreign_key_check", statement);
        if (result == Ok && statement)
            result = statement->executeForNextResult();
        if (result != NoMoreRows) {
            LIBRARIAN_LOG(Critical) << "The migrated file " << connection->getPathToDatabase()
                                    << " failed its foreign-key check (" << result << ")";
            return MigratedFilesDamaged;
        }
    }
    return Ok;
}

EErrorCode LibraryMigration::repairMissingArt()
{
    const auto connection = _database->getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    Database::Transaction transaction(connection);
    long long repaired = 0;
    EErrorCode result = migration::repairMissingArt(*connection, Track::kTableName, repaired);
    if (result == Ok)
        result = transaction.commit();
    if (result == Ok && repaired > 0)
        LIBRARIAN_LOG(Warning) << "The library in " << _database->getPathToDatabase() << ": "
                               << migration::missingArtText(repaired);
    return result;
}

EErrorCode LibraryMigration::run(DatabaseInterruptor interruptor)
{
    if (!_database || !_manager)
        return NoDatabaseToMigrate;
    EErrorCode result = recoverInterruptedRun();
    if (result != Ok)
        return result;
    if (_manager->isDatabaseUpToDate(interruptor))
        return Ok;
    try {
        result = _backups.checkRoom();
        if (result == Ok)
            result = _backups.create();
        if (result != Ok) {
            const EErrorCode discarded = _backups.discard();
            (void)discarded;
            return result;
        }
        result = _manager->migrateDatabaseToLatestVersion(interruptor);
        if (result == Ok)
            result = repairMissingArt();
        if (result == Ok)
            result = checkFiles();
        if (result == Ok)
            return _backups.discard();
        LIBRARIAN_LOG(Warning) << "Migrating the library in " << _database->getPathToDatabase()
                               << " failed (error code " << result << "); putting both files back";
        const EErrorCode restored = _backups.restore();
        if (restored != Ok)
            LIBRARIAN_LOG(Critical) << "Putting back the library in " << _database->getPathToDatabase()
                                    << " failed (error code " << restored << "); it is put back at the next open";
        return result;
    } catch (const std::exception& error) {
        LIBRARIAN_LOG(Critical) << "Exception while migrating the library in " << _database->getPathToDatabase() << ": "
                                << error.what();
        const EErrorCode restored = _backups.restore();
        (void)restored;
        return GenericFailure;
    }
}

} // namespace librarian
