#include "librarian/statementsqlite.h"

#include "librarian/busywait.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/statementbounds.h"
#include "librarian/valuebase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace librarian
{

namespace
{

struct ErrorName {
    int code;
    const char* name;
};

#define LIBRARIAN_ERROR_NAME(code)                                                                                     \
    {                                                                                                                  \
        code, #code                                                                                                    \
    }
const ErrorName kErrorNames[] = {
    LIBRARIAN_ERROR_NAME(SQLITE_OK),
    LIBRARIAN_ERROR_NAME(SQLITE_ERROR),
    LIBRARIAN_ERROR_NAME(SQLITE_INTERNAL),
    LIBRARIAN_ERROR_NAME(SQLITE_PERM),
    LIBRARIAN_ERROR_NAME(SQLITE_ABORT),
    LIBRARIAN_ERROR_NAME(SQLITE_BUSY),
    LIBRARIAN_ERROR_NAME(SQLITE_LOCKED),
    LIBRARIAN_ERROR_NAME(SQLITE_NOMEM),
    LIBRARIAN_ERROR_NAME(SQLITE_READONLY),
    LIBRARIAN_ERROR_NAME(SQLITE_INTERRUPT),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR),
    LIBRARIAN_ERROR_NAME(SQLITE_CORRUPT),
    LIBRARIAN_ERROR_NAME(SQLITE_NOTFOUND),
    LIBRARIAN_ERROR_NAME(SQLITE_FULL),
    LIBRARIAN_ERROR_NAME(SQLITE_CANTOPEN),
    LIBRARIAN_ERROR_NAME(SQLITE_PROTOCOL),
    LIBRARIAN_ERROR_NAME(SQLITE_EMPTY),
    LIBRARIAN_ERROR_NAME(SQLITE_SCHEMA),
    LIBRARIAN_ERROR_NAME(SQLITE_TOOBIG),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT),
    LIBRARIAN_ERROR_NAME(SQLITE_MISMATCH),
    LIBRARIAN_ERROR_NAME(SQLITE_MISUSE),
    LIBRARIAN_ERROR_NAME(SQLITE_NOLFS),
    LIBRARIAN_ERROR_NAME(SQLITE_AUTH),
    LIBRARIAN_ERROR_NAME(SQLITE_FORMAT),
    LIBRARIAN_ERROR_NAME(SQLITE_RANGE),
    LIBRARIAN_ERROR_NAME(SQLITE_NOTADB),
    LIBRARIAN_ERROR_NAME(SQLITE_NOTICE),
    LIBRARIAN_ERROR_NAME(SQLITE_WARNING),
    LIBRARIAN_ERROR_NAME(SQLITE_ROW),
    LIBRARIAN_ERROR_NAME(SQLITE_DONE),
    LIBRARIAN_ERROR_NAME(SQLITE_ERROR_SNAPSHOT),
    LIBRARIAN_ERROR_NAME(SQLITE_ABORT_ROLLBACK),
    LIBRARIAN_ERROR_NAME(SQLITE_BUSY_RECOVERY),
    LIBRARIAN_ERROR_NAME(SQLITE_BUSY_SNAPSHOT),
    LIBRARIAN_ERROR_NAME(SQLITE_LOCKED_SHAREDCACHE),
    LIBRARIAN_ERROR_NAME(SQLITE_READONLY_RECOVERY),
    LIBRARIAN_ERROR_NAME(SQLITE_READONLY_CANTINIT),
    LIBRARIAN_ERROR_NAME(SQLITE_READONLY_ROLLBACK),
    LIBRARIAN_ERROR_NAME(SQLITE_READONLY_DBMOVED),
    LIBRARIAN_ERROR_NAME(SQLITE_READONLY_DIRECTORY),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_READ),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_SHORT_READ),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_WRITE),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_FSYNC),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_DIR_FSYNC),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_TRUNCATE),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_FSTAT),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_UNLOCK),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_RDLOCK),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_DELETE),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_NOMEM),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_ACCESS),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_CHECKRESERVEDLOCK),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_LOCK),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_CLOSE),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_DIR_CLOSE),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_SHMOPEN),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_SHMSIZE),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_SHMLOCK),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_SHMMAP),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_SEEK),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_DELETE_NOENT),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_MMAP),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_GETTEMPPATH),
    LIBRARIAN_ERROR_NAME(SQLITE_IOERR_CONVPATH),
    LIBRARIAN_ERROR_NAME(SQLITE_CORRUPT_VTAB),
    LIBRARIAN_ERROR_NAME(SQLITE_CANTOPEN_NOTEMPDIR),
    LIBRARIAN_ERROR_NAME(SQLITE_CANTOPEN_ISDIR),
    LIBRARIAN_ERROR_NAME(SQLITE_CANTOPEN_FULLPATH),
    LIBRARIAN_ERROR_NAME(SQLITE_CANTOPEN_CONVPATH),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_UNIQUE),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_TRIGGER),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_FOREIGNKEY),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_CHECK),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_PRIMARYKEY),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_NOTNULL),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_COMMITHOOK),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_VTAB),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_FUNCTION),
    LIBRARIAN_ERROR_NAME(SQLITE_CONSTRAINT_ROWID),
    LIBRARIAN_ERROR_NAME(SQLITE_NOTICE_RECOVER_WAL),
    LIBRARIAN_ERROR_NAME(SQLITE_NOTICE_RECOVER_ROLLBACK),
    LIBRARIAN_ERROR_NAME(SQLITE_WARNING_AUTOINDEX),
};
#undef LIBRARIAN_ERROR_NAME

