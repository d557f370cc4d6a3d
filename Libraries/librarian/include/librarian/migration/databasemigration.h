#pragma once
// Bringing a library's database pair to the schema version this program
// writes: migration steps from one version to the next, and the manager that
// chains them for one library.
//
// Design notes:
// - The highest version the manager knows is the program's own schema
//   version or the target of a registered step, whichever is higher.
// - A library is compatible while its major version equals that of the
//   highest known version; minor steps only add.

#include "librarian/databaseinterruptor.h"
#include "librarian/databaseversion.h"
#include "librarian/errorcode.h"
#include "librarian/loggingobject.h"

#include <memory>
#include <utility>
#include <vector>

namespace librarian
{

class Database;

// Where a running step reports how far it is: increments of its schema and
// of its data part, each a fraction of the whole step (a step's increments
// add up to at most 1).
class DatabaseMigrationProgress
{
public:
    virtual void schemaMigrationProgressIncrement(float increment) = 0;
    virtual void dataMigrationProgressIncrement(float increment) = 0;

protected:
    ~DatabaseMigrationProgress() = default;
};

class DatabaseMigrationBase
{
public:
    virtual ~DatabaseMigrationBase() = default;
    virtual DatabaseVersion getSourceVersion() const = 0;
    virtual DatabaseVersion getTargetVersion() const = 0;
    // Changes the library from the source to the target version (the
    // manager then records the target version); Ok or the failure's code.
    virtual EErrorCode migrate(Database& database, DatabaseInterruptor interruptor) = 0;
    // What the manager runs: a step that tells its progress overrides this
    // one; by default the step runs without reporting.
    virtual EErrorCode migrateReportingProgress(
        Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgress& progress)
    {
        (void)progress;
        return migrate(database, std::move(interruptor));
    }
};

class DatabaseMigrationManagerSqlite : public LoggingObject
{
public:
    // The schema version a library this program creates carries.
    static const DatabaseVersion kCurrentSchemaVersion;

    DatabaseMigrationManagerSqlite(const LogCallback& logCallback, std::shared_ptr<Database> database);

    void addDatabaseMigration(const std::shared_ptr<DatabaseMigrationBase>& migration);
    DatabaseVersion getLatestVersion() const;
    bool isDatabaseUpToDate(DatabaseInterruptor interruptor) const;
    bool isDatabaseCompatible(DatabaseInterruptor interruptor) const;
    // Runs the steps from the library's version on, each followed by the
    // version it reached; stops at the first failure (its code), with
    // Interrupted when interrupted, with MigrationPathMissing when no step
    // leads on. The librarian's migration progress observers hear every
    // increment a step reports, each followed by the overall value (steps
    // done, with the increments of the running one, over the steps to run;
    // 1 when the two differ by less than 1e-6), and the overall value after
    // every step.
    EErrorCode migrateDatabaseToLatestVersion(DatabaseInterruptor interruptor);

private:
    // The chain of steps from `version` on, as far as steps lead (short of
    // the latest version when a step is missing).
    std::vector<std::shared_ptr<DatabaseMigrationBase>> stepsFrom(DatabaseVersion version) const;

    std::shared_ptr<Database> _database;
    std::vector<std::shared_ptr<DatabaseMigrationBase>> _migrations;
};

} // namespace librarian
