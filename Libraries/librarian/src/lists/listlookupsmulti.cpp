// Look-ups of lists over the databases attached to one connection: one
// select per taking part database (its tables after its alias, its number
// as a constant column), joined by UNION and prepared for the one call.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"

#include "listlookupsql.h"

namespace librarian
{

namespace
{

struct Part {
    std::size_t index;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Database> database;

    std::string number() const { return std::to_string(index); }
};

std::string tablePrefix(const MultipleDatabaseConnectionInterface& multi, std::size_t index)
{
    const std::string alias = multi.getDatabaseAliasForDatabase(index);
    return alias.empty() ? alias : alias + ".";
}

bool isAmong(const std::shared_ptr<Database>& database, const List::Connections& connections)
{
    for (const auto& connection : connections)
        if (connection && connection->getDatabase() == database)
            return true;
    return false;
}

// The attached databases that belong to `connections`; with `usableOnly`
// only those that exist and are not file-system mirrors.
std::vector<Part> takingPart(
    const MultipleDatabaseConnectionInterface& multi, const List::Connections& connections, bool usableOnly)
{
    std::vector<Part> parts;
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i) {
        std::shared_ptr<DatabaseConnectionInterface> connection = multi.getDatabaseConnectionInterface(i);
        std::shared_ptr<Database> database = connection ? connection->getDatabase() : nullptr;
        if (!connection || !isAmong(database, connections))
            continue;
        if (usableOnly && (!database || database->isFilesystemDatabase()))
            continue;
        parts.push_back({ i, std::move(connection), std::move(database) });
    }
    return parts;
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
    const std::shared_ptr<Librarian> librarian = database ? database->getLibrarian() : nullptr;
    const std::shared_ptr<Device> device = librarian ? librarian->getDeviceOfDatabase(*database) : nullptr;
    return device && device->isMain();
}

EErrorCode prepareUnion(MultipleDatabaseConnectionInterface& multi, const std::string& query,
    const std::vector<ColumnValue>& values, std::shared_ptr<StatementInterface>& statement)
{
    EErrorCode result = multi.prepareStatement(query, statement);
    if (result == Ok)
        result = statement->bindValues(values);
    return result;
}

// Runs a title look-up: each row's first column, `out` replaced.
EErrorCode runTitles(MultipleDatabaseConnectionInterface& multi, const std::string& query,
    const std::vector<ColumnValue>& values, std::vector<std::string>& out)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareUnion(multi, query, values, statement);
    if (result != Ok)
        return result;
    out.clear();
    while ((result = statement->executeForNextResult()) == Ok) {
        std::string title;
        result = statement->getResult(0, title);
        if (result != Ok)
            return result;
        out.push_back(std::move(title));
    }
    return result == NoMoreRows ? Ok : result;
}

