#include "librarian/migration/columnmigrations.h"

#include "librarian/information.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <functional>

namespace librarian
{

namespace
{

// A column added to a table of one file, with its default.
struct Addition {
    const std::string& table;
    const std::string& column;
    ColumnValue defaultValue;
};

// Adds the columns on the file's connection in order, registered with the
// interruptor; NoConnectionForAlteration when the file cannot be worked on,
// else the first failure or Ok.
EErrorCode addColumns(const std::shared_ptr<DatabaseConnectionInterface>& connection, DatabaseInterruptor& interruptor,
    const std::vector<Addition>& additions)
{
    if (!connection)
        return NoConnectionForAlteration;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    std::shared_ptr<DatabaseAlterationHelperInterface> helper;
    if (connection->getDatabaseAlterationHelper(helper) != Ok || !helper)
        return NoConnectionForAlteration;
    for (const Addition& addition : additions) {
        const EErrorCode result = helper->addColumn(addition.table, addition.column, addition.defaultValue, false);
        if (result != Ok)
            return result;
    }
    return Ok;
}

// p.db's additions, then m.db's: the first failure ends the step; a file
// that cannot be worked on is passed over while the other one can.
EErrorCode addToBoth(Database& database, DatabaseInterruptor& interruptor, const std::vector<Addition>& performanceData,
    const std::vector<Addition>& metaData)
{
    const EErrorCode first = addColumns(database.getDatabaseConnectionPerformanceData(), interruptor, performanceData);
    if (first != Ok && first != NoConnectionForAlteration)
        return first;
    const EErrorCode second = addColumns(database.getDatabaseConnectionMetaData(), interruptor, metaData);
    if (second == NoConnectionForAlteration)
        return first;
    return second;
}

} // namespace

EErrorCode ColumnMigration::upData(Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

DatabaseMigration1_4_0_to_1_5_0::DatabaseMigration1_4_0_to_1_5_0()
    : ColumnMigration(1, 4, 0, 1, 5, 0)
{
}

EErrorCode DatabaseMigration1_4_0_to_1_5_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    return addColumns(database.getDatabaseConnectionPerformanceData(), interruptor,
        { { PerformanceData::kTableName, PerformanceData::kColumnNameHasSeratoValues, false } });
}

DatabaseMigration1_5_0_to_1_6_0::DatabaseMigration1_5_0_to_1_6_0()
    : ColumnMigration(1, 5, 0, 1, 6, 0)
{
}

EErrorCode DatabaseMigration1_5_0_to_1_6_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    const std::vector<Addition> played
        = { { Information::kTableName, Information::kColumnNameCurrentPlayedIndicator, 0 } };
    return addToBoth(database, interruptor, played, played);
}

DatabaseMigration1_6_0_to_1_7_0::DatabaseMigration1_6_0_to_1_7_0()
    : ColumnMigration(1, 6, 0, 1, 7, 0)
{
}

EErrorCode DatabaseMigration1_6_0_to_1_7_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    return addToBoth(database, interruptor,
        { { Information::kTableName, Information::kColumnNameLastRecordBoxLibraryImportReadCounter, 0 },
            { PerformanceData::kTableName, PerformanceData::kColumnNameHasRekordboxValues, false } },
        { { Information::kTableName, Information::kColumnNameLastRecordBoxLibraryImportReadCounter, 0 },
            { Track::kTableName, Track::kColumnNamePdbImportKey, false } });
}

DatabaseMigration1_7_0_to_1_7_1::DatabaseMigration1_7_0_to_1_7_1()
    : ColumnMigration(1, 7, 0, 1, 7, 1)
{
}

EErrorCode DatabaseMigration1_7_0_to_1_7_1::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    return addColumns(database.getDatabaseConnectionMetaData(), interruptor,
        { { Track::kTableName, Track::kColumnNamePdbImportKey, false } });
}

} // namespace librarian
