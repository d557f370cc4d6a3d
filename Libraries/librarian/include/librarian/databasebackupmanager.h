#pragma once
// Backups of a library's two files beside themselves (P + ".backup"), and
// putting a backup back.
//
// Design notes:
// - Both directions use SQLite's online backup API on a leased connection,
//   never a plain copy of a file that is open: a backup is a consistent
//   snapshot, and putting one back is one write transaction on the live
//   file that the library's other connections notice.
// - Putting a backup back is refused (Busy) while any other lease of that
//   file is out; the backup file is consumed when it succeeds.

#include "librarian/databaseconnectioninterface.h"
#include "librarian/loggingobject.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class Database;

class DatabaseBackupManagerInterface
{
public:
    virtual ~DatabaseBackupManagerInterface() = default;
    // Backs up both files; `backups` receives (schema type, backup path),
    // meta data first.
    virtual EErrorCode createBackupOfDatabaseConnection(
        const std::string& backupFolder, std::vector<std::pair<EDatabaseSchemaType, std::string>>& backups)
        = 0;
    virtual EErrorCode revertDatabaseConnectionToDatabaseBackup(
        const std::string& backupPath, EDatabaseSchemaType schemaType)
        = 0;
};

class DatabaseBackupManagerSqlite : public LoggingObject, public DatabaseBackupManagerInterface
{
public:
    static const std::string kFileExtensionForBackupFiles;

    DatabaseBackupManagerSqlite(const LogCallback& logCallback, const std::shared_ptr<Database>& database);

    EErrorCode createBackupOfDatabaseConnection(
        const std::string& backupFolder, std::vector<std::pair<EDatabaseSchemaType, std::string>>& backups) override;
    EErrorCode revertDatabaseConnectionToDatabaseBackup(
        const std::string& backupPath, EDatabaseSchemaType schemaType) override;
    // Writes a snapshot of the connection's file to a new file.
    EErrorCode createBackupOfDatabaseConnectionToFile(
        DatabaseConnectionInterface& connection, const std::string& backupPath);

private:
    std::weak_ptr<Database> _database;
};

} // namespace librarian
