// The crate look-ups of schema 1.8.1 across attached libraries: one SELECT
// per taking-part library joined by UNION, run per group of attached files,
// the groups' ordered rows merged. Without any library taking part nothing
// is prepared and the look-up's code comes back.
#include "librarian/database.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"

#include "legacysql.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

namespace librarian
{

namespace
{

struct Source {
    std::size_t index;
    std::size_t group;
    std::string prefix;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Database> database;

    std::string number() const { return std::to_string(index); }
};

enum class Mirrors { Included, Skipped };

// The attached libraries whose database is that of one of the connections.
std::vector<Source> takingPart(
    MultipleDatabaseConnectionInterface& multi, const Crate_1_8_1::Connections& connections, Mirrors mirrors)
{
    std::vector<Source> sources;
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i) {
        std::shared_ptr<DatabaseConnectionInterface> attached = multi.getDatabaseConnectionInterface(i);
        std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (!database || (mirrors == Mirrors::Skipped && database->isFilesystemDatabase()))
            continue;
        const bool given = std::any_of(connections.begin(), connections.end(),
            [&](const auto& connection) { return connection && connection->getDatabase() == database; });
        if (!given)
            continue;
        const std::string alias = multi.getDatabaseAliasForDatabase(i);
        sources.push_back({ i, multi.getGroupOfDatabase(i), alias.empty() ? alias : alias + ".", std::move(attached),
            std::move(database) });
    }
    return sources;
}

template <typename Row> struct GroupQuery {
    // One SELECT of a library; its values appended in text order.
    std::function<std::string(const Source&, std::vector<ColumnValue>&)> select;
    std::string tail;
    // Reads the current row: Ok (keep it or not), or a failure that ends the look-up.
    std::function<EErrorCode(StatementInterface&, const std::map<std::size_t, Source>&, Row&, bool& keep)> read;
    // The order of the rows, to merge the groups' rows (none: one group after another).
    std::function<bool(const Row&, const Row&)> less;
};

template <typename Row>
EErrorCode runGroups(MultipleDatabaseConnectionInterface& multi, const std::vector<Source>& sources,
    const GroupQuery<Row>& query, std::vector<Row>& rows)
{
    std::map<std::size_t, std::vector<const Source*>> groups;
    std::map<std::size_t, Source> byIndex;
    for (const Source& source : sources) {
        groups[source.group].push_back(&source);
        byIndex.emplace(source.index, source);
    }
    for (const auto& [group, members] : groups) {
        std::string text;
        std::vector<ColumnValue> values;
        for (const Source* source : members)
            text += (text.empty() ? "" : " UNION ") + query.select(*source, values);
        text += query.tail;
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = legacysql::caught([&] { return multi.prepareStatementForGroup(group, text, statement); });
        if (result == Ok && !statement)
            result = NoStatement;
        if (result == Ok)
            result = statement->bindValues(values);
        if (result != Ok)
            return result;
        std::vector<Row> groupRows;
        result = legacysql::stepRows(*statement, [&](StatementInterface& current) {
            Row row {};
            bool keep = true;
            const EErrorCode read = query.read(current, byIndex, row, keep);
            if (read == Ok && keep)
                groupRows.push_back(std::move(row));
            return read;
        });
        if (result != Ok)
            return result;
        if (!query.less || rows.empty()) {
            rows.insert(
                rows.end(), std::make_move_iterator(groupRows.begin()), std::make_move_iterator(groupRows.end()));
            continue;
        }
        std::vector<Row> merged;
        merged.reserve(rows.size() + groupRows.size());
        std::merge(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()),
            std::make_move_iterator(groupRows.begin()), std::make_move_iterator(groupRows.end()),
            std::back_inserter(merged), query.less);
        rows = std::move(merged);
    }
    return Ok;
}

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
        = [](StatementInterface& statement, const std::map<std::size_t, Source>& byIndex, CrateRow& row, bool& keep) {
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
    query.read = [](StatementInterface& statement, const std::map<std::size_t, Source>&, CrateRow& row, bool&) {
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
        const std::string alias = multi.getDatabaseAliasForDatabase(i);
        sources.push_back({ i, multi.getGroupOfDatabase(i), alias.empty() ? alias : alias + ".", std::move(attached),
            std::move(database) });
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
        = [](StatementInterface& statement, const std::map<std::size_t, Source>& byIndex, CrateRow& row, bool& keep) {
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
        using Log = LoggingObject::debughelper<LoggingObject::Critical>;
        Log(multi.getLogCallback(), multi.getLoggerName())
            << "no database connection found to include in multi-connection.\ndatabases in multi connection:";
        for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i)
            if (const auto attached = multi.getDatabaseConnectionInterface(i))
                Log(multi.getLogCallback(), multi.getLoggerName()) << (i + 1) << " - " << attached->getPathToDatabase();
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
    query.read
        = [](StatementInterface& statement, const std::map<std::size_t, Source>& byIndex, IdRow& row, bool& keep) {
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

namespace
{

struct TitleRow {
    std::string title;
    std::string key;
};

EErrorCode crateTitles(MultipleDatabaseConnectionInterface& multi, const std::vector<Source>& sources,
    const std::function<std::string(const Source&, std::vector<ColumnValue>&)>& select, Crate_1_8_1::Titles& titles)
{
    if (sources.empty())
        return PrepareFailed;
    titles.clear();
    GroupQuery<TitleRow> query;
    query.select = select;
    query.tail = " GROUP BY title  ORDER BY titleUpper ASC";
    query.read = [](StatementInterface& statement, const std::map<std::size_t, Source>&, TitleRow& row, bool&) {
        const EErrorCode result = statement.getResult(0, row.title);
        if (result == Ok)
            (void)statement.getResult(1, row.key);
        return result;
    };
    query.less = [](const TitleRow& a, const TitleRow& b) { return a.key < b.key; };
    std::vector<TitleRow> rows;
    const EErrorCode result = runGroups(multi, sources, query, rows);
    // The same title from two groups once, as one statement gives it.
    std::vector<std::string> seen;
    for (TitleRow& row : rows)
        if (std::find(seen.begin(), seen.end(), row.title) == seen.end()) {
            seen.push_back(row.title);
            titles.push_back(std::move(row.title));
        }
    return result;
}

} // namespace

EErrorCode Crate_1_8_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& multi, EDatabaseType, Titles& titles)
{
    return findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(multi, multi.getAllDatabaseConnections(), titles);
}

EErrorCode Crate_1_8_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, Titles& titles)
{
    return crateTitles(
        multi, takingPart(multi, connections, Mirrors::Skipped),
        [](const Source& s, std::vector<ColumnValue>&) {
            return "SELECT DISTINCT t.title AS title, UPPER(t.title) AS titleUpper FROM " + s.prefix
                + "Crate AS t INNER JOIN " + s.prefix
                + "CrateParentList AS j ON j.crateOriginId = t.id WHERE j.crateOriginId = crateParentId";
        },
        titles);
}

EErrorCode Crate_1_8_1::findAllWithParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, const Titles& parentTitles,
    Titles& titles)
{
    const std::string pattern = escapeForRegularExpression(convertFromVectorCratePathToStringCratePath(parentTitles))
        + "[^" + kCratePathSeparator + "]+" + kCratePathSeparator + "$";
    return crateTitles(
        multi, takingPart(multi, connections, Mirrors::Skipped),
        [&pattern](const Source& s, std::vector<ColumnValue>& values) {
            values.emplace_back(pattern);
            return "SELECT DISTINCT t.title AS title, UPPER(t.title) AS titleUpper FROM " + s.prefix
                + "Crate AS t INNER JOIN " + s.prefix
                + "CrateParentList AS j ON j.crateOriginId = t.id WHERE j.crateOriginId IN ( SELECT id FROM " + s.prefix
                + "Crate WHERE path REGEXP ? ) AND j.crateOriginId != j.crateParentId";
        },
        titles);
}

} // namespace librarian
