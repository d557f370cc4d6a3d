// The list hierarchy: ancestor rows of every list, their queries and the
// crate hierarchy view of the older schema.
#include "librarian/lists/listhierarchy.h"

#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/list.h"
#include "librarian/statementinterface.h"

#include "listsql.h"

namespace librarian
{

const std::string ListHierarchy::kTableName = "ListHierarchy";
const std::string ListHierarchy::kColumnNameListId = "listId";
const std::string ListHierarchy::kColumnNameListType = "listType";
const std::string ListHierarchy::kColumnNameListIdChild = "listIdChild";
const std::string ListHierarchy::kColumnNameListTypeChild = "listTypeChild";

using listsql::kListId;
using listsql::kListTable;
using listsql::kListType;
using listsql::run;
using listsql::typeText;

ListHierarchy::ListHierarchy()
    : _listId(kTableName, kColumnNameListId, kListTable, kListId, Cascade, NoAction, true,
        { { kColumnNameListType, kListType } })
    , _listType(kTableName, kColumnNameListType, kListTable, kListType, Cascade, NoAction, true,
          { { kColumnNameListId, kListId } })
    , _listIdChild(kTableName, kColumnNameListIdChild, kListTable, kListId, Cascade, NoAction, true,
          { { kColumnNameListTypeChild, kListType } })
    , _listTypeChild(kTableName, kColumnNameListTypeChild, kListTable, kListType, Cascade, NoAction, true,
          { { kColumnNameListIdChild, kListId } })
{
}

std::vector<ListHierarchy::ColumnAccessor> ListHierarchy::initOffsets()
{
    return { &column<&ListHierarchy::_listId>, &column<&ListHierarchy::_listType>,
        &column<&ListHierarchy::_listIdChild>, &column<&ListHierarchy::_listTypeChild> };
}

EErrorCode ListHierarchy::save(DatabaseConnectionInterface& connection)
{
    bool exists = false;
    const EErrorCode checked
        = existsMatching({ &_listId, &_listType, &_listIdChild, &_listTypeChild }, true, connection, exists);
    if (checked != Ok)
        return checked;
    return exists ? Ok : insertRecord(connection);
}

EErrorCode ListHierarchy::addListByListIdToListsByListIds(
    DatabaseConnectionInterface& connection, long long listId, EListType type, const std::vector<ListKey>& descendants)
{
    if (descendants.empty())
        return Ok;
    detail::Savepoint savepoint(connection, "list_hierarchy_add");
    EErrorCode result = savepoint.begin();
    if (result != Ok)
        return result;
    for (const ListKey& descendant : descendants) {
        if (descendant.first == listId)
            continue;
        ListHierarchy row;
        row._listId.setValue(listId);
        row._listType.setValue(static_cast<int>(type));
        row._listIdChild.setValue(descendant.first);
        row._listTypeChild.setValue(static_cast<int>(descendant.second));
        result = row.save(connection);
        if (result != Ok)
            break;
    }
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok)
        savepoint.rollBackAfterFailure();
    return result;
}

EErrorCode ListHierarchy::removeByListIdChildAndNotListId(DatabaseConnectionInterface& connection, long long childId,
    EListType childType, long long keptId, EListType keptType)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, kTableName, kStatementRemoveAncestorsButOne,
        "DELETE FROM " + kTableName + " WHERE " + kColumnNameListIdChild + " = ? AND " + kColumnNameListTypeChild
            + " = ? AND NOT (" + kColumnNameListId + " = ? AND " + kColumnNameListType + " = ? )",
        statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode bound
        = statement->bindValues({ childId, static_cast<int>(childType), keptId, static_cast<int>(keptType) });
    if (bound != Ok)
        return bound;
    return statement->executeForNoResult();
}

EErrorCode ListHierarchy::removeByListIdChildListTypeChild(
    DatabaseConnectionInterface& connection, long long childId, EListType childType)
{
    const ListHierarchy scratch;
    return removeWhereValues(
        connection, { &scratch._listIdChild, &scratch._listTypeChild }, { { childId, static_cast<int>(childType) } });
}

