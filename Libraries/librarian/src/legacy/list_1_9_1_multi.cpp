// The list look-ups of schema 1.9.1 across attached libraries: root lists,
// child lists, root and child titles, children by unique id and unique ids
// by path, one SELECT per taking-part library joined by UNION, run per
// group of attached files and merged into one result.
#include "librarian/legacy/list_1_9_1.h"

#include "legacymulti.h"

#include <set>
#include <tuple>

namespace librarian
{

namespace
{

using legacymulti::Connections;
using legacymulti::GroupQuery;
using legacymulti::Mirrors;
using legacymulti::Source;
using legacymulti::SourcesByIndex;

// A list row with the value it is ordered by.
struct ListRow {
    List_1_9_1::Pointer list;
    std::string key;
};

bool byKey(const ListRow& a, const ListRow& b)
{
    return a.key < b.key;
}

// The root lists of every part: lists whose parent row names themselves,
// matched on id and type.
EErrorCode rootLists(EListType type, MultipleDatabaseConnectionInterface& multi, const Connections& connections,
    bool ordered, List_1_9_1::Lists& out)
{
    const std::vector<Source> sources = legacymulti::takingPart(multi, connections, Mirrors::Included);
    if (sources.empty())
        return Ok;
    GroupQuery<ListRow> query;
    query.select = [type, ordered](const Source& s, std::vector<ColumnValue>& values) {
        values.emplace_back(static_cast<int>(type));
        return "SELECT id, type, title, path, isFolder, " + s.number() + " AS SourceDatabase"
            + (ordered ? ", UPPER(title) AS v" : "") + " FROM " + s.prefix + "List INNER JOIN " + s.prefix
            + "ListParentList AS j1 ON id = listOriginId AND type = listOriginType WHERE j1.listParentId = id AND "
              "type = ?";
    };
    if (ordered) {
        query.tail = " ORDER BY v ASC";
        query.less = byKey;
    }
    query.read = [ordered](StatementInterface& statement, const SourcesByIndex& byIndex, ListRow& row, bool& keep) {
        row.list = std::make_shared<List_1_9_1>();
        const EErrorCode result = List_1_9_1::readColumns(statement, *row.list);
        if (result != Ok)
            return result;
        int index = -1;
        if (statement.getResult(5, index) != Ok) {
            keep = false;
            return Ok;
        }
        if (ordered)
            (void)statement.getResult(6, row.key);
        const auto source = byIndex.find(static_cast<std::size_t>(index));
        if (source != byIndex.end() && source->second.connection)
            row.list->setDatabase(source->second.database);
        // A title that a path cannot hold leaves the stored path.
        [[maybe_unused]] const EErrorCode ignored = row.list->setPath(List_1_9_1::Titles { row.list->getTitle() });
        return Ok;
    };
    std::vector<ListRow> rows;
    const EErrorCode result = legacymulti::runGroups(multi, sources, query, rows);
    for (ListRow& row : rows)
        out.push_back(std::move(row.list));
    return result;
}

// The five columns of a row, for removing rows that UNION removes.
using RowKey = std::tuple<long long, int, std::string, std::string, bool>;

RowKey rowKey(const List_1_9_1& list)
{
    return { list._id.getValue(), list._type.getValue(), list._title.getValue(), list._path.getValue(),
        list._isFolder.getValue() };
}

std::string rootTitlesSelect(const Source& s, const std::string& typeCondition)
{
    return "SELECT DISTINCT t.title AS title, UPPER(t.title) AS titleUpper FROM " + s.prefix + "List AS t INNER JOIN "
        + s.prefix + "ListParentList AS j ON j.listOriginId = t.id AND listOriginType = t.type" + typeCondition;
}

} // namespace

EErrorCode List_1_9_1::findAllRootLists(
    EListType type, MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, bool ordered, Lists& out)
{
    return rootLists(type, multi, multi.getDatabaseConnectionsOfDatabaseType(static_cast<int>(kinds)), ordered, out);
}

EErrorCode List_1_9_1::findAllRootLists(EListType type, MultipleDatabaseConnectionInterface& multi,
    const Connections& connections, bool ordered, Lists& out)
{
    return rootLists(type, multi, connections, ordered, out);
}

EErrorCode List_1_9_1::findAllByListParent(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, const List_1_9_1& parent, Lists& out)
{
    const std::vector<Source> sources = legacymulti::takingPart(multi, connections, Mirrors::Skipped);
    if (sources.empty())
        return Ok;
    const int parentType = parent._type.getValue();
    const std::string parentPath = parent._path.getValue();
    GroupQuery<ListRow> query;
    query.select = [&](const Source& s, std::vector<ColumnValue>& values) {
        values.emplace_back(parentType);
        values.emplace_back(parentPath);
        values.emplace_back(parentType);
        // Ids are unique per type only: the parent is the list of its own type at the path.
        return "SELECT id, type, title, path, isFolder FROM " + s.prefix + "List INNER JOIN " + s.prefix
            + "ListParentList AS cpl ON id = cpl.listOriginId AND type = cpl.listOriginType WHERE cpl.listParentId != "
              "cpl.listOriginId AND cpl.listParentType = ? AND cpl.listParentId = ( SELECT id FROM "
            + s.prefix + "List WHERE path = ? AND type = ? )";
    };
    query.tail = " GROUP BY path";
    query.read = [](StatementInterface& statement, const SourcesByIndex&, ListRow& row, bool&) {
        row.list = std::make_shared<List_1_9_1>();
        return List_1_9_1::readColumns(statement, *row.list);
    };
    std::vector<ListRow> rows;
    const EErrorCode result = legacymulti::runGroups(multi, sources, query, rows);
    // A row equal to one of another group is one row of the UNION.
    std::set<RowKey> seen;
    for (ListRow& row : rows)
        if (seen.insert(rowKey(*row.list)).second)
            out.push_back(std::move(row.list));
    return result;
}

EErrorCode List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, EListType type, Titles& out)
{
    return findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
        multi, multi.getDatabaseConnectionsOfDatabaseType(static_cast<int>(kinds)), type, out);
}

