#include "librarian/databaseconnectionsqlite.h"

#include "librarian/casefoldingsql.h"
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/information.h"
#include "librarian/schema.h"
#include "librarian/schemacheck.h"
#include "librarian/statementsqlite.h"
#include "librarian/uniquedatabaseconnection.h"
#include "librarian/value.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtGlobal>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace librarian
{

namespace fs = std::filesystem;

const std::string DatabaseConnectionSqlite::kResultStringIntegrityCheckOK = "ok";
// String literals are single-quoted (double-quoted strings are identifiers).
const std::string DatabaseConnectionSqlite::kStringForQuoting = "'";
const std::string DatabaseConnectionSqlite::kStringForColumnNameQuotingOpening = "[";
const std::string DatabaseConnectionSqlite::kStringForColumnNameQuotingClosing = "]";
const std::string DatabaseConnectionSqlite::kStringForEscaping = "\\";
const std::string DatabaseConnectionSqlite::kPossibleEscapingCharacters
    = "\\!\xC2\xA7$&/()=*+?!abcdefghaijklmnopqrstuvwxyz";
const std::string DatabaseConnectionSqlite::kStringConcatenationString = "||";
const std::string DatabaseConnectionSqlite::kLikeQuerySpecialCharacterPercent = "%";
const std::string DatabaseConnectionSqlite::kLikeQuerySpecialCharacterUnderScore = "_";
const std::string DatabaseConnectionSqlite::kDefaultFormatingStringForDateSorting = "%Y%m%d";
const std::string DatabaseConnectionSqlite::kDefaultFormatingStringForDateTimeSorting = "%Y%m%d%H%M%S";
const std::string DatabaseConnectionSqlite::kDefaultDateFormatString = "%d/%m/%Y";
const std::string DatabaseConnectionSqlite::kDefaultTimeAndDateFormatString = "%d/%m/%Y %H:%M";
const std::string DatabaseConnectionSqlite::kStatementKey = "DatabaseConnectionSqlite";
const std::string DatabaseConnectionSqlite::kMemoryDatabaseName = ":memory:";
const std::string DatabaseConnectionSqlite::kNetworkProtocol = "net://";

namespace
{

const ValueToStringHelperSqLite kValueToStringHelper;
const char* const kTemporaryDatabasePrefix = "memdb";

QString textArgument(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? QString::fromUtf8(text, sqlite3_value_bytes(value)) : QString();
}

void deleteExpression(void* expression)
{
    delete static_cast<QRegularExpression*>(expression);
}

// text REGEXP pattern: a whole-text match. The matcher's work and stack are
// bounded: a match that would need more ends the call with an SQL error
// instead of running on or overflowing the stack. The compiled pattern stays
// with the statement while the pattern argument does not change.
void regexpMatch(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 2 || !sqlite3_value_text(argv[0]) || !sqlite3_value_text(argv[1])) {
        sqlite3_result_error(context, "SQL function regexp() called with invalid arguments.\n", -1);
        return;
    }
    std::unique_ptr<QRegularExpression> compiled;
    const auto* expression = static_cast<const QRegularExpression*>(sqlite3_get_auxdata(context, 0));
    if (!expression) {
        compiled = std::make_unique<QRegularExpression>(QRegularExpression::anchoredPattern(textArgument(argv[0])));
        if (!compiled->isValid()) {
            const std::string message
                = "SQL function regexp() got an invalid pattern: " + compiled->errorString().toStdString();
            sqlite3_result_error(context, message.c_str(), -1);
            return;
        }
        expression = compiled.get();
    }
    const QRegularExpressionMatch match = expression->match(textArgument(argv[1]));
    if (!match.isValid()) {
        sqlite3_result_error(
            context, "SQL function regexp() gave up: the pattern needs too much work on this text", -1);
        return;
    }
    sqlite3_result_int(context, match.hasMatch() ? 1 : 0);
    if (compiled)
        sqlite3_set_auxdata(context, 0, compiled.release(), &deleteExpression);
}

// No exception may cross SQLite's frames: one (out of memory) fails the statement.
void regexpFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    try {
        regexpMatch(context, argc, argv);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (...) {
        sqlite3_result_error(context, "SQL function regexp() failed.", -1);
    }
}

// The processor time the calling thread has used. Waiting for a slow drive
// or for a busy machine does not count.
std::chrono::nanoseconds threadTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Bounds what SQLite does on one handle while it lives: its progress handler
// interrupts the running statement once a number of virtual-machine steps
// or of processor time has been used, whichever comes first (one step can
// take long: the time catches that). Optionally the length of any text or
// blob is bounded meanwhile too, which bounds the memory one step takes.
// For files from elsewhere, whose triggers and views are not the program's
// own; runs on the thread that uses the handle.
class WorkBound
{
public:
    WorkBound(sqlite3* handle, std::int64_t steps, std::chrono::nanoseconds time, int maxLength = 0)
        : _handle(handle)
        , _stepsLeft(steps)
        , _deadline(threadTime() + time)
        , _previousMaxLength(maxLength > 0 ? sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, maxLength) : 0)
    {
        sqlite3_progress_handler(_handle, kStepsPerCall, &WorkBound::check, this);
    }
    ~WorkBound()
    {
        sqlite3_progress_handler(_handle, 0, nullptr, nullptr);
        if (_previousMaxLength > 0)
            sqlite3_limit(_handle, SQLITE_LIMIT_LENGTH, _previousMaxLength);
    }
    WorkBound(const WorkBound&) = delete;
    WorkBound& operator=(const WorkBound&) = delete;

    bool exceeded() const { return _exceeded; }

private:
    static constexpr int kStepsPerCall = 100;

    static int check(void* data)
    {
        auto* self = static_cast<WorkBound*>(data);
        self->_stepsLeft -= kStepsPerCall;
        if (self->_stepsLeft < 0 || threadTime() > self->_deadline)
            self->_exceeded = true;
        return self->_exceeded ? 1 : 0;
    }

    sqlite3* const _handle;
    std::int64_t _stepsLeft;
    const std::chrono::nanoseconds _deadline;
    const int _previousMaxLength;
    bool _exceeded = false;
};

// Opening needs a few thousand steps (about 6000 for a new file's schema)
// and milliseconds of processor time; the bounds are hundreds of times that.
// It touches only small values (the Information row).
constexpr std::int64_t kOpeningSteps = 5'000'000;
constexpr std::chrono::seconds kOpeningTime(2);
constexpr int kOpeningMaxLength = 1 << 20;
// The integrity check reads every page: its bounds grow with the file.
constexpr std::int64_t kIntegrityCheckSteps = 10'000'000;
constexpr std::int64_t kIntegrityCheckStepsPerPage = 100'000;
constexpr std::chrono::seconds kIntegrityCheckTime(5);
constexpr std::chrono::milliseconds kIntegrityCheckTimePerPage(5);

