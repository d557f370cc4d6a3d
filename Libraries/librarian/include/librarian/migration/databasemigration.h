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
#include <vector>

namespace librarian
{

class Database;

class DatabaseMigrationBase
{
public:
    virtual ~DatabaseMigrationBase() = default;
    virtual DatabaseVersion getSourceVersion() const = 0;
    virtual DatabaseVersion getTargetVersion() const = 0;
    // Changes the library from the source to the target version (the
    // manager then records the target version); Ok or the failure's code.
    virtual EErrorCode migrate(Database& database, DatabaseInterruptor interruptor) = 0;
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
    // leads on.
    EErrorCode migrateDatabaseToLatestVersion(DatabaseInterruptor interruptor);

private:
    std::shared_ptr<Database> _database;
    std::vector<std::shared_ptr<DatabaseMigrationBase>> _migrations;
};

} // namespace librarian
