#include "librarian/tracks/valuereferencewithcategory.h"

namespace librarian::detail
{

EErrorCode saveCategoryValue(DatabaseConnectionInterface& connection, const ReferenceNames& names,
    const ColumnValue& ownerId, const ColumnValue& category, const ColumnValue& value)
{
    const std::string key = "ValueReferenceWithCategoryBase " + *names.table + " " + *names.idColumn + " "
        + *names.categoryColumn + " " + *names.valueColumn;
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = cachedStatement(connection, key, kStatementSaveCategoryValue,
        "INSERT OR REPLACE INTO " + *names.table + " ( " + *names.idColumn + ", " + *names.categoryColumn + ", "
            + *names.valueColumn + ") VALUES (?, ?, ?)",
        statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode bound = statement->bindValues({ ownerId, category, value });
    if (bound != Ok)
        return bound;
    return statement->executeForNoResult();
}

EErrorCode readCategoryRow(DatabaseConnectionInterface& connection, const ReferenceNames& names,
    const std::string& keyPrefix, DatabaseConnectionInterface::EStatementType kind, const std::string& dateExpression,
    const std::vector<ColumnValue>& values, std::unique_lock<StatementInterface>& lock,
    std::shared_ptr<StatementInterface>& statement)
{
    const std::string key
        = keyPrefix + *names.valueColumn + " " + *names.table + " " + *names.idColumn + " " + *names.categoryColumn;
    std::string query = "SELECT " + *names.valueColumn;
    if (!dateExpression.empty())
        query += ", " + dateExpression;
    query += " FROM " + *names.table + " WHERE " + *names.idColumn + " = ? AND " + *names.categoryColumn + " = ?";
    const EErrorCode prepared = cachedStatement(connection, key, kind, query, statement);
    if (prepared != Ok)
        return prepared;
    lock = std::unique_lock<StatementInterface>(*statement);
    const EErrorCode bound = statement->bindValues(values);
    if (bound != Ok)
        return bound;
    return statement->executeForNextResult();
}

} // namespace librarian::detail