const std::string kTitleGrouping = " GROUP BY title ORDER BY titleUpper ASC";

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
    std::string query;
    std::vector<ColumnValue> values;
    for (const Part& part : takingPart(connection, connections, false)) {
        if (!query.empty())
            query += " UNION ";
        query += listlookup::selectedColumns("") + ", " + part.number() + " AS SourceDatabase";
        if (sorting == kListSortingAlphabetical)
            query += ", UPPER(" + kColumnNameTitle + ") AS v";
        else if (sorting == kListSortingDatabaseAscending || sorting == kListSortingDatabaseDescending)
            query += ", " + (isFromMainDevice(part.database) ? std::string("-1") : part.number()) + " AS DatabaseOrder";
        query += listlookup::fromListsWithParents(tablePrefix(connection, part.index)) + " WHERE j1."
            + ListParentList::kColumnNameListParentId + " = " + kColumnNameId + " AND " + kColumnNameType + " = ?";
        values.emplace_back(static_cast<int>(type));
    }
    switch (sorting) {
    case kListSortingAlphabetical:
        query += " ORDER BY v ASC";
        break;
    case kListSortingIdAscending:
        query += " ORDER BY " + kColumnNameId + " ASC";
        break;
    case kListSortingIdDescending:
        query += " ORDER BY " + kColumnNameId + " DESC";
        break;
    case kListSortingDatabaseAscending:
        query += " ORDER BY DatabaseOrder ASC, " + kColumnNameId + " ASC";
        break;
    case kListSortingDatabaseDescending:
        query += " ORDER BY DatabaseOrder DESC, " + kColumnNameId + " DESC";
        break;
    default:
        break;
    }

    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareUnion(connection, query, values, statement);
    if (result != Ok)
        return result;
    while ((result = statement->executeForNextResult()) == Ok) {
        auto list = std::make_shared<List>();
        result = listlookup::readList(*statement, *list);
        if (result != Ok)
            return result;
        int number = 0;
        if (statement->getResult(7, number) != Ok)
            continue;
        if (number >= 0 && static_cast<std::size_t>(number) < connection.getNumberOfDatabases())
            if (const auto source = connection.getDatabaseConnectionInterface(static_cast<std::size_t>(number)))
                listlookup::bindToLibrary(*source, *list);
        list->setPath(std::vector<std::string> { list->getTitle() });
        out.push_back(std::move(list));
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode List::findAllByListParent(
    MultipleDatabaseConnectionInterface& connection, const Connections& connections, const List& parent, Lists& out)
{
    std::string query;
    std::vector<ColumnValue> values;
    for (const Part& part : takingPart(connection, connections, true)) {
        const std::string prefix = tablePrefix(connection, part.index);
        if (!query.empty())
            query += " UNION ";
        query += listlookup::selectedColumns("") + ", " + part.number() + " AS Database FROM " + prefix + kTableName
            + " INNER JOIN " + prefix + ListParentList::kTableName + " AS cpl ON " + kColumnNameId + " = cpl."
            + ListParentList::kColumnNameListOriginId + " AND " + kColumnNameType + " = cpl."
            + ListParentList::kColumnNameListOriginType + " WHERE cpl." + ListParentList::kColumnNameListParentId
            + " != cpl." + ListParentList::kColumnNameListOriginId + " AND cpl."
            + ListParentList::kColumnNameListParentType + " = ? AND cpl." + ListParentList::kColumnNameListParentId
            + " = ( SELECT " + kColumnNameId + " FROM " + prefix + kTableName + " WHERE " + kColumnNamePath
            + " = ? AND " + kColumnNameType + " = ? )";
        values.insert(
            values.end(), { static_cast<int>(parent.getType()), parent.getPath(), static_cast<int>(parent.getType()) });
    }
    query += " GROUP BY " + kColumnNamePath;

    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareUnion(connection, query, values, statement);
    if (result != Ok)
        return result;
    while ((result = statement->executeForNextResult()) == Ok) {
        auto list = std::make_shared<List>();
        result = listlookup::readList(*statement, *list);
        int number = 0;
        if (result == Ok)
            result = statement->getResult(7, number);
        if (result != Ok)
            return result;
        if (number < 0 || static_cast<std::size_t>(number) >= connection.getNumberOfDatabases())
            return NoDatabaseInMultiConnection;
        const auto source = connection.getDatabaseConnectionInterface(static_cast<std::size_t>(number));
        if (!source)
            return NoDatabaseInMultiConnection;
        const std::shared_ptr<Database> database = source->getDatabase();
        if (!database)
            return NoDatabase;
        list->setDatabase(database);
        out.push_back(std::move(list));
    }
    return result == NoMoreRows ? Ok : result;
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
    std::string query;
    std::vector<ColumnValue> values;
    for (const Part& part : takingPart(connection, connections, true)) {
        if (!query.empty())
            query += " UNION ";
        query += titlesOfLists(tablePrefix(connection, part.index)) + rootTitlesCondition() + " AND j."
            + ListParentList::kColumnNameListOriginType + " = ?";
        values.emplace_back(static_cast<int>(type));
    }
    return runTitles(connection, query + kTitleGrouping, values, out);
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
    std::string query;
    for (const Part& part : takingPart(connection, connections, true)) {
        if (!query.empty())
            query += " UNION ";
        query += titlesOfLists(tablePrefix(connection, part.index)) + rootTitlesCondition() + " AND " + kColumnNameType
            + " = " + std::to_string(static_cast<int>(type));
    }
    return runTitles(connection, query + kTitleGrouping, {}, out);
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
    std::string query;
    std::vector<ColumnValue> values;
    for (const Part& part : takingPart(connection, connections, true)) {
        const std::string prefix = tablePrefix(connection, part.index);
        if (!query.empty())
            query += " UNION ";
        query += titlesOfLists(prefix) + " WHERE j." + ListParentList::kColumnNameListOriginId + " IN ( SELECT "
            + kColumnNameId + " FROM " + prefix + kTableName + " WHERE " + kColumnNamePath + " REGEXP ? AND "
            + kColumnNameType + " = ? ) AND j." + ListParentList::kColumnNameListParentType + " = ? AND j."
            + ListParentList::kColumnNameListOriginId + " != j." + ListParentList::kColumnNameListParentId;
        values.insert(values.end(), { pattern, static_cast<int>(type), static_cast<int>(type) });
    }
    return runTitles(connection, query + kTitleGrouping, values, out);
}

EErrorCode List::findByParentUniqueListId(MultipleDatabaseConnectionInterface& connection,
    const std::vector<long long>& parentUniqueIds, EListSorting sorting, Lists& out)
{
    if (parentUniqueIds.empty()) {
        out.clear();
        return Ok;
    }
    const std::string sortValue = sorting == kListSortingIdAscending || sorting == kListSortingIdDescending
        ? "j." + kColumnNameId
        : sorting == kListSortingOrdering ? "j." + kColumnNameOrdering
                                          : "UPPER(j." + kColumnNameTitle + ")";
    std::string query;
    std::vector<ColumnValue> values;
    for (std::size_t i = 0; i < connection.getNumberOfDatabases(); ++i) {
        const auto source = connection.getDatabaseConnectionInterface(i);
        const std::shared_ptr<Database> database = source ? source->getDatabase() : nullptr;
        if (!database)
            continue;
        for (const long long uniqueId : parentUniqueIds) {
            if (!database->containsUniqueListId(uniqueId))
                continue;
            const auto [parentId, parentType] = database->convertUniqueListIdToId(uniqueId);
            const std::string prefix = tablePrefix(connection, i);
            if (!query.empty())
                query += " UNION ";
            query += listlookup::selectedColumns("j.") + ", " + std::to_string(i) + " AS SourceDatabase, " + sortValue
                + " AS v FROM " + prefix + kTableName + " AS j INNER JOIN " + prefix + ListParentList::kTableName
                + " AS cpl ON j." + kColumnNameId + " = cpl." + ListParentList::kColumnNameListOriginId + " AND j."
                + kColumnNameType + " = cpl." + ListParentList::kColumnNameListOriginType + " WHERE cpl."
                + ListParentList::kColumnNameListParentId + " = ? AND cpl." + ListParentList::kColumnNameListParentType
                + " = ? AND cpl." + ListParentList::kColumnNameListParentId + " != cpl."
                + ListParentList::kColumnNameListOriginId;
            values.insert(values.end(), { parentId, static_cast<int>(parentType) });
            break;
        }
    }
    switch (sorting) {
    case kListSortingIdDescending:
        query += " ORDER BY v DESC";
        break;
    case kListSortingDatabaseAscending:
        query += " ORDER BY SourceDatabase ASC";
        break;
    case kListSortingDatabaseDescending:
        query += " ORDER BY SourceDatabase DESC";
        break;
    default:
        query += " ORDER BY v ASC";
        break;
    }

    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareUnion(connection, query, values, statement);
    if (result != Ok)
        return result;
    while ((result = statement->executeForNextResult()) == Ok) {
        auto list = std::make_shared<List>();
        int number = 0;
        if (listlookup::readList(*statement, *list) != Ok || statement->getResult(7, number) != Ok || number < 0
            || static_cast<std::size_t>(number) >= connection.getNumberOfDatabases())
            continue;
        const auto source = connection.getDatabaseConnectionInterface(static_cast<std::size_t>(number));
        if (!source)
            continue;
        listlookup::bindToLibrary(*source, *list);
        out.push_back(std::move(list));
    }
    return result == NoMoreRows ? Ok : result;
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
    const std::vector<Part> parts = takingPart(connection, connections, false);
    if (parts.empty()) {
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
    std::string query;
    std::vector<ColumnValue> values;
    for (const Part& part : parts) {
        if (!query.empty())
            query += " UNION ";
        query += "SELECT j." + kColumnNameId + ", " + part.number() + " AS SourceDatabase, UPPER(j." + kColumnNameTitle
            + ") AS v FROM " + tablePrefix(connection, part.index) + kTableName + " AS j WHERE j." + kColumnNamePath
            + " = ? AND j." + kColumnNameType + " = ?";
        values.insert(values.end(), { path, static_cast<int>(type) });
    }
    query += " ORDER BY v ASC";

    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareUnion(connection, query, values, statement);
    if (result != Ok)
        return result;
    while ((result = statement->executeForNextResult()) == Ok) {
        long long id = 0;
        int number = 0;
        if (statement->getResult(0, id) != Ok || statement->getResult(1, number) != Ok || number < 0
            || static_cast<std::size_t>(number) >= connection.getNumberOfDatabases())
            continue;
        const auto source = connection.getDatabaseConnectionInterface(static_cast<std::size_t>(number));
        const std::shared_ptr<Database> database = source ? source->getDatabase() : nullptr;
        if (database)
            out.push_back(database->convertIdToUniqueListId(id, type));
    }
    return result == NoMoreRows ? Ok : result;
}

} // namespace librarian
