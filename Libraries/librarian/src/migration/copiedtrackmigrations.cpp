#include "librarian/migration/copiedtrackmigrations.h"

#include "librarian/legacy/copiedtracks.h"

namespace librarian
{

namespace
{

template <typename Record> EErrorCode createCopiedTrackTable(Database& database)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    return createTableOfRecordUnlessPresent<Record>(*connection);
}

} // namespace

DatabaseMigration1_2_0_to_1_3_0::DatabaseMigration1_2_0_to_1_3_0()
    : DatabaseMigrationBase(1, 2, 0, 1, 3, 0)
{
}

EErrorCode DatabaseMigration1_2_0_to_1_3_0::upSchema(
    Database& database, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return createCopiedTrackTable<CopiedTrack1_3_0>(database);
}

EErrorCode DatabaseMigration1_2_0_to_1_3_0::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

DatabaseMigration1_3_0_to_1_4_0::DatabaseMigration1_3_0_to_1_4_0()
    : DatabaseMigrationBase(1, 3, 0, 1, 4, 0)
{
}

EErrorCode DatabaseMigration1_3_0_to_1_4_0::upSchema(
    Database& database, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return createCopiedTrackTable<CopiedTrack1_4_0>(database);
}

EErrorCode DatabaseMigration1_3_0_to_1_4_0::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

} // namespace librarian
