#include "librarian/migration/listcountmigrations.h"

#include "librarian/legacy/list_1_9_1.h"
#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include "../legacy/legacysql.h"
#include "migrationhelpers.h"

#include <string>

namespace librarian
{

namespace
{

using legacysql::caught;

using legacysql::countRows;
using legacysql::runPlain;

// The frame of a data phase on m.db: the connection, registered with the
// interruptor while `work` runs on it.
template <typename Work> EErrorCode onMetaData(Database& database, DatabaseInterruptor interruptor, Work work)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    return work(*connection);
}

} // namespace

DatabaseMigration1_9_0_to_1_9_1::DatabaseMigration1_9_0_to_1_9_1()
    : DatabaseMigrationBase(1, 9, 0, 1, 9, 1)
{
}

EErrorCode DatabaseMigration1_9_0_to_1_9_1::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_9_0_to_1_9_1::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    return onMetaData(database, interruptor, [](DatabaseConnectionInterface& connection) {
        return caught([&] { return Track::setBpmAnalyzedIfEmpty(connection); });
    });
}

DatabaseMigration1_9_1_to_1_9_2::DatabaseMigration1_9_1_to_1_9_2()
    : DatabaseMigrationBase(1, 9, 1, 1, 9, 2)
{
}

EErrorCode DatabaseMigration1_9_1_to_1_9_2::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_9_1_to_1_9_2::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    long long removed = 0;
    const EErrorCode result = onMetaData(database, interruptor,
        [&](DatabaseConnectionInterface& connection) { return removeAllTracksFromFolders(connection, removed); });
    if (result == Ok && removed > 0)
        migration::logText(database, LoggingObject::Warning,
            std::to_string(removed) + " entries of folder lists of schema 1.9.1 removed");
    return result;
}

EErrorCode DatabaseMigration1_9_1_to_1_9_2::removeAllTracksFromFolders(
    DatabaseConnectionInterface& connection, long long& removed)
{
    removed = 0;
    const EErrorCode result = runPlain(connection,
        "DELETE FROM " + ListTrackList::kTableName + " WHERE (" + ListTrackList::kColumnNameListId + ", "
            + ListTrackList::kColumnNameListType + ") IN (SELECT " + List_1_9_1::kColumnNameId + ", "
            + List_1_9_1::kColumnNameType + " FROM " + List_1_9_1::kTableName + " WHERE "
            + List_1_9_1::kColumnNameIsFolder + " = 1)");
    return result != Ok ? result : countRows(connection, "SELECT changes()", removed);
}

DatabaseMigration1_9_2_to_1_10_0::DatabaseMigration1_9_2_to_1_10_0()
    : DatabaseMigrationBase(1, 9, 2, 1, 10, 0)
{
}

EErrorCode DatabaseMigration1_9_2_to_1_10_0::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_9_2_to_1_10_0::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    const auto report = [&] { observer.onMigrationDataMigrationProgressIncrement(database, 0.125f); };

    std::shared_ptr<DatabaseAlterationHelperInterface> helper;
    EErrorCode result = connection->getDatabaseAlterationHelper(helper);
    if (result == Ok && !helper)
        result = NoConnectionForAlteration;
    if (result == Ok)
        result = caught([&] {
            return helper->addColumn(List_1_10_0::kTableName, List_1_10_0::kColumnNameTrackCount, false, false);
        });
    report();
    // The four insert triggers dropped, then made again in their 1.10.0 form
    // in one pass (the creation makes each one missing).
    for (const std::string* view : { &Playlist_1_7_1::kTableName, &Historylist_1_7_1::kTableName,
             &Preparelist_1_7_1::kTableName, &Crate_1_8_1::kTableName }) {
        if (result == Ok)
            result = caught([&] { return helper->removeTrigger(List_1_10_0::kTriggerPrefixInsert + *view); });
        report();
    }
    if (result == Ok)
        result = caught([&] { return List_1_10_0::createInsertTrigger(true, *connection); });
    if (result == Ok)
        result = updateTrackCount(*connection);
    report();
    if (result == Ok)
        result = caught([&] { return List_1_10_0::createUpdateTriggerTrackAdded(*connection); });
    report();
    if (result == Ok)
        result = caught([&] { return List_1_10_0::createUpdateTriggerTrackRemoved(*connection); });
    report();
    return result;
}

