#include "collectionrows.h"

#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include <algorithm>

namespace librarian
{

namespace
{

// Below this many rows the id list is cheap whatever the library's size.
constexpr std::size_t kFewestRowsForOnePass = 2048;
// One pass reads every row of the library; naming ours costs about this
// many times more per row.
constexpr long long kNamedRowCost = 4;
// Flags are kept while the id range is at most this many times the ids.
constexpr long long kMostFlagsPerId = 64;

} // namespace

CollectionRows::CollectionRows(std::vector<long long> rowIds)
    : _ids(std::move(rowIds))
{
    std::sort(_ids.begin(), _ids.end());
    _ids.erase(std::unique(_ids.begin(), _ids.end()), _ids.end());
    if (_ids.empty())
        return;
    const long long span = last() - first();
    if (span < 0 || span / kMostFlagsPerId >= static_cast<long long>(_ids.size()))
        return;
    _present.assign(static_cast<std::size_t>(span) + 1, false);
    for (const long long id : _ids)
        _present[static_cast<std::size_t>(id - first())] = true;
}

bool CollectionRows::contains(long long rowId) const
{
    if (_ids.empty() || rowId < first() || rowId > last())
        return false;
    if (!_present.empty())
        return _present[static_cast<std::size_t>(rowId - first())];
    return std::binary_search(_ids.begin(), _ids.end(), rowId);
}

EErrorCode forEachRowOf(
    const CollectionRows& rows, StatementInterface& statement, const std::function<EErrorCode()>& onRow)
{
    EErrorCode result;
    while ((result = statement.executeForNextResult()) == Ok) {
        long long rowId = 0;
        result = statement.getResult(0, rowId);
        if (result == Ok && rows.contains(rowId))
            result = onRow();
        if (result != Ok)
            return result;
    }
    return result;
}

EErrorCode prepareOnGroup(MultipleDatabaseConnectionInterface& connection, std::size_t group, const std::string& sql,
    std::shared_ptr<StatementInterface>& statement)
{
    const EErrorCode result = connection.prepareStatementForGroup(group, sql, statement);
    return result == Ok && !statement ? NoStatement : result;
}

EErrorCode decidePassOverLibrary(MultipleDatabaseConnectionInterface& connection, std::size_t group,
    const std::string& prefix, std::size_t rowCount, bool& passOverLibrary)
{
    passOverLibrary = false;
    if (rowCount < kFewestRowsForOnePass)
        return Ok;
    // The largest row id stands for the library's size: ids are handed out
    // in order, so it is never less.
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result
        = prepareOnGroup(connection, group, "SELECT MAX(id) FROM " + prefix + Track::kTableName, statement);
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result == NoMoreRows)
        return Ok;
    ColumnValue largest;
    if (result == Ok)
        result = statement->getResult(Integer64, 0, largest);
    if (const long long* number = std::get_if<long long>(&largest))
        passOverLibrary = static_cast<long long>(rowCount) * kNamedRowCost >= *number;
    return result;
}

} // namespace librarian