EErrorCode ListHierarchy::findAllChildrenOfListById(
    DatabaseConnectionInterface& connection, long long listId, EListType type, std::vector<ListKey>& out)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, kTableName, kStatementFindDescendants,
        "SELECT " + kColumnNameListIdChild + ", " + kColumnNameListTypeChild + " FROM " + kTableName + " WHERE "
            + kColumnNameListId + " = ? AND " + kColumnNameListType + " = ?",
        statement);
    if (prepared != Ok)
        return prepared;
    out.clear();
    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValues({ listId, static_cast<int>(type) });
    while (result == Ok) {
        result = statement->executeForNextResult();
        if (result != Ok)
            break;
        long long childId = 0;
        int childType = 0;
        // A row that does not read as two integers is skipped.
        if (statement->getResult(0, childId) == Ok && statement->getResult(1, childType) == Ok)
            out.emplace_back(childId, static_cast<EListType>(childType));
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode ListHierarchy::findAllListIdsWhereListIdChildIs(
    DatabaseConnectionInterface& connection, long long listId, EListType type, std::vector<ListKey>& out)
{
    const ListHierarchy scratch;
    std::vector<Pointer> rows;
    const EErrorCode result = findAllWhere(connection,
        { { &scratch._listType, ComparisonEqual, static_cast<int>(type) },
            { &scratch._listIdChild, ComparisonEqual, listId } },
        CombineAnd, {}, rows);
    if (result != Ok)
        return result;
    out.clear();
    for (const Pointer& row : rows)
        out.emplace_back(row->_listId.getValue(), static_cast<EListType>(row->_listType.getValue()));
    return Ok;
}

EErrorCode ListHierarchy::createViews(DatabaseConnectionInterface& connection)
{
    const std::string crate = typeText(Crate);
    return run(connection,
        "CREATE VIEW IF NOT EXISTS " + CrateHierarchy_1_8_1::kTableName + " AS SELECT " + kColumnNameListId + " AS "
            + CrateHierarchy_1_8_1::kColumnNameCrateId + ", " + kColumnNameListIdChild + " AS "
            + CrateHierarchy_1_8_1::kColumnNameCrateIdChild + " FROM " + kTableName + " WHERE " + kColumnNameListType
            + " = " + crate + " AND " + kColumnNameListTypeChild + " = " + crate);
}

EErrorCode ListHierarchy::createTriggers(DatabaseConnectionInterface& connection)
{
    const std::string& view = CrateHierarchy_1_8_1::kTableName;
    const std::string& crateId = CrateHierarchy_1_8_1::kColumnNameCrateId;
    const std::string& crateIdChild = CrateHierarchy_1_8_1::kColumnNameCrateIdChild;
    const std::string crate = typeText(Crate);
    const EErrorCode deleted = run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + TriggerHelper::kTriggerPrefixDelete + view + " INSTEAD OF DELETE ON " + view
            + " FOR EACH ROW BEGIN   DELETE FROM " + kTableName + " WHERE " + kColumnNameListId + " = OLD." + crateId
            + " AND " + kColumnNameListType + " = " + crate + " AND " + kColumnNameListIdChild + " = OLD."
            + crateIdChild + " AND " + kColumnNameListTypeChild + " = " + crate + " ;  END");
    if (deleted != Ok)
        return deleted;
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List::kTriggerPrefixInsert + view + " INSTEAD OF INSERT ON " + view
            + " FOR EACH ROW BEGIN   INSERT INTO " + kTableName + " ( " + kColumnNameListId + ", " + kColumnNameListType
            + ", " + kColumnNameListIdChild + ", " + kColumnNameListTypeChild + " )    VALUES ( NEW." + crateId + ", "
            + crate + ", NEW." + crateIdChild + ", " + crate + " ) ; END");
}

} // namespace librarian
