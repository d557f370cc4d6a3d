// The tree edits of lists of schema 1.9.1 in one library: removing lists by
// type, when empty and by path with their sub-lists, rewriting the paths
// below a list, renaming, moving under another list, and a record's own
// row and entries.
#include "librarian/legacy/list_1_9_1.h"

#include "librarian/database/recordcontext.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"

#include "legacysql.h"

#include <algorithm>

namespace librarian
{

namespace
{

const std::string kKey = List_1_9_1::kStatementKeyTag + List_1_9_1::kTableName;

// Runs a statement prepared for this call only.
EErrorCode runOnce(
    DatabaseConnectionInterface& connection, const std::string& query, const std::vector<ColumnValue>& values)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode result = legacysql::prepareOnce(connection, query, statement);
    return result == Ok ? statement->executeForNoResultWithValues(values) : result;
}

// The path text of the parts, or InvalidListPath.
EErrorCode pathText(const List_1_9_1::Titles& parts, std::string& out)
{
    return legacysql::caught([&] {
        out = List_1_9_1::convertFromVectorListPathToStringListPath(parts);
        return Ok;
    });
}

EErrorCode partsOf(const std::string& path, List_1_9_1::Titles& out)
{
    return legacysql::caught([&] {
        out = List_1_9_1::convertFromStringListPathToVectorListPath(path);
        return Ok;
    });
}

} // namespace

EErrorCode List_1_9_1::clear(EListType type, DatabaseConnectionInterface& connection)
{
    const EErrorCode result = removeAll(type, connection);
    if (result == Ok)
        connection.dataWasRemoved();
    return result;
}

EErrorCode List_1_9_1::removeAll(EListType type, DatabaseConnectionInterface& connection)
{
    return legacysql::runCached(
        connection, kKey, kStatementRemoveAll, "DELETE FROM List WHERE type = ?", { static_cast<int>(type) });
}

EErrorCode List_1_9_1::removeAllEmpty(EListType type, DatabaseConnectionInterface& connection)
{
    return legacysql::runCached(connection, kKey, kStatementRemoveAllEmpty,
        "DELETE FROM List WHERE type = ? AND id NOT IN ( SELECT listId FROM ListTrackList WHERE listType = ? )",
        { static_cast<int>(type), static_cast<int>(type) });
}

EErrorCode List_1_9_1::removeListAndSubListsByListPath(
    DatabaseConnectionInterface& connection, EListType type, const Titles& path)
{
    if (path.empty())
        return Ok;
    std::string text;
    const EErrorCode result = pathText(path, text);
    if (result != Ok)
        return result;
    // The type is the second parameter after ?1.
    return runOnce(connection, "DELETE FROM List WHERE " + legacysql::kPathPrefixCondition + " AND type = ?",
        { text, static_cast<int>(type) });
}

EErrorCode List_1_9_1::updateListPathsFrom(
    DatabaseConnectionInterface& connection, EListType type, const Titles& oldPath, const Titles& newPath)
{
    std::string oldText;
    std::string newText;
    EErrorCode result = pathText(oldPath, oldText);
    if (result == Ok)
        result = pathText(newPath, newText);
    if (result != Ok)
        return result;
    Lists lists;
    result = findAll(type, connection, lists);
    if (result != Ok)
        return result;
    Lists changed;
    for (const Pointer& list : lists) {
        const std::string& path = list->_path.getValue();
        if (oldText.empty())
            list->_path.setValue(newText + path);
        else if (path.compare(0, oldText.size(), oldText) == 0)
            list->_path.setValue(newText + path.substr(oldText.size()));
        else
            continue;
        changed.push_back(list);
    }
    for (const Pointer& list : changed) {
        result = list->update();
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode List_1_9_1::renameListByListPath(
    DatabaseConnectionInterface& connection, EListType type, const Titles& path, const std::string& title)
{
    if (path.empty())
        return Ok;
    // Both path texts are made before anything is written, so an invalid
    // new title changes nothing.
    Titles renamed = path;
    renamed.back() = title;
    std::string oldText;
    std::string newText;
    EErrorCode result = pathText(path, oldText);
    if (result == Ok)
        result = pathText(renamed, newText);
    if (result != Ok)
        return result;
    result = legacysql::runCached(connection, kKey, kStatementRenameByPath,
        "UPDATE List SET title = ? WHERE path = ? AND type = ?", { title, oldText, static_cast<int>(type) });
    if (result != Ok)
        return result;
    return updateListPathsFrom(connection, type, path, renamed);
}

EErrorCode List_1_9_1::moveListByIdToListById(
    DatabaseConnectionInterface& connection, long long id, EListType type, long long targetId, EListType targetType)
{
    // Everything is read and checked before the first write: the moved
    // lists (the list and all below it), the two rows and their paths.
    using Key = ListHierarchy::ListKey;
    std::vector<Key> moved;
    EErrorCode result = ListHierarchy::findAllChildrenOfListById(connection, id, type, moved);
    if (result != Ok)
        return result;
    const bool toItself = targetId == id && targetType == type;
    if (std::find(moved.begin(), moved.end(), Key { targetId, targetType }) != moved.end())
        return InvalidValue;
    moved.emplace_back(id, type);

    List_1_9_1 target;
    List_1_9_1 list;
    result = findByIdAndType(targetId, targetType, connection, target);
    if (result == Ok)
        result = findByIdAndType(id, type, connection, list);
    Titles oldPath;
    Titles newPath;
    if (result == Ok)
        result = partsOf(list._path.getValue(), oldPath);
    if (result == Ok && !toItself)
        result = partsOf(target._path.getValue(), newPath);
    if (result != Ok)
        return result;
    newPath.push_back(list._title.getValue());
    std::string checked;
    result = pathText(newPath, checked);
    if (result != Ok)
        return result;

    result = ListParentList::removeByListOrigin(connection, id, type);
    for (std::size_t i = 0; result == Ok && i < moved.size(); ++i)
        result = ListHierarchy::removeByListIdChildAndNotListId(connection, moved[i].first, moved[i].second, id, type);
    if (result != Ok)
        return result;
    ListParentList parent;
    parent._listOriginId.setValue(id);
    parent._listOriginType.setValue(static_cast<int>(type));
    parent._listParentId.setValue(targetId);
    parent._listParentType.setValue(static_cast<int>(targetType));
    result = legacysql::caught([&] { return parent.save(connection); });
    if (result != Ok)
        return result;
    if (!toItself) {
        std::vector<Key> above;
        result = ListHierarchy::findAllListIdsWhereListIdChildIs(connection, targetId, targetType, above);
        if (result != Ok)
            return result;
        above.emplace_back(targetId, targetType);
        for (const auto& [aboveId, aboveType] : above) {
            result = ListHierarchy::addListByListIdToListsByListIds(connection, aboveId, aboveType, moved);
            if (result != Ok)
                return result;
        }
    }
    return updateListPathsFrom(connection, type, oldPath, newPath);
}

EErrorCode List_1_9_1::remove()
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(error);
    if (!connection)
        return error;
    error = runOnce(*connection, "DELETE FROM List WHERE type = ? AND id = ?", { _type.getValue(), _id.getValue() });
    if (error == Ok)
        connection->dataWasRemoved();
    return error;
}

EErrorCode List_1_9_1::clear()
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(error);
    if (!connection)
        return error == NoMetaDataConnection ? NoConnection : error;
    error = legacysql::caught([&] {
        return ListTrackList::removeAll(static_cast<EListType>(_type.getValue()), _id.getValue(), *connection);
    });
    if (error == Ok)
        notifyTrackNumbersChanged();
    return error;
}

} // namespace librarian
