#pragma once
// Shared by the list records' sources: the key columns of "List" as the
// foreign keys name them, a list type as SQL text, running one schema
// statement, and deleting every row of one list type.

#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/listtype.h"
#include "librarian/mappingclass.h"
#include "librarian/statementinterface.h"
#include "librarian/triggerhelper.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace librarian::listsql
{

// Plain texts, not List's strings: records may be built before those exist.
constexpr const char* kListTable = "List";
constexpr const char* kListId = "id";
constexpr const char* kListType = "type";

inline std::string typeText(EListType type)
{
    return std::to_string(static_cast<int>(type));
}

inline EErrorCode run(DatabaseConnectionInterface& connection, const std::string& query)
{
    return TriggerHelper::execute(query, connection);
}

// Deletes the rows of the table whose type column holds the type, and marks
// the file for clean-up.
inline EErrorCode removeAllOfType(
    DatabaseConnectionInterface& connection, const std::string& table, const std::string& typeColumn, EListType type)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result
        = connection.prepareStatement("DELETE FROM " + table + " WHERE " + typeColumn + " = ?", statement);
    if (result == Ok)
        result = statement->executeForNoResultWithValues({ static_cast<int>(type) });
    if (result == Ok)
        connection.dataWasRemoved();
    return result;
}

// Runs a statement kept in the connection's cache under (key, kind), locked
// from binding to the end of its execution.
inline EErrorCode runCached(DatabaseConnectionInterface& connection, const std::string& key,
    DatabaseConnectionInterface::EStatementType kind, const std::string& query, const std::vector<ColumnValue>& values)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = detail::cachedStatement(connection, key, kind, query, statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode bound = statement->bindValues(values);
    if (bound != Ok)
        return bound;
    return statement->executeForNoResult();
}

} // namespace librarian::listsql
