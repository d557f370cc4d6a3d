#pragma once
// The backups a migration of a library pair runs under: both files copied
// beside themselves before the first step, put back when the run fails or was
// interrupted, removed once the migrated pair passed its checks.
//
// Design notes:
// - Copies are made with SQLite's online backup API (the backup manager)
//   under partial names, synced, and then renamed: the performance-data
//   backup first, the meta-data backup last. A meta-data backup under its
//   final name is the mark of a complete pair of backups; partial files and
//   a lone performance-data backup are left-overs and simply removed.
// - Putting back goes the other way: the performance-data file first (its
//   backup is consumed when it is back), then the meta-data file, whose
//   backup goes last. A put-back that was itself interrupted is repeated at
//   the next open from what is left.
// - Before copying, the volume must have room for both copies, and a FAT
//   volume must take each copy as one file (under 4 GiB).

#include "librarian/errorcode.h"
#include "librarian/loggingobject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace librarian
{

class Database;

class MigrationBackups : public LoggingObject
{
public:
    // m.db.migration.backup: apart from the backups the backup manager
    // makes beside a file (m.db.backup), which say nothing about a run.
    static const std::string kMigrationInfix;
    static const std::string kPartialSuffix;
    // The largest file a FAT volume holds.
    static constexpr std::uint64_t kLargestFatFile = 0xffffffffull;

    explicit MigrationBackups(const std::shared_ptr<Database>& database);

    std::string backupPathOf(int schemaType) const;
    std::string partialPathOf(int schemaType) const;
    // A complete pair of backups is there (the mark of an interrupted run).
    bool complete() const;
    // Anything of a backup is there, complete or not.
    bool anyLeft() const;

    // NoRoomForMigrationBackups when the copies do not fit.
    EErrorCode checkRoom() const;
    EErrorCode create();
    // Both files back from a complete pair of backups, which then go.
    EErrorCode restore();
    // Removes the backups (the meta-data one first) and every left-over.
    EErrorCode discard();

private:
    std::shared_ptr<Database> _database;
    std::string _metaDataFile;
    std::string _performanceDataFile;
};

} // namespace librarian
