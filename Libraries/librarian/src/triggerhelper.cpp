#include "librarian/triggerhelper.h"

#include "librarian/databaseconnectioninterface.h"
#include "librarian/statementinterface.h"

namespace librarian
{

const std::string TriggerHelper::kTriggerPrefixDelete = "trigger_delete_";

EErrorCode TriggerHelper::createDeleteTrigger(const std::string& tableName, const std::string& viewName,
    const std::string& kindColumnName, EListType listType,
    const std::vector<std::pair<std::string, std::string>>& columnPairs, DatabaseConnectionInterface& connection)
{
    std::string query = "CREATE TRIGGER IF NOT EXISTS " + kTriggerPrefixDelete + viewName + " INSTEAD OF DELETE ON "
        + viewName + " FOR EACH ROW BEGIN   DELETE FROM " + tableName + " WHERE " + kindColumnName + " = "
        + std::to_string(static_cast<int>(listType));
    for (const auto& [viewColumn, tableColumn] : columnPairs)
        query += " AND OLD." + viewColumn + " = " + tableColumn;
    query += "; END";
    return execute(query, connection);
}

EErrorCode TriggerHelper::execute(const std::string& query, DatabaseConnectionInterface& connection)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = connection.prepareStatement(query, statement);
    if (prepared != Ok)
        return prepared;
    return statement->executeForNoResult();
}

} // namespace librarian
