#pragma once
// Look-ups of the records of older schemas across attached libraries: one
// SELECT per taking-part library joined by UNION, run once per group of
// attached files (SQLite attaches only so many to one connection), the
// groups' rows merged in the statement's order.

#include "librarian/database.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"

#include "legacysql.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace librarian::legacymulti
{

using Connections = std::vector<std::shared_ptr<DatabaseConnectionInterface>>;

// One attached library taking part: its number on the connection (the
// SourceDatabase value), its group and the prefix of its tables.
struct Source {
    std::size_t index;
    std::size_t group;
    std::string prefix;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Database> database;

    std::string number() const { return std::to_string(index); }
};

enum class Mirrors { Included, Skipped };

inline Source sourceAt(MultipleDatabaseConnectionInterface& multi, std::size_t index,
    std::shared_ptr<DatabaseConnectionInterface> connection, std::shared_ptr<Database> database)
{
    const std::string alias = multi.getDatabaseAliasForDatabase(index);
    return { index, multi.getGroupOfDatabase(index), alias.empty() ? alias : alias + ".", std::move(connection),
        std::move(database) };
}

// The attached libraries whose database is that of one of the connections
// (with Mirrors::Skipped not the file-system mirror).
inline std::vector<Source> takingPart(
    MultipleDatabaseConnectionInterface& multi, const Connections& connections, Mirrors mirrors)
{
    std::vector<Source> sources;
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i) {
        std::shared_ptr<DatabaseConnectionInterface> attached = multi.getDatabaseConnectionInterface(i);
        std::shared_ptr<Database> database = attached ? attached->getDatabase() : nullptr;
        if (!database || (mirrors == Mirrors::Skipped && database->isFilesystemDatabase()))
            continue;
        const bool given = std::any_of(connections.begin(), connections.end(),
            [&](const auto& connection) { return connection && connection->getDatabase() == database; });
        if (given)
            sources.push_back(sourceAt(multi, i, std::move(attached), std::move(database)));
    }
    return sources;
}

using SourcesByIndex = std::map<std::size_t, Source>;

template <typename Row> struct GroupQuery {
    // One SELECT of a library; its values appended in text order.
    std::function<std::string(const Source&, std::vector<ColumnValue>&)> select;
    std::string tail;
    // Reads the current row: Ok (keep it or not), or a failure that ends the look-up.
    std::function<EErrorCode(StatementInterface&, const SourcesByIndex&, Row&, bool& keep)> read;
    // The order of the rows, to merge the groups' rows (none: one group after another).
    std::function<bool(const Row&, const Row&)> less;
};

// Every group's statement run, its rows merged into `rows` (earlier groups
// first among equals). A failure ends the run with its code; the rows of
// the groups before it stay.
template <typename Row>
EErrorCode runGroups(MultipleDatabaseConnectionInterface& multi, const std::vector<Source>& sources,
    const GroupQuery<Row>& query, std::vector<Row>& rows)
{
    std::map<std::size_t, std::vector<const Source*>> groups;
    SourcesByIndex byIndex;
    for (const Source& source : sources) {
        groups[source.group].push_back(&source);
        byIndex.emplace(source.index, source);
    }
    for (const auto& entry : groups) {
        // Named apart: a lambda below captures the group.
        const auto group = entry.first;
        const auto& members = entry.second;
        std::string text;
        std::vector<ColumnValue> values;
        for (const Source* source : members)
            text += (text.empty() ? "" : " UNION ") + query.select(*source, values);
        text += query.tail;
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = legacysql::caught([&] { return multi.prepareStatementForGroup(group, text, statement); });
        if (result == Ok && !statement)
            result = NoStatement;
        if (result == Ok)
            result = statement->bindValues(values);
        if (result != Ok)
            return result;
        std::vector<Row> groupRows;
        result = legacysql::stepRows(*statement, [&](StatementInterface& current) {
            Row row {};
            bool keep = true;
            const EErrorCode read = query.read(current, byIndex, row, keep);
            if (read == Ok && keep)
                groupRows.push_back(std::move(row));
            return read;
        });
        if (result != Ok)
            return result;
        if (!query.less || rows.empty()) {
            rows.insert(
                rows.end(), std::make_move_iterator(groupRows.begin()), std::make_move_iterator(groupRows.end()));
            continue;
        }
        std::vector<Row> merged;
        merged.reserve(rows.size() + groupRows.size());
        std::merge(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()),
            std::make_move_iterator(groupRows.begin()), std::make_move_iterator(groupRows.end()),
            std::back_inserter(merged), query.less);
        rows = std::move(merged);
    }
    return Ok;
}

// The statement of one library's part of a title look-up.
using TitleSelect = std::function<std::string(const Source&, std::vector<ColumnValue>&)>;

// A title look-up (columns title and titleUpper): each title once over all
// groups, in the order of its upper-case form. `out` is replaced on
// success; with no library taking part the result is `emptyCode`, and `out`
// is emptied only when that is Ok.
inline EErrorCode titles(MultipleDatabaseConnectionInterface& multi, const std::vector<Source>& sources,
    const TitleSelect& select, EErrorCode emptyCode, std::vector<std::string>& out)
{
    if (sources.empty()) {
        if (emptyCode == Ok)
            out.clear();
        return emptyCode;
    }
    out.clear();
    struct TitleRow {
        std::string title;
        std::string key;
    };
    GroupQuery<TitleRow> query;
    query.select = select;
    query.tail = " GROUP BY title  ORDER BY titleUpper ASC";
    query.read = [](StatementInterface& statement, const SourcesByIndex&, TitleRow& row, bool&) {
        const EErrorCode result = statement.getResult(0, row.title);
        if (result == Ok)
            (void)statement.getResult(1, row.key);
        return result;
    };
    query.less = [](const TitleRow& a, const TitleRow& b) { return a.key < b.key; };
    std::vector<TitleRow> rows;
    const EErrorCode result = runGroups(multi, sources, query, rows);
    // The same title from two groups once, as one statement gives it.
    std::set<std::string> seen;
    for (TitleRow& row : rows)
        if (seen.insert(row.title).second)
            out.push_back(std::move(row.title));
    return result;
}

// Logs that no library takes part, and every attached library numbered from 1.
inline void logNoneTakingPart(MultipleDatabaseConnectionInterface& multi)
{
    using Log = LoggingObject::debughelper<LoggingObject::Critical>;
    Log(multi.getLogCallback(), multi.getLoggerName())
        << "no database connection found to include in multi-connection.\ndatabases in multi connection:";
    for (std::size_t i = 0; i < multi.getNumberOfDatabases(); ++i)
        if (const auto attached = multi.getDatabaseConnectionInterface(i))
            Log(multi.getLogCallback(), multi.getLoggerName()) << (i + 1) << " - " << attached->getPathToDatabase();
}

} // namespace librarian::legacymulti
