// Edits of the list tree beyond one record: shifting orderings, removing all
// (empty) lists of a type, removing a list with its sub-lists by path,
// renaming by path, moving a list under another, and rewriting the paths
// below a list whose title or place changed.
//
// A path selects exactly that list and the lists below it: paths are
// compared byte for byte (no LIKE, which would ignore case and treat "%" and
// "_" as wildcards). Renames and moves are checked before the first write and
// run in a savepoint, so a refused or failed edit leaves the tree as it was.
#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/statementinterface.h"

#include "listsql.h"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace librarian
{

namespace
{

using Kind = DatabaseConnectionInterface::EStatementType;

constexpr Kind kStatementRemoveAll = static_cast<Kind>(27);
constexpr Kind kStatementRemoveAllEmpty = static_cast<Kind>(30);
constexpr Kind kStatementRename = static_cast<Kind>(60);
constexpr Kind kStatementIncrementOrdering = static_cast<Kind>(65);

using listsql::runCached;

// Runs `work` in a savepoint: released on success, rolled back otherwise.
template <typename Work> EErrorCode inSavepoint(DatabaseConnectionInterface& connection, const char* name, Work work)
{
    detail::Savepoint savepoint(connection, name);
    EErrorCode result = savepoint.begin();
    if (result != Ok)
        return result;
    result = work();
    if (result == Ok)
        result = savepoint.release();
    if (result != Ok)
        savepoint.rollBackAfterFailure();
    return result;
}

EErrorCode pathText(const std::vector<std::string>& path, std::string& out)
{
    try {
        out = List::convertFromVectorListPathToStringListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
    }
    return Ok;
}

bool isValidTitle(const std::string& title)
{
    return !title.empty() && title.find(List::kPathSeparator) == std::string::npos;
}

// Deletes the hierarchy rows from each ancestor to each list of the subtree.
EErrorCode removeHierarchyRows(DatabaseConnectionInterface& connection,
    const std::vector<ListHierarchy::ListKey>& ancestors, const std::vector<ListHierarchy::ListKey>& subtree)
{
    if (ancestors.empty())
        return Ok;
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = connection.prepareStatement("DELETE FROM " + ListHierarchy::kTableName + " WHERE "
            + ListHierarchy::kColumnNameListId + " = ? AND " + ListHierarchy::kColumnNameListType + " = ? AND "
            + ListHierarchy::kColumnNameListIdChild + " = ? AND " + ListHierarchy::kColumnNameListTypeChild + " = ?",
        statement);
    for (const auto& [ancestorId, ancestorType] : ancestors)
        for (const auto& [childId, childType] : subtree)
            if (result == Ok)
                result = statement->executeForNoResultWithValues(
                    { ancestorId, static_cast<int>(ancestorType), childId, static_cast<int>(childType) });
    return result;
}

} // namespace

EErrorCode List::incrementOrdering(
    DatabaseConnectionInterface& connection, EListType type, int amount, int from, int to)
{
    Lists moved;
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
    result = runCached(connection, kTableName + (withEnd ? "_WITH_END_ORDERING" : "_WITHOUT_END_ORDERING"),
        kStatementIncrementOrdering, query, values);
    // The moved lists read their place again (also after a failure) and tell
    // their observers.
    for (const std::shared_ptr<List>& list : moved) {
        const EErrorCode updated = list->updateOrdering();
        if (updated != Ok)
            std::cerr << "List \"" << list->getTitle() << "\" could not read its new place. ErrorCode: " << updated
                      << std::endl;
    }
    return result;
}

EErrorCode List::removeAll(EListType type, DatabaseConnectionInterface& connection)
{
    return runCached(connection, kTableName, kStatementRemoveAll,
        "DELETE FROM " + kTableName + " WHERE " + kColumnNameType + " = ?", { static_cast<int>(type) });
}

EErrorCode List::removeAllEmpty(EListType type, DatabaseConnectionInterface& connection)
{
    return runCached(connection, kTableName, kStatementRemoveAllEmpty,
        "DELETE FROM " + kTableName + " WHERE " + kColumnNameType + " = ? AND " + kColumnNameId + " NOT IN ( SELECT "
            + ListTrackList::kColumnNameListId + " FROM " + ListTrackList::kTableName + " WHERE "
            + ListTrackList::kColumnNameListType + " = ? )",
        { static_cast<int>(type), static_cast<int>(type) });
}

EErrorCode List::removeListAndSubListsByListPath(
    DatabaseConnectionInterface& connection, EListType type, const std::vector<std::string>& path)
{
    if (path.empty())
        return Ok;
    std::string text;
    const EErrorCode joined = pathText(path, text);
    if (joined != Ok)
        return joined;
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = connection.prepareStatement("DELETE FROM " + kTableName + " WHERE substr("
            + kColumnNamePath + ", 1, length(?1)) = ?1 AND " + kColumnNameType + " = ?2",
        statement);
    if (prepared != Ok)
        return prepared;
    return statement->executeForNoResultWithValues({ text, static_cast<int>(type) });
}

EErrorCode List::updateListPathsFrom(DatabaseConnectionInterface& connection, EListType type,
    const std::vector<std::string>& oldPath, const std::vector<std::string>& newPath)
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
    for (const std::shared_ptr<List>& list : lists) {
        const std::string path = list->getPath();
        if (path.compare(0, oldText.size(), oldText) != 0)
            continue;
        list->_path.setValue(newText + path.substr(oldText.size()));
        changed.push_back(list);
    }
    if (changed.empty())
        return Ok;
    return inSavepoint(connection, "list_paths", [&changed, &connection]() {
        for (const std::shared_ptr<List>& list : changed) {
            const EErrorCode updated = list->update(connection);
            if (updated != Ok)
                return updated;
        }
        return Ok;
    });
}

