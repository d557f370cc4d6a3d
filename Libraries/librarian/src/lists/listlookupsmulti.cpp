// Look-ups of lists over the databases attached to one connection: per
// group of attached files one select per taking part database (its tables
// after its alias, its number as a constant column), joined by UNION; the
// groups' ordered rows are merged here with the same ordering.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/multipledatabasequery.h"

#include "../tracks/trackselect.h"
#include "listlookupsql.h"

#include <functional>
#include <iostream>
#include <limits>
#include <optional>

namespace librarian
{

namespace
{

using Sources = std::vector<MultipleDatabaseQuery::Source>;

struct Part {
    std::size_t index;
    std::string prefix;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Database> database;

    std::string number() const { return std::to_string(index); }
};

bool isAmong(const std::shared_ptr<Database>& database, const List::Connections& connections)
{
    for (const auto& connection : connections)
        if (connection && connection->getDatabase() == database)
            return true;
    return false;
}

// The databases of a group that belong to `connections`; with `usableOnly`
// only those that exist and are not file-system mirrors.
std::vector<Part> takingPart(const MultipleDatabaseConnectionInterface& multi, const Sources& sources,
    const List::Connections& connections, bool usableOnly)
{
    std::vector<Part> parts;
    for (const auto& source : sources) {
        std::shared_ptr<DatabaseConnectionInterface> connection = multi.getDatabaseConnectionInterface(source.index);
        std::shared_ptr<Database> database = connection ? connection->getDatabase() : nullptr;
        if (!connection || !isAmong(database, connections))
            continue;
        if (usableOnly && (!database || database->isFilesystemDatabase()))
            continue;
        parts.push_back({ source.index, MultipleDatabaseQuery::tablePrefix(source.alias), std::move(connection),
            std::move(database) });
    }
    return parts;
}

bool anyTakingPart(const MultipleDatabaseConnectionInterface& multi, const List::Connections& connections)
{
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i) {
        const auto connection = multi.getDatabaseConnectionInterface(i);
        if (connection && isAmong(connection->getDatabase(), connections))
            return true;
    }
    return false;
}

List::Connections connectionsOfTypes(const MultipleDatabaseConnectionInterface& multi, int databaseTypes)
{
    List::Connections connections;
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i) {
        std::shared_ptr<DatabaseConnectionInterface> connection = multi.getDatabaseConnectionInterface(i);
        const std::shared_ptr<Database> database = connection ? connection->getDatabase() : nullptr;
        if (database && database->isOfDatabaseType(databaseTypes))
            connections.push_back(std::move(connection));
    }
    return connections;
}

bool isFromMainDevice(const std::shared_ptr<Database>& database)
{
    const std::shared_ptr<LibraryDirectory> libraries = database ? database->getRecordContext() : nullptr;
    const std::optional<LibraryDevice> device
        = libraries ? libraries->getDeviceOfLibrary(*database) : std::optional<LibraryDevice>();
    return device && device->isMain;
}

// A list read with the number of its library (column 7) and the value it
// is sorted by (column 8, when there is one).
struct ListRow {
    std::shared_ptr<List> list;
    int number = -1;
    ColumnValue key;
};

using ListRowReader = std::function<EErrorCode(StatementInterface&, ListRow&)>;
using ListRowLess = std::function<bool(const ListRow&, const ListRow&)>;

ListRowReader listRowReader(std::optional<ValueType> keyType)
{
    return [keyType](StatementInterface& statement, ListRow& row) {
        row.list = std::make_shared<List>();
        EErrorCode result = listlookup::readList(statement, *row.list);
        if (result == Ok)
            result = statement.getResult(7, row.number);
        if (result == Ok && keyType)
            result = statement.getResult(*keyType, 8, row.key);
        return result;
    };
}

int compareKeys(const ListRow& a, const ListRow& b)
{
    return detail::compareSortValues(a.key, b.key);
}

// The library a row was read from; null when the number is not one.
std::shared_ptr<DatabaseConnectionInterface> sourceOf(
    const MultipleDatabaseConnectionInterface& multi, const ListRow& row)
{
    if (row.number < 0 || static_cast<std::size_t>(row.number) >= multi.getNumberOfDatabases())
        return nullptr;
    return multi.getDatabaseConnectionInterface(static_cast<std::size_t>(row.number));
}

