#pragma once
// The direct parent of every list: one row of "ListParentList" per list; a
// top-level list names itself. Also the crate-only view "CrateParentList" of
// the older schema and its triggers.

#include "librarian/listtype.h"
#include "librarian/mappingclass.h"
#include "librarian/value.h"

#include <string>
#include <vector>

namespace librarian
{

class List;

class ListParentList : public MappingClass<ListParentList>
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameListOriginId;
    static const std::string kColumnNameListOriginType;
    static const std::string kColumnNameListParentId;
    static const std::string kColumnNameListParentType;

    static std::vector<ColumnAccessor> initOffsets();

    ListParentList();

    // Inserts the row unless an equal row is stored (a second parent is not
    // replaced: remove the old row first).
    EErrorCode save(DatabaseConnectionInterface& connection) override;

    // The row of the list id (any type) into `out`'s ids: NoMoreRows for
    // none, MoreThanOneRow for several (then `out` is left alone).
    static EErrorCode findByListOriginId(
        DatabaseConnectionInterface& connection, long long listId, ListParentList& out);
    static EErrorCode removeByListOrigin(DatabaseConnectionInterface& connection, long long listId, EListType type);
    static EErrorCode createViews(DatabaseConnectionInterface& connection);
    static EErrorCode createTriggers(DatabaseConnectionInterface& connection);
    static EErrorCode createDeleteTrigger(DatabaseConnectionInterface& connection);
    static EErrorCode createInsertTrigger(DatabaseConnectionInterface& connection);

    ValueForeignKeyTuple<long long, List> _listOriginId;
    ValueForeignKeyTuple<int, List> _listOriginType;
    ValueForeignKeyTuple<long long, List> _listParentId;
    ValueForeignKeyTuple<int, List> _listParentType;
};

} // namespace librarian
