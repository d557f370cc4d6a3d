#pragma once
// Bringing a library's database pair to the schema version this program
// writes: migration steps from one version to the next, and the manager that
// chains them for one library.
//
// Design notes:
// - Steps are kept by their from-version; a later step of the same
//   from-version replaces an earlier one. The highest version is the highest
//   to-version of the steps (0.0.0 without any).
// - A step runs its schema phase and its data phase in one transaction over
//   both files; the to-version is written inside that transaction and the
//   commit is explicit, so a step that did not commit on both files never
//   counts as done. The pair is always at the version of the last step that
//   committed.
// - While the manager runs, the migrating thread is pinned to one connection
//   per file; those connections run with legacy_alter_table on (steps rename
//   tables without their references following) and their cached statements
//   are dropped after every step, so no statement prepared against one
//   layout runs on the next.
// - Progress is counted in units, one per phase of every step to run;
//   observers hear the fraction done, exactly 1 at the end.
// - No exception leaves a run: a step's librarian::exception becomes its
//   code, any other exception 1.
// - A library is compatible while its major version equals that of the
//   highest version; minor steps only add.

#include "librarian/database.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/databaseversion.h"
#include "librarian/errorcode.h"
#include "librarian/facade/devicechangeobserverinterface.h"
#include "librarian/loggingobject.h"

#include <map>
#include <memory>

namespace librarian
{

class MigrationProgressNotifier;

class DatabaseMigrationBase
{
public:
    DatabaseMigrationBase(const DatabaseVersion& from, const DatabaseVersion& to);
    DatabaseMigrationBase(int fromMajor, int fromMinor, int fromPatch, int toMajor, int toMinor, int toPatch);
    virtual ~DatabaseMigrationBase() = default;

    // The transaction the step runs in: by default one over the whole pair.
    // Throws librarian::exception when it cannot begin.
    virtual std::shared_ptr<Database::Transaction> createTransaction(Database& database);
    virtual DatabaseVersion getDatabaseVersionFrom() const { return _from; }
    virtual DatabaseVersion getDatabaseVersionTo() const { return _to; }
    // The step's work on the schema, then on the rows: Ok or the failure's
    // code, which ends the run. Progress goes to `observer` only.
    virtual EErrorCode upSchema(
        Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
        = 0;
    virtual EErrorCode upData(
        Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
        = 0;
    // Writes the to-version inside the step's transaction, before its
    // commit: by default through the pair's own connections.
    virtual EErrorCode writeVersion(Database& database);
    // Runs once the step's transaction has ended, committed or rolled back:
    // what the step held for it is let go here.
    virtual void endTransaction() { }

private:
    DatabaseVersion _from;
    DatabaseVersion _to;
};

class DatabaseMigrationManagerInterface
{
public:
    virtual ~DatabaseMigrationManagerInterface() = default;
    virtual bool isDatabaseUpToDate(DatabaseInterruptor interruptor) const = 0;
    virtual bool isDatabaseCompatible(DatabaseInterruptor interruptor) const = 0;
    // Ok when every step ran, else the first failure's code.
    virtual EErrorCode migrateDatabaseToLatestVersion(DatabaseInterruptor interruptor) = 0;
    virtual DatabaseVersion highestVersion() = 0;
    virtual void addDatabaseMigration(const std::shared_ptr<DatabaseMigrationBase>& migration) = 0;
};

// The manager is itself the observer every step reports to: it counts the
// increments and hands them on to the librarian's migration observers.
class DatabaseMigrationManagerSqlite : public DatabaseMigrationManagerInterface,
                                       public DatabaseMigrationProgressObserverInterface,
                                       public LoggingObject
{
public:
    // The schema version a library this program creates carries.
    static const DatabaseVersion kCurrentSchemaVersion;

    explicit DatabaseMigrationManagerSqlite(std::shared_ptr<Database> database);

    void addDatabaseMigration(const std::shared_ptr<DatabaseMigrationBase>& migration) override;
    DatabaseVersion highestVersion() override { return _highestVersion; }
    // The chain ends at `version`, one its steps lead to: the steps from it
    // on are left out. False (and nothing changed) for any other version.
    [[nodiscard]] bool endChainAt(const DatabaseVersion& version);
    bool isDatabaseUpToDate(DatabaseInterruptor interruptor) const override;
    bool isDatabaseCompatible(DatabaseInterruptor interruptor) const override;
    EErrorCode migrateDatabaseToLatestVersion(DatabaseInterruptor interruptor) override;

    // The observer operations the steps call.
    void onMigrationOverallProgressUpdate(Database& database, float progress) override;
    void onMigrationSchemaMigrationProgressIncrement(Database& database, float increment) override;
    void onMigrationDataMigrationProgressIncrement(Database& database, float increment) override;

    // Runs the step at the stored version (the `index`-th of this run) and
    // the rest of the chain behind it.
    virtual EErrorCode migrateDatabaseToLatestVersion(unsigned int index, DatabaseInterruptor interruptor);

    // The registered steps whose from-version is at least the stored one.
    int retrieveNumberOfMigrationsToApply() const;
    std::size_t numberOfMigrations() const { return _steps.size(); }
    void notifyOverallProgressToObservers();
    void sendOverallProgressToObserver(MigrationProgressNotifier& observers, Database& database);
    void setAsHighestVersionIfHigherThanCurrentlyHighest(const DatabaseVersion& version);
    void setAsHighestVersionIfHigherThanCurrentlyHighest(DatabaseVersion&& version);

private:
    // One step in its transaction, the to-version written and committed; Ok
    // or the step's code.
    EErrorCode runStep(DatabaseMigrationBase& step, unsigned int index, DatabaseInterruptor interruptor);
    float overallFraction() const;

    std::map<DatabaseVersion, std::shared_ptr<DatabaseMigrationBase>> _steps;
    DatabaseVersion _highestVersion { 0, 0, 0 };
    std::shared_ptr<Database> _database;
    float _totalUnits = 0.0f;
    float _progressUnits = 0.0f;
};

// Makes the migration manager of a library pair with the steps built into
// the program.
class DatabaseMigrationManagerFactory
{
public:
    DatabaseMigrationManagerFactory() = delete;
    // Empty for any connection type but SQLite.
    static std::shared_ptr<DatabaseMigrationManagerInterface> createDatabaseMigrationManager(
        const std::shared_ptr<Database>& database, const int& connectionType);
};

} // namespace librarian
