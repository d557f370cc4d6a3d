// Parent lists: the one parent row of every list, and the crate parent view
// of the older schema.
#include "librarian/lists/listparentlist.h"

#include "librarian/legacy/records_1_8_1.h"
#include "librarian/lists/list.h"
#include "librarian/statementinterface.h"

#include "listsql.h"

namespace librarian
{

const std::string ListParentList::kTableName = "ListParentList";
const std::string ListParentList::kColumnNameListOriginId = "listOriginId";
const std::string ListParentList::kColumnNameListOriginType = "listOriginType";
const std::string ListParentList::kColumnNameListParentId = "listParentId";
const std::string ListParentList::kColumnNameListParentType = "listParentType";

using listsql::kListId;
using listsql::kListTable;
using listsql::kListType;
using listsql::run;
using listsql::typeText;

ListParentList::ListParentList()
    : _listOriginId(kTableName, kColumnNameListOriginId, kListTable, kListId, Cascade, NoAction, true,
        { { kColumnNameListOriginType, kListType } })
    , _listOriginType(kTableName, kColumnNameListOriginType, kListTable, kListType, Cascade, NoAction, true,
          { { kColumnNameListOriginId, kListId } })
    , _listParentId(kTableName, kColumnNameListParentId, kListTable, kListId, Cascade, NoAction, true,
          { { kColumnNameListParentType, kListType } })
    , _listParentType(kTableName, kColumnNameListParentType, kListTable, kListType, Cascade, NoAction, true,
          { { kColumnNameListParentId, kListId } })
{
}

std::vector<ListParentList::ColumnAccessor> ListParentList::initOffsets()
{
    return { &column<&ListParentList::_listOriginId>, &column<&ListParentList::_listOriginType>,
        &column<&ListParentList::_listParentId>, &column<&ListParentList::_listParentType> };
}

EErrorCode ListParentList::save(DatabaseConnectionInterface& connection)
{
    bool exists = false;
    const EErrorCode checked = existsMatching(
        { &_listOriginId, &_listOriginType, &_listParentId, &_listParentType }, true, connection, exists);
    if (checked != Ok)
        return checked;
    return exists ? Ok : insertRecord(connection);
}

EErrorCode ListParentList::findByListOriginId(
    DatabaseConnectionInterface& connection, long long listId, ListParentList& out)
{
    if (!connection.getDatabase())
        return NoDatabase;
    const ListParentList scratch;
    std::vector<Pointer> rows;
    const EErrorCode result
        = findAllWhere(connection, { { &scratch._listOriginId, ComparisonEqual, listId } }, CombineAnd, {}, rows);
    if (result != Ok)
        return result;
    if (rows.empty())
        return NoMoreRows;
    if (rows.size() > 1)
        return MoreThanOneRow;
    out._listOriginId.setValue(rows.front()->_listOriginId.getValue());
    out._listParentId.setValue(rows.front()->_listParentId.getValue());
    return Ok;
}

EErrorCode ListParentList::removeByListOrigin(DatabaseConnectionInterface& connection, long long listId, EListType type)
{
    const ListParentList scratch;
    return removeWhereValues(
        connection, { &scratch._listOriginId, &scratch._listOriginType }, { { listId, static_cast<int>(type) } });
}

EErrorCode ListParentList::createViews(DatabaseConnectionInterface& connection)
{
    const std::string crate = typeText(Crate);
    return run(connection,
        "CREATE VIEW IF NOT EXISTS " + CrateParentList_1_8_1::kTableName + " AS SELECT " + kColumnNameListOriginId
            + " AS " + CrateParentList_1_8_1::kColumnNameCrateOriginId + ", " + kColumnNameListParentId + " AS "
            + CrateParentList_1_8_1::kColumnNameCrateParentId + " FROM " + kTableName + " WHERE "
            + kColumnNameListOriginType + " = " + crate + " AND " + kColumnNameListParentType + " = " + crate);
}

EErrorCode ListParentList::createTriggers(DatabaseConnectionInterface& connection)
{
    const EErrorCode deleted = createDeleteTrigger(connection);
    return deleted != Ok ? deleted : createInsertTrigger(connection);
}

EErrorCode ListParentList::createDeleteTrigger(DatabaseConnectionInterface& connection)
{
    const std::string& view = CrateParentList_1_8_1::kTableName;
    const std::string crate = typeText(Crate);
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + TriggerHelper::kTriggerPrefixDelete + view + " INSTEAD OF DELETE ON " + view
            + " FOR EACH ROW BEGIN   DELETE FROM " + kTableName + " WHERE OLD."
            + CrateParentList_1_8_1::kColumnNameCrateOriginId + " = " + kColumnNameListOriginId + " AND "
            + kColumnNameListOriginType + " = " + crate + " AND OLD." + CrateParentList_1_8_1::kColumnNameCrateParentId
            + " = " + kColumnNameListParentId + " AND " + kColumnNameListParentType + " = " + crate + "; END");
}

EErrorCode ListParentList::createInsertTrigger(DatabaseConnectionInterface& connection)
{
    const std::string& view = CrateParentList_1_8_1::kTableName;
    const std::string crate = typeText(Crate);
    return run(connection,
        "CREATE TRIGGER IF NOT EXISTS " + List::kTriggerPrefixInsert + view + " INSTEAD OF INSERT ON " + view
            + " FOR EACH ROW BEGIN   INSERT INTO " + kTableName + " ( " + kColumnNameListOriginId + ", "
            + kColumnNameListOriginType + ", " + kColumnNameListParentId + ", " + kColumnNameListParentType
            + " )    VALUES ( NEW." + CrateParentList_1_8_1::kColumnNameCrateOriginId + ", " + crate + ", NEW."
            + CrateParentList_1_8_1::kColumnNameCrateParentId + ", " + crate + " ) ; END");
}

} // namespace librarian
