#include "librarian/migration/databasealterationhelper.h"

#include "librarian/statementinterface.h"
#include "librarian/value.h"

#include <charconv>
#include <stdexcept>

namespace librarian
{

namespace
{

// Six digits after the point, the decimal point a point in every locale.
template <typename T> std::string fixedText(T number)
{
    char buffer[400];
    const auto written
        = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(number), std::chars_format::fixed, 6);
    if (written.ec != std::errc())
        return {};
    return std::string(buffer, written.ptr);
}

std::unique_ptr<ValueBase> columnValueFor(const std::string& table, const ColumnTuple& column)
{
    const std::string& name = std::get<0>(column);
    const bool withIndex = std::get<2>(column);
    const bool unique = std::get<3>(column);
    switch (std::get<1>(column).index()) {
    case 0:
        return std::make_unique<Value<int>>(table, name, withIndex, unique);
    case 1:
        return std::make_unique<Value<long long>>(table, name, withIndex, unique);
    case 2:
        return std::make_unique<Value<std::string>>(table, name, withIndex, unique);
    case 3:
        return std::make_unique<Value<double>>(table, name, withIndex, unique);
    case 4:
        return std::make_unique<Value<float>>(table, name, withIndex, unique);
    case 5:
        return std::make_unique<Value<bool>>(table, name, withIndex, unique);
    case 6:
        return std::make_unique<Value<Bytes>>(table, name, withIndex, unique);
    default:
        return nullptr;
    }
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ",";
        text += name;
    }
    return text;
}

} // namespace

EErrorCode executeSimple(std::string statement, DatabaseConnectionInterface& connection)
{
    std::shared_ptr<StatementInterface> prepared;
    const EErrorCode result = connection.prepareStatement(statement, prepared);
    if (result != Ok)
        return result;
    if (!prepared)
        return NoStatement;
    return prepared->executeForNoResult();
}

EErrorCode DatabaseConnectionInterface::getDatabaseAlterationHelper(
    std::shared_ptr<DatabaseAlterationHelperInterface>& helper)
{
    helper = std::make_shared<DatabaseAlterationHelperSqlite>(*this);
    return Ok;
}

DatabaseAlterationHelperSqlite::DatabaseAlterationHelperSqlite(DatabaseConnectionInterface& connection)
    : _connection(connection)
{
}

std::string DatabaseAlterationHelperSqlite::quoted(const std::string& name) const
{
    const std::string quote = _connection.getStringForQueryStringQuoting();
    return quote + name + quote;
}

std::string DatabaseAlterationHelperSqlite::bracketed(const std::string& name) const
{
    return _connection.getStringForColumnNameQuotingOpening() + name
        + _connection.getStringForColumnNameQuotingClosing();
}

std::string DatabaseAlterationHelperSqlite::defaultValueText(const ColumnValue& value)
{
    switch (value.index()) {
    case 0:
        return std::to_string(std::get<int>(value));
    case 1:
        return std::to_string(std::get<long long>(value));
    case 2:
        return std::get<std::string>(value);
    case 3:
        return fixedText(std::get<double>(value));
    case 4:
        return fixedText(std::get<float>(value));
    case 5:
        return std::get<bool>(value) ? "1" : "0";
    case 6: {
        std::string text;
        for (const unsigned char byte : std::get<Bytes>(value))
            text += std::to_string(static_cast<int>(byte));
        return text;
    }
    default:
        return {};
    }
}

EErrorCode DatabaseAlterationHelperSqlite::addTableWithColumns(
    const std::string& table, const std::vector<ColumnTuple>& columns)
{
    std::vector<std::unique_ptr<ValueBase>> made;
    EErrorCode result = Ok;
    for (const ColumnTuple& column : columns) {
        std::unique_ptr<ValueBase> value = columnValueFor(table, column);
        if (!value)
            result = ColumnWithoutType;
        else
            made.push_back(std::move(value));
    }
    if (result != Ok)
        return result;
    std::vector<const ValueBase*> values;
    values.reserve(made.size());
    for (const auto& value : made)
        values.push_back(value.get());
    return addTableWithColumns(table, values);
}

EErrorCode DatabaseAlterationHelperSqlite::addTableWithColumns(
    const std::string& table, const std::vector<const ValueBase*>& columns)
{
    if (_connection.isTableAvailable(table))
        return TableAlreadyExists;
    return _connection.createTableWithColumnsAndIndexes(table, columns);
}

