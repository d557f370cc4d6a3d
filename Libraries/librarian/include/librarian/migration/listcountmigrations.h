#pragma once
// The steps from schema 1.9.0 to 1.10.3, on m.db in their data phases
// (their schema phases do nothing):
// - 1.9.0 to 1.9.1: a track without an analysed tempo takes its stored one;
// - 1.9.1 to 1.9.2: folder lists lose their entries;
// - 1.9.2 to 1.10.0: every list gets its maintained track count: the
//   column, the counts of the entries it holds, the triggers that follow
//   later entries, and the list views' insert triggers that write a count of
//   0. The counts are taken before the count triggers exist, so no entry is
//   counted twice; a repeated run recounts. It reports eight data
//   increments of 0.125 whatever fails;
// - 1.10.0 to 1.10.1: a list inserted without a count gets 0 (a trigger);
// - 1.10.1 to 1.10.2: every track gets the integer attribute 12 with 2;
// - 1.10.2 to 1.10.3: a crate holding a track more than once keeps its
//   first entry of it, and the crates are recounted.
// A missing m.db gives NoMetaDataConnection; any other failure ends the step
// with its code and the manager's transaction keeps the pair as it was.

#include "librarian/migration/databasemigration.h"

#include <optional>

namespace librarian
{

class DatabaseMigration1_9_0_to_1_9_1 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_9_0_to_1_9_1();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_9_1_to_1_9_2 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_9_1_to_1_9_2();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;

    // The entries of folder lists deleted; `removed` is how many.
    static EErrorCode removeAllTracksFromFolders(DatabaseConnectionInterface& connection, long long& removed);
};

class DatabaseMigration1_9_2_to_1_10_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_9_2_to_1_10_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;

    // Every list's count set from its entries; with `type`, only the lists of
    // that type.
    static EErrorCode updateTrackCount(DatabaseConnectionInterface& connection, std::optional<int> type = std::nullopt);
};

class DatabaseMigration1_10_0_to_1_10_1 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_10_0_to_1_10_1();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_10_1_to_1_10_2 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_10_1_to_1_10_2();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;

    static EErrorCode addMetaDataIntegerEntriesForCompatibility(DatabaseConnectionInterface& connection);
};

class DatabaseMigration1_10_2_to_1_10_3 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_10_2_to_1_10_3();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

} // namespace librarian