// The number of pages of the main database of `handle`; 0 when unreadable.
std::int64_t pageCount(sqlite3* handle)
{
    sqlite3_stmt* statement = nullptr;
    std::int64_t pages = 0;
    if (sqlite3_prepare_v2(handle, "PRAGMA page_count", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        pages = std::max<std::int64_t>(0, sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return pages;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction, opening, settings

std::unique_ptr<DatabaseConnectionSqlite> DatabaseConnectionSqlite::create(const LogCallback& logCallback,
    EDatabaseSchemaType schemaType, const std::string& path, const std::shared_ptr<Database>& database, bool temporary,
    bool oneThread)
{
    auto connection = std::make_unique<DatabaseConnectionSqlite>(logCallback, schemaType, path, database, temporary);
    connection->_oneThread = oneThread;
    connection->openDatabaseConnection(schemaType, path, temporary);
    return connection;
}

std::unique_ptr<DatabaseConnectionSqlite> DatabaseConnectionSqlite::openReadOnly(
    const LogCallback& logCallback, EDatabaseSchemaType schemaType, const std::string& path)
{
    auto connection = std::make_unique<DatabaseConnectionSqlite>(logCallback, schemaType, path, nullptr, false);
    connection->_readOnly = true;
    connection->openDatabaseConnection(schemaType, path, false);
    return connection;
}

DatabaseConnectionSqlite::DatabaseConnectionSqlite(const LogCallback& logCallback, EDatabaseSchemaType schemaType,
    const std::string& path, const std::shared_ptr<Database>& database, bool temporary)
    : DatabaseConnectionInterface(logCallback)
    , _path(path)
    , _schemaType(schemaType)
    , _database(database)
    , _temporary(temporary)
{
}

DatabaseConnectionSqlite::DatabaseConnectionSqlite(const DatabaseConnectionSqlite& other)
    : DatabaseConnectionInterface(other._logCallback, other._loggerName)
    , std::enable_shared_from_this<DatabaseConnectionSqlite>()
    , _path(other._path)
    , _schemaType(other._schemaType)
    , _database(other._database)
    , _temporary(other._temporary)
    , _readOnly(other._readOnly)
    , _uuid(other.getUuid())
{
    // A temporary database is private to its connection, so a copy opens the
    // same file rather than a new one.
    openDatabaseConnection(_schemaType, _temporary ? other._openedName : _path, _temporary);
    if (!_readOnly && setJournalMode("PERSIST") != Ok)
        LIBRARIAN_LOG(Warning) << "Failed to keep the journal of database " << _path;
}

DatabaseConnectionSqlite::~DatabaseConnectionSqlite()
{
    if (_open && !_readOnly && !isNetworkPath(_path) && setJournalMode("DELETE") != Ok)
        LIBRARIAN_LOG(Warning) << "Failed to leave database " << _path << " without its journal";
    const EErrorCode released = releaseDatabaseConnection();
    if (released != Ok)
        LIBRARIAN_LOG(Warning) << "Failed to close database " << _path << " (error code " << released << ")";
}

bool DatabaseConnectionSqlite::isNetworkPath(const std::string& path)
{
    return startsWith(path, kNetworkProtocol);
}

DatabaseConnectionSqlite* DatabaseConnectionSqlite::sqliteOf(DatabaseConnectionInterface* connection)
{
    if (auto* lease = dynamic_cast<UniqueDatabaseConnection*>(connection))
        connection = &lease->leased();
    return dynamic_cast<DatabaseConnectionSqlite*>(connection);
}

sqlite3* DatabaseConnectionSqlite::handleOf(DatabaseConnectionInterface& connection)
{
    const DatabaseConnectionSqlite* sqlite = sqliteOf(&connection);
    return sqlite ? sqlite->getConnection() : nullptr;
}

std::string DatabaseConnectionSqlite::temporaryDatabaseFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists())
        base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const std::string folder = (base + "/solvane-" + QString::number(::getuid())).toStdString();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw exception(
            "Unable to create directory: " + folder + " (" + std::strerror(errno) + ")", CreateDirectoryFailed);
    struct stat status {
    };
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        throw exception("Temporary folder is not a private folder of this user: " + folder, CreateDirectoryFailed);
    if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw exception("Unable to make temporary folder private: " + folder, CreateDirectoryFailed);
    return folder;
}

std::string DatabaseConnectionSqlite::createInMemoryDatabaseNameFromPath(const std::string& path)
{
    const std::string folder = temporaryDatabaseFolder();
    const std::string prefix = folder + "/" + kTemporaryDatabasePrefix;
    if (startsWith(path, prefix))
        return path;
    std::string name = prefix + "XXXXXX";
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        throw exception(
            "Unable to create temporary database in " + folder + " (" + std::strerror(errno) + ")", OpenHandleFailed);
    ::close(descriptor);
    return name;
}

void DatabaseConnectionSqlite::openDatabaseConnection(
    EDatabaseSchemaType schemaType, const std::string& path, bool temporary)
{
    std::lock_guard<std::mutex> lock(_connectionMutex);
    openLocked(schemaType, path, temporary);
}

void DatabaseConnectionSqlite::openLocked(EDatabaseSchemaType schemaType, const std::string& path, bool temporary)
{
    if (_open)
        return;
    _schemaType = schemaType;
    _path = path;
    _temporary = temporary;

    // Library files go through the library's file layer when it has one;
    // temporary and in-memory databases stay with SQLite's own.
    std::shared_ptr<DatabaseConnectionSqliteVFS> fileSystem;
    if (!temporary && path != kMemoryDatabaseName) {
        if (const std::shared_ptr<Database> database = _database.lock()) {
            fileSystem = database->getFileSystem();
            _foreignBounds = database->getForeignFileBounds();
        }
    }

    std::string name;
    if (temporary) {
        name = createInMemoryDatabaseNameFromPath(path);
        _createdTemporaryFile = name != path;
    } else if (path == kMemoryDatabaseName) {
        name = path;
    } else {
        if (isNetworkPath(path) && !fileSystem)
            throw exception(
                "Unable to open database on a network path without the network file system: " + path, OpenHandleFailed);
        std::error_code error;
        const fs::path filePath(path);
        if (!_readOnly && !isNetworkPath(path) && !fs::is_directory(filePath, error)) {
            const fs::path parent = filePath.parent_path();
            if (!parent.empty() && !fs::exists(parent, error)) {
                fs::create_directories(parent, error);
                if (error)
                    throw exception("Unable to create directory: " + parent.string() + " (" + error.message() + ")",
                        CreateDirectoryFailed);
            }
        }
        name = path;
    }
    _openedName = name;

    sqlite3* handle = nullptr;
    const int flags = (_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | (_oneThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
    const int opened = sqlite3_open_v2(name.c_str(), &handle, flags, fileSystem ? fileSystem->name() : nullptr);
    if (opened != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(opened);
        sqlite3_close_v2(handle);
        removeCreatedTemporaryFiles();
        LIBRARIAN_LOG(Critical) << "Failed to open connection: " << message;
        throw exception("Unable to open database connection: " + path + " with error " + message, OpenHandleFailed);
    }
    {
        std::lock_guard<std::mutex> handleLock(_handleMutex);
        _handle = handle;
    }
    _fileSystem = std::move(fileSystem);
    _open = true;

    // The file may come from another computer: its own triggers and views
    // must not reach the program's functions or run without bound.
    sqlite3_db_config(_handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    std::string failure;
    EErrorCode code = Ok;
    {
        const WorkBound bound(_handle, kOpeningSteps, kOpeningTime, kOpeningMaxLength);
        code = prepareOpenedFile(failure);
        if (code != Ok && bound.exceeded()) {
            failure = "Database file is corrupt or not a library: " + path + " (opening it takes too much work)";
            code = IntegrityCheckFailed;
        }
    }
    if (code != Ok)
        failOpening(failure, code);
    if (_foreignBounds)
        boundAsForeignLocked(*_foreignBounds);
}

void DatabaseConnectionSqlite::boundAsForeign(const ForeignFileBounds& bounds)
{
    std::lock_guard<std::mutex> lock(_connectionMutex);
    boundAsForeignLocked(bounds);
}

void DatabaseConnectionSqlite::boundAsForeignLocked(const ForeignFileBounds& bounds)
{
    // The connection's lock keeps the handle open; SQLite is called without
    // _handleMutex (see releaseDatabaseConnection).
    sqlite3* handle = nullptr;
    {
        std::lock_guard<std::mutex> handleLock(_handleMutex);
        handle = _handle;
    }
    if (handle)
        _statementBounds->switchOn(handle, bounds);
}

void DatabaseConnectionSqlite::foreignLibraryAttached(
    const std::shared_ptr<DatabaseConnectionInterface>& connection, const std::string& alias)
{
    std::lock_guard<std::mutex> lock(_corruptionHandlerMutex);
    _foreignAttachments.push_back({ connection, connection.get(), alias });
}

void DatabaseConnectionSqlite::foreignLibraryDetached(const DatabaseConnectionInterface& connection)
{
    std::lock_guard<std::mutex> lock(_corruptionHandlerMutex);
    _foreignAttachments.erase(std::remove_if(_foreignAttachments.begin(), _foreignAttachments.end(),
                                  [&](const ForeignAttachment& attached) { return attached.identity == &connection; }),
        _foreignAttachments.end());
}

// SQLite names the file a value comes from for plain queries; for a
// compound one over several files it names the first part's, so then every
// file from elsewhere read here is told.
void DatabaseConnectionSqlite::noteDamagedRow(
    const char* schema, const std::string& table, std::optional<long long> rowId)
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> sources;
    {
        std::lock_guard<std::mutex> lock(_corruptionHandlerMutex);
        for (const ForeignAttachment& foreign : _foreignAttachments)
            if (schema && foreign.alias == schema)
                sources = { foreign.connection.lock() };
        if (sources.empty() && !_foreignBounds)
            for (const ForeignAttachment& foreign : _foreignAttachments)
                sources.push_back(foreign.connection.lock());
    }
    if (sources.empty()) {
        if (const std::shared_ptr<Database> database = getDatabase())
            database->noteDamagedRow(_path, table, rowId);
        else
            LIBRARIAN_LOG(Warning) << "Passing over a damaged row of " << table << " in " << _path;
        return;
    }
    for (const auto& source : sources)
        if (source)
            if (const std::shared_ptr<Database> database = source->getDatabase())
                database->noteDamagedRow(source->getPathToDatabase(), table, rowId);
}

void DatabaseConnectionSqlite::reportBoundsExceeded(const std::string& what)
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> attached;
    {
        std::lock_guard<std::mutex> lock(_corruptionHandlerMutex);
        for (const ForeignAttachment& foreign : _foreignAttachments)
            if (auto held = foreign.connection.lock())
                attached.push_back(std::move(held));
    }
    // The computer's own library is never dropped: only the files from
    // elsewhere that the statement read can have caused it.
    std::vector<DatabaseConnectionInterface*> suspects;
    if (_foreignBounds)
        suspects.push_back(this);
    for (const auto& connection : attached)
        suspects.push_back(connection.get());
    for (DatabaseConnectionInterface* suspect : suspects) {
        LIBRARIAN_LOG(Critical) << "Dropping the library of " << suspect->getPathToDatabase() << ": a statement on "
                                << _path << " " << what;
        const std::shared_ptr<Database> database = suspect->getDatabase();
        const std::shared_ptr<CorruptedFileHandler> handler = database ? database->getRecordContext() : nullptr;
        if (handler)
            static_cast<void>(handler->handleCorruptedDatabaseConnection(*suspect, false));
        else
            LIBRARIAN_LOG(Warning) << "Unable to drop the library of " << suspect->getPathToDatabase()
                                   << ": it has no librarian";
    }
}

// Waits 1, 1, 2, 3 … 100 ms and then 100 ms per call, for kBusyWaitLimit in
// all from the first call for the lock.
int DatabaseConnectionSqlite::busyHandler(void* data, int count)
{
    auto& connection = *static_cast<DatabaseConnectionSqlite*>(data);
    if (count == 0 || !connection._busyDeadline)
        connection._busyDeadline.emplace();
    if (connection._busyDeadline->pause(std::chrono::milliseconds(std::min(std::max(count, 1), 100))))
        return 1;
    connection._busyDeadline.reset();
    if (const std::shared_ptr<Database> database = connection._database.lock()) {
        database->noteFoundInUse();
        if (const std::shared_ptr<DatabaseConnectionSqliteVFS>& fileSystem = database->getFileSystem())
            fileSystem->reportRefusedWrites();
    }
    return 0;
}

EErrorCode DatabaseConnectionSqlite::prepareOpenedFile(std::string& failure)
{
    const std::string& path = _path;
    // Before the settings: reading the journal mode already needs a lock
    // that other connections may hold for a moment.
    if (sqlite3_busy_handler(_handle, &busyHandler, this) != SQLITE_OK) {
        failure = "Unable to set busy handler to database " + path;
        return OpenHandleFailed;
    }
    // Another run opening the same library at once holds its files for a
    // moment: each step is tried again within the bounded wait.
    EErrorCode result = retryWhileBusy(Busy, [this] { return setGlobalDatabaseSettings(); });
    if (result == Busy) {
        failure = inUse();
        return result;
    }
    if (result != Ok) {
        const int code = sqlite3_errcode(_handle) & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            failure = "Database file is corrupt or not a database: " + path;
            return IntegrityCheckFailed;
        }
        failure = "Unable to apply the settings of database " + path + " (error code " + std::to_string(result) + ")";
        return result;
    }
    // Direct use only: a file's triggers and views cannot call it.
    if (sqlite3_create_function_v2(
            _handle, "REGEXP", 2, SQLITE_ANY | SQLITE_DIRECTONLY, nullptr, &regexpFunction, nullptr, nullptr, nullptr)
        != SQLITE_OK) {
        failure = "Database unable to inject REGEXP function. " + std::string(sqlite3_errmsg(_handle));
        return OpenHandleFailed;
    }
    // Searches and look-ups compare texts regardless of case in every alphabet.
    if (registerCaseFoldingFunctions(_handle) != SQLITE_OK) {
        failure = "Database unable to inject the case folding functions. " + std::string(sqlite3_errmsg(_handle));
        return OpenHandleFailed;
    }

    result = retryWhileBusy(Busy, [&] { return _readOnly ? checkLibraryReadOnly(failure) : prepareSchema(failure); });
    if (result == Busy) {
        failure = inUse();
        return result;
    }
    if (result == NewerDatabaseVersion) {
        failure = "Database " + path + " has a newer schema version than this program supports";
        return NewerDatabaseVersion;
    }
    if (result != Ok) {
        if (failure.empty()) {
            const char* what = _schemaType == PerformanceDataSchema
                ? "Failed to check the existing tables of the performance database"
                : "Failed to check the existing tables of the meta data database";
            failure = std::string(what) + ": " + path + " (error code " + std::to_string(result) + ")";
        }
        return result;
    }

    std::string uuid;
    result = retryWhileBusy(Busy, [&] { return Information::getUuid(1, *this, uuid); });
    if (result == Busy) {
        failure = inUse();
        return result;
    }
    // A file looked at read-only may lack its Information row; it has no uuid then.
    if (result != Ok && !(_readOnly && result == NoMoreRows)) {
        failure = "Unable to read the uuid of database " + path + " (error code " + std::to_string(result) + ")";
        return result;
    }
    setUuid(uuid);
    return Ok;
}

std::string DatabaseConnectionSqlite::inUse() const
{
    return "Unable to open database " + _path + ": it is in use by another program";
}

void DatabaseConnectionSqlite::closeAfterFailedOpen()
{
    {
        std::lock_guard<std::mutex> cacheLock(_statementCacheMutex);
        _statementCache.clear();
    }
    setIsInTransaction(false);
    sqlite3* handle = nullptr;
    {
        std::lock_guard<std::mutex> handleLock(_handleMutex);
        handle = _handle;
        _handle = nullptr;
    }
    _open = false;
    // A refused file keeps nothing of ours beside it: not even the journal
    // that the settings had made persistent.
    if (handle && !_readOnly && !isNetworkPath(_path))
        sqlite3_exec(handle, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    sqlite3_close_v2(handle);
    removeCreatedTemporaryFiles();
}

void DatabaseConnectionSqlite::failOpening(const std::string& message, int code)
{
    LIBRARIAN_LOG(Critical) << message;
    // A file that is damaged or no library is told to its library (why it
    // did not open); a busy one tells itself.
    if (code == IntegrityCheckFailed)
        if (const std::shared_ptr<Database> database = _database.lock())
            database->noteDamaged(message);
    closeAfterFailedOpen();
    throw exception(message, code);
}

void DatabaseConnectionSqlite::removeCreatedTemporaryFiles()
{
    if (!_createdTemporaryFile)
        return;
    for (const std::string& file : { _openedName, _openedName + "-journal" }) {
        std::error_code error;
        if (fs::exists(file, error) && !fs::remove(file, error) && error)
            LIBRARIAN_LOG(Critical) << "Failed to remove temporary database: " << error.message();
    }
    _createdTemporaryFile = false;
}

EErrorCode DatabaseConnectionSqlite::countSchemaObjects(long long& objects)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareStatement("SELECT COUNT(*) FROM sqlite_master", statement);
    if (result == Ok)
        result = statement->executeForNextResult();
    if (result == Ok)
        result = statement->getResult(0, objects);
    return result;
}

std::string DatabaseConnectionSqlite::notALibrary(long long objects) const
{
    return "Database file is not a library: " + _path
        + (objects == 0 ? " (it holds nothing yet)" : " (it holds tables of its own and no Information table)");
}

// A file without anything in it (missing, empty or a database without
// tables) gets the whole schema; an existing library gets its Information
// row checked. Either runs in one transaction. A database of some other
// program (tables of its own, no Information table) is refused untouched.
EErrorCode DatabaseConnectionSqlite::prepareSchema(std::string& failure)
{
    EErrorCode result = executeSimple("BEGIN");
    if (result != Ok)
        return result;

    long long objects = 0;
    result = countSchemaObjects(objects);
    const bool existing = result == Ok && objects != 0;
    if (result == Ok) {
        if (!existing) {
            result = Schema::create(*this, _schemaType);
        } else {
            result = checkLibraryObjects(objects, failure);
            if (result == Ok)
                result = Information::checkAndCreateData(*this);
        }
    }
    if (result == Ok)
        result = executeSimple("COMMIT");
    if (result == Ok)
        return Ok;
    // What an existing file's own content makes fail (its triggers, a broken
    // table) marks it as no sound library.
    if (existing && failure.empty() && result != NewerDatabaseVersion && result != Busy && result != ReadOnly) {
        failure = "Database file is corrupt or not a library: " + _path
            + " (checking its Information failed: " + sqlite3_errmsg(_handle) + ")";
        result = IntegrityCheckFailed;
    }
    // A failed statement may have ended the transaction already.
    if (sqliteTransactionOpen()) {
        const EErrorCode rolledBack = executeSimple("ROLLBACK");
        if (rolledBack != Ok)
            LIBRARIAN_LOG(Warning) << "Failed to roll back the schema check of database " << _path << " (error code "
                                   << rolledBack << ")";
    }
    return result;
}

// Looking only: the file must already be a library.
EErrorCode DatabaseConnectionSqlite::checkLibraryReadOnly(std::string& failure)
{
    long long objects = 0;
    const EErrorCode result = countSchemaObjects(objects);
    if (result != Ok) {
        const int code = sqlite3_errcode(_handle) & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            failure = "Database file is corrupt or not a database: " + _path;
            return IntegrityCheckFailed;
        }
        return result;
    }
    return checkLibraryObjects(objects, failure);
}

// A library has its Information table, and the program's tables are tables:
// a view of such a name would run the file's own SQL, without bound, under
// the program's queries.
EErrorCode DatabaseConnectionSqlite::checkLibraryObjects(long long objects, std::string& failure)
{
    if (objects == 0 || !isTableAvailable(Information::kTableName)) {
        failure = notALibrary(objects);
        return IntegrityCheckFailed;
    }
    if (_foreignBounds)
        return checkForeignSchema(failure);
    for (const std::string& table : Schema::tableNames(_schemaType)) {
        if (isViewAvailable(table)) {
            failure = "Database file is corrupt or not a library: " + _path + " (" + table + " is a view)";
            return IntegrityCheckFailed;
        }
    }
    // Looking only describes the file as it is.
    return _readOnly ? Ok : checkOwnTables(failure);
}

// The computer's own library holds every table its version's program made:
// at the program's version without one it would open and fail every read
// of it, at an older one the migration would alter the table gone and fail
// half way, or carry the file on without it. It is refused untouched (a
// table made anew would pass its lost rows as none: the DJ's playlists or
// tracks would read as empty), naming the table, as a drive's library is.
EErrorCode DatabaseConnectionSqlite::checkOwnTables(std::string& failure)
{
    DatabaseVersion version;
    EErrorCode result = Information::getDatabaseVersion(1, *this, version);
    // Without its row the file gets the program's version when it is written.
    if (result == NoMoreRows)
        version = Information::programVersion();
    else if (result != Ok)
        return result;
    std::vector<std::string> expected;
    if (version == Information::programVersion()) {
        expected = Schema::tableNames(_schemaType);
    } else {
        // A version no program wrote (a newer one) has no layout to hold
        // the file to: it is refused for its version elsewhere.
        for (const SchemaCheck::Object& object : SchemaCheck::objectsOf(_schemaType, version))
            if (object.type == "table")
                expected.push_back(object.name);
    }
    if (expected.empty())
        return Ok;
    std::shared_ptr<StatementInterface> statement;
    result = prepareStatement("SELECT name FROM sqlite_master WHERE type = 'table'", statement);
    if (result != Ok)
        return result;
    std::set<std::string> tables;
    std::string name;
    while ((result = statement->executeForNextResult()) == Ok) {
        result = statement->getResult(0, name);
        if (result != Ok)
            return result;
        tables.insert(name);
    }
    if (result != NoMoreRows)
        return result;
    for (const std::string& table : expected) {
        if (tables.count(table) == 0) {
            failure = "Database file is corrupt or not a library: " + _path + " (table " + table + " is missing)";
            return IntegrityCheckFailed;
        }
    }
    return Ok;
}

// A file from elsewhere holds what the program makes at the file's version
// and nothing else, before any of it can run; at the program's version it
// holds every table of the program's too. A file of an older version
// (to be migrated) holds only the views and triggers its version's program
// made; its tables may carry the columns that older migrations added.
EErrorCode DatabaseConnectionSqlite::checkForeignSchema(std::string& failure)
{
    std::vector<SchemaCheck::Object> found;
    EErrorCode result = SchemaCheck::readObjects(*this, found);
    if (result != Ok)
        return result;
    const std::vector<SchemaCheck::Object>& current
        = SchemaCheck::objectsOf(_schemaType, Information::programVersion());
    // Before the version is read: Information itself must be a table.
    std::string difference;
    for (const SchemaCheck::Object& object : found)
        if (object.name == Information::kTableName && object.type != "table")
            difference = object.name + " is a " + object.type;
    if (difference.empty()) {
        DatabaseVersion version;
        result = Information::getDatabaseVersion(1, *this, version);
        if (result == NoMoreRows)
            version = Information::programVersion();
        else if (result != Ok)
            return result;
        const std::vector<SchemaCheck::Object>& ofItsVersion = SchemaCheck::objectsOf(_schemaType, version);
        if (version == Information::programVersion()) {
            difference
                = SchemaCheck::findDifference(found, SchemaCheck::acceptedAtProgramVersion(_schemaType), current);
            // A table gone would fail every read of it, never read as empty.
            if (difference.empty())
                difference = SchemaCheck::findMissingTable(found, current);
        } else {
            difference = SchemaCheck::findDifference(found, {}, ofItsVersion.empty() ? current : ofItsVersion);
            // The migration would alter a table gone and fail half way, or
            // carry the file on without it: refused as at the program's version.
            if (difference.empty())
                difference = SchemaCheck::findMissingTable(found, ofItsVersion);
        }
        // The migration that follows writes every row: what the file runs
        // then is refused before it starts.
        if (difference.empty() && version != Information::programVersion()) {
            result = SchemaCheck::findOwnExpressions(
                *this, found, ofItsVersion.empty() ? current : ofItsVersion, difference);
            if (result != Ok)
                return result;
        }
    }
    if (difference.empty())
        return Ok;
    failure = "Database file is corrupt or not a library: " + _path + " (" + difference + ")";
    return IntegrityCheckFailed;
}

EErrorCode DatabaseConnectionSqlite::setGlobalDatabaseSettings()
{
    std::string mode;
    // A connection that only looks leaves the journal as it is.
    EErrorCode result = _readOnly ? Ok : getJournalMode(mode);
    if (result == Ok && !_readOnly) {
        std::transform(
            mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (mode != "PERSIST") {
            result = setJournalMode("PERSIST");
            if (result != Ok)
                LIBRARIAN_LOG(Warning) << "Failed to set expected journal mode";
        }
        if (getJournalMode(mode) == Ok)
            LIBRARIAN_LOG(Debug) << "Journal mode now:" << mode;
    }
    if (result != Ok)
        return result;

    // Savepoint and statement journals stay in memory: nested savepoints
    // (a track row with its attribute rows inside a caller's transaction)
    // would otherwise rewrite every touched page to a temporary file.
    for (const char* setting :
        { "PRAGMA foreign_keys = ON", "PRAGMA recursive_triggers = OFF", "PRAGMA temp_store = MEMORY" }) {
        std::shared_ptr<StatementInterface> statement;
        result = prepareStatement(setting, statement);
        if (result != Ok) {
            LIBRARIAN_LOG(Critical) << "Failed to apply \"" << setting << "\" to database: " << _path
                                    << " (Error code: " << result << ")";
            return result;
        }
        result = statement->executeForNoResult();
        if (result != Ok)
            return result;
    }
    return Ok;
}

EErrorCode DatabaseConnectionSqlite::getJournalMode(std::string& out)
{
    out.clear();
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareStatement("PRAGMA journal_mode", statement);
    if (result != Ok)
        return result;
    result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    return statement->getResult(0, out);
}

EErrorCode DatabaseConnectionSqlite::setJournalMode(const std::string& mode)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareStatement("PRAGMA journal_mode = " + mode, statement);
    if (result != Ok) {
        LIBRARIAN_LOG(Warning) << "Failed to set jounal mode of database: " << _path << " (Error code: " << result
                               << ")";
        return result;
    }
    result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    std::string text;
    result = statement->getResult(0, text);
    if (result != Ok)
        return result;
    std::string lower = mode;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text != lower)
        LIBRARIAN_LOG(Warning) << "Failed to set jounal mode of database: " << _path << " Journal mode is: " << text;
    return Ok;
}

