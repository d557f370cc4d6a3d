#pragma once
// Writes many records of one table on one connection with multi-row
// statements of at most 800 bound values: a stored row of the same key takes
// the new values in place (an upsert, never a delete and insert, which would
// take dependent rows with it); records without a key get the next free ones.
// Without a transaction of the caller the work runs in a write transaction of
// its own, so that the keys it takes stay free until its rows are in.
//
// All or nothing: on failure nothing of the range stays written and every
// record keeps its changed marks; on success the marks are cleared.

#include "libjobs/libjobslogging.h"

#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/valuebase.h"

#include <memory>
#include <vector>

namespace ChunkedRecordWriter
{

template <typename Record>
librarian::EErrorCode write(
    librarian::DatabaseConnectionInterface& connection, const std::vector<std::shared_ptr<Record>>& records)
{
    if (records.empty())
        return librarian::Ok;

    std::vector<std::vector<bool>> marks;
    marks.reserve(records.size());
    for (const std::shared_ptr<Record>& record : records) {
        std::vector<bool>& changed = marks.emplace_back();
        for (const librarian::ValueBase* column : record->columns())
            changed.push_back(column->hasChanged());
    }

    const bool ownTransaction = !connection.isInTransaction();
    librarian::EErrorCode result = ownTransaction ? connection.beginTransaction() : librarian::Ok;
    if (result != librarian::Ok)
        return result;
    result = Record::insertBatch(connection, records.begin(), records.end());
    if (ownTransaction) {
        if (result == librarian::Ok)
            result = connection.endTransaction();
        if (result != librarian::Ok && connection.isInTransaction()) {
            const librarian::EErrorCode rolledBack = connection.rollbackTransaction();
            if (rolledBack != librarian::Ok)
                qCWarning(log_libjobs) << "Rolling back a refused batch failed. ErrorCode:"
                                       << static_cast<int>(rolledBack);
        }
    }
    if (result != librarian::Ok) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::size_t column = 0;
            for (librarian::ValueBase* value : records[i]->columns())
                value->setHasChanged(marks[i][column++]);
        }
    }
    return result;
}

} // namespace ChunkedRecordWriter
