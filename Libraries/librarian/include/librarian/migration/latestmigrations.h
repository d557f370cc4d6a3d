#pragma once
// The last steps of the chain, from schema 1.11.0 to 1.14.0:
// - 1.11.0 to 1.11.1: p.db gets the flag column hasTraktorValues (default 0);
// - 1.11.1 to 1.11.2: on a FAT volume every track path takes the form the
//   volume shows (the characters FAT cannot store as private-use
//   characters), file name included;
// - 1.11.2 to 1.12.0: lists get their display order, numbered 0, 1, ... per
//   list type and stored as integers, and the trigger that numbers new ones;
// - 1.12.0 to 1.13.0: the table InternalDatabase;
// - 1.13.0 to 1.13.1: tracks whose file name ends in ".aac" (any case) get
//   2 as their integer attribute 12;
// - 1.13.1 to 1.13.2: a track without an analysed tempo takes its stored one;
// - 1.13.2 to 1.14.0: tracks get their file size, read from the files.
// A missing connection gives NoMetaDataConnection (NoPerformanceDataConnection
// for p.db); a statement that cannot be prepared or run ends its step with
// its code. The only failures skipped are those of single files in the last
// step: such a track keeps no size, with a warning.

#include "librarian/migration/databasemigration.h"

#include <functional>
#include <string>
#include <utility>

namespace librarian
{

namespace helper
{

// True when the volume that holds `path` is FAT-formatted (vfat or msdos;
// exFAT is not); false for a path that cannot be resolved.
bool isPathOnFATFileSystem(const char* path);

} // namespace helper

class DatabaseMigration1_11_0_to_1_11_1 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_11_0_to_1_11_1();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_11_1_to_1_11_2 : public DatabaseMigrationBase
{
public:
    // Whether the folder of a pair lies on a FAT volume.
    using FatVolumeTest = std::function<bool(const std::string& folder)>;

    // Without a test, the volume's file system type decides.
    explicit DatabaseMigration1_11_1_to_1_11_2(FatVolumeTest test = {});
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;

private:
    FatVolumeTest _onFat;
};

class DatabaseMigration1_11_2_to_1_12_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_11_2_to_1_12_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_12_0_to_1_13_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_12_0_to_1_13_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_13_0_to_1_13_1 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_13_0_to_1_13_1();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_13_1_to_1_13_2 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_13_1_to_1_13_2();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_13_2_to_1_14_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_13_2_to_1_14_0();
    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

} // namespace librarian