EErrorCode List::renameListByListPath(DatabaseConnectionInterface& connection, EListType type,
    const std::vector<std::string>& path, const std::string& title)
{
    if (path.empty())
        return Ok;
    if (!isValidTitle(title))
        return InvalidListPath;
    std::string text;
    EErrorCode result = pathText(path, text);
    if (result != Ok)
        return result;
    if (path.back() == title)
        return Ok;
    std::vector<std::string> newPath = path;
    newPath.back() = title;
    List found;
    result = findByPath(connection, type, path, found);
    if (result != Ok)
        return result;
    result = findByPath(connection, type, newPath, found);
    if (result == Ok)
        return ConstraintViolation;
    if (result != NoMoreRows)
        return result;

    return inSavepoint(connection, "list_rename", [&]() {
        const EErrorCode renamed = runCached(connection, kTableName, kStatementRename,
            "UPDATE " + kTableName + " SET " + kColumnNameTitle + " = ? WHERE " + kColumnNamePath + " = ? AND "
                + kColumnNameType + " = ?",
            { title, text, static_cast<int>(type) });
        return renamed != Ok ? renamed : updateListPathsFrom(connection, type, path, newPath);
    });
}

EErrorCode List::moveListByIdToListById(DatabaseConnectionInterface& connection, long long listId, EListType listType,
    long long targetId, EListType targetType)
{
    // Everything is checked before the first write.
    if (listType != targetType)
        return InvalidValue;
    const bool toRoot = targetId == listId;
    List moved;
    EErrorCode result = findByIdAndType(listId, listType, connection, moved);
    if (result != Ok)
        return result;
    List target;
    if (!toRoot) {
        result = findByIdAndType(targetId, targetType, connection, target);
        if (result != Ok)
            return result;
    }
    std::vector<ListHierarchy::ListKey> subtree;
    result = ListHierarchy::findAllChildrenOfListById(connection, listId, listType, subtree);
    if (result != Ok)
        return result;
    const ListHierarchy::ListKey targetKey(targetId, targetType);
    if (!toRoot && std::find(subtree.begin(), subtree.end(), targetKey) != subtree.end())
        return InvalidValue;
    subtree.emplace_back(listId, listType);
    std::vector<ListHierarchy::ListKey> formerAncestors;
    result = ListHierarchy::findAllListIdsWhereListIdChildIs(connection, listId, listType, formerAncestors);
    std::vector<ListHierarchy::ListKey> newAncestors;
    if (result == Ok && !toRoot) {
        result = ListHierarchy::findAllListIdsWhereListIdChildIs(connection, targetId, targetType, newAncestors);
        newAncestors.push_back(targetKey);
    }
    if (result != Ok)
        return result;
    std::vector<std::string> oldPath;
    std::vector<std::string> newPath;
    try {
        oldPath = moved.getListPath();
        newPath = toRoot ? std::vector<std::string>() : target.getListPath();
    } catch (const exception& error) {
        return error.errorCode();
    }
    newPath.push_back(moved.getTitle());

    return inSavepoint(connection, "list_move", [&]() {
        EErrorCode step = ListParentList::removeByListOrigin(connection, listId, listType);
        if (step == Ok)
            step = removeHierarchyRows(connection, formerAncestors, subtree);
        if (step == Ok) {
            ListParentList link;
            link._listOriginId.setValue(listId);
            link._listOriginType.setValue(listType);
            link._listParentId.setValue(targetId);
            link._listParentType.setValue(targetType);
            step = link.save(connection);
        }
        for (std::size_t i = 0; step == Ok && i < newAncestors.size(); ++i)
            step = ListHierarchy::addListByListIdToListsByListIds(
                connection, newAncestors[i].first, newAncestors[i].second, subtree);
        return step == Ok ? updateListPathsFrom(connection, listType, oldPath, newPath) : step;
    });
}

} // namespace librarian
