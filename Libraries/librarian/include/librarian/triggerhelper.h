#pragma once
// INSTEAD OF DELETE triggers that let the compatibility views of the list
// tables accept deletes, and the running of the views' other schema
// statements. All names are program constants of the callers.

#include "librarian/errorcode.h"
#include "librarian/listtype.h"

#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class DatabaseConnectionInterface;

class TriggerHelper
{
public:
    static const std::string kTriggerPrefixDelete;

    // Pairs: (view column, table column) of each key column.
    static EErrorCode createDeleteTrigger(const std::string& tableName, const std::string& viewName,
        const std::string& kindColumnName, EListType listType,
        const std::vector<std::pair<std::string, std::string>>& columnPairs, DatabaseConnectionInterface& connection);

    // Prepares and runs one schema statement (a view or trigger).
    static EErrorCode execute(const std::string& query, DatabaseConnectionInterface& connection);
};

} // namespace librarian