EErrorCode List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, EListType type, Titles& out)
{
    return legacymulti::titles(
        multi, legacymulti::takingPart(multi, connections, Mirrors::Skipped),
        [type](const Source& s, std::vector<ColumnValue>& values) {
            values.emplace_back(static_cast<int>(type));
            return rootTitlesSelect(s, " WHERE j.listOriginId = listParentId       AND j.listOriginType = ?");
        },
        Ok, out);
}

EErrorCode List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnListNames(
    MultipleDatabaseConnectionInterface& multi, EDatabaseType kinds, EListType type, Titles& out)
{
    return findAllWithoutParentOrderedAlphabeticallyReturnListNames(
        multi, multi.getDatabaseConnectionsOfDatabaseType(static_cast<int>(kinds)), type, out);
}

EErrorCode List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnListNames(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, EListType type, Titles& out)
{
    return legacymulti::titles(
        multi, legacymulti::takingPart(multi, connections, Mirrors::Skipped),
        [type](const Source& s, std::vector<ColumnValue>& values) {
            values.emplace_back(static_cast<int>(type));
            return rootTitlesSelect(s, " WHERE j.listOriginId = listParentId AND type = ?");
        },
        Ok, out);
}

EErrorCode List_1_9_1::findAllWithParentOrderedAlphabeticallyReturnListNames(MultipleDatabaseConnectionInterface& multi,
    const Connections& connections, const Titles& parentPath, EListType type, Titles& out)
{
    std::string parentText;
    const EErrorCode made = legacysql::caught([&] {
        parentText = convertFromVectorListPathToStringListPath(parentPath);
        return Ok;
    });
    if (made != Ok)
        return made;
    // The titles stand for themselves in the pattern; one level below.
    const std::string pattern
        = legacysql::literalRegularExpression(parentText) + "[^" + kPathSeparator + "]+" + kPathSeparator + "$";
    return legacymulti::titles(
        multi, legacymulti::takingPart(multi, connections, Mirrors::Skipped),
        [&pattern, type](const Source& s, std::vector<ColumnValue>& values) {
            values.emplace_back(pattern);
            values.emplace_back(static_cast<int>(type));
            values.emplace_back(static_cast<int>(type));
            // Only lists of the type at the paths below: ids are unique per type.
            return "SELECT DISTINCT t.title AS title, UPPER(t.title) AS titleUpper FROM " + s.prefix
                + "List AS t INNER JOIN " + s.prefix
                + "ListParentList AS j ON j.listOriginId = t.id AND j.listOriginType = t.type WHERE j.listOriginId "
                  "IN ( SElECT id FROM "
                + s.prefix
                + "List WHERE path REGEXP ? AND type = ? ) AND j.listParentType = ? AND j.listOriginId != "
                  "j.listParentId";
        },
        Ok, out);
}

