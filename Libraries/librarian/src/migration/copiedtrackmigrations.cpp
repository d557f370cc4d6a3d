#include "librarian/migration/copiedtrackmigrations.h"

#include "librarian/legacy/copiedtracks.h"
#include "librarian/legacy/metadata_1_3_0.h"
#include "librarian/migration/databasealterationhelper.h"
#include "librarian/statementinterface.h"
#include "migrationhelpers.h"
#include "librarian/tracks/metadata.h"

#include <map>
#include <mutex>
#include <unordered_set>

namespace librarian
{

namespace
{

using migration::logText;

// The rows the 1.3.0 keys allow, in their order: the last of each track and
// type, none of a track that is gone.
template <typename Record>
std::vector<std::shared_ptr<Record>> keptRows(Database& database, const std::string& table,
    const std::vector<std::shared_ptr<Record>>& rows, const std::unordered_set<long long>& tracks)
{
    std::map<std::pair<long long, long long>, std::size_t> last;
    std::size_t orphans = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const long long id = rows[i]->_id.getValue();
        if (tracks.count(id) == 0) {
            ++orphans;
            continue;
        }
        last[{ id, rows[i]->_type.getValue() }] = i;
    }
    std::vector<bool> keep(rows.size(), false);
    for (const auto& entry : last)
        keep[entry.second] = true;
    std::vector<std::shared_ptr<Record>> kept;
    kept.reserve(last.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (keep[i])
            kept.push_back(rows[i]);
    const std::size_t duplicates = rows.size() - orphans - kept.size();
    if (duplicates > 0 || orphans > 0)
        logText(database, LoggingObject::Warning,
            table + ": " + std::to_string(duplicates) + " earlier rows of the same track and type and "
                + std::to_string(orphans) + " rows of missing tracks dropped");
    return kept;
}

// Moves the table aside, creates it from the frozen record, writes the rows
// back, drops the old table and then makes the indexes.
template <typename Current, typename Frozen>
EErrorCode rebuildTable(
    Database& database, DatabaseConnectionInterface& connection, const std::unordered_set<long long>& tracks)
{
    std::vector<std::shared_ptr<Current>> rows;
    EErrorCode result = Current::findAll(connection, rows);
    if (result != Ok)
        return result;
    Frozen frozen;
    const std::string table = frozen.getTableName();
    const std::vector<std::shared_ptr<Current>> kept = keptRows(database, table, rows, tracks);
    const std::string backup = table + "Backup";
    std::shared_ptr<DatabaseAlterationHelperInterface> helper;
    result = connection.getDatabaseAlterationHelper(helper);
    if (result != Ok)
        return result;
    if (!helper)
        return NoConnection;
    result = helper->changeTableName(table, backup);
    if (result != Ok)
        return result;
    const std::vector<ValueBase*> mutableColumns = frozen.columns();
    const std::vector<const ValueBase*> columns(mutableColumns.begin(), mutableColumns.end());
    result
        = connection.isTableOrViewAvailable(table) ? Ok : connection.createTableWithColumnsAndIndexes(table, columns);
    // On a failure the step's transaction is rolled back, rename included.
    if (result != Ok)
        return result;
    result = Current::insertMultiplePtr(connection, kept.begin(), kept.end());
    if (result != Ok)
        return result;
    result = helper->removeTable(backup);
    if (result != Ok)
        return result;
    // The old indexes went with the backup: now the names are free.
    return connection.createIndexesForColumns(columns);
}

} // namespace

DatabaseMigration1_2_0_to_1_3_0::DatabaseMigration1_2_0_to_1_3_0()
    : DatabaseMigrationBase(1, 2, 0, 1, 3, 0)
{
}

EErrorCode DatabaseMigration1_2_0_to_1_3_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    EErrorCode result = Ok;
    if (const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData()) {
        const DatabaseInterruptPusher pusher(interruptor, connection);
        result = createTableOfRecordUnlessPresent<CopiedTrack1_3_0>(*connection);
        std::vector<long long> ids;
        if (result == Ok)
            result = migration::readTrackIds(*connection, ids);
        const std::unordered_set<long long> tracks(ids.begin(), ids.end());
        if (result == Ok)
            result = rebuildTable<MetaData, MetaData1_3_0>(database, *connection, tracks);
        if (result == Ok && interruptor.wasInterrupted())
            result = Interrupted;
        if (result == Ok)
            result = rebuildTable<MetaDataInteger, MetaDataInteger1_3_0>(database, *connection, tracks);
        if (result != Ok)
            return result;
    } else {
        result = NoConnection;
    }
    if (!database.getDatabaseConnectionPerformanceData())
        result = PerformanceDataConnectionMissing;
    return result;
}

EErrorCode DatabaseMigration1_2_0_to_1_3_0::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

DatabaseMigration1_3_0_to_1_4_0::DatabaseMigration1_3_0_to_1_4_0()
    : DatabaseMigrationBase(1, 3, 0, 1, 4, 0)
{
}

EErrorCode DatabaseMigration1_3_0_to_1_4_0::upSchema(
    Database& database, DatabaseInterruptor interruptor, DatabaseMigrationProgressObserverInterface&)
{
    EErrorCode result = NoConnection;
    if (const std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData()) {
        const DatabaseInterruptPusher pusher(interruptor, connection);
        result = createTableOfRecordUnlessPresent<CopiedTrack1_4_0>(*connection);
        if (result != Ok)
            return result;
    }
    if (!database.getDatabaseConnectionPerformanceData())
        result = PerformanceDataConnectionMissing;
    return result;
}

EErrorCode DatabaseMigration1_3_0_to_1_4_0::upData(
    Database&, DatabaseInterruptor, DatabaseMigrationProgressObserverInterface&)
{
    return Ok;
}

} // namespace librarian