EErrorCode DatabaseConnectionSqlite::setJournalSize(int limit)
{
    return executeSimple("PRAGMA journal_size_limit = " + std::to_string(limit));
}

// ---------------------------------------------------------------------------
// Statements and the statement cache

bool DatabaseConnectionSqlite::isOpen() const
{
    return _open;
}

const ValueToStringHelperInterface& DatabaseConnectionSqlite::getValueToStringHelper() const
{
    return kValueToStringHelper;
}

EErrorCode DatabaseConnectionSqlite::prepareStatement(
    const std::string& query, std::shared_ptr<StatementInterface>& out)
{
    if (!isOpen())
        return ConnectionClosed;
    try {
        out = std::make_shared<StatementSqlite>(_logCallback, query, *this);
        return Ok;
    } catch (const exception& error) {
        return error.errorCode();
    } catch (...) {
        return PrepareFailed;
    }
}

EErrorCode DatabaseConnectionSqlite::prepareStatement(const std::string& query, StatementInterface&)
{
    std::shared_ptr<StatementInterface> scratch;
    return prepareStatement(query, scratch);
}

EErrorCode DatabaseConnectionSqlite::executeSimple(const std::string& query)
{
    std::shared_ptr<StatementInterface> statement;
    const EErrorCode result = prepareStatement(query, statement);
    if (result != Ok)
        return result;
    return statement->executeForNoResult();
}

