// List operations of a library that need more than one list record: lists
// found or created from a path with their parent links, orderings and
// hierarchy, look-ups, renumbering of entries and the session's history list.
#include "librarian/database.h"

#include "librarian/database/recordcontext.h"
#include "librarian/database/transaction.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"

namespace librarian
{

EErrorCode Database::getOrCreateListForListPath(
    EListType type, const std::vector<std::string>& path, bool isFolder, int ordering, List& list, bool* created)
{
    // Only playlist folders hold lists: a plain playlist above refuses the
    // list before anything is made, and the missing levels above it are made
    // as folders.
    if (const EErrorCode fits = checkListForTracks(type, path, false); fits != Ok)
        return fits;
    EErrorCode result = Ok;
    for (std::size_t level = 0; level < path.size(); ++level) {
        const bool last = level + 1 == path.size();
        const int levelOrdering = last ? ordering : List::kInvalidOrdering;
        const bool levelIsFolder = isFolder || (type == Playlist && !last);
        if (level == 0) {
            result = getOrCreateListForNoListParentAndTitle(type, path[0], levelIsFolder, levelOrdering, list, created);
        } else {
            const long long parentId = list.getId();
            const EListType parentType = list.getType();
            result = getOrCreateListForListParentByIdAndTitle(
                type, parentId, parentType, path[level], levelIsFolder, levelOrdering, list, created);
        }
        if (result != Ok)
            return result;
    }
    return result;
}

EErrorCode Database::checkListForTracks(EListType type, const std::vector<std::string>& path, bool withList)
{
    if (type != Playlist || path.empty())
        return Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    const std::size_t levels = withList ? path.size() : path.size() - 1;
    std::vector<std::string> prefix;
    for (std::size_t level = 0; level < levels; ++level) {
        prefix.push_back(path[level]);
        List found;
        const EErrorCode result = List::findByPath(*connection, type, prefix, found);
        if (result == NoMoreRows)
            return Ok;
        if (result != Ok)
            return result;
        const bool isList = level + 1 == path.size();
        if (!isList && !found.isFolder())
            return ListParentNotAFolder;
        if (isList && found.isFolder())
            return ListIsAFolder;
    }
    return Ok;
}

EErrorCode Database::getOrCreateListForNoListParentAndTitle(
    EListType type, const std::string& title, bool isFolder, int ordering, List& list, bool* created)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    list._type.setValue(static_cast<int>(type));
    EErrorCode result = List::findByTitleAndNoParent(*connection, type, title, list);
    bool made = false;
    if (result == NoMoreRows) {
        result = createNewListEntryWithParent(list, title, -1, type, {}, isFolder, ordering);
        made = result == Ok;
    }
    if (created)
        *created = made;
    return result;
}

EErrorCode Database::getOrCreateListForListParentByIdAndTitle(EListType type, long long parentId, EListType parentType,
    const std::string& title, bool isFolder, int ordering, List& list, bool* created)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    EErrorCode result = List::findByParentIdAndTitle(*connection, parentType, parentId, type, title, list);
    bool made = false;
    if (result == NoMoreRows) {
        // The record still holds the parent.
        std::vector<std::string> parentPath;
        try {
            parentPath = list.getListPath();
        } catch (const exception& error) {
            if (created)
                *created = false;
            return error.errorCode();
        }
        result = createNewListEntryWithParent(list, title, parentId, type, parentPath, isFolder, ordering);
        made = result == Ok;
    }
    if (created)
        *created = made;
    if (result != Ok)
        return result;

    // Found or created, the list is below the parent and all its ancestors.
    std::vector<ListHierarchy::ListKey> ancestors;
    result = ListHierarchy::findAllListIdsWhereListIdChildIs(*connection, parentId, type, ancestors);
    if (result != Ok)
        return result;
    ancestors.emplace_back(parentId, parentType);
    const std::vector<ListHierarchy::ListKey> self { { list.getId(), list.getType() } };
    for (const ListHierarchy::ListKey& ancestor : ancestors) {
        result = ListHierarchy::addListByListIdToListsByListIds(*connection, ancestor.first, ancestor.second, self);
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode Database::createNewListEntryWithParent(List& list, const std::string& title, long long parentId,
    EListType type, const std::vector<std::string>& parentPath, bool isFolder, int ordering)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    list._id.setNull();
    list._type.setValue(static_cast<int>(type));
    EErrorCode result = list.setTitle(title);
    if (result != Ok)
        return result;
    std::vector<std::string> path = parentId != -1 ? parentPath : std::vector<std::string>();
    path.push_back(title);
    result = list.setPath(path);
    if (result != Ok)
        return result;
    if (ordering == List::kInvalidOrdering)
        ordering = getChildHighestOrderOf(list._ordering.isNull() ? 0 : list._ordering.getValue(), parentId, type) + 1;
    list._ordering.setValue(ordering);
    list._isFolder.setValue(isFolder);
    list._trackCount.setValue(0);

    // Raised orderings, the row and its parent link go together or not at all.
    detail::Savepoint savepoint(*connection, "librarian_create_list");
    result = savepoint.begin();
    if (result == Ok)
        result = List::incrementOrdering(*connection, type, 1, ordering);
    if (result == Ok)
        result = list.save(*connection);
    if (result == Ok) {
        ListParentList link;
        link._listOriginId.setValue(list.getId());
        link._listOriginType.setValue(static_cast<int>(type));
        link._listParentId.setValue(parentId != -1 ? parentId : list.getId());
        link._listParentType.setValue(static_cast<int>(type));
        result = link.save(*connection);
    }
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok) {
        savepoint.rollBackAfterFailure();
        list._id.setNull();
        return result;
    }

    if (const std::shared_ptr<ListChangeNotifier> notifier = getRecordContext()) {
        const Transaction::Key key = Transaction::keyOf(*connection);
        if (key != 0) {
            // Delivered (or dropped) when the transaction ends: a copy, since
            // the caller's record may be gone by then.
            auto copy = std::make_shared<List>(list);
            notifier->notifyListStructureObservers(
                [copy](ListStructureObserver& observer) { observer.onListAdded(*copy, false); }, key);
        } else {
            notifier->notifyListStructureObservers(
                [&list](ListStructureObserver& observer) { observer.onListAdded(list, false); }, 0);
        }
    }
    return Ok;
}

