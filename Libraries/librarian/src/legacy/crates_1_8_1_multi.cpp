// The crate look-ups of schema 1.8.1 across attached libraries: one SELECT
// per taking-part library joined by UNION, run per group of attached files,
// the groups' ordered rows merged. Without any library taking part nothing
// is prepared and the look-up's code comes back.
#include "librarian/database.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"

#include "legacymulti.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

namespace librarian
{

namespace
{

using legacymulti::GroupQuery;
using legacymulti::Mirrors;
using legacymulti::runGroups;
using legacymulti::Source;
using legacymulti::takingPart;

// A crate row with the value it is ordered by.
struct CrateRow {
    Crate_1_8_1::Pointer record;
    std::string key;
};

bool byKey(const CrateRow& a, const CrateRow& b)
{
    return a.key < b.key;
}

// Rows equal in key after a merge of ordered groups stand next to each other.
template <typename Row, typename Key> void dropRepeated(std::vector<Row>& rows, Key key)
{
    rows.erase(std::unique(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return key(a) == key(b); }),
        rows.end());
}

} // namespace

EErrorCode Crate_1_8_1::findAllRootCratesOrderedAlphabetically(
    MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, Records& records)
{
    return findAllRootCratesOrderedAlphabetically(
        multi, multi.getDatabaseConnectionsOfDatabaseType(static_cast<int>(kinds)), records);
}

EErrorCode Crate_1_8_1::findAllRootCratesOrderedAlphabetically(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, Records& records)
{
    const std::vector<Source> sources = takingPart(multi, connections, Mirrors::Included);
    if (sources.empty())
        return PrepareFailed;
    GroupQuery<CrateRow> query;
    query.select = [](const Source& s, std::vector<ColumnValue>&) {
        return "SELECT id, title, path, " + s.number() + " AS SourceDatabase, UPPER(title) AS v FROM " + s.prefix
            + "Crate INNER JOIN " + s.prefix
            + "CrateParentList AS j1 ON id = crateOriginId WHERE j1.crateParentId = id";
    };
    query.tail = " ORDER BY v ASC";
    query.read
        = [](StatementInterface& statement, const legacymulti::SourcesByIndex& byIndex, CrateRow& row, bool& keep) {
              row.record = std::make_shared<Crate_1_8_1>();
              EErrorCode result = Crate_1_8_1::readColumns(statement, *row.record);
              if (result != Ok)
                  return result;
              int index = -1;
              if (statement.getResult(3, index) != Ok) {
                  keep = false;
                  return Ok;
              }
              (void)statement.getResult(4, row.key);
              const auto source = byIndex.find(static_cast<std::size_t>(index));
              if (source != byIndex.end() && source->second.connection)
                  row.record->setDatabase(source->second.database);
              row.record->setCratePath({ row.record->_title.getValue() });
              return Ok;
          };
    query.less = byKey;
    std::vector<CrateRow> rows;
    const EErrorCode result = runGroups(multi, sources, query, rows);
    for (CrateRow& row : rows)
        records.push_back(std::move(row.record));
    return result;
}

EErrorCode Crate_1_8_1::findAllByCrateParent(MultipleDatabaseConnectionInterface& multi, const Connections& connections,
    const Crate_1_8_1& parent, Records& records)
{
    const std::vector<Source> sources = takingPart(multi, connections, Mirrors::Skipped);
    if (sources.empty())
        return PrepareFailed;
    const std::string parentPath = convertFromVectorCratePathToStringCratePath(parent.getCratePath());
    GroupQuery<CrateRow> query;
    query.select = [&parentPath](const Source& s, std::vector<ColumnValue>& values) {
        values.emplace_back(parentPath);
        return "SELECT id, title, path FROM " + s.prefix + "Crate INNER JOIN " + s.prefix
            + "CrateParentList AS cpl ON id = cpl.crateOriginId WHERE cpl.crateParentId != cpl.crateOriginId AND "
              "cpl.crateParentId = ( SELECT id FROM "
            + s.prefix + "Crate WHERE path = ? )";
    };
    query.tail = " GROUP BY path";
    query.read = [](StatementInterface& statement, const legacymulti::SourcesByIndex&, CrateRow& row, bool&) {
        row.record = std::make_shared<Crate_1_8_1>();
        const EErrorCode result = Crate_1_8_1::readColumns(statement, *row.record);
        row.key = row.record->_path.getValue();
        return result;
    };
    query.less = byKey;
    std::vector<CrateRow> rows;
    const EErrorCode result = runGroups(multi, sources, query, rows);
    dropRepeated(rows, [](const CrateRow& row) { return row.key; });
    for (CrateRow& row : rows)
        records.push_back(std::move(row.record));
    return result;
}

