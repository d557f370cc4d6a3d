#pragma once
// The steps that fold the per-kind list tables into the one list table:
// - 1.7.1 to 1.8.0: playlists, history lists, prepare lists and their
//   entries become rows of "List" (layout 1.9.1) and of "ListTrackList",
//   behind views and triggers under the old names;
// - 1.8.0 to 1.8.1: "ListTrackList" is rebuilt in the current entry layout
//   with its entries (new ids in copy order) and the list views get the
//   current insert triggers. Its renames run with legacy_alter_table on, so
//   the views and triggers keep naming the live table;
// - 1.8.1 to 1.9.0: crates become lists of type 4 with their full paths,
//   entries, parent and hierarchy rows; every list gets its self parent row
//   (playlists twice) and the crate tables become views. No crate is lost:
//   one without a parent row, or whose parent is no crate, or on a cycle of
//   parents (broken at its lowest id) becomes a top-level crate, one with an
//   empty title is named "Crate <id>"; links and entries that name no crate
//   or no track are left out. Each case is counted in the log. The crate
//   hierarchy is written from the repaired parents: one row for every
//   crate above a crate.
//
// Design notes:
// - A ";" in an old title becomes U+037E, so the path (title and ";") holds
//   one separator. History entries are read in play order (date, then
//   row), so their new ids follow it; they lose their date and get number 0.
// - A list row the database refuses (ConstraintViolation), and an entry
//   whose list or track row is missing, is left out and counted in the log;
//   any other failure ends the step before the old tables are dropped, so
//   nothing that was not copied is removed. The entries of each old table
//   move in one INSERT ... SELECT. The manager's
//   transaction keeps the 1.7.1 tables then.

#include "librarian/listtype.h"
#include "librarian/migration/databasemigration.h"

#include <memory>
#include <string>

namespace librarian
{

class DatabaseAlterationHelperInterface;

class DatabaseMigration1_7_1_to_1_8_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_7_1_to_1_8_0();

    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;

    EErrorCode createViewsAndTriggers(DatabaseConnectionInterface& connection);
    // The six transfers in order, `share` reported in six equal parts.
    EErrorCode transferDataToNewTables(DatabaseConnectionInterface& connection, Database& database,
        DatabaseMigrationProgressObserverInterface& observer, float share);
    EErrorCode transferDataToNewTablesPlaylist(DatabaseConnectionInterface& connection);
    EErrorCode transferDataToNewTablesPlaylistTrackList(DatabaseConnectionInterface& connection);
    EErrorCode transferDataToNewTablesPreparelist(DatabaseConnectionInterface& connection);
    EErrorCode transferDataToNewTablesPreparelistTrackList(DatabaseConnectionInterface& connection);
    EErrorCode transferDataToNewTablesHistorylist(DatabaseConnectionInterface& connection);
    EErrorCode transferDataToNewTablesHistorylistTrackList(DatabaseConnectionInterface& connection);
    // Drops the 1.7.1 tables; nothing to do without an alteration helper.
    EErrorCode removeOutdatedTables(DatabaseAlterationHelperInterface* helper);

    // The rows left out because the database refused them in the runs that
    // succeeded, since construction.
    long long refusedRows() const { return _refused; }

private:
    // Counts a refused row; passes any other failure on.
    EErrorCode refusedOrFailed(EErrorCode result);
    EErrorCode moveOldEntries(DatabaseConnectionInterface& connection, const std::string& table,
        const std::string& listColumn, const std::string& number, EListType type, const std::string& order);

    long long _refused = 0;
};

class DatabaseMigration1_8_0_to_1_8_1 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_8_0_to_1_8_1();

    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
};

class DatabaseMigration1_8_1_to_1_9_0 : public DatabaseMigrationBase
{
public:
    DatabaseMigration1_8_1_to_1_9_0();

    EErrorCode upSchema(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;
    EErrorCode upData(Database& database, DatabaseInterruptor interruptor,
        DatabaseMigrationProgressObserverInterface& observer) override;

    // What the last run repaired or left out (nothing when it failed).
    struct Repairs {
        long long topLevelWithoutParent = 0;
        long long cyclesBroken = 0;
        long long renamedEmptyTitles = 0;
        long long linksLeftOut = 0;
        long long entriesLeftOut = 0;
    };
    const Repairs& repairs() const { return _repairs; }

private:
    EErrorCode transferCrates(DatabaseConnectionInterface& connection);
    EErrorCode createViewsAndTriggers(
        DatabaseConnectionInterface& connection, DatabaseAlterationHelperInterface& helper);

    Repairs _repairs;
};

} // namespace librarian