void DatabaseConnectionSqlite::setStatementFor(
    const std::string& key, EStatementType type, std::shared_ptr<StatementInterface> statement)
{
    std::lock_guard<std::mutex> lock(_statementCacheMutex);
    _statementCache[type][key] = std::move(statement);
}

std::shared_ptr<StatementInterface> DatabaseConnectionSqlite::getStatementFor(
    const std::string& key, EStatementType type)
{
    std::lock_guard<std::mutex> lock(_statementCacheMutex);
    const auto ofType = _statementCache.find(type);
    if (ofType == _statementCache.end())
        return nullptr;
    const auto found = ofType->second.find(key);
    return found == ofType->second.end() ? nullptr : found->second;
}

EErrorCode DatabaseConnectionSqlite::executeQueryWithBindingsNoResult(
    const std::string& query, const std::vector<ColumnValue>& values)
{
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = prepareStatement(query, statement);
    if (result != Ok)
        return result;
    result = statement->bindValues(values);
    if (result != Ok)
        return result;
    return statement->executeForNoResult();
}

EErrorCode DatabaseConnectionSqlite::retrieveLastInsertedId(ColumnValue& out)
{
    if (!isOpen())
        return ConnectionClosed;
    out = static_cast<long long>(sqlite3_last_insert_rowid(_handle));
    return Ok;
}

