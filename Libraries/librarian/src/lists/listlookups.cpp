// Look-ups of lists in one library: by title at the top or below a parent,
// by path, by id, all of a type, the highest orderings; moving orderings and
// removing empty lists.
#include "librarian/lists/list.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"

#include <mutex>

namespace librarian
{

namespace
{

using Kind = DatabaseConnectionInterface::EStatementType;

constexpr Kind kStatementRemoveAllEmpty = static_cast<Kind>(30);
constexpr Kind kStatementFindByTitleAndNoParent = static_cast<Kind>(57);
constexpr Kind kStatementFindByParentIdAndTitle = static_cast<Kind>(58);
constexpr Kind kStatementIncrementOrdering = static_cast<Kind>(65);
constexpr Kind kStatementHighestChildOrder = static_cast<Kind>(66);
constexpr Kind kStatementMaximumOrdering = static_cast<Kind>(67);

std::string selectedColumns()
{
    return "SELECT " + List::kColumnNameId + ", " + List::kColumnNameType + ", " + List::kColumnNameTitle + ", "
        + List::kColumnNamePath + ", " + List::kColumnNameIsFolder + ", " + List::kColumnNameTrackCount + ", "
        + List::kColumnNameOrdering;
}

// "FROM List INNER JOIN ListParentList AS j1 ON id = listOriginId AND type = listOriginType"
std::string fromListsWithParents()
{
    return " FROM " + List::kTableName + " INNER JOIN " + ListParentList::kTableName + " AS j1 ON "
        + List::kColumnNameId + " = " + ListParentList::kColumnNameListOriginId + " AND " + List::kColumnNameType
        + " = " + ListParentList::kColumnNameListOriginType;
}

// Binds a list read from the connection to its library and Librarian.
void bindToLibrary(DatabaseConnectionInterface& connection, List& list)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return;
    list.setDatabase(database);
    if (list.thisAsShared())
        list.registerAsListChangeObserverAndSetLibrarian(database->getLibrarian());
}

// Steps once and reads the row's list columns into `out`.
EErrorCode readOneList(DatabaseConnectionInterface& connection, StatementInterface& statement, List& out)
{
    const EErrorCode stepped = statement.executeForNextResult();
    if (stepped != Ok)
        return stepped;
    int position = 0;
    for (ValueBase* value : out.columns()) {
        if (value->isReference())
            continue;
        ColumnValue read;
        const EErrorCode result = statement.getResult(value->getValueType(), position++, read);
        if (result != Ok)
            return result;
        value->setValueFromVariant(read);
        value->resetHasChanged();
    }
    bindToLibrary(connection, out);
    return Ok;
}

// Runs `use` on the statement cached under the key (the list table's name)
// and `kind`, locked and bound to the values.
template <typename Use>
EErrorCode withCachedStatement(DatabaseConnectionInterface& connection, Kind kind, const std::string& query,
    const std::vector<ColumnValue>& values, Use use, const std::string& key = List::kTableName)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, key, kind, query, statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode bound = statement->bindValues(values);
    return bound != Ok ? bound : use(*statement);
}

EErrorCode findOneCached(DatabaseConnectionInterface& connection, Kind kind, const std::string& query,
    const std::vector<ColumnValue>& values, List& out)
{
    return withCachedStatement(connection, kind, query, values,
        [&](StatementInterface& statement) { return readOneList(connection, statement, out); });
}

// One integer of a cached statement: NoMoreRows for NULL (out untouched).
EErrorCode maximumCached(DatabaseConnectionInterface& connection, Kind kind, const std::string& query,
    const std::vector<ColumnValue>& values, int& out)
{
    return withCachedStatement(connection, kind, query, values, [&](StatementInterface& statement) {
        EErrorCode result = statement.executeForNextResult();
        if (result != Ok)
            return result;
        int value = 0;
        result = statement.getResult(0, value);
        if (result == NullValue)
            return NoMoreRows;
        if (result == WrongValueType)
            out = 0;
        else if (result == Ok)
            out = value;
        return result;
    });
}

