// Storing a list: insert, update, ordering, removal with the lists below,
// clearing its entries, its live entry count and the observer callbacks.
#include "librarian/lists/list.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/database/recordcontext.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"

#include "listsql.h"

#include <set>

namespace librarian
{

EErrorCode List::fillEmptyPathFromTitle()
{
    if (!_path.getValue().empty())
        return Ok;
    try {
        _path.setValue(convertFromVectorListPathToStringListPath({ _title.getValue() }));
    } catch (const exception& error) {
        return error.errorCode();
    }
    return Ok;
}

std::shared_ptr<DatabaseConnectionInterface> List::metaDataConnection(EErrorCode& error, EErrorCode missing) const
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database) {
        error = ListHasNoDatabase;
        return nullptr;
    }
    std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    error = connection ? Ok : missing;
    return connection;
}

EErrorCode List::save()
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = metaDataConnection(error, NoMetaDataConnection);
    return connection ? save(*connection) : error;
}

EErrorCode List::save(DatabaseConnectionInterface& connection)
{
    const EErrorCode filled = fillEmptyPathFromTitle();
    if (filled != Ok)
        return filled;
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return ListHasNoDatabase;
    setDatabase(database);
    return insertRecord(connection);
}

EErrorCode List::update()
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = metaDataConnection(error, NoMetaDataConnection);
    return connection ? update(*connection) : error;
}

EErrorCode List::update(DatabaseConnectionInterface& connection)
{
    const EErrorCode filled = fillEmptyPathFromTitle();
    if (filled != Ok)
        return filled;
    const EErrorCode result = updateByColumns(connection, { &_id, &_type });
    if (result != Ok)
        return result;
    if (const std::shared_ptr<ListChangeNotifier> notifier = getRecordContext())
        notifier->notifyListStructureObservers(
            [this](ListStructureObserver& observer) { observer.onListTitleChanged(*this, false); }, 0);
    return Ok;
}

EErrorCode List::updateOrdering()
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = metaDataConnection(error, NoMetaDataConnection);
    if (!connection)
        return Ok;
    const List scratch;
    std::vector<std::shared_ptr<List>> found;
    const EErrorCode result = findAllWhere(*connection,
        { { &scratch._id, ComparisonEqual, getId() }, { &scratch._type, ComparisonEqual, _type.getValue() } },
        CombineAnd, {}, found);
    if (result != Ok || found.size() != 1)
        return Ok;
    const std::shared_ptr<Database> database = connection->getDatabase();
    const std::shared_ptr<ListChangeNotifier> notifier = database ? database->getRecordContext() : nullptr;
    if (!notifier)
        return Ok;
    _ordering.copyValueFrom(found.front()->_ordering);
    notifier->notifyListChangeObserversListOrderChanged(getUniqueId());
    return Ok;
}

namespace
{

// The list and every list below it: along the parent links (at any depth)
// and along the hierarchy. A cycle in the parent links ends the walk.
EErrorCode collectListAndSubLists(
    DatabaseConnectionInterface& connection, long long id, EListType type, std::vector<std::pair<long long, int>>& out)
{
    const std::string& p = ListParentList::kTableName;
    const std::string& h = ListHierarchy::kTableName;
    const std::string query = "WITH RECURSIVE below(id, type) AS ( SELECT ?1, ?2 UNION SELECT p."
        + ListParentList::kColumnNameListOriginId + ", p." + ListParentList::kColumnNameListOriginType + " FROM " + p
        + " AS p INNER JOIN below AS b ON p." + ListParentList::kColumnNameListParentId + " = b.id AND p."
        + ListParentList::kColumnNameListParentType + " = b.type ) SELECT id, type FROM below UNION SELECT "
        + ListHierarchy::kColumnNameListIdChild + ", " + ListHierarchy::kColumnNameListTypeChild + " FROM " + h
        + " WHERE " + ListHierarchy::kColumnNameListId + " = ?1 AND " + ListHierarchy::kColumnNameListType + " = ?2";
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement(query, statement);
    if (result == Ok)
        result = statement->bindValues({ id, static_cast<int>(type) });
    std::set<std::pair<long long, int>> seen;
    while (result == Ok) {
        result = statement->executeForNextResult();
        if (result != Ok)
            break;
        long long listId = 0;
        int listType = 0;
        result = statement->getResult(0, listId);
        if (result == Ok)
            result = statement->getResult(1, listType);
        if (result == Ok && seen.emplace(listId, listType).second)
            out.emplace_back(listId, listType);
    }
    return result == NoMoreRows ? Ok : result;
}

} // namespace

