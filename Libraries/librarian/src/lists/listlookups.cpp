// Look-ups of lists in one library: all of a type, by ordering, the roots,
// by title at the top or below a parent, by path, by id, the highest id and
// orderings, and finding or creating a list by its title path.
#include "librarian/lists/list.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/statementinterface.h"

#include "listlookupsql.h"

#include <mutex>

namespace librarian
{

namespace
{

using Kind = DatabaseConnectionInterface::EStatementType;

constexpr Kind kStatementTitleAvailable = static_cast<Kind>(11);
constexpr Kind kStatementHighestId = static_cast<Kind>(48);
constexpr Kind kStatementFindByTitleAndNoParent = static_cast<Kind>(57);
constexpr Kind kStatementFindByParentIdAndTitle = static_cast<Kind>(58);
constexpr Kind kStatementRootLists = static_cast<Kind>(59);
constexpr Kind kStatementHighestChildOrder = static_cast<Kind>(66);
constexpr Kind kStatementMaximumOrdering = static_cast<Kind>(67);

EErrorCode findOneCached(DatabaseConnectionInterface& connection, const std::string& key, Kind kind,
    const std::string& query, const std::vector<ColumnValue>& values, List& out)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, key, kind, query, statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValues(values);
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result == Ok)
        result = listlookup::readList(*statement, out);
    if (result == Ok)
        listlookup::bindToLibrary(connection, out);
    return result;
}

// One number of a cached statement. `nullCode` is returned for a NULL (out
// untouched); another kind of value sets out to 0 when `zeroOnWrongType`.
template <typename T>
EErrorCode singleValueCached(DatabaseConnectionInterface& connection, const std::string& key, Kind kind,
    const std::string& query, const std::vector<ColumnValue>& values, EErrorCode nullCode, T& out)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, key, kind, query, statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValues(values);
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    T value {};
    result = statement->getResult(0, value);
    if (result == NullValue)
        return nullCode;
    if (result == Ok)
        out = value;
    return result;
}

EErrorCode maximumOrdering(DatabaseConnectionInterface& connection, Kind kind, const std::string& query,
    const std::vector<ColumnValue>& values, int& out)
{
    const EErrorCode result = singleValueCached(connection, List::kTableName, kind, query, values, NoMoreRows, out);
    if (result == WrongValueType)
        out = 0;
    return result;
}

// The first list of findAllWhere copied into `out`; NoMoreRows without one.
EErrorCode findFirstWhere(
    DatabaseConnectionInterface& connection, const std::vector<ColumnCondition>& conditions, List& out)
{
    List::Lists found;
    const EErrorCode result = List::findAllWhere(connection, conditions, CombineAnd, {}, found);
    if (result != Ok)
        return result;
    if (found.empty())
        return NoMoreRows;
    out.assign(*found.front());
    for (ValueBase* value : out.columns())
        value->resetHasChanged();
    listlookup::bindToLibrary(connection, out);
    return Ok;
}

EErrorCode findAllBound(DatabaseConnectionInterface& connection, const std::vector<ColumnCondition>& conditions,
    const std::vector<ColumnOrdering>& ordering, List::Lists& out)
{
    List::Lists found;
    const EErrorCode result = List::findAllWhere(connection, conditions, CombineAnd, ordering, found);
    if (result != Ok)
        return result;
    const EErrorCode bound = List::setDatabaseToLists(connection.getDatabase(), found);
    out.insert(out.end(), found.begin(), found.end());
    return bound;
}

std::string rootOrderBy(EListSorting sorting)
{
    switch (sorting) {
    case kListSortingAlphabetical:
        return " ORDER BY UPPER(" + List::kColumnNameTitle + ") ASC";
    case kListSortingIdAscending:
        return " ORDER BY " + List::kColumnNameId + " ASC";
    case kListSortingIdDescending:
        return " ORDER BY " + List::kColumnNameId + " DESC";
    case kListSortingOrdering:
        return " ORDER BY " + List::kColumnNameOrdering + " ASC";
    default:
        return {};
    }
}

} // namespace

EErrorCode List::findAll(EListType type, DatabaseConnectionInterface& connection, Lists& out)
{
    const List scratch;
    return findAllBound(connection, { { &scratch._type, ComparisonEqual, static_cast<int>(type) } }, {}, out);
}

EErrorCode List::findAll(EListType type, int from, int to, DatabaseConnectionInterface& connection, Lists& out)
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

EErrorCode List::findAllOrderByOrderAscending(EListType type, DatabaseConnectionInterface& connection, Lists& out)
{
    const List scratch;
    return findAllBound(connection, { { &scratch._type, ComparisonEqual, static_cast<int>(type) } },
        { { &scratch._ordering, false } }, out);
}

EErrorCode List::findAllOrderByIdAscending(EListType type, DatabaseConnectionInterface& connection, Lists& out)
{
    const List scratch;
    return findAllBound(
        connection, { { &scratch._type, ComparisonEqual, static_cast<int>(type) } }, { { &scratch._id, false } }, out);
}