int Database::getChildHighestOrderOf(int fallback, long long parentId, EListType type)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return -1;
    int highest = -1;
    if (parentId == -1) {
        const EErrorCode result = List::getMaximumOrdering(*connection, type, highest);
        return result == NoMoreRows ? 0 : highest;
    }
    const EErrorCode result = List::getHighestChildOrder(*connection, parentId, type, highest);
    return result == NoMoreRows ? fallback : highest;
}

std::vector<std::shared_ptr<List>> Database::getLists(EListType type, int databaseTypes)
{
    std::vector<std::shared_ptr<List>> lists;
    if (!isOfDatabaseType(databaseTypes))
        return lists;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return lists;
    const EErrorCode result = List::findAllOrderByIdAscending(type, *connection, lists);
    if (result != Ok)
        LIBRARIAN_LOG(Warning) << "failure while retrieving all playlists of database. errorCode: " << result;
    return lists;
}

bool Database::isListWithPathInDatabase(const std::string& listPath, EListType type, int databaseTypes)
{
    if (!isOfDatabaseType(databaseTypes))
        return false;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return false;
    std::vector<std::string> path;
    try {
        path = List::convertFromStringListPathToVectorListPath(listPath);
    } catch (const exception& error) {
        LIBRARIAN_LOG(Warning) << "failed to convert list path:" << error.errorCode();
        return false;
    }
    List found;
    const EErrorCode result = List::findByPath(*connection, type, path, found);
    if (result != Ok) {
        LIBRARIAN_LOG(Warning) << "failure while retrieving playlist of database. errorCode: " << result;
        return false;
    }
    return true;
}

std::shared_ptr<List> Database::getListByUniqueListId(long long uniqueListId)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection || !containsUniqueListId(uniqueListId))
        return {};
    const auto [rowId, type] = convertUniqueListIdToId(uniqueListId);
    std::shared_ptr<List> list = List::createList(type, shared_from_this());
    if (List::findByIdAndType(rowId, type, *connection, *list) != Ok)
        return {};
    return list;
}

EErrorCode Database::removeHolesInTrackNumbersOfList(long long uniqueListId)
{
    const auto [listId, type] = convertUniqueListIdToId(uniqueListId);
    if (listId == kInvalidListId)
        return Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return NoMetaDataConnection;
    std::vector<ListTrackList::Pointer> entries;
    EErrorCode result = ListTrackList::findAllByListIdOrderedByPlayOrder(*connection, listId, type, entries);
    if (result != Ok)
        return result;
    int number = 1;
    for (const ListTrackList::Pointer& entry : entries) {
        const int current = entry->_trackNumber.getValue();
        if (current != number) {
            result = ListTrackList::updateTrackNumber(*connection, entry->_listId.getValue(),
                static_cast<EListType>(entry->_listType.getValue()), entry->_trackId.getValue(), current, number);
            if (result != Ok)
                return result;
        }
        ++number;
    }
    return Ok;
}

EErrorCode Database::removeEmptyLists(EListType type)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    return connection ? List::removeAllEmpty(type, *connection) : Ok;
}

std::shared_ptr<List> Database::createHistorylistOfCurrentSession(const std::string& title)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    const std::shared_ptr<LibraryOperations> operations = getRecordContext();
    if (!connection || !operations)
        return _historyListOfSession;
    auto list = std::make_shared<List>();
    const EErrorCode result = operations->createList(HistoryList, shared_from_this(), title, false, *list);
    _historyListOfSession = result == Ok ? list : nullptr;
    return _historyListOfSession;
}

std::shared_ptr<List> Database::makeLatestHistorylistHistoryListOfSession()
{
    _historyListOfSession.reset();
    if (!getDatabaseConnectionMetaData())
        return _historyListOfSession;
    const std::vector<std::shared_ptr<List>> lists = getLists(HistoryList, AllDatabaseTypes);
    if (!lists.empty())
        _historyListOfSession = lists.back();
    return _historyListOfSession;
}

} // namespace librarian
