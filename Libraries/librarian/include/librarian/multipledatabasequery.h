#pragma once
// A query over all libraries of an attached-database connection, run once
// per group of attached files; each group's rows come back ordered, and the
// groups' results are merged with the same ordering into one result.

#include "librarian/columnvalue.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{

class MultipleDatabaseQuery
{
public:
    // What a library's tables are named after in a statement: alias + "."
    // ("" for an empty alias, which names no library).
    static std::string tablePrefix(const std::string& alias) { return alias.empty() ? alias : alias + "."; }

    // One library of a group: its index on the connection and the alias its
    // tables are reached by ("main" for the group's main database).
    struct Source {
        std::size_t index;
        std::string alias;

        std::string table(const std::string& name) const { return tablePrefix(alias) + name; }
    };

    // Builds the query of one group and the values to bind, in order; a
    // group whose query is left empty is skipped.
    using Builder
        = std::function<void(const std::vector<Source>& sources, std::string& query, std::vector<ColumnValue>& values)>;

    // Rows of every group, read by `read` (one row per call) and merged by
    // `less`; rows of earlier groups come first among equals. Without
    // `less` the groups' rows follow each other in group order.
    template <typename Row>
    static EErrorCode run(MultipleDatabaseConnectionInterface& connection, const Builder& build,
        const std::function<EErrorCode(StatementInterface&, Row&)>& read,
        const std::function<bool(const Row&, const Row&)>& less, std::vector<Row>& rows)
    {
        rows.clear();
        const std::size_t groups = connection.getNumberOfGroups();
        const std::size_t databases = connection.getNumberOfDatabases();
        for (std::size_t group = 0; group < groups; ++group) {
            std::vector<Source> sources;
            for (std::size_t index = 0; index < databases; ++index)
                if (connection.getGroupOfDatabase(index) == group)
                    sources.push_back({ index, connection.getDatabaseAliasForDatabase(index) });
            if (sources.empty())
                continue;
            std::string query;
            std::vector<ColumnValue> values;
            build(sources, query, values);
            if (query.empty())
                continue;
            std::shared_ptr<StatementInterface> statement;
            EErrorCode result = connection.prepareStatementForGroup(group, query, statement);
            if (result == Ok && !statement)
                result = NoStatement;
            if (result == Ok)
                result = statement->bindValues(values);
            std::vector<Row> groupRows;
            while (result == Ok && (result = statement->executeForNextResult()) == Ok) {
                Row row {};
                result = read(*statement, row);
                if (result == Ok)
                    groupRows.push_back(std::move(row));
            }
            if (result != NoMoreRows)
                return result;
            if (!less || rows.empty()) {
                rows.insert(
                    rows.end(), std::make_move_iterator(groupRows.begin()), std::make_move_iterator(groupRows.end()));
                continue;
            }
            std::vector<Row> merged;
            merged.reserve(rows.size() + groupRows.size());
            std::merge(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()),
                std::make_move_iterator(groupRows.begin()), std::make_move_iterator(groupRows.end()),
                std::back_inserter(merged), less);
            rows = std::move(merged);
        }
        return Ok;
    }
};

} // namespace librarian
