#pragma once
// Generated lists, list entries and performance data for tests and
// benchmarks, each written in one transaction.

#include "librarian/errorcode.h"
#include "librarian/listtype.h"

#include <memory>
#include <vector>

namespace librarian
{
class Database;
class DatabaseConnectionInterface;
class ListTrackList;
class PerformanceData;
} // namespace librarian

namespace libdb
{

// Saves `count` top-level lists of the type titled "List 1" … (numbered
// after the lists already there), each with its parent row naming itself;
// their ids are appended to `ids`.
librarian::EErrorCode generateLists(const std::shared_ptr<librarian::Database>& database, librarian::EListType type,
    int count, std::vector<long long>& ids);

// Entries placing the track rows, in this order, into the list; tracks of
// the list's own library (its uuid).
std::vector<std::shared_ptr<librarian::ListTrackList>> listEntries(librarian::DatabaseConnectionInterface& connection,
    long long listId, librarian::EListType type, const std::vector<long long>& trackIds);

// The track ids of the library, ascending.
librarian::EErrorCode trackIds(librarian::DatabaseConnectionInterface& connection, std::vector<long long>& out);

// Performance-data rows for the ids first .. first + count - 1; every
// `analysedEvery`-th row is analysed (and carries a small beat blob).
std::vector<std::shared_ptr<librarian::PerformanceData>> performanceData(long long first, int count, int analysedEvery);

// Inserts the records in one transaction (all or none).
librarian::EErrorCode insertListEntries(librarian::DatabaseConnectionInterface& connection,
    const std::vector<std::shared_ptr<librarian::ListTrackList>>& entries);
librarian::EErrorCode insertPerformanceData(librarian::DatabaseConnectionInterface& connection,
    const std::vector<std::shared_ptr<librarian::PerformanceData>>& records);

} // namespace libdb
