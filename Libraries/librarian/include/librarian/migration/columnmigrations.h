#pragma once
// The steps from schema 1.4.0 to 1.7.1: each adds columns with the default
// 0 to existing tables (rows that existed get it), and adding a column that
// is there already changes nothing, so each is safe to repeat.
// - 1.4.0 to 1.5.0: PerformanceData.hasSeratoValues (p.db);
// - 1.5.0 to 1.6.0: Information.currentPlayedIndiciator (p.db, then m.db);
// - 1.6.0 to 1.7.0: Information.lastRekordBoxLibraryImportReadCounter (both),
//   PerformanceData.hasRekordboxValues (p.db), Track.pdbImportKey (m.db);
// - 1.7.0 to 1.7.1: Track.pdbImportKey (m.db).
// A file that cannot be worked on gives NoConnectionForAlteration; any other
// failure is passed up at once (a failed p.db addition is never hidden by
// the m.db result). Their data phases do nothing.

#include "librarian/migration/databasemigration.h"

namespace librarian
{

// One schema-only step of this kind; `Derived` gives upSchema.
class ColumnMigration : public DatabaseMigrationBase
{
public:
    using DatabaseMigrationBase::DatabaseMigrationBase;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_4_0_to_1_5_0 : public ColumnMigration
{
public:
    DatabaseMigration1_4_0_to_1_5_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_5_0_to_1_6_0 : public ColumnMigration
{
public:
    DatabaseMigration1_5_0_to_1_6_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_6_0_to_1_7_0 : public ColumnMigration
{
public:
    DatabaseMigration1_6_0_to_1_7_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_7_0_to_1_7_1 : public ColumnMigration
{
public:
    DatabaseMigration1_7_0_to_1_7_1();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

} // namespace librarian