EErrorCode DatabaseAlterationHelperSqlite::hasColumn(const std::string& table, const std::string& column, bool& found)
{
    if (table.empty() || column.empty())
        return NoSearchCondition;
    found = false;
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = _connection.prepareStatement("PRAGMA table_info( " + quoted(table) + " )", statement);
    if (prepared != Ok)
        return prepared;
    if (!statement)
        return NoStatement;
    EErrorCode result = statement->executeForNextResult();
    while (result == Ok) {
        ColumnValue name;
        if (statement->getResult(Text, 1, name) == Ok && std::holds_alternative<std::string>(name)
            && std::get<std::string>(name) == column) {
            found = true;
            break;
        }
        result = statement->executeForNextResult();
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode DatabaseAlterationHelperSqlite::addColumn(
    const std::string& table, const std::string& column, ValueType type)
{
    std::string typeName;
    if (type == Integer || type == Integer64)
        typeName = " INTEGER";
    else if (type == Text)
        typeName = " TEXT";
    else
        throw std::logic_error("Type support not implemented");
    bool found = false;
    const EErrorCode looked = hasColumn(table, column, found);
    if (looked != Ok)
        return looked;
    if (found)
        return Ok;
    return executeSimple("ALTER TABLE " + quoted(table) + " ADD COLUMN " + bracketed(column) + typeName, _connection);
}

EErrorCode DatabaseAlterationHelperSqlite::addUntypedColumn(
    const std::string& table, const std::string& column, const std::string& tail, bool withIndex)
{
    bool found = false;
    const EErrorCode looked = hasColumn(table, column, found);
    if (looked != Ok)
        return looked;
    if (found)
        return Ok;
    const EErrorCode added
        = executeSimple("ALTER TABLE " + quoted(table) + " ADD COLUMN " + bracketed(column) + tail, _connection);
    if (added != Ok || !withIndex)
        return added;
    return executeSimple(
        "CREATE INDEX index_" + table + "_" + column + " ON " + table + " ( " + column + " )", _connection);
}

EErrorCode DatabaseAlterationHelperSqlite::addColumn(
    const std::string& table, const std::string& column, bool withIndex)
{
    return addUntypedColumn(table, column, std::string(), withIndex);
}

EErrorCode DatabaseAlterationHelperSqlite::addColumn(
    const std::string& table, const std::string& column, const ColumnValue& defaultValue, bool withIndex)
{
    return addUntypedColumn(table, column, " DEFAULT " + bracketed(defaultValueText(defaultValue)), withIndex);
}

EErrorCode DatabaseAlterationHelperSqlite::removeTable(const std::string& table)
{
    return executeSimple("DROP TABLE IF EXISTS " + quoted(table), _connection);
}

EErrorCode DatabaseAlterationHelperSqlite::removeColumn(const std::string&, const std::string&)
{
    return AlterationNotSupported;
}

EErrorCode DatabaseAlterationHelperSqlite::removeIndex(const std::string& index)
{
    return executeSimple("DROP INDEX IF EXISTS " + quoted(index), _connection);
}

EErrorCode DatabaseAlterationHelperSqlite::changeTableName(const std::string& oldName, const std::string& newName)
{
    return executeSimple("ALTER TABLE " + quoted(oldName) + " RENAME TO " + quoted(newName), _connection);
}

EErrorCode DatabaseAlterationHelperSqlite::changeColumnName(const std::string&, const std::string&, const std::string&)
{
    return AlterationNotSupported;
}

EErrorCode DatabaseAlterationHelperSqlite::copyTableData(const std::string& source, const std::string& target,
    const std::vector<std::string>& sourceColumns, const std::vector<std::string>& targetColumns, bool orIgnore,
    std::string trailing)
{
    std::string statement = "INSERT";
    if (orIgnore)
        statement += " OR IGNORE";
    statement += " INTO " + target + " ";
    if (!targetColumns.empty())
        statement += "(" + joined(targetColumns) + ")";
    statement += " SELECT " + (sourceColumns.empty() ? std::string("*") : joined(sourceColumns));
    statement += " FROM " + source + " " + trailing;
    return executeSimple(std::move(statement), _connection);
}

EErrorCode DatabaseAlterationHelperSqlite::removeView(const std::string& view)
{
    return executeSimple("DROP VIEW IF EXISTS " + quoted(view), _connection);
}

EErrorCode DatabaseAlterationHelperSqlite::removeTrigger(const std::string& trigger)
{
    return executeSimple("DROP TRIGGER IF EXISTS " + quoted(trigger), _connection);
}

} // namespace librarian
