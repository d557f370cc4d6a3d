#include "librarian/migration/listmigrations.h"

#include "librarian/legacy/copiedtracks.h"
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/legacy/records_1_7_1.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/statementinterface.h"

#include "migrationhelpers.h"

#include <mutex>

namespace librarian
{

namespace
{

// Runs `work`, turning the layer's exception (a statement SQLite refused)
// into its code.
template <typename Work> EErrorCode caught(Work&& work)
{
    try {
        return work();
    } catch (const exception& error) {
        return error.errorCode();
    }
}

// An old list as a row of the one list table: its id, the kind's type, its
// title with ";" replaced, the path made from it.
EErrorCode saveList(DatabaseConnectionInterface& connection, long long id, const std::string& title, EListType type)
{
    List_1_9_1 list;
    list._id.setValue(id);
    list._type.setValue(type);
    const EErrorCode titled = list.setTitle(List_1_9_1::replacePathSeperator(title));
    if (titled != Ok)
        return titled;
    return list.save(connection);
}

EErrorCode saveEntry(DatabaseConnectionInterface& connection, long long listId, EListType type, long long trackId,
    long long originId, const std::string& uuid, int number)
{
    ListTrackList entry;
    entry._listId.setValue(listId);
    entry._listType.setValue(static_cast<int>(type));
    entry._trackId.setValue(trackId);
    entry._trackIdInOriginDatabase.setValue(originId);
    entry._databaseUuid.setValue(uuid);
    entry._trackNumber.setValue(number);
    return caught([&] { return entry.save(connection); });
}

} // namespace

DatabaseMigration1_7_1_to_1_8_0::DatabaseMigration1_7_1_to_1_8_0()
    : DatabaseMigrationBase(1, 7, 1, 1, 8, 0)
{
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::refusedOrFailed(EErrorCode result)
{
    if (result != ConstraintViolation)
        return result;
    ++_refused;
    return Ok;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    const long long refusedBefore = _refused;

    EErrorCode result = caught([&] { return createTableOfRecordUnlessPresent<List_1_9_1>(*connection); });
    if (result == Ok)
        result = caught([&] { return createTableOfRecordUnlessPresent<ListTrackList>(*connection); });
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    if (result == Ok)
        result = transferDataToNewTables(*connection, database, observer, 0.25f);
    if (result == Ok)
        result = removeOutdatedTables(*connection);
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    if (result == Ok)
        result = caught([&] { return createViewsAndTriggers(*connection); });
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    if (_refused != refusedBefore)
        migration::logText(database, LoggingObject::Warning,
            std::to_string(_refused - refusedBefore)
                + " list rows of schema 1.7.1 were refused by the database and left out");
    return result;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::createViewsAndTriggers(DatabaseConnectionInterface& connection)
{
    EErrorCode result = List_1_9_1::createViews(connection, false);
    if (result == Ok)
        result = List_1_9_1::createTriggers(connection, false);
    if (result == Ok)
        result = ListTrackList::createViews(connection, false);
    if (result == Ok)
        result = ListTrackList::createTriggers(connection, false);
    return result;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTables(DatabaseConnectionInterface& connection,
    Database& database, DatabaseMigrationProgressObserverInterface& observer, float share)
{
    const float part = share / 6.0f;
    using Transfer = EErrorCode (DatabaseMigration1_7_1_to_1_8_0::*)(DatabaseConnectionInterface&);
    for (const Transfer transfer : { &DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPlaylist,
             &DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPlaylistTrackList,
             &DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPreparelist,
             &DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPreparelistTrackList,
             &DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesHistorylist,
             &DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesHistorylistTrackList }) {
        const EErrorCode result = (this->*transfer)(connection);
        observer.onMigrationSchemaMigrationProgressIncrement(database, part);
        if (result != Ok)
            return result;
    }
    return Ok;
}

// A read that fails ends the step: the old table is not dropped then.
EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPlaylist(DatabaseConnectionInterface& connection)
{
    std::vector<Playlist_1_7_1::Pointer> lists;
    EErrorCode result = caught([&] { return Playlist_1_7_1::findAll(connection, lists); });
    for (std::size_t i = 0; i < lists.size() && result == Ok; ++i)
        if (lists[i])
            result = refusedOrFailed(
                saveList(connection, lists[i]->_id.getValue(), lists[i]->_title.getValue(), Playlist));
    return result;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPreparelist(DatabaseConnectionInterface& connection)
{
    std::vector<Preparelist_1_7_1::Pointer> lists;
    EErrorCode result = caught([&] { return Preparelist_1_7_1::findAll(connection, lists); });
    for (std::size_t i = 0; i < lists.size() && result == Ok; ++i)
        if (lists[i])
            result = refusedOrFailed(
                saveList(connection, lists[i]->_id.getValue(), lists[i]->_title.getValue(), PrepareList));
    return result;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesHistorylist(DatabaseConnectionInterface& connection)
{
    std::vector<Historylist_1_7_1::Pointer> lists;
    EErrorCode result = caught([&] { return Historylist_1_7_1::findAll(connection, lists); });
    for (std::size_t i = 0; i < lists.size() && result == Ok; ++i)
        if (lists[i])
            result = refusedOrFailed(
                saveList(connection, lists[i]->_id.getValue(), lists[i]->_title.getValue(), HistoryList));
    return result;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPlaylistTrackList(
    DatabaseConnectionInterface& connection)
{
    std::vector<PlaylistTrackList_1_7_1::Pointer> entries;
    EErrorCode result
        = caught([&] { return PlaylistTrackList_1_7_1::findAllWhere(connection, {}, CombineAnd, {}, entries); });
    for (std::size_t i = 0; i < entries.size() && result == Ok; ++i)
        if (const auto& e = entries[i])
            result = refusedOrFailed(saveEntry(connection, e->_playlistId.getValue(), Playlist, e->_trackId.getValue(),
                e->_trackIdInOriginDatabase.getValue(), e->_databaseUuid.getValue(), e->_trackNumber.getValue()));
    return result;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPreparelistTrackList(
    DatabaseConnectionInterface& connection)
{
    std::vector<PreparelistTrackList_1_7_1::Pointer> entries;
    EErrorCode result = caught([&] { return PreparelistTrackList_1_7_1::findAll(connection, entries); });
    for (std::size_t i = 0; i < entries.size() && result == Ok; ++i)
        if (const auto& e = entries[i])
            result
                = refusedOrFailed(saveEntry(connection, e->_playlistId.getValue(), PrepareList, e->_trackId.getValue(),
                    e->_trackIdInOriginDatabase.getValue(), e->_databaseUuid.getValue(), e->_trackNumber.getValue()));
    return result;
}

// In play order: by date, then by the order the rows were written.
EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesHistorylistTrackList(
    DatabaseConnectionInterface& connection)
{
    struct Played {
        long long listId;
        long long trackId;
        long long originId;
        std::string uuid;
    };
    std::vector<Played> played;
    EErrorCode result = caught([&] {
        std::shared_ptr<StatementInterface> statement;
        EErrorCode read = connection.prepareStatement("SELECT " + HistorylistTrackList_1_7_1::kColumnNameHistorylistId
                + ", " + HistorylistTrackList_1_7_1::kColumnNameTrackId + ", "
                + HistorylistTrackList_1_7_1::kColumnNameTrackIdInOriginDatabase + ", "
                + HistorylistTrackList_1_7_1::kColumnNameDatabaseUuid + " FROM "
                + HistorylistTrackList_1_7_1::kTableName + " ORDER BY " + HistorylistTrackList_1_7_1::kColumnNameDate
                + ", rowid",
            statement);
        while (read == Ok && (read = statement->executeForNextResult()) == Ok) {
            Played row { 0, 0, 0, {} };
            // A NULL reads as 0 or the empty text, as the record would keep it.
            ColumnValue value;
            if (statement->getResult(Integer64, 0, value) == Ok && std::holds_alternative<long long>(value))
                row.listId = std::get<long long>(value);
            if (statement->getResult(Integer64, 1, value) == Ok && std::holds_alternative<long long>(value))
                row.trackId = std::get<long long>(value);
            if (statement->getResult(Integer64, 2, value) == Ok && std::holds_alternative<long long>(value))
                row.originId = std::get<long long>(value);
            if (statement->getResult(Text, 3, value) == Ok && std::holds_alternative<std::string>(value))
                row.uuid = std::get<std::string>(value);
            played.push_back(std::move(row));
        }
        return read == NoMoreRows ? Ok : read;
    });
    for (std::size_t i = 0; i < played.size() && result == Ok; ++i)
        result = refusedOrFailed(saveEntry(
            connection, played[i].listId, HistoryList, played[i].trackId, played[i].originId, played[i].uuid, 0));
    return result;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::removeOutdatedTables(DatabaseConnectionInterface& connection)
{
    std::shared_ptr<DatabaseAlterationHelperInterface> helper;
    const EErrorCode found = connection.getDatabaseAlterationHelper(helper);
    if (found != Ok)
        return found;
    if (!helper)
        return Ok;
    for (const std::string* table : { &Playlist_1_7_1::kTableName, &PlaylistTrackList_1_7_1::kTableName,
             &Preparelist_1_7_1::kTableName, &PreparelistTrackList_1_7_1::kTableName, &Historylist_1_7_1::kTableName,
             &HistorylistTrackList_1_7_1::kTableName }) {
        const EErrorCode removed = caught([&] { return helper->removeTable(*table); });
        if (removed != Ok)
            return removed;
    }
    return Ok;
}

namespace
{

// Runs `work` with legacy_alter_table on, so a renamed table's views and
// triggers keep naming the table of the old name; the setting is put back.
template <typename Work> EErrorCode withLegacyAlterTable(DatabaseConnectionInterface& connection, Work work)
{
    bool wasOn = false;
    EErrorCode result = caught([&] {
        std::shared_ptr<StatementInterface> statement;
        EErrorCode read = connection.prepareStatement("PRAGMA legacy_alter_table", statement);
        if (read == Ok)
            read = statement->executeForNextResult();
        int value = 0;
        if (read == Ok)
            read = statement->getResult(0, value);
        wasOn = value != 0;
        return read;
    });
    if (result == Ok && !wasOn)
        result
            = caught([&] { return connection.executeQueryWithBindingsNoResult("PRAGMA legacy_alter_table = ON", {}); });
    if (result != Ok)
        return result;
    result = work();
    if (!wasOn) {
        const EErrorCode restored = caught(
            [&] { return connection.executeQueryWithBindingsNoResult("PRAGMA legacy_alter_table = OFF", {}); });
        if (result == Ok)
            result = restored;
    }
    return result;
}

} // namespace

DatabaseMigration1_8_0_to_1_8_1::DatabaseMigration1_8_0_to_1_8_1()
    : DatabaseMigrationBase(1, 8, 0, 1, 8, 1)
{
}

EErrorCode DatabaseMigration1_8_0_to_1_8_1::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnectionForAlteration;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    std::shared_ptr<DatabaseAlterationHelperInterface> helper;
    EErrorCode result = connection->getDatabaseAlterationHelper(helper);
    if (result != Ok)
        return result;
    if (!helper)
        return NoConnectionForAlteration;

    for (const std::string* view :
        { &Playlist_1_7_1::kTableName, &Historylist_1_7_1::kTableName, &Preparelist_1_7_1::kTableName }) {
        result = caught([&] { return helper->removeTrigger(List::kTriggerPrefixInsert + *view); });
        if (result != Ok)
            return result;
    }
    const std::string old = ListTrackList::kTableName + "Old";
    result = withLegacyAlterTable(
        *connection, [&] { return caught([&] { return helper->changeTableName(ListTrackList::kTableName, old); }); });
    if (result != Ok)
        return result;
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);

    // The renamed table keeps its indexes under their names: they go, so
    // the new table's indexes can take them.
    const ListTrackList scratch;
    for (const ValueBase* column : scratch.columns()) {
        if (!column->isWithIndex())
            continue;
        result = caught(
            [&] { return helper->removeIndex("index_" + column->getTableName() + "_" + column->getColumnName()); });
        if (result != Ok)
            return result;
    }
    result = caught([&] { return createTableOfRecordUnlessPresent<ListTrackList>(*connection); });
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    if (result == Ok) {
        const std::vector<std::string> columns = { ListTrackList::kColumnNameListId, ListTrackList::kColumnNameListType,
            ListTrackList::kColumnNameTrackId, ListTrackList::kColumnNameTrackIdOnOriginDatabase,
            ListTrackList::kColumnNameDatabaseUuid, ListTrackList::kColumnNameTrackNumber };
        // A plain insert: a row the new table refuses fails the whole copy,
        // so no entry is lost silently.
        result = caught(
            [&] { return helper->copyTableData(old, ListTrackList::kTableName, columns, columns, false, {}); });
        observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
        if (result == Ok)
            result = caught([&] { return helper->removeTable(old); });
    }
    if (result == Ok)
        result = caught([&] { return List::createInsertTrigger(false, false, *connection); });
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    return result;
}

EErrorCode DatabaseMigration1_8_0_to_1_8_1::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

} // namespace librarian