EErrorCode Crate_1_8_1::findByParentUniqueCrateId(
    MultipleDatabaseConnectionInterface& multi, const std::vector<long long>& parentIds, Records& records)
{
    // Every present library that holds one of the ids, with the row id of
    // the first id it holds.
    std::vector<Source> sources;
    std::map<std::size_t, long long> parentRow;
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i) {
        std::shared_ptr<DatabaseConnectionInterface> attached = multi.getDatabaseConnectionInterface(i);
        std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (!database)
            continue;
        const auto held = std::find_if(
            parentIds.begin(), parentIds.end(), [&](long long id) { return database->containsUniqueListId(id); });
        if (held == parentIds.end())
            continue;
        parentRow[i] = database->convertUniqueListIdToId(*held).first;
        sources.push_back(legacymulti::sourceAt(multi, i, std::move(attached), std::move(database)));
    }
    if (sources.empty())
        return PrepareFailed;
    GroupQuery<CrateRow> query;
    query.select = [&parentRow](const Source& s, std::vector<ColumnValue>& values) {
        values.emplace_back(parentRow[s.index]);
        return "SELECT j.id, j.title, j.path, " + s.number() + " AS SourceDatabase, UPPER(j.title) AS v FROM "
            + s.prefix + "Crate AS j INNER JOIN " + s.prefix
            + "CrateParentList AS cpl ON j.id = cpl.crateOriginId WHERE cpl.crateParentId = ? AND cpl.crateParentId "
              "!= cpl.crateOriginId";
    };
    query.tail = " ORDER BY v ASC";
    query.read
        = [](StatementInterface& statement, const legacymulti::SourcesByIndex& byIndex, CrateRow& row, bool& keep) {
              row.record = std::make_shared<Crate_1_8_1>();
              int index = -1;
              if (Crate_1_8_1::readColumns(statement, *row.record) != Ok || statement.getResult(3, index) != Ok) {
                  keep = false;
                  return Ok;
              }
              const auto source = byIndex.find(static_cast<std::size_t>(index));
              if (source == byIndex.end() || !source->second.connection) {
                  keep = false;
                  return Ok;
              }
              (void)statement.getResult(4, row.key);
              row.record->setDatabase(source->second.database);
              return Ok;
          };
    query.less = byKey;
    std::vector<CrateRow> rows;
    const EErrorCode result = runGroups(multi, sources, query, rows);
    for (CrateRow& row : rows)
        records.push_back(std::move(row.record));
    return result;
}

EErrorCode Crate_1_8_1::getUniqueCrateIdsForCratePath(MultipleDatabaseConnectionInterface& multi,
    const Connections& connections, const Titles& titles, std::vector<long long>& ids)
{
    const std::vector<Source> sources = takingPart(multi, connections, Mirrors::Included);
    if (sources.empty()) {
        legacymulti::logNoneTakingPart(multi);
        return NoDatabaseInMultiConnection;
    }
    struct IdRow {
        long long id = -1;
        std::string key;
    };
    const std::string path = convertFromVectorCratePathToStringCratePath(titles);
    GroupQuery<IdRow> query;
    query.select = [&path](const Source& s, std::vector<ColumnValue>& values) {
        values.emplace_back(path);
        return "SELECT j.id, " + s.number() + " AS SourceDatabase, UPPER(j.title) AS v FROM " + s.prefix
            + "Crate AS j WHERE j.path = ? ";
    };
    query.tail = "ORDER BY v ASC";
    query.read = [](StatementInterface& statement, const legacymulti::SourcesByIndex& byIndex, IdRow& row, bool& keep) {
        long long id = 0;
        int index = -1;
        keep = false;
        if (statement.getResult(0, id) != Ok || statement.getResult(1, index) != Ok)
            return Ok;
        const auto source = byIndex.find(static_cast<std::size_t>(index));
        if (source == byIndex.end() || !source->second.connection || !source->second.database)
            return Ok;
        (void)statement.getResult(2, row.key);
        row.id = source->second.database->convertIdToUniqueListId(id, Crate);
        keep = true;
        return Ok;
    };
    query.less = [](const IdRow& a, const IdRow& b) { return a.key < b.key; };
    std::vector<IdRow> rows;
    const EErrorCode result = runGroups(multi, sources, query, rows);
    for (const IdRow& row : rows)
        ids.push_back(row.id);
    return result;
}

EErrorCode Crate_1_8_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& multi, EDatabaseType, Titles& titles)
{
    return findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(multi, multi.getAllDatabaseConnections(), titles);
}

EErrorCode Crate_1_8_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, Titles& titles)
{
    return legacymulti::titles(
        multi, takingPart(multi, connections, Mirrors::Skipped),
        [](const Source& s, std::vector<ColumnValue>&) {
            return "SELECT DISTINCT t.title AS title, UPPER(t.title) AS titleUpper FROM " + s.prefix
                + "Crate AS t INNER JOIN " + s.prefix
                + "CrateParentList AS j ON j.crateOriginId = t.id WHERE j.crateOriginId = crateParentId";
        },
        PrepareFailed, titles);
}

EErrorCode Crate_1_8_1::findAllWithParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, const Titles& parentTitles,
    Titles& titles)
{
    const std::string pattern = escapeForRegularExpression(convertFromVectorCratePathToStringCratePath(parentTitles))
        + "[^" + kCratePathSeparator + "]+" + kCratePathSeparator + "$";
    return legacymulti::titles(
        multi, takingPart(multi, connections, Mirrors::Skipped),
        [&pattern](const Source& s, std::vector<ColumnValue>& values) {
            values.emplace_back(pattern);
            return "SELECT DISTINCT t.title AS title, UPPER(t.title) AS titleUpper FROM " + s.prefix
                + "Crate AS t INNER JOIN " + s.prefix
                + "CrateParentList AS j ON j.crateOriginId = t.id WHERE j.crateOriginId IN ( SELECT id FROM " + s.prefix
                + "Crate WHERE path REGEXP ? ) AND j.crateOriginId != j.crateParentId";
        },
        PrepareFailed, titles);
}

} // namespace librarian
