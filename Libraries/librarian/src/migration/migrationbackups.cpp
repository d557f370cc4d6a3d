#include "librarian/migration/migrationbackups.h"

#include "../facade/mounttable.h"
#include "librarian/database.h"
#include "librarian/databasebackupmanager.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace librarian
{

namespace fs = std::filesystem;

const std::string MigrationBackups::kPartialSuffix = ".partial";
const std::string MigrationBackups::kMigrationInfix = ".migration";

namespace
{

// fsync of a file or a folder; false when it cannot be opened or synced.
bool syncPath(const std::string& path, bool folder)
{
    const int descriptor = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

bool exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool removeFile(const std::string& path)
{
    std::error_code error;
    fs::remove(path, error);
    fs::remove(path + "-journal", error);
    return !exists(path);
}

std::uint64_t sizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

} // namespace

MigrationBackups::MigrationBackups(const std::shared_ptr<Database>& database)
    : LoggingObject(database ? database->getLogCallback() : LogCallback(), "database.migration")
    , _database(database)
    , _metaDataFile(database ? database->getPathOfFile(MetaDataSchema) : std::string())
    , _performanceDataFile(database ? database->getPathOfFile(PerformanceDataSchema) : std::string())
{
}

std::string MigrationBackups::backupPathOf(int schemaType) const
{
    return (schemaType == MetaDataSchema ? _metaDataFile : _performanceDataFile) + kMigrationInfix
        + DatabaseBackupManagerSqlite::kFileExtensionForBackupFiles;
}

std::string MigrationBackups::partialPathOf(int schemaType) const
{
    return backupPathOf(schemaType) + kPartialSuffix;
}

bool MigrationBackups::complete() const
{
    return !_metaDataFile.empty() && exists(backupPathOf(MetaDataSchema));
}

bool MigrationBackups::anyLeft() const
{
    for (const int schemaType : { MetaDataSchema, PerformanceDataSchema })
        if (exists(backupPathOf(schemaType)) || exists(partialPathOf(schemaType)))
            return true;
    return false;
}

EErrorCode MigrationBackups::checkRoom() const
{
    const std::uint64_t metaData = sizeOf(_metaDataFile);
    const std::uint64_t performanceData = sizeOf(_performanceDataFile);
    const std::string folder = fs::path(_metaDataFile).parent_path().string();
    struct statvfs volume {
    };
    if (::statvfs(folder.c_str(), &volume) != 0) {
        LIBRARIAN_LOG(Warning) << "Cannot tell the free space of " << folder << "; the library is not migrated";
        return NoRoomForMigrationBackups;
    }
    const std::uint64_t free = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    // Both copies, and room for the journal of the largest step.
    const std::uint64_t needed = metaData + performanceData + std::max(metaData, performanceData) + (1u << 20);
    if (free < needed) {
        LIBRARIAN_LOG(Warning) << "Not enough free space in " << folder << " for the backups of a migration (" << needed
                               << " bytes needed, " << free << " free); the library is not migrated";
        return NoRoomForMigrationBackups;
    }
    const std::string type = mounts::fileSystemTypeOf(folder);
    if ((type == "vfat" || type == "msdos") && std::max(metaData, performanceData) > kLargestFatFile) {
        LIBRARIAN_LOG(Warning) << "A backup of the library in " << folder
                               << " would exceed the largest file of its FAT volume; the library is not migrated";
        return NoRoomForMigrationBackups;
    }
    return Ok;
}

EErrorCode MigrationBackups::create()
{
    if (!_database)
        return NoDatabaseToMigrate;
    EErrorCode result = discard();
    if (result != Ok)
        return result;
    DatabaseBackupManagerSqlite manager(_logCallback, _database);
    for (const int schemaType : { MetaDataSchema, PerformanceDataSchema }) {
        const auto connection = _database->getDatabaseConnection(schemaType);
        if (!connection)
            return schemaType == MetaDataSchema ? NoMetaDataConnection : NoPerformanceDataConnection;
        result = manager.createBackupOfDatabaseConnectionToFile(*connection, partialPathOf(schemaType));
        if (result != Ok)
            return result;
        if (!syncPath(partialPathOf(schemaType), false)) {
            LIBRARIAN_LOG(Warning) << "Failed to sync the backup " << partialPathOf(schemaType);
            return GenericFailure;
        }
    }
    const std::string folder = fs::path(_metaDataFile).parent_path().string();
    // The meta-data backup's name is the mark of a complete pair: it comes last.
    for (const int schemaType : { PerformanceDataSchema, MetaDataSchema }) {
        std::error_code error;
        fs::rename(partialPathOf(schemaType), backupPathOf(schemaType), error);
        if (error || !syncPath(folder, true)) {
            LIBRARIAN_LOG(Warning) << "Failed to complete the backup " << backupPathOf(schemaType) << ": "
                                   << error.message();
            return GenericFailure;
        }
    }
    return Ok;
}

EErrorCode MigrationBackups::restore()
{
    if (!_database)
        return NoDatabaseToMigrate;
    if (!complete())
        return discard();
    DatabaseBackupManagerSqlite manager(_logCallback, _database);
    // A missing performance-data backup beside the mark was put back
    // already; the mark itself goes only once its file is back (a put-back
    // is one transaction on the live file, so repeating it is harmless).
    for (const EDatabaseSchemaType schemaType : { PerformanceDataSchema, MetaDataSchema }) {
        const std::string backup = backupPathOf(schemaType);
        if (!exists(backup))
            continue;
        const EErrorCode result = manager.revertDatabaseConnectionToDatabaseBackup(backup, schemaType);
        if (result != Ok) {
            LIBRARIAN_LOG(Critical) << "Failed to put back the backup " << backup << " (error code " << result << ")";
            return result;
        }
    }
    return discard();
}

EErrorCode MigrationBackups::discard()
{
    bool removed = removeFile(backupPathOf(MetaDataSchema));
    for (const std::string& path :
        { backupPathOf(PerformanceDataSchema), partialPathOf(MetaDataSchema), partialPathOf(PerformanceDataSchema) })
        removed = removeFile(path) && removed;
    if (!_metaDataFile.empty())
        syncPath(fs::path(_metaDataFile).parent_path().string(), true);
    if (!removed) {
        LIBRARIAN_LOG(Warning) << "Failed to remove the migration backups beside " << _metaDataFile;
        return GenericFailure;
    }
    return Ok;
}

} // namespace librarian