EErrorCode DatabaseConnectionSqlite::numberOfRowsAffected(int& out)
{
    if (!isOpen())
        return ConnectionClosed;
    out = sqlite3_changes(_handle);
    return Ok;
}

EErrorCode DatabaseConnectionSqlite::clearInterrupts()
{
    std::shared_ptr<StatementInterface> statement = getStatementFor(kStatementKey, StatementClearInterrupts);
    if (!statement) {
        const EErrorCode prepared = prepareStatement("SELECT 1", statement);
        if (prepared != Ok)
            return prepared;
        setStatementFor(kStatementKey, StatementClearInterrupts, statement);
    }
    std::lock_guard<StatementInterface> lock(*statement);
    return statement->executeForNoResult();
}

// ---------------------------------------------------------------------------
// Transactions

EErrorCode DatabaseConnectionSqlite::runTransactionStatement(EStatementType type, const char* query)
{
    std::shared_ptr<StatementInterface> statement = getStatementFor(std::string(), type);
    if (!statement) {
        const EErrorCode prepared = prepareStatement(query, statement);
        if (prepared != Ok)
            return prepared;
        setStatementFor(std::string(), type, statement);
    }
    std::lock_guard<StatementInterface> lock(*statement);
    return statement->executeForNoResult();
}

EErrorCode DatabaseConnectionSqlite::beginTransaction()
{
    const EErrorCode result = runTransactionStatement(StatementBeginTransaction, "BEGIN IMMEDIATE TRANSACTION");
    if (result == Ok)
        setIsInTransaction(true);
    return result;
}

