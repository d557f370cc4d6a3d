#include "librarian/migration/listmigrations.h"

#include "librarian/legacy/copiedtracks.h"
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/statementinterface.h"

#include "../legacy/legacysql.h"
#include "migrationhelpers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace librarian
{

namespace
{

using legacysql::caught;
using legacysql::countRows;
using legacysql::runPlain;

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

// The entry table made for a bulk copy: without its indexes, which
// createEntryIndexes() builds once the rows are in (from the sorted rows,
// much faster than keeping them up to date row by row). Without an
// alteration helper the indexes are made with the table as usual. Ok with
// `deferred` false when the table was not made without its indexes.
EErrorCode createEntryTableForCopy(
    DatabaseConnectionInterface& connection, DatabaseAlterationHelperInterface* helper, bool& deferred)
{
    deferred = false;
    if (connection.isTableOrViewAvailable(ListTrackList::kTableName))
        return Ok;
    EErrorCode result = caught([&] { return createTableOfRecordUnlessPresent<ListTrackList>(connection); });
    if (result != Ok || !helper)
        return result;
    const ListTrackList scratch;
    for (const ValueBase* column : scratch.columns()) {
        if (!column->isWithIndex() || column->isReference())
            continue;
        result = caught([&] { return helper->removeIndex(indexNameForColumn(*column)); });
        if (result != Ok)
            return result;
    }
    deferred = true;
    return Ok;
}

EErrorCode createEntryIndexes(DatabaseConnectionInterface& connection)
{
    ListTrackList scratch;
    const std::vector<ValueBase*> columns = scratch.columns();
    return caught([&] {
        return connection.createIndexesForColumns(std::vector<const ValueBase*>(columns.begin(), columns.end()));
    });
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

// The entries of an old entry table in one INSERT ... SELECT (in `order`,
// so the new ids follow it).
// An entry whose list or track row is missing would be refused by the
// entry table's references: such rows are left out and counted. A NULL is
// written as 0 or the empty text, as the old records read it.
EErrorCode DatabaseMigration1_7_1_to_1_8_0::moveOldEntries(DatabaseConnectionInterface& connection,
    const std::string& table, const std::string& listColumn, const std::string& number, EListType type,
    const std::string& order)
{
    const std::string typeText = std::to_string(static_cast<int>(type));
    // Correlated look-ups keep the read a plain scan in row order (an IN
    // list lets the planner walk the track index and sort afterwards).
    const std::string valid = " AS old WHERE EXISTS (SELECT 1 FROM " + List_1_9_1::kTableName + " WHERE "
        + List_1_9_1::kColumnNameId + " = old." + listColumn + " AND " + List_1_9_1::kColumnNameType + " = " + typeText
        + ") AND EXISTS (SELECT 1 FROM Track WHERE id = old.trackId)";
    long long all = 0;
    long long kept = 0;
    EErrorCode result = countRows(connection, "SELECT COUNT(*) FROM " + table, all);
    if (result == Ok)
        result = caught([&] {
            return connection.executeQueryWithBindingsNoResult("INSERT INTO " + ListTrackList::kTableName + " ( "
                    + ListTrackList::kColumnNameListId + ", " + ListTrackList::kColumnNameListType + ", "
                    + ListTrackList::kColumnNameTrackId + ", " + ListTrackList::kColumnNameTrackIdOnOriginDatabase
                    + ", " + ListTrackList::kColumnNameDatabaseUuid + ", " + ListTrackList::kColumnNameTrackNumber
                    + " ) SELECT " + listColumn + ", " + typeText
                    + ", trackId, IFNULL(trackIdInOriginDatabase, 0), IFNULL(databaseUuid, ''), " + number + " FROM "
                    + table + valid + order,
                {});
        });
    if (result == Ok)
        result = countRows(connection, "SELECT changes()", kept);
    if (result == Ok)
        _refused += all - kept;
    return result;
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    const long long refusedBefore = _refused;
    std::shared_ptr<DatabaseAlterationHelperInterface> helper;
    bool indexesDeferred = false;

    EErrorCode result = caught([&] { return createTableOfRecordUnlessPresent<List_1_9_1>(*connection); });
    if (result == Ok)
        result = connection->getDatabaseAlterationHelper(helper);
    if (result == Ok)
        result = createEntryTableForCopy(*connection, helper.get(), indexesDeferred);
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    if (result == Ok)
        result = transferDataToNewTables(*connection, database, observer, 0.25f);
    if (result == Ok && indexesDeferred)
        result = createEntryIndexes(*connection);
    if (result == Ok)
        result = removeOutdatedTables(helper.get());
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    if (result == Ok)
        result = caught([&] { return createViewsAndTriggers(*connection); });
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    // A failed run is rolled back: what it refused was not left out.
    if (result != Ok)
        _refused = refusedBefore;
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
    return moveOldEntries(connection, PlaylistTrackList_1_7_1::kTableName,
        PlaylistTrackList_1_7_1::kColumnNamePlaylistId,
        "IFNULL(" + PlaylistTrackList_1_7_1::kColumnNameTrackNumber + ", 0)", Playlist, " ORDER BY rowid");
}

// Prepare-list entries name their list column like the playlist entries.
EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesPreparelistTrackList(
    DatabaseConnectionInterface& connection)
{
    return moveOldEntries(connection, PreparelistTrackList_1_7_1::kTableName,
        PreparelistTrackList_1_7_1::kColumnNamePlaylistId,
        "IFNULL(" + PlaylistTrackList_1_7_1::kColumnNameTrackNumber + ", 0)", PrepareList, " ORDER BY rowid");
}

// In play order, so the new ids follow it: by date, then by the order the
// rows were written; the number is 0 and the date is not kept.
EErrorCode DatabaseMigration1_7_1_to_1_8_0::transferDataToNewTablesHistorylistTrackList(
    DatabaseConnectionInterface& connection)
{
    return moveOldEntries(connection, HistorylistTrackList_1_7_1::kTableName,
        HistorylistTrackList_1_7_1::kColumnNameHistorylistId, "0", HistoryList,
        " ORDER BY " + HistorylistTrackList_1_7_1::kColumnNameDate + ", rowid");
}

EErrorCode DatabaseMigration1_7_1_to_1_8_0::removeOutdatedTables(DatabaseAlterationHelperInterface* helper)
{
    if (!helper)
        return Ok;
    // The entry tables go first: dropping a list table that entries still
    // reference deletes those entries one by one through their cascade.
    for (const std::string* table : { &PlaylistTrackList_1_7_1::kTableName, &PreparelistTrackList_1_7_1::kTableName,
             &HistorylistTrackList_1_7_1::kTableName, &Playlist_1_7_1::kTableName, &Preparelist_1_7_1::kTableName,
             &Historylist_1_7_1::kTableName }) {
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
        result = caught([&] { return helper->removeIndex(indexNameForColumn(*column)); });
        if (result != Ok)
            return result;
    }
    bool indexesDeferred = false;
    result = createEntryTableForCopy(*connection, helper.get(), indexesDeferred);
    observer.onMigrationSchemaMigrationProgressIncrement(database, 0.25f);
    if (result == Ok) {
        const std::vector<std::string> columns = { ListTrackList::kColumnNameListId, ListTrackList::kColumnNameListType,
            ListTrackList::kColumnNameTrackId, ListTrackList::kColumnNameTrackIdOnOriginDatabase,
            ListTrackList::kColumnNameDatabaseUuid, ListTrackList::kColumnNameTrackNumber };
        // A plain insert: a row the new table refuses fails the whole copy,
        // so no entry is lost silently.
        result = caught(
            [&] { return helper->copyTableData(old, ListTrackList::kTableName, columns, columns, false, {}); });
        if (result == Ok && indexesDeferred)
            result = createEntryIndexes(*connection);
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

namespace
{

std::shared_ptr<ListParentList> parentRow(long long id, int type, long long parentId, int parentType)
{
    auto row = std::make_shared<ListParentList>();
    row->_listOriginId.setValue(id);
    row->_listOriginType.setValue(type);
    row->_listParentId.setValue(parentId);
    row->_listParentType.setValue(parentType);
    return row;
}

template <typename Record>
EErrorCode insertAll(DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<Record>>& records)
{
    if (records.empty())
        return Ok;
    return caught([&] { return MappingClass<Record>::insertMultiplePtr(connection, records.begin(), records.end()); });
}

// The self parent rows of every list of the types.
EErrorCode selfParentRows(DatabaseConnectionInterface& connection, const std::vector<EListType>& types)
{
    std::vector<std::shared_ptr<ListParentList>> rows;
    for (const EListType type : types) {
        List_1_9_1::Lists lists;
        const EErrorCode read = List_1_9_1::findAll(type, connection, lists);
        if (read != Ok)
            return read;
        for (const auto& list : lists)
            rows.push_back(parentRow(list->_id.getValue(), type, list->_id.getValue(), type));
    }
    return insertAll(connection, rows);
}

} // namespace

DatabaseMigration1_8_1_to_1_9_0::DatabaseMigration1_8_1_to_1_9_0()
    : DatabaseMigrationBase(1, 8, 1, 1, 9, 0)
{
}

EErrorCode DatabaseMigration1_8_1_to_1_9_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    _repairs = Repairs();
    const auto report = [&](float share) { observer.onMigrationSchemaMigrationProgressIncrement(database, share); };

    std::shared_ptr<DatabaseAlterationHelperInterface> helper;
    EErrorCode result = connection->getDatabaseAlterationHelper(helper);
    if (result == Ok && !helper)
        result = NoConnectionForAlteration;
    if (result == Ok)
        result = caught([&] {
            return helper->addColumn(List_1_9_1::kTableName, List_1_9_1::kColumnNamePath, std::string(), true);
        });
    if (result == Ok)
        result = caught(
            [&] { return helper->addColumn(List_1_9_1::kTableName, List_1_9_1::kColumnNameIsFolder, false, false); });
    if (result == Ok)
        result = runPlain(
            *connection, "UPDATE " + List_1_9_1::kTableName + " SET " + List_1_9_1::kColumnNameIsFolder + " = 0");
    report(0.125f);
    if (result == Ok)
        result = caught([&] { return createTableOfRecordUnlessPresent<ListHierarchy>(*connection); });
    report(0.125f);
    if (result == Ok)
        result = caught([&] { return createTableOfRecordUnlessPresent<ListParentList>(*connection); });
    report(0.125f);
    if (result == Ok)
        result = selfParentRows(*connection, { Playlist, HistoryList, PrepareList, Crate });
    report(0.125f);
    if (result == Ok) {
        result = transferCrates(*connection);
        report(0.0625f);
        if (result == Ok) {
            result = selfParentRows(*connection, { Playlist });
            report(0.0625f);
        }
        if (result == Ok)
            result = runPlain(*connection,
                "UPDATE " + List_1_9_1::kTableName + " SET " + List_1_9_1::kColumnNameTitle + " = replace("
                    + List_1_9_1::kColumnNameTitle + ", ';', char(894)), " + List_1_9_1::kColumnNamePath + " = replace("
                    + List_1_9_1::kColumnNameTitle + ", ';', char(894)) || ';' WHERE " + List_1_9_1::kColumnNamePath
                    + " IS NULL OR " + List_1_9_1::kColumnNamePath + " = ''");
    }
    report(0.125f);
    if (result == Ok) {
        // The tables referencing the crates first, as in the 1.7.1 step.
        for (const std::string* table : { &CrateTrackList_1_8_1::kTableName, &CrateParentList_1_8_1::kTableName,
                 &CrateHierarchy_1_8_1::kTableName, &Crate_1_8_1::kTableName }) {
            result = caught([&] { return helper->removeTable(*table); });
            if (result != Ok)
                break;
        }
    }
    report(0.125f);
    if (result == Ok)
        result = caught([&] { return createViewsAndTriggers(*connection, *helper); });
    report(0.125f);

    // A failed run is rolled back: nothing it repaired is kept.
    if (result != Ok)
        _repairs = Repairs();
    const Repairs& r = _repairs;
    if (r.topLevelWithoutParent || r.cyclesBroken || r.renamedEmptyTitles || r.linksLeftOut || r.entriesLeftOut)
        migration::logText(database, LoggingObject::Warning,
            "Crates of schema 1.8.1 repaired: " + std::to_string(r.topLevelWithoutParent)
                + " without a parent made top-level, " + std::to_string(r.cyclesBroken) + " parent cycles broken, "
                + std::to_string(r.renamedEmptyTitles) + " empty titles named, " + std::to_string(r.linksLeftOut)
                + " links and " + std::to_string(r.entriesLeftOut) + " entries naming no crate or track left out");
    return result;
}

EErrorCode DatabaseMigration1_8_1_to_1_9_0::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_8_1_to_1_9_0::transferCrates(DatabaseConnectionInterface& connection)
{
    Crate_1_8_1::Records crates;
    EErrorCode result = caught([&] { return Crate_1_8_1::findAll(connection, crates); });
    std::vector<std::shared_ptr<CrateParentList_1_8_1>> parentRows;
    if (result == Ok)
        result
            = caught([&] { return CrateParentList_1_8_1::findAllWhere(connection, {}, CombineAnd, {}, parentRows); });
    std::vector<std::shared_ptr<CrateHierarchy_1_8_1>> hierarchyRows;
    if (result == Ok)
        result
            = caught([&] { return CrateHierarchy_1_8_1::findAllWhere(connection, {}, CombineAnd, {}, hierarchyRows); });
    if (result != Ok)
        return result;

    // Titles a path can hold, and each crate's parent (none: top level).
    std::map<long long, std::string> titles;
    std::vector<long long> order;
    for (const Crate_1_8_1::Pointer& crate : crates) {
        if (!crate || titles.count(crate->_id.getValue()))
            continue;
        const long long id = crate->_id.getValue();
        std::string title = List_1_9_1::replacePathSeperator(crate->_title.getValue());
        if (title.empty()) {
            title = "Crate " + std::to_string(id);
            ++_repairs.renamedEmptyTitles;
        }
        titles.emplace(id, std::move(title));
        order.push_back(id);
    }
    std::map<long long, long long> parentOf;
    for (const auto& row : parentRows) {
        const long long origin = row->_crateOriginId.getValue();
        if (!titles.count(origin)) {
            ++_repairs.linksLeftOut;
            continue;
        }
        if (!parentOf.emplace(origin, row->_crateParentId.getValue()).second)
            ++_repairs.linksLeftOut;
    }
    std::map<long long, long long> parent;
    for (const long long id : order) {
        const auto found = parentOf.find(id);
        if (found == parentOf.end() || !titles.count(found->second)) {
            ++_repairs.topLevelWithoutParent;
            continue;
        }
        if (found->second != id)
            parent.emplace(id, found->second);
    }
    // Every walk up is linear: a crate met twice in one walk closes a
    // cycle, which is broken at its lowest id.
    std::set<long long> settled;
    for (const long long start : order) {
        std::vector<long long> walk;
        std::map<long long, std::size_t> inWalk;
        long long current = start;
        for (;;) {
            if (settled.count(current))
                break;
            const auto seen = inWalk.find(current);
            if (seen != inWalk.end()) {
                const long long lowest
                    = *std::min_element(walk.begin() + static_cast<std::ptrdiff_t>(seen->second), walk.end());
                parent.erase(lowest);
                ++_repairs.cyclesBroken;
                break;
            }
            inWalk.emplace(current, walk.size());
            walk.push_back(current);
            const auto up = parent.find(current);
            if (up == parent.end())
                break;
            current = up->second;
        }
        settled.insert(walk.begin(), walk.end());
    }

    std::vector<std::shared_ptr<List_1_9_1>> lists;
    std::vector<std::shared_ptr<ListParentList>> parents;
    std::vector<std::shared_ptr<ListHierarchy>> hierarchy;
    lists.reserve(order.size());
    for (const long long id : order) {
        List_1_9_1::Titles path;
        for (long long current = id;;) {
            path.push_back(titles.at(current));
            const auto up = parent.find(current);
            if (up == parent.end())
                break;
            current = up->second;
            // One row for every crate above this one.
            auto link = std::make_shared<ListHierarchy>();
            link->_listId.setValue(current);
            link->_listType.setValue(static_cast<int>(Crate));
            link->_listIdChild.setValue(id);
            link->_listTypeChild.setValue(static_cast<int>(Crate));
            hierarchy.push_back(std::move(link));
        }
        std::reverse(path.begin(), path.end());
        auto list = std::make_shared<List_1_9_1>();
        list->_id.setValue(id);
        list->_type.setValue(Crate);
        result = list->setPath(path);
        if (result != Ok)
            return result;
        lists.push_back(std::move(list));
        const auto up = parent.find(id);
        parents.push_back(parentRow(id, Crate, up == parent.end() ? id : up->second, Crate));
    }
    // Old hierarchy rows naming no crate are counted for the log; the rows
    // written follow the repaired parents, so the tree stays consistent.
    for (const auto& row : hierarchyRows)
        if (!titles.count(row->_crateId.getValue()) || !titles.count(row->_crateIdChild.getValue()))
            ++_repairs.linksLeftOut;

    result = insertAll(connection, lists);
    if (result != Ok)
        return result;

    // The entries in one statement; those of a crate or track that does not
    // exist would break the entry table's references and are left out.
    const std::string& entries = CrateTrackList_1_8_1::kTableName;
    long long all = 0;
    long long kept = 0;
    const std::string valid = " AS old WHERE EXISTS (SELECT 1 FROM " + Crate_1_8_1::kTableName + " WHERE "
        + Crate_1_8_1::kColumnNameId + " = old." + CrateTrackList_1_8_1::kColumnNameCrateId
        + ") AND EXISTS (SELECT 1 FROM Track WHERE id = old." + CrateTrackList_1_8_1::kColumnNameTrackId + ")";
    result = countRows(connection, "SELECT COUNT(*) FROM " + entries, all);
    if (result == Ok)
        result = runPlain(connection,
            "INSERT INTO " + ListTrackList::kTableName + " ( " + ListTrackList::kColumnNameListId + ", "
                + ListTrackList::kColumnNameListType + ", " + ListTrackList::kColumnNameTrackId + ", "
                + ListTrackList::kColumnNameTrackIdOnOriginDatabase + ", " + ListTrackList::kColumnNameDatabaseUuid
                + ", " + ListTrackList::kColumnNameTrackNumber + " ) SELECT " + CrateTrackList_1_8_1::kColumnNameCrateId
                + ", 4, " + CrateTrackList_1_8_1::kColumnNameTrackId + ", " + CrateTrackList_1_8_1::kColumnNameTrackId
                + ", ?, last_insert_rowid() FROM " + entries + valid + " ORDER BY old.rowid;",
            { ColumnValue(connection.getUuid()) });
    if (result == Ok)
        result = countRows(connection, "SELECT changes()", kept);
    if (result != Ok)
        return result;
    _repairs.entriesLeftOut += all - kept;

    result = insertAll(connection, parents);
    if (result == Ok)
        result = insertAll(connection, hierarchy);
    return result;
}

EErrorCode DatabaseMigration1_8_1_to_1_9_0::createViewsAndTriggers(
    DatabaseConnectionInterface& connection, DatabaseAlterationHelperInterface& helper)
{
    EErrorCode result = ListHierarchy::createViews(connection);
    if (result == Ok)
        result = ListHierarchy::createTriggers(connection);
    if (result == Ok)
        result = ListParentList::createViews(connection);
    if (result == Ok)
        result = ListParentList::createTriggers(connection);
    const std::vector<const std::string*> views
        = { &Playlist_1_7_1::kTableName, &Preparelist_1_7_1::kTableName, &Historylist_1_7_1::kTableName };
    for (const std::string* view : views)
        if (result == Ok)
            result = helper.removeView(*view);
    for (const std::string* prefix :
        { &List_1_9_1::kTriggerPrefixInsert, &List_1_9_1::kTriggerPrefixUpdate, &List_1_9_1::kTriggerPrefixDelete })
        for (const std::string* view : views)
            if (result == Ok)
                result = helper.removeTrigger(*prefix + *view);
    if (result == Ok)
        result = List_1_9_1::createViews(connection, true);
    if (result == Ok)
        result = List_1_9_1::createTriggers(connection, true);
    if (result == Ok)
        result = ListTrackList::createViewForCrateListTrackList(connection);
    if (result == Ok)
        result = ListTrackList::createAllSubTriggersOfCrateListTrackList(connection);
    return result;
}

} // namespace librarian
