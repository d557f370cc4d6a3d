#include "librarian/migration/rebuildmigration.h"

#include "librarian/database/transaction.h"
#include "librarian/information.h"
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/schema.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include "../legacy/legacysql.h"
#include "migrationhelpers.h"

#include <algorithm>

namespace librarian
{

namespace
{

using legacysql::caught;
using legacysql::countRows;
using legacysql::runPlain;
using legacysql::stepRows;

const std::vector<std::string>& rebuiltTables()
{
    static const std::vector<std::string> names = { Track::kTableName, MetaData::kTableName,
        MetaDataInteger::kTableName, CopiedTrack::kTableName, ListTrackList::kTableName };
    return names;
}

// The filter of each rebuilt table: the rows of tracks still in Track.
std::string filterOf(const std::string& table)
{
    if (table == Track::kTableName)
        return {};
    if (table == MetaData::kTableName || table == MetaDataInteger::kTableName)
        return "WHERE id IN (SELECT id FROM " + Track::kTableName + ")";
    return "WHERE trackId IN (SELECT id FROM " + Track::kTableName + ")";
}

// The column names of a table, in column order.
EErrorCode columnNames(DatabaseConnectionInterface& connection, const std::string& table, std::vector<std::string>& out)
{
    return caught([&] {
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement("PRAGMA table_info('" + table + "');", statement);
        if (result == Ok && !statement)
            result = NoStatement;
        if (result != Ok)
            return result;
        const std::lock_guard<StatementInterface> lock(*statement);
        return stepRows(*statement, [&](StatementInterface& row) {
            std::string name;
            const EErrorCode read = row.getResult(1, name);
            if (read == Ok)
                out.push_back(name);
            return read;
        });
    });
}

EErrorCode copyDataFromOldTable(const std::shared_ptr<DatabaseAlterationHelperInterface>& helper,
    DatabaseConnectionInterface& connection, const std::string& table, long long& before, long long& after)
{
    const std::string old = DatabaseMigration1_10_3_to_1_11_0::getOldName(table);
    std::vector<std::string> columns;
    EErrorCode result = columnNames(connection, old, columns);
    if (result == Ok)
        result = countRows(connection, "SELECT COUNT(*) FROM " + old, before);
    if (result == Ok)
        result = caught([&] { return Schema::createTableIfMissing(connection, table); });
    if (result == Ok)
        result = caught([&] { return helper->copyTableData(old, table, columns, columns, true, filterOf(table)); });
    if (result == Ok)
        result = countRows(connection, "SELECT COUNT(*) FROM " + table, after);
    return result;
}

EErrorCode createIndexesForTable(DatabaseConnectionInterface& connection, const std::string& table)
{
    const auto owned = Schema::columnsOf(table);
    std::vector<const ValueBase*> columns;
    for (const auto& column : owned)
        columns.push_back(column.get());
    return caught([&] { return connection.createIndexesForColumns(columns); });
}

} // namespace

DatabaseMigration1_10_3_to_1_11_0::DatabaseMigration1_10_3_to_1_11_0()
    : DatabaseMigrationBase(1, 10, 3, 1, 11, 0)
{
}

DatabaseMigration1_10_3_to_1_11_0::~DatabaseMigration1_10_3_to_1_11_0()
{
    _connection.reset();
}

void DatabaseMigration1_10_3_to_1_11_0::endTransaction()
{
    _connection.reset();
}

std::string DatabaseMigration1_10_3_to_1_11_0::getOldName(const std::string& name)
{
    return "_10_3_10_4_" + name + "old";
}

EErrorCode DatabaseMigration1_10_3_to_1_11_0::moveTables(
    const std::shared_ptr<DatabaseAlterationHelperInterface>& helper, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const EErrorCode result = caught([&] { return helper->changeTableName(name, getOldName(name)); });
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode DatabaseMigration1_10_3_to_1_11_0::removeTables(
    const std::shared_ptr<DatabaseAlterationHelperInterface>& helper, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const EErrorCode result = caught([&] { return helper->removeTable(name); });
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode DatabaseMigration1_10_3_to_1_11_0::updateListTrackCount(DatabaseConnectionInterface& connection)
{
    const std::string& lists = List::kTableName;
    const std::string& entries = ListTrackList::kTableName;
    return runPlain(connection,
        "UPDATE " + lists + " SET " + List::kColumnNameTrackCount + " = (SELECT count("
            + ListTrackList::kColumnNameTrackId + ") FROM " + entries + " WHERE " + entries + "."
            + ListTrackList::kColumnNameListId + " = " + lists + "." + List::kColumnNameId + " AND " + entries + "."
            + ListTrackList::kColumnNameListType + " = " + lists + "." + List::kColumnNameType + ")");
}

std::shared_ptr<Database::Transaction> DatabaseMigration1_10_3_to_1_11_0::createTransaction(Database& database)
{
    _connection = MultipleDatabaseConnectionFactory::createMultipleDatabaseConnection(
        database.getLogCallback(), database.getDatabaseConnectionType(), MetaDataSchema);
    const auto metaData = database.getDatabaseConnectionMetaData();
    const auto performanceData = database.getDatabaseConnectionPerformanceData();
    const bool attached = _connection && metaData && performanceData
        && _connection->attachDatabaseConnection(metaData, true) == Ok
        && _connection->attachDatabaseConnection(performanceData, true) == Ok;
    const std::shared_ptr<DatabaseConnectionInterface> unified
        = attached ? _connection->getUnifiedDatabaseConnection() : nullptr;
    // Renamed tables keep the references to them, as on the pair's own
    // connections during a run.
    if (!unified || unified->executeQueryWithBindingsNoResult("PRAGMA legacy_alter_table = ON", {}) != Ok) {
        _connection.reset();
        return {};
    }
    return std::make_shared<Database::Transaction>(unified);
}

EErrorCode DatabaseMigration1_10_3_to_1_11_0::upSchema(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

EErrorCode DatabaseMigration1_10_3_to_1_11_0::upData(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface& observer)
{
    if (!_connection)
        return NoDatabase;
    const std::shared_ptr<DatabaseConnectionInterface> connection = _connection->getUnifiedDatabaseConnection();
    if (!connection)
        return NoDatabase;
    const DatabaseInterruptPusher pusher(interruptor, connection);
    return rebuild(database, *connection, observer);
}

EErrorCode DatabaseMigration1_10_3_to_1_11_0::rebuild(
    Database& database, DatabaseConnectionInterface& connection, DatabaseMigrationProgressObserverInterface& observer)
{
    const auto progress = [&] { observer.onMigrationDataMigrationProgressIncrement(database, 1.0f / 18.0f); };
    std::shared_ptr<DatabaseAlterationHelperInterface> helper;
    if (caught([&] { return connection.getDatabaseAlterationHelper(helper); }) != Ok || !helper)
        return NoPerformanceDataConnection;

    for (const std::string* view :
        { &Crate_1_8_1::kTableName, &Historylist_1_7_1::kTableName, &Playlist_1_7_1::kTableName,
            &Preparelist_1_7_1::kTableName, &CrateTrackList_1_8_1::kTableName, &HistorylistTrackList_1_7_1::kTableName,
            &PlaylistTrackList_1_7_1::kTableName, &PreparelistTrackList_1_7_1::kTableName }) {
        const EErrorCode result = caught([&] { return helper->removeView(*view); });
        if (result != Ok)
            return result;
    }
    const std::vector<std::string>& tables = rebuiltTables();
    EErrorCode result = moveTables(helper, tables);
    if (result != Ok)
        return result;

    std::vector<std::string> log;
    for (const std::string& table : tables) {
        progress();
        if (table == Track::kTableName) {
            long long repaired = 0;
            result = migration::repairMissingArt(connection, getOldName(table), repaired);
            if (result != Ok)
                return result;
            if (repaired > 0)
                log.push_back(migration::missingArtText(repaired));
        }
        long long before = 0;
        long long after = 0;
        result = copyDataFromOldTable(helper, connection, table, before, after);
        if (result != Ok)
            return result;
        if (before != after)
            log.push_back(table + ": " + std::to_string(before) + " rows before, " + std::to_string(after)
                + " after (rows of missing tracks and rows the table refuses left out)");
    }

    std::vector<std::string> oldNames;
    for (const std::string& table : tables)
        oldNames.push_back(getOldName(table));
    std::reverse(oldNames.begin(), oldNames.end());
    progress();
    result = removeTables(helper, oldNames);
    if (result != Ok)
        return result;
    for (const std::string& table : tables) {
        progress();
        result = createIndexesForTable(connection, table);
        if (result != Ok)
            return result;
    }

    progress();
    result = caught([&] { return List_1_10_0::createViews(connection, true); });
    if (result == Ok)
        result = caught([&] { return ListTrackList::createViews(connection, true); });
    if (result != Ok)
        return result;
    progress();
    result = caught([&] { return List::createTriggers(connection, true, true, true, true); });
    if (result != Ok)
        return result;
    progress();
    result = caught([&] { return ListTrackList::createTriggers(connection, true); });
    if (result != Ok)
        return result;
    progress();
    result = updateListTrackCount(connection);
    if (result != Ok)
        return result;

    const std::string deletion = "DELETE FROM " + _connection->getDatabaseAliasForDatabase(1) + "."
        + PerformanceData::kTableName + " WHERE " + PerformanceData::kColumnNameId + " NOT IN ( SELECT "
        + Track::kColumnNameId + " FROM " + Track::kTableName + ")";
    progress();
    std::shared_ptr<StatementInterface> statement;
    result = caught([&] { return connection.prepareStatement(deletion, statement); });
    if (result == Ok && !statement)
        result = NoStatement;
    if (result != Ok)
        return result;
    progress();
    result = caught([&] {
        const std::lock_guard<StatementInterface> lock(*statement);
        return statement->executeForNoResult();
    });
    if (result != Ok)
        return result;
    long long dropped = 0;
    result = countRows(connection, "SELECT changes()", dropped);
    if (result != Ok)
        return result;
    if (dropped > 0)
        log.push_back(std::to_string(dropped) + " performance-data rows of missing tracks removed");
    progress();
    for (const std::string& line : log)
        migration::logText(database, LoggingObject::Warning, line + " (schema 1.10.3)");
    return Ok;
}

EErrorCode DatabaseMigration1_10_3_to_1_11_0::writeVersion(Database&)
{
    if (!_connection)
        return NoDatabase;
    const std::shared_ptr<DatabaseConnectionInterface> connection = _connection->getUnifiedDatabaseConnection();
    if (!connection)
        return NoDatabase;
    const DatabaseVersion to = getDatabaseVersionTo();
    const std::vector<ColumnValue> values = { ColumnValue(static_cast<long long>(to.getVersionMajor())),
        ColumnValue(static_cast<long long>(to.getVersionMinor())),
        ColumnValue(static_cast<long long>(to.getVersionPatch())) };
    for (const std::string& prefix : { std::string(), _connection->getDatabaseAliasForDatabase(1) + "." }) {
        const EErrorCode result = runPlain(*connection,
            "UPDATE " + prefix + Information::kTableName + " SET " + Information::kColumnNameSchemaVersionMajor
                + " = ?, " + Information::kColumnNameSchemaVersionMinor + " = ?, "
                + Information::kColumnNameSchemaVersionPatch + " = ? WHERE " + Information::kColumnNameId + " = 1",
            values);
        if (result != Ok)
            return result;
    }
    return Ok;
}

} // namespace librarian
