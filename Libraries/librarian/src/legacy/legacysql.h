#pragma once
// Shared by the records of older schemas: statements prepared with the
// layer's exception turned into its code, cached statements run under their
// lock, stepping through rows, the byte-exact path prefix condition and
// texts matched literally by REGEXP.

#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/mappingclass.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace librarian::legacysql
{

// A path and everything below it: the path text bound once as ?1 is a
// prefix of the path column, compared byte for byte (no wildcards, case kept).
inline const std::string kPathPrefixCondition = "substr(path, 1, length(?1)) = ?1";

// A REGEXP pattern (the standard library's default grammar) that matches
// the text literally: letters, digits, blanks and the bytes of multi-byte
// characters stand for themselves, every other ASCII character is escaped.
inline std::string literalRegularExpression(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !std::isalnum(byte) && c != ' ')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Runs `work`, turning the layer's exception (a statement SQLite refused)
// into its code.
template <typename Work> EErrorCode caught(Work&& work)
{
    try {
        return work();
    } catch (const exception& error) {
        return error.errorCode();
    }
}

// One statement with its values bound, run to its end.
inline EErrorCode runPlain(
    DatabaseConnectionInterface& connection, const std::string& query, const std::vector<ColumnValue>& values = {})
{
    return caught([&] { return connection.executeQueryWithBindingsNoResult(query, values); });
}

// The first column of a single-row select.
inline EErrorCode countRows(DatabaseConnectionInterface& connection, const std::string& query, long long& out)
{
    return caught([&] {
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = connection.prepareStatement(query, statement);
        if (result == Ok && !statement)
            result = NoStatement;
        if (result == Ok)
            result = statement->executeForNextResult();
        if (result == Ok)
            result = statement->getResult(0, out);
        return result;
    });
}

inline EErrorCode prepareOnce(
    DatabaseConnectionInterface& connection, const std::string& query, std::shared_ptr<StatementInterface>& out)
{
    return caught([&] {
        const EErrorCode result = connection.prepareStatement(query, out);
        return result == Ok && !out ? NoStatement : result;
    });
}

inline EErrorCode prepareOnce(
    MultipleDatabaseConnectionInterface& connection, const std::string& query, std::shared_ptr<StatementInterface>& out)
{
    return caught([&] {
        const EErrorCode result = connection.prepareStatement(query, out);
        return result == Ok && !out ? NoStatement : result;
    });
}

inline EErrorCode cached(DatabaseConnectionInterface& connection, const std::string& key,
    DatabaseConnectionInterface::EStatementType kind, const std::string& query,
    std::shared_ptr<StatementInterface>& out)
{
    return caught([&] {
        const EErrorCode result = detail::cachedStatement(connection, key, kind, query, out);
        return result == Ok && !out ? NoStatement : result;
    });
}

// A cached statement bound with the values and run to its end under its lock.
inline EErrorCode runCached(DatabaseConnectionInterface& connection, const std::string& key,
    DatabaseConnectionInterface::EStatementType kind, const std::string& query, const std::vector<ColumnValue>& values)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode prepared = cached(connection, key, kind, query, statement);
    if (prepared != Ok)
        return prepared;
    std::lock_guard<StatementInterface> lock(*statement);
    return statement->executeForNoResultWithValues(values);
}

using librarian::stepRows;

} // namespace librarian::legacysql
