// The list entry record: columns, universal ids, removals and finds.
#include "librarian/lists/listtracklist.h"

#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/statementinterface.h"

#include "listsql.h"

#include <set>

namespace librarian
{

const std::string ListTrackList::kTableName = "ListTrackList";
const std::string ListTrackList::kColumnNameId = "id";
const std::string ListTrackList::kColumnNameListId = "listId";
const std::string ListTrackList::kColumnNameListType = "listType";
const std::string ListTrackList::kColumnNameTrackId = "trackId";
const std::string ListTrackList::kColumnNameTrackIdOnOriginDatabase = "trackIdInOriginDatabase";
const std::string ListTrackList::kColumnNameDatabaseUuid = "databaseUuid";
const std::string ListTrackList::kColumnNameTrackNumber = "trackNumber";

namespace
{
// The names of the referenced tables, as the foreign keys write them.
using listsql::kListId;
using listsql::kListTable;
using listsql::kListType;
const char* const kTrackTable = "Track";
const char* const kTrackId = "id";
} // namespace

ListTrackList::ListTrackList()
    : _id(kTableName, kColumnNameId, false, true, true, true)
    , _listId(kTableName, kColumnNameListId, kListTable, kListId, Cascade, NoAction, true,
          { { kColumnNameListType, kListType } })
    , _listType(kTableName, kColumnNameListType, kListTable, kListType, Cascade, NoAction, true,
          { { kColumnNameListId, kListId } })
    , _trackId(kTableName, kColumnNameTrackId, kTrackTable, kTrackId, Cascade, NoAction, true)
    , _trackIdInOriginDatabase(kTableName, kColumnNameTrackIdOnOriginDatabase)
    , _databaseUuid(kTableName, kColumnNameDatabaseUuid)
    , _trackNumber(kTableName, kColumnNameTrackNumber)
    , _universalId(Database::kInvalidTrackId)
{
}

std::vector<ListTrackList::ColumnAccessor> ListTrackList::initOffsets()
{
    return { &column<&ListTrackList::_id>, &column<&ListTrackList::_listId>, &column<&ListTrackList::_listType>,
        &column<&ListTrackList::_trackId>, &column<&ListTrackList::_trackIdInOriginDatabase>,
        &column<&ListTrackList::_databaseUuid>, &column<&ListTrackList::_trackNumber> };
}

long long ListTrackList::getUniversalId(const LibraryDirectory& libraries) const
{
    const std::shared_ptr<Database> database = libraries.getDatabaseByMetaDataDatabaseUuid(_databaseUuid.getValue());
    if (!database)
        return Database::kInvalidTrackId;
    return database->convertIdToUniversalId(_trackId.getValue());
}

void ListTrackList::setUniversalId(Database& listDatabase)
{
    _universalId = listDatabase.convertIdToUniversalId(_trackId.getValue());
}

namespace
{

// Runs a statement cached under the table name and `kind` with the values.
EErrorCode runCached(DatabaseConnectionInterface& connection, DatabaseConnectionInterface::EStatementType kind,
    const std::string& query, const std::vector<ColumnValue>& values)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, ListTrackList::kTableName, kind, query, statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode bound = statement->bindValues(values);
    if (bound != Ok)
        return bound;
    return statement->executeForNoResult();
}

} // namespace

EErrorCode ListTrackList::updateTrackNumber(DatabaseConnectionInterface& connection, long long listId, EListType type,
    long long trackId, int oldNumber, int newNumber)
{
    return runCached(connection, kStatementUpdateTrackNumber,
        "UPDATE " + kTableName + " SET " + kColumnNameTrackNumber + " = ? WHERE " + kColumnNameListId + " = ? AND "
            + kColumnNameListType + " = ? AND " + kColumnNameTrackId + " = ? AND " + kColumnNameTrackNumber + " = ?",
        { newNumber, listId, static_cast<int>(type), trackId, oldNumber });
}

EErrorCode ListTrackList::removeAll(EListType type, DatabaseConnectionInterface& connection)
{
    return runCached(connection, kStatementRemoveAllOfType,
        "DELETE FROM " + kTableName + " WHERE " + kColumnNameListType + " = ?", { static_cast<int>(type) });
}

EErrorCode ListTrackList::removeAll(EListType type, long long listId, DatabaseConnectionInterface& connection)
{
    return runCached(connection, kStatementRemoveAllOfList,
        "DELETE FROM " + kTableName + " WHERE " + kColumnNameListType + " = ? AND " + kColumnNameListId + " = ?",
        { static_cast<int>(type), listId });
}

EErrorCode ListTrackList::clear(EListType type, DatabaseConnectionInterface& connection)
{
    return listsql::removeAllOfType(connection, kTableName, kColumnNameListType, type);
}

EErrorCode ListTrackList::removeByIds(DatabaseConnectionInterface& connection, const std::vector<long long>& ids)
{
    if (ids.empty())
        return Ok;
    const ListTrackList scratch;
    return removeWhereIn(connection, scratch._id, ids);
}

EErrorCode ListTrackList::findAllByTrackIdAndListType(
    DatabaseConnectionInterface& connection, long long trackId, EListType type, std::vector<Pointer>& out)
{
    const ListTrackList scratch;
    return findAllWhere(connection,
        { { &scratch._trackId, ComparisonEqual, trackId },
            { &scratch._listType, ComparisonEqual, static_cast<int>(type) } },
        CombineAnd, {}, out);
}

EErrorCode ListTrackList::findAllByListIdOrderedByPlayOrder(
    DatabaseConnectionInterface& connection, long long listId, EListType type, std::vector<Pointer>& out)
{
    const ListTrackList scratch;
    const EErrorCode result = findAllWhere(connection,
        { { &scratch._listId, ComparisonEqual, listId },
            { &scratch._listType, ComparisonEqual, static_cast<int>(type) } },
        CombineAnd, { { &scratch._trackNumber, false } }, out);
    if (result != Ok)
        return result;
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database || !database->getRecordContext())
        return Ok;
    for (const Pointer& entry : out)
        entry->setUniversalId(*database);
    return Ok;
}

EErrorCode ListTrackList::findAllContainingTrackIdReturnUniqueListIds(
    DatabaseConnectionInterface& connection, const std::vector<long long>& trackIds, std::vector<long long>& out)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (trackIds.empty() || !database)
        return Ok;
    out.clear();
    std::string query = "SELECT DISTINCT " + kColumnNameListId + ", " + kColumnNameListType + " FROM " + kTableName
        + " WHERE " + kColumnNameTrackId + " IN (";
    for (std::size_t i = 0; i < trackIds.size(); ++i)
        query += (i ? ", " : "") + std::to_string(trackIds[i]);
    query += ")";
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement(query, statement);
    if (result != Ok)
        return result;
    for (;;) {
        result = statement->executeForNextResult();
        if (result == NoMoreRows)
            return Ok;
        if (result != Ok)
            return result;
        long long listId = 0;
        int listType = 0;
        result = statement->getResult(0, listId);
        if (result == Ok)
            result = statement->getResult(1, listType);
        if (result != Ok)
            return result;
        out.push_back(database->convertIdToUniqueListId(listId, static_cast<EListType>(listType)));
    }
}

} // namespace librarian