EErrorCode List::findAllRootLists(
    EListType type, DatabaseConnectionInterface& connection, EListSorting sorting, Lists& out)
{
    const int sortingValue = sorting >= kListSortingNone && sorting <= kListSortingOrdering ? sorting : 0;
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared
        = detail::cachedStatement(connection, kTableName + std::to_string(sortingValue), kStatementRootLists,
            listlookup::selectedColumns("") + listlookup::fromListsWithParents("") + " WHERE j1."
                + ListParentList::kColumnNameListParentId + " = " + kColumnNameId + " AND " + kColumnNameType + " = ?"
                + rootOrderBy(sorting),
            statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValues({ static_cast<int>(type) });
    if (result != Ok)
        return result;
    out.clear();
    while ((result = statement->executeForNextResult()) == Ok) {
        auto list = std::make_shared<List>();
        if (listlookup::readList(*statement, *list) != Ok)
            continue;
        listlookup::bindToLibrary(connection, *list);
        out.push_back(std::move(list));
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode List::findByTitleAndNoParent(
    DatabaseConnectionInterface& connection, EListType type, const std::string& title, List& out)
{
    return findOneCached(connection, kTableName, kStatementFindByTitleAndNoParent,
        listlookup::selectedColumns("") + listlookup::fromListsWithParents("") + " WHERE " + kColumnNameTitle
            + " = ? AND " + kColumnNameType + " = ? AND j1." + ListParentList::kColumnNameListParentId + " = "
            + kColumnNameId,
        { title, static_cast<int>(type) }, out);
}

EErrorCode List::findByParentIdAndTitle(DatabaseConnectionInterface& connection, EListType parentType,
    long long parentId, EListType type, const std::string& title, List& out)
{
    const std::string& parent = ListParentList::kColumnNameListParentId;
    return findOneCached(connection, kTableName, kStatementFindByParentIdAndTitle,
        listlookup::selectedColumns("") + listlookup::fromListsWithParents("") + " WHERE " + kColumnNameTitle
            + " = ? AND " + kColumnNameType + " = ? AND j1." + parent + " = ? AND j1."
            + ListParentList::kColumnNameListParentType + " = ? AND j1." + ListParentList::kColumnNameListOriginId
            + " != j1." + parent,
        { title, static_cast<int>(type), parentId, static_cast<int>(parentType) }, out);
}

EErrorCode List::findOrCreateByTitlePath(
    DatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& titles, List& out)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return ListHasNoDatabase;
    if (!database->getRecordContext())
        return NoLibrarian;
    if (titles.empty())
        return GenericFailure;
    try {
        convertFromVectorListPathToStringListPath(titles);
    } catch (const exception& error) {
        return error.errorCode();
    }
    // Each missing level is made by the library, with its parent row and
    // hierarchy, after the highest ordering among its siblings.
    const EErrorCode result = database->getOrCreateListForListPath(type, titles, false, kInvalidOrdering, out);
    if (result != Ok) {
        List first;
        return findByTitleAndNoParent(connection, type, titles.front(), first) == NoMoreRows ? CreateListFailed
                                                                                             : result;
    }
    listlookup::bindToLibrary(connection, out);
    return Ok;
}

EErrorCode List::findByPath(
    DatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path, List& out)
{
    if (path.empty() && type == Crate) {
        // The level above the top crates: no stored list.
        out._id.setValue(-1);
        out._type.setValue(static_cast<int>(Crate));
        out._isFolder.setValue(false);
        out._trackCount.setValue(0);
        listlookup::bindToLibrary(connection, out);
        return out.setPath(path);
    }
    std::string text;
    try {
        text = convertFromVectorListPathToStringListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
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

EErrorCode List::isListWithTitleAlreadyAvailable(
    DatabaseConnectionInterface& connection, EListType type, const std::string& title, bool& out)
{
    long long count = 0;
    const EErrorCode result = singleValueCached(connection, kTableName + kColumnNameId, kStatementTitleAvailable,
        "SELECT COUNT(" + kColumnNameId + ") FROM " + kTableName + " WHERE " + kColumnNameType + " = ? AND "
            + kColumnNameTitle + " = ?",
        { static_cast<int>(type), title }, NullValue, count);
    if (result == Ok)
        out = count > 0;
    return result;
}

EErrorCode List::getHighestId(DatabaseConnectionInterface& connection, EListType type, long long& out)
{
    return singleValueCached(connection, kTableName + kColumnNameId, kStatementHighestId,
        "SELECT MAX(" + kColumnNameId + ") FROM " + kTableName + " WHERE " + kColumnNameType + " = ?",
        { static_cast<int>(type) }, NullValue, out);
}

EErrorCode List::getMaximumOrdering(DatabaseConnectionInterface& connection, EListType type, int& out)
{
    return maximumOrdering(connection, kStatementMaximumOrdering,
        "SELECT MAX(" + kColumnNameOrdering + ") FROM " + kTableName + " WHERE " + kColumnNameType + " = ?",
        { static_cast<int>(type) }, out);
}

EErrorCode List::getHighestChildOrder(
    DatabaseConnectionInterface& connection, long long parentId, EListType parentType, int& out)
{
    return maximumOrdering(connection, kStatementHighestChildOrder,
        "SELECT MAX(" + kColumnNameOrdering + ") FROM " + kTableName + " WHERE (" + kColumnNameId + ", "
            + kColumnNameType + ") IN (SELECT " + ListHierarchy::kColumnNameListIdChild + ", "
            + ListHierarchy::kColumnNameListTypeChild + " FROM " + ListHierarchy::kTableName + " WHERE "
            + ListHierarchy::kColumnNameListId + " = ? AND " + ListHierarchy::kColumnNameListType + " = ?)",
        { parentId, static_cast<int>(parentType) }, out);
}

} // namespace librarian
