// The numbers of a list's entries: shifting them to make room, removing
// entries by track or by number, writing a list's entries anew in an order,
// the highest number, and removing tracks from a list path.
#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"

#include "listsql.h"

#include <mutex>
#include <set>

namespace librarian
{

namespace
{

using Kind = DatabaseConnectionInterface::EStatementType;

constexpr Kind kStatementIncreaseTrackNumbers = static_cast<Kind>(5);
constexpr Kind kStatementRemoveByTrackNumber = static_cast<Kind>(8);
constexpr Kind kStatementRemoveByTrack = static_cast<Kind>(51);
constexpr Kind kStatementHighestTrackNumber = static_cast<Kind>(62);

EErrorCode runCached(DatabaseConnectionInterface& connection, Kind kind, const std::string& query,
    const std::vector<ColumnValue>& values)
{
    return listsql::runCached(connection, ListTrackList::kTableName, kind, query, values);
}

// "DELETE FROM ListTrackList WHERE listId = ? AND listType = ? AND <column> = ?"
std::string removeEntryQuery(const std::string& column)
{
    return "DELETE FROM " + ListTrackList::kTableName + " WHERE " + ListTrackList::kColumnNameListId + " = ? AND "
        + ListTrackList::kColumnNameListType + " = ? AND " + column + " = ?";
}

template <typename T, typename Single> EErrorCode forEach(const std::vector<T>& values, Single single)
{
    for (const T& value : values) {
        const EErrorCode result = single(value);
        if (result != Ok)
            return result;
    }
    return Ok;
}

} // namespace

EErrorCode ListTrackList::increaseTrackNumberByWhereTrackNumberLargerThan(
    DatabaseConnectionInterface& connection, long long listId, EListType type, int first, int amount)
{
    return runCached(connection, kStatementIncreaseTrackNumbers,
        "UPDATE " + kTableName + " SET " + kColumnNameTrackNumber + " = " + kColumnNameTrackNumber + " + ? WHERE "
            + kColumnNameListId + " = ? AND " + kColumnNameListType + " = ? AND " + kColumnNameTrackNumber + " >= ?",
        { amount, listId, static_cast<int>(type), first });
}

EErrorCode ListTrackList::removeTracksByIdFromListByListPathAndListSiblings(DatabaseConnectionInterface& connection,
    const std::vector<long long>& trackIds, EListType type, const std::vector<std::string>& path)
{
    std::string text;
    try {
        text = List::convertFromVectorListPathToStringListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
    }
    if (trackIds.empty())
        return Ok;
    std::string ids;
    for (const long long id : trackIds)
        ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    // The list at the path and the lists below it: their paths begin with
    // the path text, compared exactly.
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = connection.prepareStatement("DELETE FROM " + kTableName + " WHERE " + kColumnNameListId
            + " IN ( SELECT " + List::kColumnNameId + " FROM " + List::kTableName + " WHERE substr("
            + List::kColumnNamePath + ", 1, length(?1)) = ?1 ) AND " + kColumnNameListType + " = ?2 AND "
            + kColumnNameTrackId + " IN (" + ids + ")",
        statement);
    if (prepared != Ok)
        return prepared;
    return statement->executeForNoResultWithValues({ text, static_cast<int>(type) });
}

EErrorCode ListTrackList::removeAllEntriesOfList(
    DatabaseConnectionInterface& connection, long long listId, EListType type)
{
    return removeAll(type, listId, connection);
}

EErrorCode ListTrackList::removeEntryOfListByUniversalId(
    DatabaseConnectionInterface& connection, long long listId, EListType type, long long universalId)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    const EErrorCode result = runCached(connection, kStatementRemoveByTrack, removeEntryQuery(kColumnNameTrackId),
        { listId, static_cast<int>(type), database->convertUniversalIdToId(universalId) });
    if (result == Ok)
        connection.dataWasRemoved();
    return result;
}

EErrorCode ListTrackList::removeEntriesOfListByUniversalId(DatabaseConnectionInterface& connection, long long listId,
    EListType type, const std::vector<long long>& universalIds)
{
    return forEach(universalIds,
        [&](long long universalId) { return removeEntryOfListByUniversalId(connection, listId, type, universalId); });
}

