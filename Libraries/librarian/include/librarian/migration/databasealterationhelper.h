#pragma once
// The schema changes migration steps make on one connection: add tables and
// columns, test for a column, drop tables, indexes, views and triggers,
// rename a table and copy rows from one table into another.
//
// Design notes:
// - Names come from the record classes' constants, never from outside
//   input: tables and strings are put between the connection's string
//   quotes, columns between its column-name marks, and the index and copy
//   statements carry them bare.
// - Default values are written without regard to the locale (1.5 is
//   "1.500000" whatever the number format), and every default made this way
//   is stored as text (a bracketed word after DEFAULT).
// - SQLite cannot drop or rename a column here: those two report
//   AlterationNotSupported and change nothing.
// - The helper keeps no state between calls; the connection must outlive it.

#include "librarian/columnvalue.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace librarian
{

class ValueBase;

// Column name, a value whose alternative gives the column's type, with
// index, unique.
using ColumnTuple = std::tuple<std::string, ColumnValue, bool, bool>;

class DatabaseAlterationHelperInterface
{
public:
    virtual ~DatabaseAlterationHelperInterface() = default;
    virtual EErrorCode addTableWithColumns(const std::string& table, const std::vector<ColumnTuple>& columns) = 0;
    virtual EErrorCode addTableWithColumns(const std::string& table, const std::vector<const ValueBase*>& columns) = 0;
    // Types 1 and 2 (INTEGER) and 3 (TEXT) only; throws std::logic_error
    // "Type support not implemented" for the others.
    virtual EErrorCode addColumn(const std::string& table, const std::string& column, ValueType type) = 0;
    virtual EErrorCode addColumn(const std::string& table, const std::string& column, bool withIndex) = 0;
    virtual EErrorCode addColumn(
        const std::string& table, const std::string& column, const ColumnValue& defaultValue, bool withIndex)
        = 0;
    virtual EErrorCode removeTable(const std::string& table) = 0;
    virtual EErrorCode removeColumn(const std::string& table, const std::string& column) = 0;
    virtual EErrorCode removeIndex(const std::string& index) = 0;
    virtual EErrorCode changeTableName(const std::string& oldName, const std::string& newName) = 0;
    virtual EErrorCode changeColumnName(
        const std::string& table, const std::string& oldName, const std::string& newName)
        = 0;
    // INSERT [OR IGNORE] INTO target (columns) SELECT columns FROM source
    // trailing; no column lists copy every column.
    virtual EErrorCode copyTableData(const std::string& source, const std::string& target,
        const std::vector<std::string>& sourceColumns, const std::vector<std::string>& targetColumns, bool orIgnore,
        std::string trailing)
        = 0;
    virtual EErrorCode removeView(const std::string& view) = 0;
    virtual EErrorCode removeTrigger(const std::string& trigger) = 0;
};

class DatabaseAlterationHelperSqlite : public DatabaseAlterationHelperInterface
{
public:
    explicit DatabaseAlterationHelperSqlite(DatabaseConnectionInterface& connection);

    EErrorCode addTableWithColumns(const std::string& table, const std::vector<ColumnTuple>& columns) override;
    EErrorCode addTableWithColumns(const std::string& table, const std::vector<const ValueBase*>& columns) override;
    EErrorCode addColumn(const std::string& table, const std::string& column, ValueType type) override;
    EErrorCode addColumn(const std::string& table, const std::string& column, bool withIndex) override;
    EErrorCode addColumn(
        const std::string& table, const std::string& column, const ColumnValue& defaultValue, bool withIndex) override;
    EErrorCode removeTable(const std::string& table) override;
    EErrorCode removeColumn(const std::string& table, const std::string& column) override;
    EErrorCode removeIndex(const std::string& index) override;
    EErrorCode changeTableName(const std::string& oldName, const std::string& newName) override;
    EErrorCode changeColumnName(
        const std::string& table, const std::string& oldName, const std::string& newName) override;
    EErrorCode copyTableData(const std::string& source, const std::string& target,
        const std::vector<std::string>& sourceColumns, const std::vector<std::string>& targetColumns, bool orIgnore,
        std::string trailing) override;
    EErrorCode removeView(const std::string& view) override;
    EErrorCode removeTrigger(const std::string& trigger) override;

    // Whether the table has the column (letter case counts); NoSearchCondition
    // for an empty name, and `found` untouched then.
    EErrorCode hasColumn(const std::string& table, const std::string& column, bool& found);

    // The text a default value is written as (bytes as their decimal values
    // one after the other; blank gives an empty text).
    static std::string defaultValueText(const ColumnValue& value);

private:
    std::string quoted(const std::string& name) const;
    std::string bracketed(const std::string& name) const;
    // ALTER TABLE ... ADD COLUMN with the given tail, then the index.
    EErrorCode addUntypedColumn(
        const std::string& table, const std::string& column, const std::string& tail, bool withIndex);

    DatabaseConnectionInterface& _connection;
};

// Prepares the statement text and runs it; the first failing code or Ok.
EErrorCode executeSimple(std::string statement, DatabaseConnectionInterface& connection);

} // namespace librarian
