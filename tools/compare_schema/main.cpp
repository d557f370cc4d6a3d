// compare_schema [--migrated] DIR1 DIR2
//
// Compares the schemas of the library pairs in two folders (m.db with m.db,
// p.db with p.db): tables by their columns (name, declared type, NOT NULL,
// default, key position) in order, indexes, views and triggers by their SQL
// (spacing aside). Every difference is one line on standard output; the exit
// status is 0 when there is none, 1 when there are differences, 2 on wrong
// usage or a file that cannot be read.
//
// --migrated compares a migrated pair (DIR1) with a new one (DIR2) and
// allows what migration leaves behind by design: the table InternalDatabase,
// defaults stored as text ([0] for 0), columns added without a type, and
// added columns standing at the end of their table (columns are matched by
// name).
#include "librarian/schemacheck.h"

#include <sqlite3.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{

struct Column {
    std::string name;
    std::string type;
    bool notNull = false;
    std::optional<std::string> defaultValue;
    int key = 0;
};

struct Object {
    std::string type;
    std::string sql;
    std::vector<Column> columns;
};

using Schema = std::map<std::string, Object>;

std::string text(sqlite3_stmt* statement, int column)
{
    const unsigned char* value = sqlite3_column_text(statement, column);
    return value ? reinterpret_cast<const char*>(value) : std::string();
}

bool readSchema(const std::string& path, Schema& schema, std::string& error)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = handle ? sqlite3_errmsg(handle) : "cannot open";
        sqlite3_close(handle);
        return false;
    }
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_stmt* statement = nullptr;
    bool ok
        = sqlite3_prepare_v2(handle,
              "SELECT type, name, COALESCE(sql, '') FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
              -1, &statement, nullptr)
        == SQLITE_OK;
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW)
        schema[text(statement, 1)] = Object { text(statement, 0), text(statement, 2), {} };
    ok = ok && step == SQLITE_DONE;
    sqlite3_finalize(statement);
    for (auto& [name, object] : schema) {
        if (!ok || object.type != "table")
            continue;
        // The name is bound, never spliced into the statement.
        ok = sqlite3_prepare_v2(handle, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", -1,
                 &statement, nullptr)
            == SQLITE_OK;
        if (ok)
            sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW) {
            Column column { text(statement, 0), text(statement, 1), sqlite3_column_int(statement, 2) != 0, std::nullopt,
                sqlite3_column_int(statement, 4) };
            if (sqlite3_column_type(statement, 3) != SQLITE_NULL)
                column.defaultValue = text(statement, 3);
            object.columns.push_back(column);
        }
        ok = ok && step == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    if (!ok)
        error = sqlite3_errmsg(handle);
    sqlite3_close(handle);
    return ok;
}

// A default as SQLite keeps its text: [0], '0' and 0 are the same default
// to a migrated library.
std::string defaultText(const std::string& value)
{
    if (value.size() >= 2
        && ((value.front() == '[' && value.back() == ']') || (value.front() == '\'' && value.back() == '\'')))
        return value.substr(1, value.size() - 2);
    return value;
}

std::string describe(const Column& column)
{
    std::string text = column.name + " " + (column.type.empty() ? "(no type)" : column.type);
    if (column.notNull)
        text += " NOT NULL";
    if (column.defaultValue)
        text += " DEFAULT " + *column.defaultValue;
    if (column.key)
        text += " KEY " + std::to_string(column.key);
    return text;
}

bool sameColumn(const Column& first, const Column& second, bool migrated)
{
    if (first.name != second.name || first.notNull != second.notNull || first.key != second.key)
        return false;
    if (first.type != second.type && !(migrated && first.type.empty()))
        return false;
    if (first.defaultValue.has_value() != second.defaultValue.has_value())
        return migrated && first.defaultValue && !second.defaultValue && first.type.empty();
    if (!first.defaultValue)
        return true;
    return *first.defaultValue == *second.defaultValue
        || (migrated && defaultText(*first.defaultValue) == defaultText(*second.defaultValue));
}

int compare(const std::string& file, const Schema& first, const Schema& second, bool migrated)
{
    int differences = 0;
    const auto report = [&](const std::string& line) {
        std::cout << file << ": " << line << "\n";
        ++differences;
    };
    for (const auto& [name, object] : first) {
        const auto other = second.find(name);
        if (other == second.end()) {
            if (!(migrated && object.type == "table" && name == "InternalDatabase"))
                report(object.type + " " + name + " only in the first");
            continue;
        }
        if (object.type != other->second.type) {
            report(name + " is a " + object.type + " in the first, a " + other->second.type + " in the second");
            continue;
        }
        if (object.type != "table") {
            if (librarian::SchemaCheck::withoutSpacing(object.sql)
                != librarian::SchemaCheck::withoutSpacing(other->second.sql))
                report(object.type + " " + name + " differs");
            continue;
        }
        const auto& columns = object.columns;
        const auto& others = other->second.columns;
        // Columns are matched by name; a new pair also keeps their order
        // (a migrated one has its added columns at the end).
        const auto find = [](const std::vector<Column>& in, const std::string& column) -> const Column* {
            for (const Column& candidate : in)
                if (candidate.name == column)
                    return &candidate;
            return nullptr;
        };
        std::vector<std::string> order;
        std::vector<std::string> otherOrder;
        for (const Column& column : columns) {
            const Column* match = find(others, column.name);
            if (!match) {
                report("table " + name + ": column " + describe(column) + " only in the first");
                continue;
            }
            order.push_back(column.name);
            if (!sameColumn(column, *match, migrated))
                report("table " + name + ": column " + describe(column) + " against " + describe(*match));
        }
        for (const Column& column : others) {
            if (!find(columns, column.name))
                report("table " + name + ": column " + describe(column) + " only in the second");
            else
                otherOrder.push_back(column.name);
        }
        if (!migrated && order != otherOrder)
            report("table " + name + ": the columns stand in another order");
    }
    for (const auto& [name, object] : second)
        if (!first.count(name))
            report(object.type + " " + name + " only in the second");
    return differences;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders;
    bool migrated = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--migrated")
            migrated = true;
        else if (!argument.empty() && argument[0] != '-')
            folders.push_back(argument);
        else
            folders.clear(), folders.resize(3);
    }
    if (folders.size() != 2) {
        std::cerr << "usage: compare_schema [--migrated] DIR1 DIR2" << std::endl;
        return 2;
    }
    int differences = 0;
    for (const char* file : { "m.db", "p.db" }) {
        Schema schemas[2];
        for (int i = 0; i < 2; ++i) {
            std::string error;
            if (!readSchema(folders[i] + "/" + file, schemas[i], error)) {
                std::cerr << "error: cannot read " << folders[i] << "/" << file << ": " << error << std::endl;
                return 2;
            }
        }
        differences += compare(file, schemas[0], schemas[1], migrated);
    }
    std::cout.flush();
    return differences == 0 ? 0 : 1;
}