EErrorCode ListTrackList::removeEntryOfListByUniversalIdAndUpdatePlayorder(
    DatabaseConnectionInterface& connection, long long listId, EListType type, long long universalId)
{
    return removeEntryOfListByUniversalId(connection, listId, type, universalId);
}

EErrorCode ListTrackList::removeEntriesOfListByUniversalIdAndUpdatePlayorder(DatabaseConnectionInterface& connection,
    long long listId, EListType type, const std::vector<long long>& universalIds)
{
    return removeEntriesOfListByUniversalId(connection, listId, type, universalIds);
}

EErrorCode ListTrackList::removeEntryOfListByTrackNumber(
    DatabaseConnectionInterface& connection, long long listId, EListType type, int number)
{
    if (!connection.getDatabase())
        return NoDatabase;
    const EErrorCode result = runCached(connection, kStatementRemoveByTrackNumber,
        removeEntryQuery(kColumnNameTrackNumber), { listId, static_cast<int>(type), number });
    if (result == Ok)
        connection.dataWasRemoved();
    return result;
}

EErrorCode ListTrackList::removeEntriesOfListByTrackNumber(
    DatabaseConnectionInterface& connection, long long listId, EListType type, const std::vector<int>& numbers)
{
    return forEach(
        numbers, [&](int number) { return removeEntryOfListByTrackNumber(connection, listId, type, number); });
}

EErrorCode ListTrackList::saveListEntries(DatabaseConnectionInterface& connection, long long listId, EListType type,
    const std::vector<ListTrackListEntry>& entries)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return NoDatabase;
    if (entries.empty())
        return Ok;
    // Stored entries get their new number in place, so each keeps its id,
    // track and origin; entries the list no longer holds are written anew.
    std::vector<Pointer> stored;
    EErrorCode result = findAllByListIdOrderedByPlayOrder(connection, listId, type, stored);
    if (result != Ok)
        return result;
    std::set<long long> storedIds;
    for (const Pointer& record : stored)
        storedIds.insert(record->_id.getValue());

    detail::Savepoint savepoint(connection, "list_entries_save");
    result = savepoint.begin();
    if (result != Ok)
        return result;
    std::shared_ptr<StatementInterface> renumber;
    result = connection.prepareStatement("UPDATE " + kTableName + " SET " + kColumnNameTrackNumber + " = ? WHERE "
            + kColumnNameId + " = ? AND " + kColumnNameListId + " = ? AND " + kColumnNameListType + " = ?",
        renumber);
    const std::string uuid = connection.getUuid();
    std::vector<Pointer> added;
    int number = 0;
    for (auto entry = entries.begin(); result == Ok && entry != entries.end(); ++entry) {
        ++number;
        if (storedIds.count(entry->entryId)) {
            result = renumber->executeForNoResultWithValues({ number, entry->entryId, listId, static_cast<int>(type) });
            continue;
        }
        auto record = std::make_shared<ListTrackList>();
        const long long trackId = database->convertUniversalIdToId(entry->universalId);
        record->_listId.setValue(listId);
        record->_listType.setValue(static_cast<int>(type));
        record->_trackId.setValue(trackId);
        record->_trackIdInOriginDatabase.setValue(trackId);
        record->_databaseUuid.setValue(uuid);
        record->_trackNumber.setValue(number);
        added.push_back(std::move(record));
    }
    renumber.reset();
    if (result == Ok && !added.empty())
        result = insertMultiplePtr(connection, added.begin(), added.end());
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok)
        savepoint.rollBackAfterFailure();
    return result;
}

EErrorCode ListTrackList::getHightestTrackNumber(
    DatabaseConnectionInterface& connection, long long listId, EListType type, int& out)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, kTableName, kStatementHighestTrackNumber,
        "SELECT MAX(" + kColumnNameTrackNumber + ") FROM " + kTableName + " WHERE " + kColumnNameListId + " = ? AND "
            + kColumnNameListType + " = ?",
        statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    EErrorCode result = statement->bindValues({ listId, static_cast<int>(type) });
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    int value = 0;
    result = statement->getResult(0, value);
    if (result == NullValue)
        return NoMoreRows;
    if (result == WrongValueType)
        out = 0;
    else if (result == Ok)
        out = value;
    return result;
}

} // namespace librarian