// A title and the value titles are ordered by.
struct TitleRow {
    std::string title;
    std::string upper;
};

// Runs a title look-up, one select per part of each group ("title",
// "titleUpper"), each title once in the order of its upper case form; `out`
// replaced.
EErrorCode runTitles(MultipleDatabaseConnectionInterface& multi,
    const std::function<void(const Part&, std::string&, std::vector<ColumnValue>&)>& select,
    const List::Connections& connections, std::vector<std::string>& out)
{
    std::vector<TitleRow> rows;
    const EErrorCode result = MultipleDatabaseQuery::run<TitleRow>(
        multi,
        [&](const Sources& sources, std::string& query, std::vector<ColumnValue>& values) {
            for (const Part& part : takingPart(multi, sources, connections, true)) {
                if (!query.empty())
                    query += " UNION ";
                select(part, query, values);
            }
            if (!query.empty())
                query += " GROUP BY title ORDER BY titleUpper ASC, title ASC";
        },
        [](StatementInterface& statement, TitleRow& row) {
            const EErrorCode read = statement.getResult(0, row.title);
            return read == Ok ? statement.getResult(1, row.upper) : read;
        },
        [](const TitleRow& a, const TitleRow& b) { return a.upper != b.upper ? a.upper < b.upper : a.title < b.title; },
        rows);
    if (result != Ok && result != NoMoreRows)
        return result;
    out.clear();
    for (TitleRow& row : rows)
        if (out.empty() || out.back() != row.title)
            out.push_back(std::move(row.title));
    return Ok;
}

// "SELECT DISTINCT t.title AS title, UPPER(t.title) AS titleUpper FROM
// <a>List AS t INNER JOIN <a>ListParentList AS j ON …"
std::string titlesOfLists(const std::string& prefix)
{
    return "SELECT DISTINCT t." + List::kColumnNameTitle + " AS title, UPPER(t." + List::kColumnNameTitle
        + ") AS titleUpper FROM " + prefix + List::kTableName + " AS t INNER JOIN " + prefix
        + ListParentList::kTableName + " AS j ON j." + ListParentList::kColumnNameListOriginId + " = t."
        + List::kColumnNameId + " AND j." + ListParentList::kColumnNameListOriginType + " = t." + List::kColumnNameType;
}

std::string rootTitlesCondition()
{
    return " WHERE j." + ListParentList::kColumnNameListOriginId + " = j." + ListParentList::kColumnNameListParentId;
}

