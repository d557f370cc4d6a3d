#pragma once
// The schema of a library's database pair at version 1.14.0: the tables of
// the meta-data file and of the performance-data file with their columns and
// indexes, and after the list tables the views and triggers the list
// records make around them.

#include "librarian/databaseconnectioninterface.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{

class Schema
{
public:
    // The table names of each file, in creation order.
    static std::vector<std::string> tableNames(EDatabaseSchemaType schemaType);

    // The column descriptions of one table in column order; empty for an
    // unknown table.
    static std::vector<std::unique_ptr<ValueBase>> columnsOf(const std::string& tableName);

    // Creates a table from its column descriptions unless a table or view of
    // that name exists.
    static EErrorCode createTableIfMissing(DatabaseConnectionInterface& connection, const std::string& tableName);

    // Every table of the schema type, the Information row included, with
    // the list views and triggers; the caller runs it inside a transaction.
    // UnknownSchemaType otherwise.
    static EErrorCode create(DatabaseConnectionInterface& connection, EDatabaseSchemaType schemaType);
};

} // namespace librarian