// A refused commit (a busy file, a deferred foreign key) leaves SQLite's
// transaction open. The caller is told the failure and no transaction is
// open afterwards: the work is rolled back here rather than left pending on
// a connection that goes back into its pool.
EErrorCode DatabaseConnectionSqlite::endTransaction()
{
    const EErrorCode result = runTransactionStatement(StatementEndTransaction, "END TRANSACTION");
    if (result != Ok && sqliteTransactionOpen()) {
        LIBRARIAN_LOG(Warning) << "Failed to commit the transaction of database " << _path << " (error code " << result
                               << "), rolling it back";
        const EErrorCode rolledBack = runTransactionStatement(StatementRollbackTransaction, "ROLLBACK TRANSACTION");
        if (rolledBack != Ok)
            LIBRARIAN_LOG(Warning) << "Failed to roll back the transaction of database " << _path << " (error code "
                                   << rolledBack << ")";
    }
    setIsInTransaction(sqliteTransactionOpen());
    return result;
}

EErrorCode DatabaseConnectionSqlite::rollbackTransaction()
{
    const EErrorCode result = runTransactionStatement(StatementRollbackTransaction, "ROLLBACK TRANSACTION");
    setIsInTransaction(result != Ok && sqliteTransactionOpen());
    return result;
}

bool DatabaseConnectionSqlite::sqliteTransactionOpen()
{
    std::lock_guard<std::mutex> handleLock(_handleMutex);
    return _handle && sqlite3_get_autocommit(_handle) == 0;
}

void DatabaseConnectionSqlite::setIsInTransaction(bool inTransaction)
{
    std::lock_guard<std::mutex> lock(_transactionStateMutex);
    _inTransaction = inTransaction;
}

bool DatabaseConnectionSqlite::isInTransaction()
{
    std::lock_guard<std::mutex> lock(_transactionStateMutex);
    return _inTransaction;
}

// ---------------------------------------------------------------------------
// Tables, columns, indexes

bool DatabaseConnectionSqlite::askSqliteMaster(const char* query, const std::string& name)
{
    std::shared_ptr<StatementInterface> statement;
    if (prepareStatement(query, statement) != Ok)
        return false;
    if (statement->bindValue(name, 1) != Ok || statement->executeForNextResult() != Ok)
        return false;
    bool available = false;
    return statement->getResult(0, available) == Ok && available;
}

bool DatabaseConnectionSqlite::isTableAvailable(const std::string& name)
{
    return askSqliteMaster("SELECT COUNT(*) FROM sqlite_master WHERE ( type='table' ) AND name=?", name);
}

bool DatabaseConnectionSqlite::isViewAvailable(const std::string& name)
{
    return askSqliteMaster("SELECT COUNT(*) FROM sqlite_master WHERE ( type='view' ) AND name=?", name);
}

bool DatabaseConnectionSqlite::isTableOrViewAvailable(const std::string& name)
{
    return askSqliteMaster("SELECT COUNT(*) FROM sqlite_master WHERE ( type='table' OR type='view' ) AND name=?", name);
}

bool DatabaseConnectionSqlite::isTriggerAvailable(const std::string& name)
{
    return askSqliteMaster("SELECT COUNT(*) FROM sqlite_master WHERE ( type='trigger' ) AND name=?", name);
}

EErrorCode DatabaseConnectionSqlite::createTableWithColumnsAndIndexes(
    const std::string& tableName, const std::vector<const ValueBase*>& columns)
{
    if (!isOpen())
        return ConnectionClosed;
    std::string query = "CREATE TABLE " + tableName + " (";
    std::vector<std::string> primaryKeys;
    std::vector<std::string> uniques;
    std::vector<std::string> constraints;
    std::set<std::string> handledKeyColumns;
    bool first = true;
    for (const ValueBase* column : columns) {
        if (!column->isReference()) {
            query += (first ? " [" : ", [") + column->getColumnName() + "] " + column->getTypeName(*this);
            first = false;
            if (column->isForeignKey()) {
                if (column->hasForeignKeyMultipleKeys()) {
                    if (handledKeyColumns.insert(column->getColumnName()).second) {
                        for (const auto& pair : column->getKeysOfForeignKey())
                            handledKeyColumns.insert(pair.first);
                        constraints.push_back(column->getConstraintsString());
                    }
                } else {
                    constraints.push_back(column->getConstraintsString());
                }
            }
            if (column->isUnique())
                uniques.push_back(column->getColumnName());
        }
        if (column->isPrimaryKey())
            primaryKeys.push_back(column->getColumnName());
    }
    if (!primaryKeys.empty()) {
        query += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < primaryKeys.size(); ++i)
            query += (i ? ", [" : " [") + primaryKeys[i] + "]";
        query += " ) ";
    }
    if (!uniques.empty()) {
        query += ", UNIQUE (";
        for (std::size_t i = 0; i < uniques.size(); ++i)
            query += (i ? ",[" : "[") + uniques[i] + "]";
        query += ")";
    }
    for (const std::string& constraint : constraints)
        query += ", " + constraint;
    query += ")";

    const EErrorCode result = executeSimple(query);
    if (result != Ok)
        return result;
    return createIndexesForColumns(columns);
}

std::string indexNameForColumn(const ValueBase& column)
{
    return "index_" + column.getTableName() + "_" + column.getColumnName();
}

EErrorCode DatabaseConnectionSqlite::createIndexesForColumns(const std::vector<const ValueBase*>& columns)
{
    if (!isOpen())
        return ConnectionClosed;
    for (const ValueBase* column : columns) {
        if (!column->isWithIndex() || column->isReference())
            continue;
        const std::string& table = column->getTableName();
        const std::string& name = column->getColumnName();
        std::shared_ptr<StatementInterface> statement;
        if (prepareStatement(
                "CREATE INDEX IF NOT EXISTS " + indexNameForColumn(*column) + " ON " + table + " ( " + name + " )",
                statement)
                != Ok
            || statement->executeForNoResult() != Ok)
            return IndexCreationFailed;
    }
    return Ok;
}