// The first list of findAllWhere copied into `out`; NoMoreRows without one.
EErrorCode findFirstWhere(
    DatabaseConnectionInterface& connection, const std::vector<ColumnCondition>& conditions, List& out)
{
    std::vector<std::shared_ptr<List>> found;
    List::findAllWhere(connection, conditions, CombineAnd, {}, found);
    if (found.empty())
        return NoMoreRows;
    out.assign(*found.front());
    for (ValueBase* value : out.columns())
        value->resetHasChanged();
    bindToLibrary(connection, out);
    return Ok;
}

EErrorCode findAllBound(DatabaseConnectionInterface& connection, const std::vector<ColumnCondition>& conditions,
    const std::vector<ColumnOrdering>& ordering, std::vector<std::shared_ptr<List>>& out)
{
    std::vector<std::shared_ptr<List>> found;
    const EErrorCode result = List::findAllWhere(connection, conditions, CombineAnd, ordering, found);
    if (result != Ok)
        return result;
    const EErrorCode bound = List::setDatabaseToLists(connection.getDatabase(), found);
    out.insert(out.end(), found.begin(), found.end());
    return bound;
}

} // namespace

EErrorCode List::findByTitleAndNoParent(
    DatabaseConnectionInterface& connection, EListType type, const std::string& title, List& out)
{
    return findOneCached(connection, kStatementFindByTitleAndNoParent,
        selectedColumns() + fromListsWithParents() + " WHERE " + kColumnNameTitle + " = ? AND " + kColumnNameType
            + " = ? AND j1." + ListParentList::kColumnNameListParentId + " = " + kColumnNameId,
        { title, static_cast<int>(type) }, out);
}

EErrorCode List::findByParentIdAndTitle(DatabaseConnectionInterface& connection, EListType parentType,
    long long parentId, EListType type, const std::string& title, List& out)
{
    const std::string& parent = ListParentList::kColumnNameListParentId;
    return findOneCached(connection, kStatementFindByParentIdAndTitle,
        selectedColumns() + fromListsWithParents() + " WHERE " + kColumnNameTitle + " = ? AND " + kColumnNameType
            + " = ? AND j1." + parent + " = ? AND j1." + ListParentList::kColumnNameListParentType + " = ? AND j1."
            + ListParentList::kColumnNameListOriginId + " != j1." + parent,
        { title, static_cast<int>(type), parentId, static_cast<int>(parentType) }, out);
}

EErrorCode List::findByPath(
    DatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path, List& out)
{
    std::string text;
    try {
        text = convertFromVectorListPathToStringListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
    }
    if (path.empty() && type == Crate) {
        // The level above the top crates: no stored list.
        out._id.setValue(-1);
        out._type.setValue(static_cast<int>(Crate));
        out._isFolder.setValue(false);
        out._trackCount.setValue(0);
        bindToLibrary(connection, out);
        return out.setPath(path);
    }
    const List scratch;
    return findFirstWhere(connection,
        { { &scratch._type, ComparisonEqual, static_cast<int>(type) }, { &scratch._path, ComparisonEqual, text } },
        out);
}

EErrorCode List::findByIdAndType(long long id, EListType type, DatabaseConnectionInterface& connection, List& out)
{
    const List scratch;
    return findFirstWhere(connection,
        { { &scratch._id, ComparisonEqual, id }, { &scratch._type, ComparisonEqual, static_cast<int>(type) } }, out);
}

EErrorCode List::findAllOrderByIdAscending(
    EListType type, DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<List>>& out)
{
    const List scratch;
    return findAllBound(
        connection, { { &scratch._type, ComparisonEqual, static_cast<int>(type) } }, { { &scratch._id, false } }, out);
}

