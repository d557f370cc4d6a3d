#pragma once
// One prepared query: typed binding, stepping and typed reading. A statement
// is a standard lockable object; users of a shared (cached) statement hold
// its lock from binding to the end of reading, and unlock() leaves it reset
// with no bindings for the next holder.

#include "librarian/columnvalue.h"
#include "librarian/errorcode.h"

#include <cstddef>
#include <string>
#include <vector>

namespace librarian
{

class ValueBase;

class StatementInterface
{
public:
    virtual ~StatementInterface() = default;

    // Parameter indexes are 1-based.
    virtual EErrorCode bindValue(const ColumnValue& value, int index) = 0;
    virtual EErrorCode bindValues(const std::vector<ColumnValue>& values) = 0;
    virtual EErrorCode executeForNoResult() = 0;
    // Ok while a row is current, NoMoreRows at the end.
    virtual EErrorCode executeForNextResult() = 0;
    virtual EErrorCode executeForNoResultWithValues(const std::vector<ColumnValue>& values) = 0;
    // Result columns are 0-based.
    virtual EErrorCode getResult(ValueType type, int column, ColumnValue& out) = 0;
    virtual EErrorCode getResult(int column, int& out) = 0;
    virtual EErrorCode getResult(int column, long long& out) = 0;
    virtual EErrorCode getResult(int column, std::string& out) = 0;
    virtual EErrorCode getResult(int column, double& out) = 0;
    virtual EErrorCode getResult(int column, float& out) = 0;
    virtual EErrorCode getResult(int column, bool& out) = 0;
    virtual EErrorCode getResult(int column, std::vector<unsigned char>& out) = 0;
    virtual EErrorCode getResultAndWriteToValueBase(ValueType type, int column, ValueBase& value) = 0;
    // Reads `count` result columns from `first` on, the i-th in the kind
    // types[i] into out[i], as getResult reads each; stops at the first
    // failure. One call a row for readers of whole rows.
    virtual EErrorCode getResults(const ValueType* types, std::size_t count, int first, ColumnValue* out)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const EErrorCode result = getResult(types[i], first + static_cast<int>(i), out[i]);
            if (result != Ok)
                return result;
        }
        return Ok;
    }
    virtual void reset() = 0;
    // By default an empty byte vector binds NULL and a stored blob without
    // bytes reads as blank. Records whose empty blobs mean something of their
    // own switch this on: then both stay empty blobs.
    virtual void setKeepsEmptyBlobs(bool keep) = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual bool try_lock() = 0;
};

// Steps through the rows, handing each to `row`; Ok at the end of the rows,
// else the first failure of a step or of `row`.
template <typename Row> EErrorCode stepRows(StatementInterface& statement, Row&& row)
{
    for (;;) {
        EErrorCode result = statement.executeForNextResult();
        if (result == NoMoreRows)
            return Ok;
        if (result != Ok)
            return result;
        result = row(statement);
        if (result != Ok)
            return result;
    }
}

// Appends the first column of every row the statement gives; an error on
// the way is returned, never part of the rows as Ok.
inline EErrorCode appendFirstColumn(StatementInterface& statement, std::vector<long long>& out)
{
    return stepRows(statement, [&out](StatementInterface& row) {
        long long value = 0;
        const EErrorCode result = row.getResult(0, value);
        if (result == Ok)
            out.push_back(value);
        return result;
    });
}

} // namespace librarian
