#pragma once
// The step from schema 1.10.3 to 1.11.0: the five track tables of m.db
// (Track, MetaData, MetaDataInteger, CopiedTrack, ListTrackList) rebuilt
// under their current definitions without the rows of tracks that no longer
// exist, the list views and triggers made again, every list recounted and
// the performance data of missing tracks dropped from p.db.
//
// Design notes:
// - The step runs on a connection of its own that holds m.db as its main
//   database and p.db attached as db1, so its one transaction (and the
//   version it writes) covers both files.
// - While a table is rebuilt its old rows live under "_10_3_10_4_" + name +
//   "old"; the renames keep their index names, so the new tables get their
//   indexes only after the old tables are gone.
// - A track whose art row is missing is copied as a track without art (the
//   row of the empty image the track records use); rows refused by the new
//   tables' constraints are left out and counted in the log.
// - All the work is in the data phase, in 18 equal increments.

#include "librarian/migration/databasemigration.h"
#include "librarian/multipledatabaseconnection.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{

class DatabaseAlterationHelperInterface;

class DatabaseMigration1_10_3_to_1_11_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_10_3_to_1_11_0();
    ~DatabaseMigration1_10_3_to_1_11_0() override;

    // Empty when the step's connection cannot be built.
    std::shared_ptr<Database::Transaction> createTransaction(Database& database) override;
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    // Through the step's own connection, in both files.
    EErrorCode writeVersion(Database& database) override;
    // Gives the leases on both pools back.
    void endTransaction() override;

    static std::string getOldName(const std::string& name);
    static EErrorCode moveTables(
        const std::shared_ptr<DatabaseAlterationHelperInterface>& helper, const std::vector<std::string>& names);
    static EErrorCode removeTables(
        const std::shared_ptr<DatabaseAlterationHelperInterface>& helper, const std::vector<std::string>& names);
    static EErrorCode updateListTrackCount(DatabaseConnectionInterface& connection);

private:
    EErrorCode rebuild(Database& database, DatabaseConnectionInterface& connection,
        DatabaseMigrationProgressObserverInterface& observer);
    std::shared_ptr<MultipleDatabaseConnectionInterface> _connection;
};

} // namespace librarian
