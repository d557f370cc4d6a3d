#pragma once
// The steps from schema 1.2.0 to 1.3.0 and from 1.3.0 to 1.4.0: each makes
// the table "CopiedTrack" in the layout of its version when no table or
// view of that name exists (a table made by an earlier step is kept as it
// is). Their data phases do nothing.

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
