#pragma once
// The ancestor closure of the list tree: a row of "ListHierarchy" for every
// (ancestor, descendant) pair at any depth, never a list with itself. Also
// the crate-only view "CrateHierarchy" of the older schema and its triggers.
//
// Design note: adding one list below several ancestors writes its rows in
// one savepoint (all or none); a pair already stored is not written again.

#include "librarian/listtype.h"
#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class List;

class ListHierarchy : public MappingClass<ListHierarchy>
{
public:
    using ListKey = std::pair<long long, EListType>;

    static const std::string kTableName;
    static const std::string kColumnNameListId;
    static const std::string kColumnNameListType;
    static const std::string kColumnNameListIdChild;
    static const std::string kColumnNameListTypeChild;
    // Statement cache kinds under the table name.
    static constexpr DatabaseConnectionInterface::EStatementType kStatementRemoveAncestorsButOne
        = static_cast<DatabaseConnectionInterface::EStatementType>(22);
    static constexpr DatabaseConnectionInterface::EStatementType kStatementFindDescendants
        = static_cast<DatabaseConnectionInterface::EStatementType>(61);

    static std::vector<ColumnAccessor> initOffsets();

    ListHierarchy();

    // Inserts the row unless an equal row is stored.
    EErrorCode save(DatabaseConnectionInterface& connection) override;

    static EErrorCode createViews(DatabaseConnectionInterface& connection);
    static EErrorCode createTriggers(DatabaseConnectionInterface& connection);

    // A row from the ancestor to each descendant (one whose id is the
    // ancestor's own is skipped).
    static EErrorCode addListByListIdToListsByListIds(DatabaseConnectionInterface& connection, long long listId,
        EListType type, const std::vector<ListKey>& descendants);
    // Removes the descendant's ancestor rows but the one of the kept list.
    static EErrorCode removeByListIdChildAndNotListId(DatabaseConnectionInterface& connection, long long childId,
        EListType childType, long long keptId, EListType keptType);
    static EErrorCode removeByListIdChildListTypeChild(
        DatabaseConnectionInterface& connection, long long childId, EListType childType);
    // Every list below the list, at any depth; `out` is replaced.
    static EErrorCode findAllChildrenOfListById(
        DatabaseConnectionInterface& connection, long long listId, EListType type, std::vector<ListKey>& out);
    // Every ancestor of the list whose type is `type`; `out` is replaced.
    static EErrorCode findAllListIdsWhereListIdChildIs(
        DatabaseConnectionInterface& connection, long long listId, EListType type, std::vector<ListKey>& out);

    ValueForeignKeyTuple<long long, List> _listId;
    ValueForeignKeyTuple<int, List> _listType;
    ValueForeignKeyTuple<long long, List> _listIdChild;
    ValueForeignKeyTuple<int, List> _listTypeChild;
};

} // namespace librarian