EErrorCode List_1_9_1::findByParentUniqueListId(
    MultipleDatabaseConnectionInterface& multi, const std::vector<long long>& parentIds, Lists& out)
{
    if (parentIds.empty()) {
        out.clear();
        return Ok;
    }
    // Every present library that holds one of the ids, with the row of the
    // first id it holds.
    std::vector<Source> sources;
    std::map<std::size_t, std::pair<long long, EListType>> parentRow;
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i) {
        std::shared_ptr<DatabaseConnectionInterface> attached = multi.getDatabaseConnectionInterface(i);
        std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (!database)
            continue;
        const auto held = std::find_if(
            parentIds.begin(), parentIds.end(), [&](long long id) { return database->containsUniqueListId(id); });
        if (held == parentIds.end())
            continue;
        parentRow[i] = database->convertUniqueListIdToId(*held);
        sources.push_back(legacymulti::sourceAt(multi, i, std::move(attached), std::move(database)));
    }
    if (sources.empty())
        return Ok;
    GroupQuery<ListRow> query;
    query.select = [&parentRow](const Source& s, std::vector<ColumnValue>& values) {
        const auto& [rowId, rowType] = parentRow[s.index];
        values.emplace_back(rowId);
        values.emplace_back(static_cast<int>(rowType));
        return "SELECT j.id, j.type, j.title, j.path, j.isFolder, " + s.number()
            + " AS SourceDatabase, UPPER(j.title) AS v FROM " + s.prefix + "List AS j INNER JOIN " + s.prefix
            + "ListParentList AS cpl ON j.id = cpl.listOriginId AND j.type = cpl.listOriginType WHERE "
              "cpl.listParentId = ? AND cpl.listParentType = ? AND cpl.listParentId != cpl.listOriginId";
    };
    query.tail = " ORDER BY v ASC";
    query.read = [](StatementInterface& statement, const SourcesByIndex& byIndex, ListRow& row, bool& keep) {
        row.list = std::make_shared<List_1_9_1>();
        int index = -1;
        EErrorCode result = List_1_9_1::readColumns(statement, *row.list);
        if (result == Ok)
            result = statement.getResult(5, index);
        if (result != Ok)
            return result;
        const auto source = byIndex.find(static_cast<std::size_t>(index));
        if (source == byIndex.end() || !source->second.connection) {
            keep = false;
            return Ok;
        }
        (void)statement.getResult(6, row.key);
        row.list->setDatabase(source->second.database);
        return Ok;
    };
    query.less = byKey;
    std::vector<ListRow> rows;
    const EErrorCode result = legacymulti::runGroups(multi, sources, query, rows);
    for (ListRow& row : rows)
        out.push_back(std::move(row.list));
    return result;
}

EErrorCode List_1_9_1::getUniqueListIdsForListPath(MultipleDatabaseConnectionInterface& multi,
    const Connections& connections, EListType type, const Titles& path, std::vector<long long>& out)
{
    std::string text;
    EErrorCode result = legacysql::caught([&] {
        text = convertFromVectorListPathToStringListPath(path);
        return Ok;
    });
    if (result != Ok)
        return result;
    const std::vector<Source> sources = legacymulti::takingPart(multi, connections, Mirrors::Included);
    if (sources.empty()) {
        legacymulti::logNoneTakingPart(multi);
        return NoDatabaseInMultiConnection;
    }
    struct IdRow {
        long long id = -1;
        std::string key;
    };
    GroupQuery<IdRow> query;
    query.select = [&text, type](const Source& s, std::vector<ColumnValue>& values) {
        values.emplace_back(text);
        values.emplace_back(static_cast<int>(type));
        return "SELECT j.id, " + s.number() + " AS SourceDatabase, UPPER(j.title) AS v FROM " + s.prefix
            + "List AS j WHERE j.path = ? AND j.type = ?";
    };
    query.tail = " ORDER BY v ASC";
    query.read = [type](StatementInterface& statement, const SourcesByIndex& byIndex, IdRow& row, bool& keep) {
        long long id = 0;
        int index = -1;
        keep = false;
        EErrorCode result = statement.getResult(0, id);
        if (result == Ok)
            result = statement.getResult(1, index);
        if (result != Ok)
            return result;
        const auto source = byIndex.find(static_cast<std::size_t>(index));
        if (source == byIndex.end() || !source->second.connection || !source->second.database)
            return Ok;
        (void)statement.getResult(2, row.key);
        row.id = source->second.database->convertIdToUniqueListId(id, type);
        keep = true;
        return Ok;
    };
    query.less = [](const IdRow& a, const IdRow& b) { return a.key < b.key; };
    std::vector<IdRow> rows;
    result = legacymulti::runGroups(multi, sources, query, rows);
    for (const IdRow& row : rows)
        out.push_back(row.id);
    return result;
}

} // namespace librarian