constexpr int kMaxResetCalls = 17;
constexpr std::size_t kShortQueryLength = 100;

} // namespace

const char* sqlite3ErrName(int code)
{
    for (const ErrorName& entry : kErrorNames)
        if (entry.code == code)
            return entry.name;
    thread_local char buffer[50];
    std::snprintf(buffer, sizeof buffer, "SQLITE_UNKNOWN(%d)", code);
    return buffer;
}

StatementSqlite::StatementSqlite(
    const LogCallback& logCallback, const std::string& query, DatabaseConnectionSqlite& connection)
    : LoggingObject(logCallback)
    , _connection(connection.getConnection())
    , _associatedConnections { &connection }
    , _bounds(connection.statementBounds())
{
    initialize(connection, query);
}

StatementSqlite::~StatementSqlite()
{
    if (_statement)
        sqlite3_finalize(_statement);
}

void StatementSqlite::initialize(DatabaseConnectionSqlite& connection, const std::string& query)
{
    _query = query;
    _mainDatabaseFilename = connection.getPathToDatabase();

    // The busy handler has waited already; a busy answer that came without
    // it is asked again until the same bound.
    const BusyDeadline deadline;
    int result = SQLITE_OK;
    for (;;) {
        _bounds->arm();
        result = sqlite3_prepare_v2(_connection, _query.c_str(), -1, &_statement, nullptr);
        if (result != SQLITE_BUSY || !deadline.pause(std::chrono::milliseconds(kPrepareRetryDelayMilliseconds)))
            break;
        LIBRARIAN_LOG(Info) << "Got BUSY result from prepare, retrying ...";
    }
    if (result == SQLITE_OK)
        return;

    if (_statement) {
        sqlite3_finalize(_statement);
        _statement = nullptr;
    }
    const int primary = result & 0xff;
    auto report = [&](auto&& stream, const std::string& firstLine) {
        stream << firstLine << "\n" << _query << "\n";
        outputShortInfo(stream);
    };
    if (primary == SQLITE_MISUSE)
        report(LIBRARIAN_LOG(Critical), "Error in StatementSqlite::initialize (misuse)");
    else if (primary == SQLITE_INTERRUPT)
        report(LIBRARIAN_LOG(Info), "Error in StatementSqlite::initialize (interrupt)");
    else if (primary == SQLITE_BUSY)
        report(LIBRARIAN_LOG(Warning), "Error in StatementSqlite::initialize (busy)");
    else {
        report(LIBRARIAN_LOG(Critical), "Error in StatementSqlite::initialize (" + std::to_string(result) + ")");
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
            handleCorruptionOfPreparation();
    }
    // An interrupt that reaches the statement while it is prepared stops it
    // as it would stop its run.
    // A busy file stays busy to the caller: it may be tried again later.
    const int code = primary == SQLITE_INTERRUPT ? Interrupted : primary == SQLITE_BUSY ? Busy : PrepareFailed;
    throw exception("Failed to prepare sqlite statement", code);
}

