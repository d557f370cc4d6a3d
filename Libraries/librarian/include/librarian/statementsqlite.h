#pragma once
// A statement over one SQLite prepared statement: retries a busy prepare,
// maps step results onto EErrorCode, logs failures with a status dump and
// reports corrupted database files through its connection. On a file from
// elsewhere, each step runs under the connection's bounds: a step they stop
// fails with BoundsExceeded and the library is dropped, and a row with a
// text longer than a real one is damaged and passed over.

#include "librarian/loggingobject.h"
#include "librarian/statementinterface.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace librarian
{

class DatabaseConnectionSqlite;
class StatementBounds;

// The symbolic name of a SQLite result code ("SQLITE_BUSY" for 5).
const char* sqlite3ErrName(int code);

class StatementSqlite : public LoggingObject, public StatementInterface
{
public:
    static constexpr int kPrepareRetryDelayMilliseconds = 50;

    // Throws librarian::exception("Failed to prepare sqlite statement", 3).
    StatementSqlite(const LogCallback& logCallback, const std::string& query, DatabaseConnectionSqlite& connection);
    ~StatementSqlite() override;
    StatementSqlite(const StatementSqlite&) = delete;
    StatementSqlite& operator=(const StatementSqlite&) = delete;

    EErrorCode bindValue(const ColumnValue& value, int index) override;
    EErrorCode bindValues(const std::vector<ColumnValue>& values) override;
    EErrorCode executeForNoResult() override;
    EErrorCode executeForNextResult() override;
    EErrorCode executeForNoResultWithValues(const std::vector<ColumnValue>& values) override;
    EErrorCode getResult(ValueType type, int column, ColumnValue& out) override;
    EErrorCode getResult(int column, int& out) override;
    EErrorCode getResult(int column, long long& out) override;
    EErrorCode getResult(int column, std::string& out) override;
    EErrorCode getResult(int column, double& out) override;
    EErrorCode getResult(int column, float& out) override;
    EErrorCode getResult(int column, bool& out) override;
    EErrorCode getResult(int column, std::vector<unsigned char>& out) override;
    EErrorCode getResultAndWriteToValueBase(ValueType type, int column, ValueBase& value) override;
    EErrorCode getResults(const ValueType* types, std::size_t count, int first, ColumnValue* out) override;
    void reset() override;
    void setKeepsEmptyBlobs(bool keep) override { _keepsEmptyBlobs = keep; }
    void lock() override;
    void unlock() override;
    bool try_lock() override;

    // SQLite's statement, for reading the current row's columns in place.
    sqlite3_stmt* handle() const { return _statement; }

    void reinitialize();
    void clearBondValues();
    void outputDebugInfo(std::ostream& stream) const;
    void outputShortInfo(std::ostream& stream) const;

private:
    void initialize(DatabaseConnectionSqlite& connection, const std::string& query);
    void resetLoop();
    void handleCorruptionOfPreparation();
    void handleCorruptionOfStep();
    EErrorCode failOnBounds(const std::string& what);
    bool isDamagedRow();
    template <typename T> EErrorCode getTypedResult(int column, ValueType type, T& out);
    // Whether a row is current to read from (Ok), else why not.
    EErrorCode readableRow() const;
    // Reads one column of the current row (readableRow said Ok).
    EErrorCode readColumn(ValueType type, int column, ColumnValue& out);
    void writeStatus(std::ostream& stream, bool full) const;

    sqlite3* _connection = nullptr;
    sqlite3_stmt* _statement = nullptr;
    bool _hasRow = false;
    bool _keepsEmptyBlobs = false;
    std::mutex _useMutex;
    std::vector<DatabaseConnectionSqlite*> _associatedConnections;
    const std::shared_ptr<StatementBounds> _bounds;
    // The columns a damaged text can be in, found at the first row checked;
    // `computed` for those without a declared type.
    struct TextColumn {
        int column;
        bool computed;
    };
    std::vector<TextColumn> _textColumns;
    bool _textColumnsKnown = false;
    int _executeCount = 0;
    std::string _query;
    std::string _mainDatabaseFilename;
};

// Writes the statement's full status dump into a log stream.
template <typename Stream> Stream& operator<<(Stream& stream, const StatementSqlite& statement)
{
    statement.outputDebugInfo(stream);
    return stream;
}

} // namespace librarian
