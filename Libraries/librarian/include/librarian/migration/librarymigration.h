#pragma once
// Migrating a library pair when it is opened, as a whole: an interrupted
// earlier run is undone first, then the steps run under backups of both
// files, and the pair ends either as it was before the run or fully
// migrated and checked.
//
// Design notes:
// - Backups of a run found at open mean the run never finished (a crash, a
//   pulled drive): both files are put back from them before anything else
//   reads the pair.
// - Without room for the backups nothing is migrated.
// - A migrated pair must pass SQLite's integrity and foreign-key checks on
//   both files before its backups go; a failed step or check puts both
//   files back. Tracks naming an art row that is missing (a library of
//   1.11.0 or later can hold them: the rebuild of 1.10.3 repaired only
//   those it found) are first kept as tracks without art, as the rebuild
//   keeps them, instead of failing the check.
// - Nothing here throws: every failure is a code.

#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/loggingobject.h"
#include "librarian/migration/migrationbackups.h"

#include <memory>

namespace librarian
{

class Database;
class DatabaseMigrationManagerInterface;

class LibraryMigration : public LoggingObject
{
public:
    LibraryMigration(std::shared_ptr<Database> database, std::shared_ptr<DatabaseMigrationManagerInterface> manager);

    // Puts the pair back from the backups of an interrupted run and removes
    // every left-over; Ok when nothing was left or the pair is back.
    EErrorCode recoverInterruptedRun();
    // Recovers, then migrates when the pair is not up to date; Ok when it is
    // at the highest version at the end.
    EErrorCode run(DatabaseInterruptor interruptor);
    // Integrity and foreign-key checks of both files; Ok or
    // MigratedFilesDamaged.
    EErrorCode checkFiles();
    // Tracks whose art row is missing point at the empty image's row, in
    // one transaction on m.db; Ok or the failure's code.
    EErrorCode repairMissingArt();

private:
    std::shared_ptr<Database> _database;
    std::shared_ptr<DatabaseMigrationManagerInterface> _manager;
    MigrationBackups _backups;
};

} // namespace librarian
