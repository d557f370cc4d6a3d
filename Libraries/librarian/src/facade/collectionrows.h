#pragma once
// The rows a collection's tracks have in one attached library, and how to
// read them cheaply. Naming every row id in the SQL text costs parsing and
// one index probe per id; when the tracks are a large part of the library,
// reading the library's rows in one pass and keeping the collection's is
// several times faster and reads the same values.

#include "librarian/columnvalue.h"
#include "librarian/errorcode.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{

class MultipleDatabaseConnectionInterface;
class StatementInterface;

class CollectionRows
{
public:
    // Sorted, each id once: what `t.id IN (…)` of the ids selects.
    explicit CollectionRows(std::vector<long long> rowIds);

    const std::vector<long long>& ids() const { return _ids; }
    bool empty() const { return _ids.empty(); }
    long long first() const { return _ids.front(); }
    long long last() const { return _ids.back(); }
    bool contains(long long rowId) const;

private:
    std::vector<long long> _ids;
    // One flag per id from first() to last(), when that range is small.
    std::vector<bool> _present;
};

// Whether `rowCount` tracks make up so much of the library at `prefix` on
// the group's connection that one pass over its rows beats naming them.
EErrorCode decidePassOverLibrary(MultipleDatabaseConnectionInterface& connection, std::size_t group,
    const std::string& prefix, std::size_t rowCount, bool& passOverLibrary);

// Steps a statement whose first column is a track row id and calls `onRow`
// for the rows of the collection; NoMoreRows at the end, or the first
// failure.
EErrorCode forEachRowOf(
    const CollectionRows& rows, StatementInterface& statement, const std::function<EErrorCode()>& onRow);

// Prepares `sql` on the group's connection; NoStatement when none came back.
EErrorCode prepareOnGroup(MultipleDatabaseConnectionInterface& connection, std::size_t group, const std::string& sql,
    std::shared_ptr<StatementInterface>& statement);

} // namespace librarian