EErrorCode DatabaseMigration1_9_2_to_1_10_0::updateTrackCount(
    DatabaseConnectionInterface& connection, std::optional<int> type)
{
    const std::string& entries = ListTrackList::kTableName;
    const std::string& lists = List_1_10_0::kTableName;
    std::string query = "UPDATE " + lists + " SET " + List_1_10_0::kColumnNameTrackCount + " = (SELECT count("
        + ListTrackList::kColumnNameTrackId + ") FROM " + entries + " WHERE " + entries + "."
        + ListTrackList::kColumnNameListId + " = " + lists + "." + List_1_10_0::kColumnNameId + " AND " + entries + "."
        + ListTrackList::kColumnNameListType + " = " + lists + "." + List_1_10_0::kColumnNameType + ")";
    std::vector<ColumnValue> values;
    if (type) {
        query += " WHERE " + List_1_10_0::kColumnNameType + " = ?";
        values.emplace_back(static_cast<long long>(*type));
    }
    return runPlain(connection, query, values);
}

DatabaseMigration1_10_0_to_1_10_1::DatabaseMigration1_10_0_to_1_10_1()
    : DatabaseMigrationBase(1, 10, 0, 1, 10, 1)
{
}

EErrorCode DatabaseMigration1_10_0_to_1_10_1::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_10_0_to_1_10_1::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    return onMetaData(database, interruptor, [](DatabaseConnectionInterface& connection) {
        return caught([&] { return List::createAfterInsertInListTrigger(connection); });
    });
}

DatabaseMigration1_10_1_to_1_10_2::DatabaseMigration1_10_1_to_1_10_2()
    : DatabaseMigrationBase(1, 10, 1, 1, 10, 2)
{
}

EErrorCode DatabaseMigration1_10_1_to_1_10_2::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_10_1_to_1_10_2::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    return onMetaData(database, interruptor, &addMetaDataIntegerEntriesForCompatibility);
}

// Every track without the attribute gets it; one that has it already keeps
// its value (the key is the track and the type).
EErrorCode DatabaseMigration1_10_1_to_1_10_2::addMetaDataIntegerEntriesForCompatibility(
    DatabaseConnectionInterface& connection)
{
    return runPlain(connection,
        "INSERT INTO " + MetaDataInteger::kTableName + " ( " + MetaDataInteger::kColumnNameId + ", "
            + MetaDataInteger::kColumnNameType + ", " + MetaDataInteger::kColumnNameValue + " ) SELECT "
            + Track::kColumnNameId + ", ?1, ?2 FROM " + Track::kTableName + " WHERE NOT EXISTS (SELECT 1 FROM "
            + MetaDataInteger::kTableName + " WHERE " + MetaDataInteger::kTableName + "."
            + MetaDataInteger::kColumnNameId + " = " + Track::kTableName + "." + Track::kColumnNameId + " AND "
            + MetaDataInteger::kTableName + "." + MetaDataInteger::kColumnNameType + " = ?1)",
        { ColumnValue(12LL), ColumnValue(2LL) });
}

DatabaseMigration1_10_2_to_1_10_3::DatabaseMigration1_10_2_to_1_10_3()
    : DatabaseMigrationBase(1, 10, 2, 1, 10, 3)
{
}

EErrorCode DatabaseMigration1_10_2_to_1_10_3::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_10_2_to_1_10_3::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    long long removed = 0;
    const EErrorCode result = onMetaData(database, interruptor, [&](DatabaseConnectionInterface& connection) {
        const std::string& entries = ListTrackList::kTableName;
        const ColumnValue crate(static_cast<long long>(EListType::Crate));
        EErrorCode step = runPlain(connection,
            "DELETE FROM " + entries + " WHERE " + ListTrackList::kColumnNameListType + " = ?1 AND "
                + ListTrackList::kColumnNameId + " NOT IN (SELECT MIN(" + ListTrackList::kColumnNameId + ") FROM "
                + entries + " WHERE " + ListTrackList::kColumnNameListType + " = ?1 GROUP BY "
                + ListTrackList::kColumnNameListId + "," + ListTrackList::kColumnNameTrackId + ")",
            { crate });
        if (step == Ok)
            step = countRows(connection, "SELECT changes()", removed);
        if (step == Ok)
            step = DatabaseMigration1_9_2_to_1_10_0::updateTrackCount(connection, static_cast<int>(EListType::Crate));
        return step;
    });
    if (result == Ok && removed > 0)
        migration::logText(database, LoggingObject::Warning,
            std::to_string(removed) + " repeated crate entries of schema 1.10.2 removed");
    return result;
}

} // namespace librarian
