#include "librarian/databasebackupmanager.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/uniquedatabaseconnection.h"

#include <sqlite3.h>

#include <filesystem>
#include <iostream>

namespace librarian
{

namespace fs = std::filesystem;

const std::string DatabaseBackupManagerSqlite::kFileExtensionForBackupFiles = ".backup";

namespace
{

// Copies every page of `from` into `to` in one step; SQLite's message on
// failure.
int runBackup(sqlite3* to, sqlite3* from, std::string& message)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        message = sqlite3_errmsg(to);
        return sqlite3_errcode(to);
    }
    // A file another program holds is waited for within the bounded wait.
    const BusyDeadline deadline;
    int step = SQLITE_OK;
    do {
        step = sqlite3_backup_step(backup, -1);
        if ((step == SQLITE_BUSY || step == SQLITE_LOCKED) && !deadline.pause(std::chrono::milliseconds(10)))
            break;
    } while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
    const int finished = sqlite3_backup_finish(backup);
    const int result = step == SQLITE_DONE ? finished : step;
    if (result != SQLITE_OK)
        message = sqlite3_errstr(result);
    return result;
}

const char* fileSystemName(const std::shared_ptr<Database>& database)
{
    return database && database->getFileSystem() ? database->getFileSystem()->name() : nullptr;
}

} // namespace

DatabaseBackupManagerSqlite::DatabaseBackupManagerSqlite(
    const LogCallback& logCallback, const std::shared_ptr<Database>& database)
    : LoggingObject(logCallback)
    , _database(database)
{
}

EErrorCode DatabaseBackupManagerSqlite::createBackupOfDatabaseConnection(
    const std::string& backupFolder, std::vector<std::pair<EDatabaseSchemaType, std::string>>& backups)
{
    backups.clear();
    const std::shared_ptr<Database> database = _database.lock();
    if (!database)
        return static_cast<EErrorCode>(74);
    std::error_code error;
    if (!fs::exists(backupFolder, error)) {
        if (!fs::create_directory(backupFolder, error) || error) {
            std::cerr << "Failed to create directory for database backups: " << error.message() << std::endl;
            return static_cast<EErrorCode>(75);
        }
    }
    const auto metaData = database->getDatabaseConnectionMetaData();
    if (!metaData)
        return NoMetaDataConnection;
    const auto performanceData = database->getDatabaseConnectionPerformanceData();
    if (!performanceData)
        return NoPerformanceDataConnection;

    const std::string metaDataBackup = metaData->getPathToDatabase() + kFileExtensionForBackupFiles;
    EErrorCode result = createBackupOfDatabaseConnectionToFile(*metaData, metaDataBackup);
    if (result != Ok)
        return result;
    backups.emplace_back(MetaDataSchema, metaDataBackup);
    const std::string performanceDataBackup = performanceData->getPathToDatabase() + kFileExtensionForBackupFiles;
    result = createBackupOfDatabaseConnectionToFile(*performanceData, performanceDataBackup);
    if (result == Ok)
        backups.emplace_back(PerformanceDataSchema, performanceDataBackup);
    return result;
}

EErrorCode DatabaseBackupManagerSqlite::createBackupOfDatabaseConnectionToFile(
    DatabaseConnectionInterface& connection, const std::string& backupPath)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(backupPath, error)))
        return static_cast<EErrorCode>(76);
    sqlite3* source = DatabaseConnectionSqlite::handleOf(connection);
    if (!source || connection.wasReleased())
        return ConnectionClosed;

    sqlite3* target = nullptr;
    std::string message;
    int result = sqlite3_open_v2(backupPath.c_str(), &target,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, fileSystemName(_database.lock()));
    if (result == SQLITE_OK)
        result = runBackup(target, source, message);
    else
        message = target ? sqlite3_errmsg(target) : sqlite3_errstr(result);
    sqlite3_close_v2(target);
    if (result != SQLITE_OK) {
        std::cerr << "Failed to create database backup of file: " << backupPath << " Message: " << message << std::endl;
        fs::remove(backupPath, error);
        fs::remove(backupPath + "-journal", error);
        return static_cast<EErrorCode>(79);
    }
    fs::remove(backupPath + "-journal", error);
    return Ok;
}

EErrorCode DatabaseBackupManagerSqlite::revertDatabaseConnectionToDatabaseBackup(
    const std::string& backupPath, EDatabaseSchemaType schemaType)
{
    std::error_code error;
    if (!fs::exists(backupPath, error))
        return static_cast<EErrorCode>(77);
    if (fs::path(backupPath).extension() != kFileExtensionForBackupFiles)
        return static_cast<EErrorCode>(78);
    if (schemaType != MetaDataSchema && schemaType != PerformanceDataSchema)
        return UnknownSchemaType;
    const std::shared_ptr<Database> database = _database.lock();
    if (!database)
        return static_cast<EErrorCode>(74);

    // The live file is written outside the pools: a connection of theirs
    // checks the file first, and the file to put back is the one a check may
    // refuse. No lease may be out, or work could be in the middle of the file.
    if (!database->closeUnusedPools()) {
        std::cerr << "Refusing to put back database backup " << backupPath << " while connections are in use"
                  << std::endl;
        return Busy;
    }
    const std::string livePath = database->getPathOfFile(schemaType);
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    std::string message;
    int result = sqlite3_open_v2(
        backupPath.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, fileSystemName(database));
    if (result == SQLITE_OK) {
        // A hot journal of the live file is rolled back on its first access,
        // before the backup writes into it.
        result = sqlite3_open_v2(
            livePath.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, fileSystemName(database));
        if (result == SQLITE_OK)
            result = runBackup(target, source, message);
        else
            message = target ? sqlite3_errmsg(target) : sqlite3_errstr(result);
    } else {
        message = source ? sqlite3_errmsg(source) : sqlite3_errstr(result);
    }
    sqlite3_close_v2(target);
    sqlite3_close_v2(source);
    database->reopenPools();
    if (result != SQLITE_OK) {
        std::cerr << "Failed to put back database backup of file: " << backupPath << " Message: " << message
                  << std::endl;
        return static_cast<EErrorCode>(80);
    }
    fs::remove(backupPath, error);
    return Ok;
}

} // namespace librarian