EErrorCode List::findAll(
    EListType type, int from, int to, DatabaseConnectionInterface& connection, std::vector<std::shared_ptr<List>>& out)
{
    const List scratch;
    const ColumnCondition ofType { &scratch._type, ComparisonEqual, ColumnValue(static_cast<int>(type)) };
    const ColumnCondition fromOrdering { &scratch._ordering, ComparisonGreaterOrEqual, ColumnValue(from) };
    const ColumnCondition toOrdering { &scratch._ordering, ComparisonLessOrEqual, ColumnValue(to) };
    const std::vector<ColumnCondition> conditions = to == -1
        ? std::vector<ColumnCondition> { ofType, fromOrdering }
        : std::vector<ColumnCondition> { ofType, fromOrdering, toOrdering };
    return findAllBound(connection, conditions, { { &scratch._ordering, false } }, out);
}

EErrorCode List::getMaximumOrdering(DatabaseConnectionInterface& connection, EListType type, int& out)
{
    return maximumCached(connection, kStatementMaximumOrdering,
        "SELECT MAX(" + kColumnNameOrdering + ") FROM " + kTableName + " WHERE " + kColumnNameType + " = ?",
        { static_cast<int>(type) }, out);
}

EErrorCode List::getHighestChildOrder(
    DatabaseConnectionInterface& connection, long long parentId, EListType parentType, int& out)
{
    return maximumCached(connection, kStatementHighestChildOrder,
        "SELECT MAX(" + kColumnNameOrdering + ") FROM " + kTableName + " WHERE (" + kColumnNameId + ", "
            + kColumnNameType + ") IN (SELECT " + ListHierarchy::kColumnNameListIdChild + ", "
            + ListHierarchy::kColumnNameListTypeChild + " FROM " + ListHierarchy::kTableName + " WHERE "
            + ListHierarchy::kColumnNameListId + " = ? AND " + ListHierarchy::kColumnNameListType + " = ?)",
        { parentId, static_cast<int>(parentType) }, out);
}

EErrorCode List::incrementOrdering(
    DatabaseConnectionInterface& connection, EListType type, int amount, int from, int to)
{
    std::vector<std::shared_ptr<List>> moved;
    EErrorCode result = findAll(type, from, to, connection, moved);
    if (result != Ok)
        return result;

    const bool withEnd = to != -1;
    std::string query = "UPDATE " + kTableName + " SET " + kColumnNameOrdering + " = " + kColumnNameOrdering
        + " + ? WHERE " + kColumnNameType + " = ? AND " + kColumnNameOrdering + " >= ?";
    std::vector<ColumnValue> values { amount, static_cast<int>(type), from };
    if (withEnd) {
        query += " AND " + kColumnNameOrdering + " <= ?";
        values.emplace_back(to);
    }
    result = withCachedStatement(
        connection, kStatementIncrementOrdering, query, values,
        [](StatementInterface& statement) { return statement.executeForNoResult(); },
        kTableName + (withEnd ? "_WITH_END_ORDERING" : "_WITHOUT_END_ORDERING"));
    // The moved lists read their place again (also after a failure) and tell
    // their observers.
    for (const std::shared_ptr<List>& list : moved)
        list->updateOrdering();
    return result;
}

EErrorCode List::removeAllEmpty(EListType type, DatabaseConnectionInterface& connection)
{
    return withCachedStatement(connection, kStatementRemoveAllEmpty,
        "DELETE FROM " + kTableName + " WHERE " + kColumnNameType + " = ? AND " + kColumnNameId + " NOT IN ( SELECT "
            + ListTrackList::kColumnNameListId + " FROM " + ListTrackList::kTableName + " WHERE "
            + ListTrackList::kColumnNameListType + " = ? )",
        { static_cast<int>(type), static_cast<int>(type) },
        [](StatementInterface& statement) { return statement.executeForNoResult(); });
}

} // namespace librarian