bool DatabaseConnectionSqlite::isColumnAvailableInTable(const std::string& tableName, const ValueBase& column)
{
    std::shared_ptr<StatementInterface> statement;
    if (prepareStatement("PRAGMA table_info(" + tableName + ")", statement) != Ok)
        return false;
    while (statement->executeForNextResult() == Ok) {
        std::string name;
        if (statement->getResult(1, name) == Ok && name == column.getColumnName())
            return true;
    }
    return false;
}

EErrorCode DatabaseConnectionSqlite::createColumnInTable(const std::string& tableName, const ValueBase& column)
{
    if (!isOpen())
        return ConnectionClosed;
    return executeSimple("ALTER TABLE " + kStringForColumnNameQuotingOpening + tableName
        + kStringForColumnNameQuotingClosing + " ADD COLUMN " + kStringForColumnNameQuotingOpening
        + column.getColumnName() + kStringForColumnNameQuotingClosing + " " + column.getTypeName(*this) + " "
        + column.getConstraintsString());
}

void DatabaseConnectionSqlite::dataWasRemoved()
{
    _dataRemoved = true;
}

EErrorCode DatabaseConnectionSqlite::cleanupIfDataWasRemoved()
{
    if (!isOpen())
        return ConnectionClosed;
    if (!_dataRemoved)
        return Ok;
    const EErrorCode result = cleanup();
    if (result == Ok)
        _dataRemoved = false;
    return result;
}

EErrorCode DatabaseConnectionSqlite::cleanup()
{
    if (!isOpen())
        return ConnectionClosed;
    // A network library is not rebuilt across the network.
    if (isNetworkPath(_path))
        return Ok;
    return executeSimple("VACUUM");
}

EErrorCode DatabaseConnectionSqlite::clear()
{
    if (!isOpen())
        return ConnectionClosed;
    std::vector<std::string> tables;
    if (_schemaType == PerformanceDataSchema)
        tables = { "PerformanceData" };
    else if (_schemaType == MetaDataSchema)
        tables = { "Track", "MetaData", "MetaDataInteger", "AlbumArt", "CopiedTrack", "ListHierarchy", "ListParentList",
            "ListTrackList", "List" };
    else
        return UnknownSchemaType;
    for (const std::string& table : tables) {
        const EErrorCode result = executeSimple("DELETE FROM " + table);
        if (result != Ok)
            return result;
        dataWasRemoved();
    }
    return Ok;
}

// ---------------------------------------------------------------------------
// SQL text

std::string DatabaseConnectionSqlite::escapeSqlite(const std::string& text, char& escapeCharacter)
{
    if (text.find_first_of("%_") == std::string::npos) {
        escapeCharacter = '\0';
        return text;
    }
    escapeCharacter = kPossibleEscapingCharacters.back();
    bool escapeItself = true;
    for (const char candidate : kPossibleEscapingCharacters) {
        if (text.find(candidate) == std::string::npos) {
            escapeCharacter = candidate;
            escapeItself = false;
            break;
        }
    }
    std::string result;
    result.reserve(text.size() * 2);
    for (const char c : text) {
        if ((escapeItself && c == escapeCharacter) || c == '%' || c == '_')
            result += escapeCharacter;
        result += c;
    }
    return result;
}

std::string DatabaseConnectionSqlite::escapeWildcardsForLike(const std::string& text, char& escapeCharacter) const
{
    return escapeSqlite(text, escapeCharacter);
}

std::string DatabaseConnectionSqlite::concatenateStrings(const std::vector<std::string>& texts, bool quote) const
{
    std::string result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            result += " " + kStringConcatenationString + " ";
        result += quote ? "?" : texts[i];
    }
    return result;
}

std::string DatabaseConnectionSqlite::getDateFormatString() const
{
    const std::shared_ptr<Database> database = _database.lock();
    const std::shared_ptr<const DisplaySettings> settings = database ? database->getRecordContext() : nullptr;
    return settings ? settings->getDateFormatString() : kDefaultDateFormatString;
}
std::string DatabaseConnectionSqlite::getDateFormatStringForSorting() const
{
    return kDefaultFormatingStringForDateSorting;
}
std::string DatabaseConnectionSqlite::getTimeFormatString() const
{
    const std::shared_ptr<Database> database = _database.lock();
    const std::shared_ptr<const DisplaySettings> settings = database ? database->getRecordContext() : nullptr;
    return settings ? settings->getTimeAndDateFormatString() : kDefaultTimeAndDateFormatString;
}
std::string DatabaseConnectionSqlite::getTimeFormatStringForSorting() const
{
    return kDefaultFormatingStringForDateTimeSorting;
}

std::string DatabaseConnectionSqlite::getQueryStringForDateFormatingForSortingOpening() const
{
    return "strftime(" + kStringForQuoting + kDefaultFormatingStringForDateSorting + kStringForQuoting + ", datetime(";
}

std::string DatabaseConnectionSqlite::getQueryStringForDateFormatingForSortingClosing() const
{
    return ", " + kStringForQuoting + "unixepoch" + kStringForQuoting + ", " + kStringForQuoting + "localtime"
        + kStringForQuoting + "))";
}

std::string DatabaseConnectionSqlite::getQueryStringForDateTimeFormatingForSortingOpening() const
{
    return "strftime(" + kStringForQuoting + kDefaultFormatingStringForDateTimeSorting + kStringForQuoting
        + ", datetime(";
}

std::string DatabaseConnectionSqlite::getQueryStringForDateTimeFormatingForSortingClosing() const
{
    return getQueryStringForDateFormatingForSortingClosing();
}

std::string DatabaseConnectionSqlite::generateTransformationFromSizetToDateWithoutTimeStringQuery(
    const std::string& expression) const
{
    return "strftime(?, datetime(" + expression + getQueryStringForDateFormatingForSortingClosing();
}

std::string DatabaseConnectionSqlite::generateTransformationFromSizetToDateWithTimeStringQuery(
    const std::string& expression) const
{
    return "strftime(?, datetime(" + expression + getQueryStringForDateFormatingForSortingClosing();
}

EErrorCode DatabaseConnectionSqlite::transformSizeTToDateWithTimeString(unsigned long long seconds, std::string& out)
{
    if (!isOpen())
        return ConnectionClosed;
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result
        = prepareStatement("SELECT " + generateTransformationFromSizetToDateWithTimeStringQuery("?"), statement);
    if (result != Ok)
        return result;
    result = statement->bindValues({ getTimeFormatString(), static_cast<long long>(seconds) });
    if (result != Ok)
        return result;
    result = statement->executeForNextResult();
    if (result != Ok)
        return result;
    return statement->getResult(0, out);
}

// ---------------------------------------------------------------------------
// Identity, version, release, integrity, interruption

std::string DatabaseConnectionSqlite::getPathToDatabase() const
{
    return _path;
}

std::shared_ptr<Database> DatabaseConnectionSqlite::getDatabase() const
{
    return _database.lock();
}

void DatabaseConnectionSqlite::setUuid(const std::string& uuid)
{
    std::lock_guard<std::mutex> lock(_uuidMutex);
    _uuid = uuid;
}

std::string DatabaseConnectionSqlite::getUuid() const
{
    std::lock_guard<std::mutex> lock(_uuidMutex);
    return _uuid;
}

