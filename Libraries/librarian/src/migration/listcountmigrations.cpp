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

#include <string>

namespace librarian
{

namespace
{

using legacysql::caught;

EErrorCode runPlain(DatabaseConnectionInterface& connection, const std::string& query)
{
    return caught([&] {
        std::shared_ptr<StatementInterface> statement;
        const EErrorCode prepared = connection.prepareStatement(query, statement);
        return prepared != Ok ? prepared : statement->executeForNoResult();
    });
}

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
    return onMetaData(database, interruptor, &removeAllTracksFromFolders);
}

EErrorCode DatabaseMigration1_9_1_to_1_9_2::removeAllTracksFromFolders(DatabaseConnectionInterface& connection)
{
    return runPlain(connection,
        "DELETE FROM " + ListTrackList::kTableName + " WHERE (" + ListTrackList::kColumnNameListId + ", "
            + ListTrackList::kColumnNameListType + ") IN (SELECT " + List_1_9_1::kColumnNameId + ", "
            + List_1_9_1::kColumnNameType + " FROM " + List_1_9_1::kTableName + " WHERE "
            + List_1_9_1::kColumnNameIsFolder + " = 1)");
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
    // Each insert trigger dropped and made again in its 1.10.0 form: the
    // creation skips the triggers that still stand.
    for (const std::string* view : { &Playlist_1_7_1::kTableName, &Historylist_1_7_1::kTableName,
             &Preparelist_1_7_1::kTableName, &Crate_1_8_1::kTableName }) {
        if (result == Ok)
            result = caught([&] { return helper->removeTrigger(List_1_10_0::kTriggerPrefixInsert + *view); });
        if (result == Ok)
            result = caught([&] { return List_1_10_0::createInsertTrigger(true, *connection); });
        report();
    }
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

EErrorCode DatabaseMigration1_9_2_to_1_10_0::updateTrackCount(DatabaseConnectionInterface& connection)
{
    const std::string& entries = ListTrackList::kTableName;
    const std::string& lists = List_1_10_0::kTableName;
    return runPlain(connection,
        "UPDATE " + lists + " SET " + List_1_10_0::kColumnNameTrackCount + " = (SELECT count("
            + ListTrackList::kColumnNameTrackId + ") FROM " + entries + " WHERE " + entries + "."
            + ListTrackList::kColumnNameListId + " = " + lists + "." + List_1_10_0::kColumnNameId + " AND " + entries
            + "." + ListTrackList::kColumnNameListType + " = " + lists + "." + List_1_10_0::kColumnNameType + ")");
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

// A plain insert: a track that has the attribute already fails the step.
EErrorCode DatabaseMigration1_10_1_to_1_10_2::addMetaDataIntegerEntriesForCompatibility(
    DatabaseConnectionInterface& connection)
{
    return runPlain(connection,
        "INSERT INTO " + MetaDataInteger::kTableName + " ( " + MetaDataInteger::kColumnNameId + ", "
            + MetaDataInteger::kColumnNameType + ", " + MetaDataInteger::kColumnNameValue + " ) SELECT "
            + Track::kColumnNameId + ", " + std::to_string(12) + ", " + std::to_string(2) + " FROM "
            + Track::kTableName);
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
    return onMetaData(database, interruptor, [](DatabaseConnectionInterface& connection) {
        const std::string& entries = ListTrackList::kTableName;
        const std::string crate = std::to_string(static_cast<int>(EListType::Crate));
        EErrorCode result = runPlain(connection,
            "DELETE FROM " + entries + " WHERE " + ListTrackList::kColumnNameListType + " = " + crate + " AND "
                + ListTrackList::kColumnNameId + " NOT IN (SELECT MIN(" + ListTrackList::kColumnNameId + ") FROM "
                + entries + " WHERE " + ListTrackList::kColumnNameListType + " = " + crate + " GROUP BY "
                + ListTrackList::kColumnNameListId + "," + ListTrackList::kColumnNameTrackId + ")");
        if (result == Ok)
            result = runPlain(connection,
                "UPDATE " + List::kTableName + " SET " + List::kColumnNameTrackCount + " = (SELECT count("
                    + ListTrackList::kColumnNameTrackId + ") FROM " + entries + " WHERE " + entries + "."
                    + ListTrackList::kColumnNameListId + " = " + List::kTableName + "." + List::kColumnNameId + " AND "
                    + entries + "." + ListTrackList::kColumnNameListType + " = " + List::kTableName + "."
                    + List::kColumnNameType + ") WHERE " + List::kColumnNameType + " = " + crate);
        return result;
    });
}

} // namespace librarian