// Every character with a meaning in a regular expression made literal.
std::string escapeForRegex(const std::string& text)
{
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string escaped;
    for (const char c : text) {
        if (special.find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

EErrorCode List::findAllRootLists(EListType type, MultipleDatabaseConnectionInterface& connection, int databaseTypes,
    EListSorting sorting, Lists& out)
{
    return findAllRootLists(
        type, connection, connection.getDatabaseConnectionsOfDatabaseType(databaseTypes), sorting, out);
}

EErrorCode List::findAllRootLists(EListType type, MultipleDatabaseConnectionInterface& connection,
    const Connections& connections, EListSorting sorting, Lists& out)
{
    std::string orderBy;
    std::optional<ValueType> keyType;
    ListRowLess less;
    const auto byId = [](const ListRow& a, const ListRow& b) { return a.list->getId() < b.list->getId(); };
    switch (sorting) {
    case kListSortingAlphabetical:
        orderBy = " ORDER BY v ASC";
        keyType = Text;
        less = [](const ListRow& a, const ListRow& b) { return compareKeys(a, b) < 0; };
        break;
    case kListSortingIdAscending:
        orderBy = " ORDER BY " + kColumnNameId + " ASC";
        less = byId;
        break;
    case kListSortingIdDescending:
        orderBy = " ORDER BY " + kColumnNameId + " DESC";
        less = [byId](const ListRow& a, const ListRow& b) { return byId(b, a); };
        break;
    case kListSortingDatabaseAscending:
        orderBy = " ORDER BY DatabaseOrder ASC, " + kColumnNameId + " ASC";
        keyType = Integer;
        less = [byId](const ListRow& a, const ListRow& b) {
            const int compared = compareKeys(a, b);
            return compared != 0 ? compared < 0 : byId(a, b);
        };
        break;
    case kListSortingDatabaseDescending:
        orderBy = " ORDER BY DatabaseOrder DESC, " + kColumnNameId + " DESC";
        keyType = Integer;
        less = [byId](const ListRow& a, const ListRow& b) {
            const int compared = compareKeys(a, b);
            return compared != 0 ? compared > 0 : byId(b, a);
        };
        break;
    default:
        break;
    }

    std::vector<ListRow> rows;
    const EErrorCode result = MultipleDatabaseQuery::run<ListRow>(
        connection,
        [&](const Sources& sources, std::string& query, std::vector<ColumnValue>& values) {
            for (const Part& part : takingPart(connection, sources, connections, false)) {
                if (!query.empty())
                    query += " UNION ";
                query += listlookup::selectedColumns("") + ", " + part.number() + " AS SourceDatabase";
                if (sorting == kListSortingAlphabetical)
                    query += ", UPPER(" + kColumnNameTitle + ") AS v";
                else if (sorting == kListSortingDatabaseAscending || sorting == kListSortingDatabaseDescending)
                    query += ", " + (isFromMainDevice(part.database) ? std::string("-1") : part.number())
                        + " AS DatabaseOrder";
                query += listlookup::fromListsWithParents(part.prefix) + " WHERE j1."
                    + ListParentList::kColumnNameListParentId + " = " + kColumnNameId + " AND " + kColumnNameType
                    + " = ?";
                values.emplace_back(static_cast<int>(type));
            }
            if (!query.empty())
                query += orderBy;
        },
        listRowReader(keyType), less, rows);
    if (result != Ok && result != NoMoreRows)
        return result;
    for (ListRow& row : rows) {
        if (const auto source = sourceOf(connection, row))
            listlookup::bindToLibrary(*source, *row.list);
        // A title no path can hold (empty, or with the separator) keeps the stored path.
        if (row.list->setPath(std::vector<std::string> { row.list->getTitle() }) != Ok)
            std::cerr << "List \"" << row.list->getTitle() << "\" keeps its stored path: its title is no path"
                      << std::endl;
        out.push_back(std::move(row.list));
    }
    return Ok;
}

EErrorCode List::findAllByListParent(
    MultipleDatabaseConnectionInterface& connection, const Connections& connections, const List& parent, Lists& out)
{
    std::vector<ListRow> rows;
    EErrorCode result = MultipleDatabaseQuery::run<ListRow>(
        connection,
        [&](const Sources& sources, std::string& query, std::vector<ColumnValue>& values) {
            for (const Part& part : takingPart(connection, sources, connections, true)) {
                const std::string& prefix = part.prefix;
                if (!query.empty())
                    query += " UNION ";
                query += listlookup::selectedColumns("") + ", " + part.number() + " AS Database FROM " + prefix
                    + kTableName + " INNER JOIN " + prefix + ListParentList::kTableName + " AS cpl ON " + kColumnNameId
                    + " = cpl." + ListParentList::kColumnNameListOriginId + " AND " + kColumnNameType + " = cpl."
                    + ListParentList::kColumnNameListOriginType + " WHERE cpl."
                    + ListParentList::kColumnNameListParentId + " != cpl." + ListParentList::kColumnNameListOriginId
                    + " AND cpl." + ListParentList::kColumnNameListParentType + " = ? AND cpl."
                    + ListParentList::kColumnNameListParentId + " = ( SELECT " + kColumnNameId + " FROM " + prefix
                    + kTableName + " WHERE " + kColumnNamePath + " = ? AND " + kColumnNameType + " = ? )";
                values.insert(values.end(),
                    { static_cast<int>(parent.getType()), parent.getPath(), static_cast<int>(parent.getType()) });
            }
            if (!query.empty())
                query += " GROUP BY " + kColumnNamePath + " ORDER BY " + kColumnNamePath;
        },
        listRowReader(std::nullopt),
        [](const ListRow& a, const ListRow& b) { return a.list->getPath() < b.list->getPath(); }, rows);
    if (result != Ok && result != NoMoreRows)
        return result;
    // Each path once over all groups, as in one group.
    for (ListRow& row : rows) {
        if (!out.empty() && out.back()->getPath() == row.list->getPath())
            continue;
        const auto source = sourceOf(connection, row);
        if (!source)
            return NoDatabaseInMultiConnection;
        const std::shared_ptr<Database> database = source->getDatabase();
        if (!database)
            return NoDatabase;
        row.list->setDatabase(database);
        out.push_back(std::move(row.list));
    }
    return Ok;
}

EErrorCode List::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& connection, int databaseTypes, EListType type, std::vector<std::string>& out)
{
    return findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
        connection, connectionsOfTypes(connection, databaseTypes), type, out);
}

EErrorCode List::findAllWithoutParentOrderedAlphabeticallyReturnCrateNames(
    MultipleDatabaseConnectionInterface& connection, const Connections& connections, EListType type,
    std::vector<std::string>& out)
{
    return runTitles(
        connection,
        [type](const Part& part, std::string& query, std::vector<ColumnValue>& values) {
            query += titlesOfLists(part.prefix) + rootTitlesCondition() + " AND j."
                + ListParentList::kColumnNameListOriginType + " = ?";
            values.emplace_back(static_cast<int>(type));
        },
        connections, out);
}

EErrorCode List::findAllWithoutParentOrderedAlphabeticallyReturnListNames(
    MultipleDatabaseConnectionInterface& connection, int databaseTypes, EListType type, std::vector<std::string>& out)
{
    return findAllWithoutParentOrderedAlphabeticallyReturnListNames(
        connection, connectionsOfTypes(connection, databaseTypes), type, out);
}

EErrorCode List::findAllWithoutParentOrderedAlphabeticallyReturnListNames(
    MultipleDatabaseConnectionInterface& connection, const Connections& connections, EListType type,
    std::vector<std::string>& out)
{
    return runTitles(
        connection,
        [type](const Part& part, std::string& query, std::vector<ColumnValue>&) {
            query += titlesOfLists(part.prefix) + rootTitlesCondition() + " AND " + kColumnNameType + " = "
                + std::to_string(static_cast<int>(type));
        },
        connections, out);
}

EErrorCode List::findAllWithParentOrderedAlphabeticallyReturnListNames(MultipleDatabaseConnectionInterface& connection,
    const Connections& connections, const std::vector<std::string>& parentTitles, EListType type,
    std::vector<std::string>& out)
{
    std::string pattern;
    try {
        pattern = escapeForRegex(convertFromVectorListPathToStringListPath(parentTitles)) + "[^;]+;$";
    } catch (const exception& error) {
        return error.errorCode();
    }
    return runTitles(
        connection,
        [&pattern, type](const Part& part, std::string& query, std::vector<ColumnValue>& values) {
            query += titlesOfLists(part.prefix) + " WHERE j." + ListParentList::kColumnNameListOriginId
                + " IN ( SELECT " + kColumnNameId + " FROM " + part.prefix + kTableName + " WHERE " + kColumnNamePath
                + " REGEXP ? AND " + kColumnNameType + " = ? ) AND j." + ListParentList::kColumnNameListParentType
                + " = ? AND j." + ListParentList::kColumnNameListOriginId + " != j."
                + ListParentList::kColumnNameListParentId;
            values.insert(values.end(), { pattern, static_cast<int>(type), static_cast<int>(type) });
        },
        connections, out);
}

EErrorCode List::findByParentUniqueListId(MultipleDatabaseConnectionInterface& connection,
    const std::vector<long long>& parentUniqueIds, EListSorting sorting, Lists& out)
{
    if (parentUniqueIds.empty()) {
        out.clear();
        return Ok;
    }
    const bool byId = sorting == kListSortingIdAscending || sorting == kListSortingIdDescending;
    const std::string sortValue = byId    ? "j." + kColumnNameId
        : sorting == kListSortingOrdering ? "j." + kColumnNameOrdering
                                          : "UPPER(j." + kColumnNameTitle + ")";
    const ValueType sortType = byId ? Integer64 : sorting == kListSortingOrdering ? Integer : Text;
    std::string orderBy;
    ListRowLess less;
    switch (sorting) {
    case kListSortingIdDescending:
        orderBy = " ORDER BY v DESC";
        less = [](const ListRow& a, const ListRow& b) { return compareKeys(a, b) > 0; };
        break;
    case kListSortingDatabaseAscending:
        orderBy = " ORDER BY SourceDatabase ASC";
        less = [](const ListRow& a, const ListRow& b) { return a.number < b.number; };
        break;
    case kListSortingDatabaseDescending:
        orderBy = " ORDER BY SourceDatabase DESC";
        less = [](const ListRow& a, const ListRow& b) { return a.number > b.number; };
        break;
    default:
        orderBy = " ORDER BY v ASC";
        less = [](const ListRow& a, const ListRow& b) { return compareKeys(a, b) < 0; };
        break;
    }

    std::vector<ListRow> rows;
    const EErrorCode result = MultipleDatabaseQuery::run<ListRow>(
        connection,
        [&](const Sources& sources, std::string& query, std::vector<ColumnValue>& values) {
            for (const auto& source : sources) {
                const auto attached = connection.getDatabaseConnectionInterface(source.index);
                const std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
                if (!database)
                    continue;
                const std::string prefix = MultipleDatabaseQuery::tablePrefix(source.alias);
                for (const long long uniqueId : parentUniqueIds) {
                    if (!database->containsUniqueListId(uniqueId))
                        continue;
                    const auto [parentId, parentType] = database->convertUniqueListIdToId(uniqueId);
                    if (!query.empty())
                        query += " UNION ";
                    query += listlookup::selectedColumns("j.") + ", " + std::to_string(source.index)
                        + " AS SourceDatabase, " + sortValue + " AS v FROM " + prefix + kTableName + " AS j INNER JOIN "
                        + prefix + ListParentList::kTableName + " AS cpl ON j." + kColumnNameId + " = cpl."
                        + ListParentList::kColumnNameListOriginId + " AND j." + kColumnNameType + " = cpl."
                        + ListParentList::kColumnNameListOriginType + " WHERE cpl."
                        + ListParentList::kColumnNameListParentId + " = ? AND cpl."
                        + ListParentList::kColumnNameListParentType + " = ? AND cpl."
                        + ListParentList::kColumnNameListParentId + " != cpl."
                        + ListParentList::kColumnNameListOriginId;
                    values.insert(values.end(), { parentId, static_cast<int>(parentType) });
                    break;
                }
            }
            if (!query.empty())
                query += orderBy;
        },
        [sortType](StatementInterface& statement, ListRow& row) {
            row.list = std::make_shared<List>();
            // A row that cannot be read is left out.
            if (listlookup::readList(statement, *row.list) != Ok || statement.getResult(7, row.number) != Ok
                || statement.getResult(sortType, 8, row.key) != Ok)
                row.number = -1;
            return Ok;
        },
        less, rows);
    if (result != Ok && result != NoMoreRows)
        return result;
    for (ListRow& row : rows) {
        const auto source = sourceOf(connection, row);
        if (!source)
            continue;
        listlookup::bindToLibrary(*source, *row.list);
        out.push_back(std::move(row.list));
    }
    return Ok;
}

EErrorCode List::getUniqueListIdsForListPath(MultipleDatabaseConnectionInterface& connection,
    const Connections& connections, EListType type, const std::vector<std::string>& titles, std::vector<long long>& out)
{
    std::string path;
    try {
        path = convertFromVectorListPathToStringListPath(titles);
    } catch (const exception& error) {
        return error.errorCode();
    }
    if (!anyTakingPart(connection, connections)) {
        using Log = LoggingObject::debughelper<LoggingObject::Critical>;
        Log(connection.getLogCallback(), connection.getLoggerName())
            << "no database connection found to include in multi-connection.\ndatabases in multi connection:";
        for (std::size_t i = 0; i < connection.getNumberOfDatabases(); ++i) {
            const auto source = connection.getDatabaseConnectionInterface(i);
            const std::shared_ptr<Database> database = source ? source->getDatabase() : nullptr;
            Log(connection.getLogCallback(), connection.getLoggerName())
                << (i + 1) << " - " << (database ? database->getPathToDatabase() : std::string());
        }
        return NoDatabaseInMultiConnection;
    }

    struct IdRow {
        long long id = 0;
        int number = -1;
        std::string key;
    };
    std::vector<IdRow> rows;
    const EErrorCode result = MultipleDatabaseQuery::run<IdRow>(
        connection,
        [&](const Sources& sources, std::string& query, std::vector<ColumnValue>& values) {
            for (const Part& part : takingPart(connection, sources, connections, false)) {
                if (!query.empty())
                    query += " UNION ";
                query += "SELECT j." + kColumnNameId + ", " + part.number() + " AS SourceDatabase, UPPER(j."
                    + kColumnNameTitle + ") AS v FROM " + part.prefix + kTableName + " AS j WHERE j." + kColumnNamePath
                    + " = ? AND j." + kColumnNameType + " = ?";
                values.insert(values.end(), { path, static_cast<int>(type) });
            }
            if (!query.empty())
                query += " ORDER BY v ASC";
        },
        [](StatementInterface& statement, IdRow& row) {
            // A row that cannot be read is left out.
            if (statement.getResult(0, row.id) != Ok || statement.getResult(1, row.number) != Ok
                || statement.getResult(2, row.key) != Ok)
                row.number = -1;
            return Ok;
        },
        [](const IdRow& a, const IdRow& b) { return a.key < b.key; }, rows);
    if (result != Ok && result != NoMoreRows)
        return result;
    for (const IdRow& row : rows) {
        if (row.number < 0 || static_cast<std::size_t>(row.number) >= connection.getNumberOfDatabases())
            continue;
        const auto source = connection.getDatabaseConnectionInterface(static_cast<std::size_t>(row.number));
        const std::shared_ptr<Database> database = source ? source->getDatabase() : nullptr;
        if (database)
            out.push_back(database->convertIdToUniqueListId(row.id, type));
    }
    return Ok;
}

EErrorCode List::findAllPlaced(
    MultipleDatabaseConnectionInterface& connection, const Connections& connections, std::vector<Placed>& out)
{
    std::vector<Placed> rows;
    const EErrorCode result = MultipleDatabaseQuery::run<Placed>(
        connection,
        [&](const Sources& sources, std::string& query, std::vector<ColumnValue>&) {
            for (const Part& part : takingPart(connection, sources, connections, false)) {
                const std::string& a = part.prefix;
                if (!query.empty())
                    query += " UNION ALL ";
                // A root's parent is itself: its parent's path is looked up
                // only for the lists below others (the only rows that use it).
                // A bare sub-select keeps the column's table known to SQLite,
                // so a long path is told of in its own library alone.
                const std::string parentId = "cpl." + ListParentList::kColumnNameListParentId;
                query += listlookup::selectedColumns("l.") + ", " + part.number() + " AS SourceDatabase, " + parentId
                    + " = l." + kColumnNameId + " AS isRoot, cpl." + ListParentList::kColumnNameListParentType
                    + ", (SELECT p." + kColumnNamePath + " FROM " + a + kTableName + " AS p WHERE p." + kColumnNameId
                    + " = " + parentId + " AND p." + kColumnNameType + " = cpl."
                    + ListParentList::kColumnNameListParentType + " AND " + parentId + " <> l." + kColumnNameId
                    + ") FROM " + a + kTableName + " AS l INNER JOIN " + a + ListParentList::kTableName
                    + " AS cpl ON l." + kColumnNameId + " = cpl." + ListParentList::kColumnNameListOriginId + " AND l."
                    + kColumnNameType + " = cpl." + ListParentList::kColumnNameListOriginType;
            }
        },
        [buffers = List::RowBuffers()](StatementInterface& statement, Placed& row) mutable {
            row.list = std::make_shared<List>();
            int library = -1;
            EErrorCode read = listlookup::readList(statement, *row.list, buffers);
            if (read == Ok)
                read = statement.getResult(7, library);
            if (read == Ok)
                read = statement.getResult(8, row.isRoot);
            if (read == Ok)
                read = statement.getResult(9, row.parentType);
            ColumnValue parentPath;
            if (read == Ok)
                read = statement.getResult(Text, 10, parentPath);
            if (const auto* text = std::get_if<std::string>(&parentPath))
                row.parentPath = *text;
            row.library = library < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(library);
            return read;
        },
        {}, rows);
    if (result != Ok && result != NoMoreRows)
        return result;
    out.reserve(out.size() + rows.size());
    for (Placed& row : rows) {
        if (row.library >= connection.getNumberOfDatabases())
            continue;
        if (const auto source = connection.getDatabaseConnectionInterface(row.library))
            listlookup::bindToLibrary(*source, *row.list);
        out.push_back(std::move(row));
    }
    return Ok;
}

} // namespace librarian