bool DatabaseConnectionSqlite::initializedDatabaseInfo()
{
    std::string uuid;
    if (Information::getUuid(1, *this, uuid) != Ok)
        return false;
    setUuid(uuid);
    return true;
}

EErrorCode DatabaseConnectionSqlite::setDatabaseVersion(const DatabaseVersion& version)
{
    if (!isOpen())
        return ConnectionClosed;
    return Information::updateVersion(1, version, *this);
}

DatabaseVersion DatabaseConnectionSqlite::getVersion()
{
    DatabaseVersion version;
    const EErrorCode result = isOpen() ? Information::getDatabaseVersion(1, *this, version) : ConnectionClosed;
    if (result != Ok) {
        version.reset(-1, -1, -1);
        LIBRARIAN_LOG(Warning) << "Failed to retrieve database version from database:" << _path
                               << "Error code:" << result;
    }
    return version;
}

bool DatabaseConnectionSqlite::wasReleased()
{
    std::lock_guard<std::mutex> lock(_connectionMutex);
    return !_open;
}

EErrorCode DatabaseConnectionSqlite::releaseDatabaseConnection()
{
    std::lock_guard<std::mutex> lock(_connectionMutex);
    {
        std::lock_guard<std::mutex> cacheLock(_statementCacheMutex);
        _statementCache.clear();
    }
    if (!_open) {
        LIBRARIAN_LOG(Debug) << "Called DatabaseConnectionSqlite::releaseDatabaseConnection (" << _path
                             << ") which was already closed!";
        return Ok;
    }
    setIsInTransaction(false);

    // The handle leaves the interruptions' reach first, and SQLite is called
    // without _handleMutex: a statement of this handle stepping on another
    // thread holds SQLite's lock of the handle and may reach
    // interruptStatmentExecution (a progress observer), which takes
    // _handleMutex. _handleMutex only ever comes after SQLite's lock.
    sqlite3* handle = nullptr;
    {
        std::lock_guard<std::mutex> handleLock(_handleMutex);
        handle = std::exchange(_handle, nullptr);
    }
    // A statement still held elsewhere keeps the closed handle alive (and
    // with it an open transaction and its locks) until it goes; leave the
    // transaction now so that other connections get the file.
    _statementBounds->arm();
    if (sqlite3_get_autocommit(handle) == 0 && sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        LIBRARIAN_LOG(Critical) << "Failure while rolling back the transaction of database " << _path << ":"
                                << sqlite3_errmsg(handle);
    if (sqlite3_close_v2(handle) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(handle);
        if (_temporary) {
            LIBRARIAN_LOG(Critical) << "Failure while closing database: " << message;
            removeCreatedTemporaryFiles();
            return Ok;
        }
        LIBRARIAN_LOG(Critical) << "Failure while closing database " << _path << ":" << message;
        // Still open: it stays the connection's.
        std::lock_guard<std::mutex> handleLock(_handleMutex);
        _handle = handle;
        return CloseHandleFailed;
    }
    _open = false;
    removeCreatedTemporaryFiles();
    LIBRARIAN_LOG(Debug) << "Closed database " << _path;
    return Ok;
}

EErrorCode DatabaseConnectionSqlite::checkIntegrity()
{
    if (!isOpen())
        return ConnectionClosed;
    // Opened and closed without _handleMutex, which only guards the pointer
    // (see releaseDatabaseConnection).
    {
        std::lock_guard<std::mutex> handleLock(_handleMutex);
        if (_integrityCheckHandle)
            return Ok;
    }
    sqlite3* handle = nullptr;
    // The file the connection really uses (a temporary connection's own file).
    const int opened = sqlite3_open_v2(_openedName.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
        _fileSystem ? _fileSystem->name() : nullptr);
    if (opened != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return OpenHandleFailed;
    }
    {
        std::lock_guard<std::mutex> handleLock(_handleMutex);
        if (_integrityCheckHandle) {
            // Another check began meanwhile: it is the one that runs.
            sqlite3_close_v2(handle);
            return Ok;
        }
        _integrityCheckHandle = handle;
    }
    // The check evaluates the file's own constraints and index expressions:
    // untrusted, and bounded by the size of the file.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    EErrorCode result = Ok;
    const std::int64_t pages = pageCount(handle);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) {
        result = PrepareFailed;
    } else {
        const WorkBound bound(handle, kIntegrityCheckSteps + pages * kIntegrityCheckStepsPerPage,
            kIntegrityCheckTime + pages * kIntegrityCheckTimePerPage);
        if (sqlite3_step(statement) != SQLITE_ROW) {
            result = StepFailed;
            if (bound.exceeded()) {
                LIBRARIAN_LOG(Critical) << "Database " << _path
                                        << " failed integrity check: checking it takes too much work";
                result = IntegrityCheckFailed;
            }
        } else {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            if (!text || kResultStringIntegrityCheckOK != reinterpret_cast<const char*>(text)) {
                LIBRARIAN_LOG(Critical) << "Database " << _path << " failed integrity check";
                result = IntegrityCheckFailed;
            }
        }
    }
    sqlite3_finalize(statement);
    {
        std::lock_guard<std::mutex> handleLock(_handleMutex);
        _integrityCheckHandle = nullptr;
    }
    sqlite3_close_v2(handle);
    return result;
}

EErrorCode DatabaseConnectionSqlite::interruptStatmentExecution()
{
    std::lock_guard<std::mutex> handleLock(_handleMutex);
    if (_handle)
        sqlite3_interrupt(_handle);
    if (_integrityCheckHandle)
        sqlite3_interrupt(_integrityCheckHandle);
    return Ok;
}

std::shared_ptr<DatabaseConnectionInterface> DatabaseConnectionSqlite::getAsSharedPointer()
{
    return weak_from_this().lock();
}

std::shared_ptr<const DatabaseConnectionInterface> DatabaseConnectionSqlite::getAsSharedPointer() const
{
    return weak_from_this().lock();
}

void DatabaseConnectionSqlite::setCorruptionHandler(CorruptionHandler handler)
{
    std::lock_guard<std::mutex> lock(_corruptionHandlerMutex);
    _corruptionHandler = std::move(handler);
}

bool DatabaseConnectionSqlite::reportCorruption(const std::vector<DatabaseConnectionSqlite*>& connections)
{
    CorruptionHandler handler;
    {
        std::lock_guard<std::mutex> lock(_corruptionHandlerMutex);
        handler = _corruptionHandler;
    }
    if (handler) {
        handler(connections);
        return true;
    }
    // Otherwise the Librarian of the library drops the library's device.
    const std::shared_ptr<Database> database = getDatabase();
    const std::shared_ptr<CorruptedFileHandler> fileHandler = database ? database->getRecordContext() : nullptr;
    if (!fileHandler) {
        LIBRARIAN_LOG(Warning) << "Unable to handle error. Database connection has no database.";
        return false;
    }
    if (connections.size() == 1 && connections.front()) {
        fileHandler->handleCorruptedDatabaseConnection(*connections.front(), false);
    } else {
        fileHandler->handleCorruptedDatabaseConnections(
            std::vector<DatabaseConnectionInterface*>(connections.begin(), connections.end()));
    }
    return true;
}

} // namespace librarian

namespace librarian
{

void DatabaseConnectionSqlite::clearStatementCache()
{
    std::lock_guard<std::mutex> cacheLock(_statementCacheMutex);
    _statementCache.clear();
}

} // namespace librarian