void StatementSqlite::handleCorruptionOfPreparation()
{
    if (_associatedConnections.empty()) {
        LIBRARIAN_LOG(Warning) << "No databases assosiated to statement.";
        return;
    }
    _associatedConnections.front()->reportCorruption(_associatedConnections);
}

void StatementSqlite::handleCorruptionOfStep()
{
    if (_associatedConnections.empty()) {
        LIBRARIAN_LOG(Warning)
            << "Unable to handle error. There are no database connections associated to the statement.";
        return;
    }
    if (!_associatedConnections.front()) {
        LIBRARIAN_LOG(Warning)
            << "Unable to handle error. First database connection associated to the statement is empty.";
        return;
    }
    _associatedConnections.front()->reportCorruption(_associatedConnections);
}

// A row read on a connection to files from elsewhere with a text longer than
// any real one is damaged: it is passed over (and named once per library)
// before any of its values is copied.
bool StatementSqlite::isDamagedRow()
{
    const int maxLength = _bounds->maxTextLength();
    const int columns = sqlite3_column_count(_statement);
    if (!_textColumnsKnown) {
        // Texts are read from the columns declared as text and from
        // computed ones; a number or blob column is not read as text.
        for (int column = 0; column < columns; ++column) {
            const char* declared = sqlite3_column_decltype(_statement, column);
            std::string type = declared ? declared : "";
            std::transform(type.begin(), type.end(), type.begin(),
                [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (!declared || type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos
                || type.find("TEXT") != std::string::npos)
                _textColumns.push_back({ column, declared == nullptr });
        }
        _textColumnsKnown = true;
    }
    for (const auto& [column, computed] : _textColumns) {
        // One call a declared column and row: a number held there is
        // measured as the text it reads as, which a real one never makes
        // long. A computed column mostly holds numbers, which are not made
        // texts only to be measured.
        if (computed) {
            const int type = sqlite3_column_type(_statement, column);
            if (type != SQLITE_TEXT && type != SQLITE_BLOB)
                continue;
        }
        if (sqlite3_column_bytes(_statement, column) <= maxLength)
            continue;
        const char* schema = sqlite3_column_database_name(_statement, column);
        DatabaseConnectionSqlite* connection = _associatedConnections.front();
        const char* table = sqlite3_column_table_name(_statement, column);
        // The row's id, when the statement reads it.
        std::optional<long long> rowId;
        for (int other = 0; other < columns && table && !rowId; ++other) {
            const char* otherTable = sqlite3_column_table_name(_statement, other);
            const char* origin = sqlite3_column_origin_name(_statement, other);
            if (otherTable && origin && std::strcmp(otherTable, table) == 0
                && (std::strcmp(origin, "id") == 0 || std::strcmp(origin, "rowid") == 0)
                && sqlite3_column_type(_statement, other) == SQLITE_INTEGER)
                rowId = sqlite3_column_int64(_statement, other);
        }
        connection->noteDamagedRow(schema, table ? table : "", rowId);
        return true;
    }
    return false;
}

EErrorCode StatementSqlite::failOnBounds(const std::string& what)
{
    {
        auto stream = LIBRARIAN_LOG(Critical);
        stream << "Statement stopped: it " << what << "\n";
        outputShortInfo(stream);
    }
    if (!_associatedConnections.empty() && _associatedConnections.front())
        _associatedConnections.front()->reportBoundsExceeded(what);
    return BoundsExceeded;
}

EErrorCode StatementSqlite::bindValue(const ColumnValue& value, int index)
{
    if (_associatedConnections.empty())
        return NoStatement;
    int result = SQLITE_OK;
    switch (value.index()) {
    case 0:
        result = sqlite3_bind_int(_statement, index, std::get<int>(value));
        break;
    case 1:
        result = sqlite3_bind_int64(_statement, index, std::get<long long>(value));
        break;
    case 2: {
        const std::string& text = std::get<std::string>(value);
        const std::size_t length = text.find('\0');
        result = sqlite3_bind_text(_statement, index, text.data(),
            static_cast<int>(length == std::string::npos ? text.size() : length), SQLITE_TRANSIENT);
        break;
    }
    case 3:
        result = sqlite3_bind_double(_statement, index, std::get<double>(value));
        break;
    case 4:
        result = sqlite3_bind_double(_statement, index, static_cast<double>(std::get<float>(value)));
        break;
    case 5:
        result = sqlite3_bind_int(_statement, index, std::get<bool>(value) ? 1 : 0);
        break;
    case 6: {
        const Bytes& bytes = std::get<Bytes>(value);
        if (bytes.empty())
            result
                = _keepsEmptyBlobs ? sqlite3_bind_zeroblob(_statement, index, 0) : sqlite3_bind_null(_statement, index);
        else
            result
                = sqlite3_bind_blob(_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case 7:
        result = sqlite3_bind_null(_statement, index);
        break;
    default:
        return InvalidValue;
    }
    return result == SQLITE_OK ? Ok : BindFailed;
}

EErrorCode StatementSqlite::bindValues(const std::vector<ColumnValue>& values)
{
    if (_associatedConnections.empty())
        return NoStatement;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const EErrorCode result = bindValue(values[i], static_cast<int>(i) + 1);
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode StatementSqlite::executeForNextResult()
{
    ++_executeCount;
    if (!_statement)
        return NoStatement;
    int result = SQLITE_OK;
    do {
        _bounds->arm();
        result = sqlite3_step(_statement);
    } while (result == SQLITE_ROW && _bounds->maxTextLength() > 0 && isDamagedRow());
    if (result == SQLITE_ROW) {
        _hasRow = true;
        return Ok;
    }
    _hasRow = false;
    switch (result & 0xff) {
    case SQLITE_DONE:
    case SQLITE_OK:
        return NoMoreRows;
    case SQLITE_BUSY:
        return Busy;
    case SQLITE_READONLY:
        return ReadOnly;
    case SQLITE_INTERRUPT:
        if (_bounds->exceeded())
            return failOnBounds("takes too much work");
        return Interrupted;
    case SQLITE_TOOBIG:
        if (_bounds->isOn())
            return failOnBounds("meets a value longer than " + std::to_string(_bounds->maxValueLength()) + " bytes");
        break;
    default:
        break;
    }
    {
        auto stream = LIBRARIAN_LOG(Warning);
        stream << "Error in StatementSqlite::executeForNextResult"
               << "\n";
        outputShortInfo(stream);
    }
    if ((result & 0xff) == SQLITE_CONSTRAINT)
        return ConstraintViolation;
    if ((sqlite3_errcode(_connection) & 0xff) == SQLITE_CORRUPT)
        handleCorruptionOfStep();
    return StepFailed;
}

EErrorCode StatementSqlite::executeForNoResult()
{
    if (_associatedConnections.empty())
        return NoStatement;
    const EErrorCode result = executeForNextResult();
    _hasRow = false;
    return result == NoMoreRows ? Ok : result;
}

EErrorCode StatementSqlite::executeForNoResultWithValues(const std::vector<ColumnValue>& values)
{
    resetLoop();
    clearBondValues();
    const EErrorCode bound = bindValues(values);
    if (bound != Ok)
        return bound;
    return executeForNoResult();
}

void StatementSqlite::resetLoop()
{
    if (!_statement)
        return;
    _hasRow = false;
    for (int call = 0; call < kMaxResetCalls; ++call) {
        const int result = sqlite3_reset(_statement) & 0xff;
        if (result != SQLITE_BUSY && result != SQLITE_INTERRUPT)
            break;
    }
}

void StatementSqlite::reinitialize()
{
    resetLoop();
}

void StatementSqlite::reset()
{
    clearBondValues();
    resetLoop();
}

void StatementSqlite::clearBondValues()
{
    if (_statement)
        sqlite3_clear_bindings(_statement);
}

EErrorCode StatementSqlite::readableRow() const
{
    if (_associatedConnections.empty())
        return NoStatement;
    if (!_hasRow)
        return NoMoreRows;
    if (!_statement)
        return NoStatement;
    return Ok;
}

EErrorCode StatementSqlite::getResult(ValueType type, int column, ColumnValue& out)
{
    const EErrorCode readable = readableRow();
    if (readable != Ok)
        return readable;
    // A column the row does not have would read as NULL, not as a failure.
    if (column < 0 || column >= sqlite3_column_count(_statement))
        return InvalidValue;
    return readColumn(type, column, out);
}

EErrorCode StatementSqlite::getResults(const ValueType* types, std::size_t count, int first, ColumnValue* out)
{
    const EErrorCode readable = readableRow();
    if (readable != Ok)
        return readable;
    if (first < 0
        || static_cast<std::size_t>(first) + count > static_cast<std::size_t>(sqlite3_column_count(_statement)))
        return InvalidValue;
    for (std::size_t i = 0; i < count; ++i) {
        const EErrorCode result = readColumn(types[i], first + static_cast<int>(i), out[i]);
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode StatementSqlite::readColumn(ValueType type, int column, ColumnValue& out)
{
    // Every call into the statement takes the connection's lock: a column
    // is read with one call, and asked for its type only when the value
    // read (0, 0.0 or no text) may stand for NULL, which reading leaves as
    // it is.
    const auto isNull = [this, column] { return sqlite3_column_type(_statement, column) == SQLITE_NULL; };
    try {
        switch (type) {
        case Integer: {
            const int value = sqlite3_column_int(_statement, column);
            if (value == 0 && isNull())
                out = std::monostate {};
            else
                out = value;
            break;
        }
        case Integer64: {
            const long long value = sqlite3_column_int64(_statement, column);
            if (value == 0 && isNull())
                out = std::monostate {};
            else
                out = value;
            break;
        }
        case Text:
        case Date:
        case Time: {
            const unsigned char* text = sqlite3_column_text(_statement, column);
            if (!text && isNull()) {
                out = std::monostate {};
                break;
            }
            const char* characters = text ? reinterpret_cast<const char*>(text) : "";
            // A text read into a text reuses its storage (row buffers).
            if (std::string* held = std::get_if<std::string>(&out))
                held->assign(characters);
            else
                out = std::string(characters);
            break;
        }
        case Double:
        case Float: {
            const double value = sqlite3_column_double(_statement, column);
            if (value == 0 && isNull())
                out = std::monostate {};
            else if (type == Float)
                out = static_cast<float>(value);
            else
                out = value;
            break;
        }
        case Boolean: {
            const int value = sqlite3_column_int(_statement, column);
            if (value == 0 && isNull())
                out = std::monostate {};
            else
                out = value != 0;
            break;
        }
        case Blob: {
            const int storedType = sqlite3_column_type(_statement, column);
            if (storedType == SQLITE_NULL) {
                out = std::monostate {};
                break;
            }
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(_statement, column));
            const int size = sqlite3_column_bytes(_statement, column);
            if (size <= 0 && _keepsEmptyBlobs && storedType == SQLITE_BLOB)
                out = Bytes();
            else if (!bytes || size <= 0)
                out = std::monostate {};
            else
                out = Bytes(bytes, bytes + size);
            break;
        }
        default:
            if (!isNull())
                return UnsupportedValueType;
            out = std::monostate {};
            break;
        }
    } catch (const std::exception& error) {
        if (type == Date || type == Time)
            LIBRARIAN_LOG(Warning) << "failure while reading " << (type == Date ? "date " : "time ")
                                   << "string from database: " << error.what();
        else
            LIBRARIAN_LOG(Warning) << "failure while reading text from database: " << error.what();
        // Never the value a reused row buffer held from the row before.
        out = std::monostate {};
    }
    return Ok;
}

template <typename T> EErrorCode StatementSqlite::getTypedResult(int column, ValueType type, T& out)
{
    ColumnValue value;
    const EErrorCode result = getResult(type, column, value);
    if (result != Ok)
        return result;
    if (T* held = std::get_if<T>(&value)) {
        out = std::move(*held);
        return Ok;
    }
    if (isBlank(value))
        return NullValue;
    out = T {};
    return WrongValueType;
}

EErrorCode StatementSqlite::getResult(int column, int& out)
{
    return getTypedResult(column, Integer, out);
}
EErrorCode StatementSqlite::getResult(int column, long long& out)
{
    return getTypedResult(column, Integer64, out);
}
EErrorCode StatementSqlite::getResult(int column, std::string& out)
{
    return getTypedResult(column, Text, out);
}
EErrorCode StatementSqlite::getResult(int column, double& out)
{
    return getTypedResult(column, Double, out);
}
EErrorCode StatementSqlite::getResult(int column, float& out)
{
    return getTypedResult(column, Float, out);
}
EErrorCode StatementSqlite::getResult(int column, bool& out)
{
    return getTypedResult(column, Boolean, out);
}
EErrorCode StatementSqlite::getResult(int column, std::vector<unsigned char>& out)
{
    return getTypedResult(column, Blob, out);
}

EErrorCode StatementSqlite::getResultAndWriteToValueBase(ValueType type, int column, ValueBase& value)
{
    if (_associatedConnections.empty())
        return NoStatement;
    ColumnValue read;
    const EErrorCode result = getResult(type, column, read);
    if (result != Ok)
        return result;
    return value.setValueFromVariant(read);
}

void StatementSqlite::lock()
{
    _useMutex.lock();
}

void StatementSqlite::unlock()
{
    reset();
    _useMutex.unlock();
}

bool StatementSqlite::try_lock()
{
    return _useMutex.try_lock();
}

void StatementSqlite::writeStatus(std::ostream& stream, bool full) const
{
    int code = _connection ? sqlite3_errcode(_connection) : SQLITE_OK;
    if (code == SQLITE_ROW || code == SQLITE_DONE)
        code = SQLITE_OK;
    const char* status = code == SQLITE_INTERRUPT ? "Interrupted" : code != SQLITE_OK ? "Error" : "Ok";
    stream << "StatementSqlite (" << static_cast<const void*>(this) << "), Status: " << status << "\n" << std::flush;
    stream << "* Main db filename: " << _mainDatabaseFilename << "\n" << std::flush;
    if (full || _query.size() <= kShortQueryLength)
        stream << "* Query string: " << _query << "\n" << std::flush;
    else
        stream << "* Query string: " << _query.substr(0, kShortQueryLength - 3) << "..."
               << "\n"
               << std::flush;
    if (full)
        stream << "* Execute count: " << _executeCount << "\n" << std::flush;
    if (code != SQLITE_OK && code != SQLITE_INTERRUPT)
        stream << "* Error: " << sqlite3ErrName(code) << " ( " << sqlite3_errmsg(_connection) << ")"
               << "\n"
               << std::flush;
    stream.flush();
}

void StatementSqlite::outputDebugInfo(std::ostream& stream) const
{
    writeStatus(stream, true);
}

void StatementSqlite::outputShortInfo(std::ostream& stream) const
{
    writeStatus(stream, false);
}

} // namespace librarian
