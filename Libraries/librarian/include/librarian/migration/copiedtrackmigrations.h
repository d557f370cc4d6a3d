#pragma once
// The steps from schema 1.2.0 to 1.3.0 and from 1.3.0 to 1.4.0.
// - 1.2.0 to 1.3.0 makes the table "CopiedTrack" of 1.3.0 when no table or
//   view of that name exists, and rebuilds "MetaData" and "MetaDataInteger"
//   with their 1.3.0 keys (id and type) and cascading deletes, keeping
//   their rows: of several rows of one track and type the last is kept, rows
//   of tracks that no longer exist are dropped (both counted in the log).
//   The rebuilt tables get their indexes once the old tables (renamed to
//   "...Backup") are gone, so the old index names cannot hide them.
// - 1.3.0 to 1.4.0 makes "CopiedTrack" in its 1.4.0 layout when missing (a
//   table made by an earlier step is kept as it is).
// Their data phases do nothing.

#include "librarian/migration/databasemigration.h"

namespace librarian
{

class DatabaseMigration1_2_0_to_1_3_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_2_0_to_1_3_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_3_0_to_1_4_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_3_0_to_1_4_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

} // namespace librarian
