#pragma once
// Shared by the list look-ups: the selected list columns, the join of lists
// with their parent rows, reading a row into a list and binding a list read
// to the connection's library.

#include "librarian/database.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/statementinterface.h"

#include <string>

namespace librarian::listlookup
{

// "SELECT id, type, title, path, isFolder, trackCount, ordering", each
// column after `alias` ("j." or empty).
inline std::string selectedColumns(const std::string& alias)
{
    return "SELECT " + alias + List::kColumnNameId + ", " + alias + List::kColumnNameType + ", " + alias
        + List::kColumnNameTitle + ", " + alias + List::kColumnNamePath + ", " + alias + List::kColumnNameIsFolder
        + ", " + alias + List::kColumnNameTrackCount + ", " + alias + List::kColumnNameOrdering;
}

// " FROM <prefix>List INNER JOIN <prefix>ListParentList AS j1 ON id =
// listOriginId AND type = listOriginType"
inline std::string fromListsWithParents(const std::string& prefix)
{
    return " FROM " + prefix + List::kTableName + " INNER JOIN " + prefix + ListParentList::kTableName + " AS j1 ON "
        + List::kColumnNameId + " = " + ListParentList::kColumnNameListOriginId + " AND " + List::kColumnNameType
        + " = " + ListParentList::kColumnNameListOriginType;
}

// The seven list columns of the current row, in mapping order, through
// `buffers` kept from row to row; the columns read are left unchanged.
inline EErrorCode readList(StatementInterface& statement, List& out, List::RowBuffers& buffers)
{
    const EErrorCode result = List::readColumns(statement, out, buffers);
    if (result != Ok)
        return result;
    for (const List::ColumnAccessor accessor : List::columnList()) {
        ValueBase& value = accessor(out);
        if (!value.isReference())
            value.resetHasChanged();
    }
    return Ok;
}

// The seven list columns of the current row, in mapping order, for a
// single row.
inline EErrorCode readList(StatementInterface& statement, List& out)
{
    List::RowBuffers buffers;
    return readList(statement, out, buffers);
}

// Binds a list to the library of the connection and, when a shared pointer
// owns it, registers it with the library's Librarian (through its context).
inline void bindToLibrary(const DatabaseConnectionInterface& connection, List& list)
{
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return;
    list.setDatabase(database);
    if (list.thisAsShared())
        list.registerAsListChangeObserverAndSetLibrarian(database->getRecordContext());
}

} // namespace librarian::listlookup