EErrorCode List::remove()
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = metaDataConnection(error, NoMetaDataConnection);
    if (!connection)
        return error;

    detail::Savepoint savepoint(*connection, "list_remove");
    EErrorCode result = savepoint.begin();
    if (result != Ok)
        return result;
    std::vector<std::pair<long long, int>> lists;
    result = collectListAndSubLists(*connection, getId(), getType(), lists);
    std::shared_ptr<StatementInterface> statement;
    if (result == Ok)
        result = connection->prepareStatement(
            "DELETE FROM " + kTableName + " WHERE " + kColumnNameType + " = ? AND " + kColumnNameId + " = ?",
            statement);
    for (std::size_t i = 0; result == Ok && i < lists.size(); ++i)
        result = statement->executeForNoResultWithValues({ lists[i].second, lists[i].first });
    statement.reset();
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok) {
        savepoint.rollBackAfterFailure();
        return result;
    }
    connection->dataWasRemoved();
    return Ok;
}

EErrorCode List::clear()
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = metaDataConnection(error, NoConnection);
    if (!connection)
        return error;
    const EErrorCode result = ListTrackList::removeAll(getType(), getId(), *connection);
    if (result != Ok)
        return result;
    _trackCount.setValue(0);
    const std::shared_ptr<ListChangeNotifier> notifier = getRecordContext();
    if (!notifier)
        return ListHasNoLibrarian;
    notifyTrackCountChanged(*notifier);
    return Ok;
}

EErrorCode List::clear(EListType type, DatabaseConnectionInterface& connection)
{
    return listsql::removeAllOfType(connection, kTableName, kColumnNameType, type);
}

long long List::getTrackCount() const
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database || !getRecordContext())
        return 0;
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection)
        return 0;
    std::shared_ptr<StatementInterface> statement;
    if (connection->prepareStatement("SELECT COUNT(" + ListTrackList::kColumnNameListId + ") FROM "
                + ListTrackList::kTableName + " WHERE " + ListTrackList::kColumnNameListId + " = ? AND "
                + ListTrackList::kColumnNameListType + " = ?",
            statement)
        != Ok)
        return 0;
    long long count = 0;
    if (statement->bindValues({ getId(), _type.getValue() }) != Ok || statement->executeForNextResult() != Ok
        || statement->getResult(0, count) != Ok)
        return 0;
    return count;
}

void List::notifyTrackCountChanged(ListChangeNotifier& notifier) const
{
    if (!isType(Crate)) {
        notifier.notifyListChangeObserversTrackNumberChanged(getUniqueId(), 0, false);
        return;
    }
    try {
        notifier.notifyListChangeObserversTrackNumberChanged(getListPath(), Crate, 0, false);
    } catch (const exception&) {
        // A crate whose stored path cannot be read is known to nobody by path.
    }
}

void List::notifyListTrackCountChanged(long long uniqueListId, bool)
{
    if (uniqueListId == getUniqueId())
        _trackCount.setValue(static_cast<int>(getTrackCount()));
}

void List::notifyListTrackCountChanged(
    const std::vector<std::string>& listPath, EListType type, bool, const std::string&)
{
    if (type != getType())
        return;
    std::vector<std::string> ownPath;
    try {
        ownPath = getListPath();
    } catch (const exception&) {
        return;
    }
    if (listPath == ownPath)
        _trackCount.setValue(static_cast<int>(getTrackCount()));
}

void List::notifyListTracksRearranged(long long, bool) { }

void List::notifyListTracksAdded(long long, const std::vector<long long>&, int) { }

void List::notifyListOrderChanged(long long) { }

} // namespace librarian
