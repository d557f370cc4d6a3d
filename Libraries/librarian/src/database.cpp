#include "librarian/database.h"
#include "librarian/tracks/tracksearchindexholder.h"

#include "librarian/databasebackupmanager.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/database/recordcontext.h"
#include "librarian/information.h"
#include "librarian/uniquedatabaseconnection.h"

#include "ulvo/exclusivefilelock.h"
#include "ulvo/filefactory.h"

#include <filesystem>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace librarian
{

namespace fs = std::filesystem;

const std::string Database::kDatabaseNameMetaData = "m.db";
const std::string Database::kDatabaseNamePerformanceData = "p.db";
const std::string Database::kDatabaseNameFilesystemMetaData = "fsm.db";
const std::string Database::kDatabaseNameFilesystemPerformanceData = "fsp.db";
const std::string Database::kDatabaseNameITunesMetaData = "itm.db";
const std::string Database::kDatabaseNameITunesPerformanceData = "itp.db";
const std::string Database::kDatabaseNameSeratoMetaData = "sm.db";
const std::string Database::kDatabaseNameSeratoPerformanceData = "sp.db";
const std::string Database::kDatabaseNameTraktorMetaData = "trm.db";
const std::string Database::kDatabaseNameTraktorPerformanceData = "trp.db";
const std::string Database::kDatabaseNameRekordBoxMetaData = "rbm.db";
const std::string Database::kDatabaseNameRekordBoxPerformanceData = "rbp.db";
const std::string Database::kDatabaseNameInMemorySqlite = ":memory:";
const std::string Database::kDatabaseStoragePathForInMemoryDatabaseSqlite = "memory";

namespace
{

struct FileNames {
    int type;
    const std::string* metaData;
    const std::string* performanceData;
};

const FileNames kFileNames[] = {
    { NormalDatabase, &Database::kDatabaseNameMetaData, &Database::kDatabaseNamePerformanceData },
    { FilesystemDatabase, &Database::kDatabaseNameFilesystemMetaData,
        &Database::kDatabaseNameFilesystemPerformanceData },
    { ITunesDatabase, &Database::kDatabaseNameITunesMetaData, &Database::kDatabaseNameITunesPerformanceData },
    { SeratoDatabase, &Database::kDatabaseNameSeratoMetaData, &Database::kDatabaseNameSeratoPerformanceData },
    { TraktorDatabase, &Database::kDatabaseNameTraktorMetaData, &Database::kDatabaseNameTraktorPerformanceData },
    { RekordBoxDatabase, &Database::kDatabaseNameRekordBoxMetaData, &Database::kDatabaseNameRekordBoxPerformanceData },
};

const FileNames& fileNamesOf(int databaseType)
{
    for (const FileNames& names : kFileNames)
        if (names.type == databaseType)
            return names;
    throw exception("Unsupported database type", UnsupportedDatabaseType);
}

bool endsWithFileName(const std::string& path, const std::string& name)
{
    const std::string suffix = "/" + name;
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::shared_ptr<Database> Database::create(const LogCallback& logCallback, const std::string& path,
    const std::shared_ptr<DatabaseConnectionSqliteVFS>& fileSystem, bool create, int connectionType,
    EDatabaseType databaseType, const std::shared_ptr<RecordContext>& context,
    const std::optional<ForeignFileBounds>& foreignBounds)
{
    if (!fileSystem || !fileSystem->fileFactory())
        return {};
    if (!create && !fileSystem->fileFactory()->checkAccess(path, ulvoFile::EXISTS))
        return {};
    auto database = std::make_shared<Database>(Token {}, logCallback, path, fileSystem, connectionType, databaseType);
    database->_foreignBounds = foreignBounds;
    database->_metaDataPool
        = std::make_shared<DatabaseConnectionPool>(logCallback, database, MetaDataSchema, connectionType);
    database->_performanceDataPool
        = std::make_shared<DatabaseConnectionPool>(logCallback, database, PerformanceDataSchema, connectionType);
    database->takeScratchFiles();
    database->setRecordContext(context);
    return database;
}

Database::Database(Token, const LogCallback& logCallback, const std::string& path,
    const std::shared_ptr<DatabaseConnectionSqliteVFS>& fileSystem, int connectionType, EDatabaseType databaseType)
    : LoggingObject(logCallback, "database.")
    , _path(path == kDatabaseNameInMemorySqlite ? kDatabaseStoragePathForInMemoryDatabaseSqlite : path)
    , _fileSystem(fileSystem)
    , _connectionType(connectionType)
    , _databaseType(databaseType)
{
}

Database::~Database()
{
    try {
        // Its reading thread uses the library: it ends first.
        if (_searchIndex)
            _searchIndex->drop();
        {
            std::unique_lock<std::shared_mutex> lock(_pinMutex);
            _metaDataPins.clear();
            _performanceDataPins.clear();
        }
        // Idle connections close before the mirror's files go.
        if (_performanceDataPool)
            _performanceDataPool->close(nullptr);
        if (_metaDataPool)
            _metaDataPool->close(nullptr);
        // Only the last program using them throws the files away, and the
        // users' file with them (removed while still held).
        if (isFilesystemDatabase() && (_scratchUsers < 0 || ::flock(_scratchUsers, LOCK_EX | LOCK_NB) == 0)) {
            clearDatabaseIfFilesystemDatabase();
            if (_scratchUsers >= 0 && ulvo::ExclusiveFileLock::namesOpenFile(scratchUsersFile(), _scratchUsers))
                ::unlink(scratchUsersFile().c_str());
        }
        if (_scratchUsers >= 0)
            ::close(_scratchUsers);
    } catch (...) {
        // A destructor reports nothing.
    }
}

void Database::noteDamagedRow(const std::string& file, const std::string& table, std::optional<long long> rowId)
{
    if (_damagedRows.fetch_add(1) != 0)
        return;
    auto warning = LIBRARIAN_LOG(Warning);
    warning << "Passing over damaged rows of the library " << _path << ": the first is ";
    if (rowId)
        warning << "row " << *rowId << " of ";
    else
        warning << "a row of ";
    warning << (table.empty() ? std::string("a query") : table) << " in " << file
            << ", which holds a text longer than any real one";
}

void Database::setDevice(const std::string& root, bool main)
{
    std::lock_guard<std::mutex> lock(_deviceMutex);
    _deviceRoot = root;
    _onMainDevice = main;
}

std::string Database::inUseMessage() const
{
    std::lock_guard<std::mutex> lock(_deviceMutex);
    if (_onMainDevice || _deviceRoot.empty())
        return "the computer's library in " + _path + " is in use by another program";
    return "the library on " + _deviceRoot + " is in use by another program";
}

std::optional<std::string> Database::driveRoot() const
{
    std::lock_guard<std::mutex> lock(_deviceMutex);
    if (_onMainDevice || _deviceRoot.empty())
        return std::nullopt;
    return _deviceRoot;
}

bool Database::holdsPathOnItsDrive(const std::string& path) const
{
    const std::optional<std::string> root = driveRoot();
    if (!root || DatabaseConnectionSqlite::isNetworkPath(*root))
        return true;
    // Compared by path components: "/media/a" does not hold "/media/ab/x".
    const fs::path file = fs::path(getAbsolutePath(path)).lexically_normal();
    const fs::path relative = file.lexically_relative(fs::path(*root).lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

void Database::noteFoundInUse()
{
    _foundInUse = true;
    LIBRARIAN_LOG(Warning) << inUseMessage();
}

void Database::noteDamaged(const std::string& why)
{
    std::lock_guard<std::mutex> lock(_deviceMutex);
    _damage = why;
}

std::string Database::takeDamagedMessage()
{
    std::lock_guard<std::mutex> lock(_deviceMutex);
    if (_damage.empty())
        return {};
    const std::string why = std::exchange(_damage, std::string());
    if (_onMainDevice || _deviceRoot.empty())
        return "the computer's library in " + _path + " is damaged: " + why;
    return "the library on " + _deviceRoot + " is damaged: " + why;
}

const std::string& Database::metaDataFileName(int databaseType)
{
    return *fileNamesOf(databaseType).metaData;
}

const std::string& Database::performanceDataFileName(int databaseType)
{
    return *fileNamesOf(databaseType).performanceData;
}

bool Database::isMetaDataDatabase(const std::string& path)
{
    for (const FileNames& names : kFileNames)
        if (endsWithFileName(path, *names.metaData))
            return true;
    return false;
}

bool Database::isPerformanceDataDatabase(const std::string& path)
{
    for (const FileNames& names : kFileNames)
        if (endsWithFileName(path, *names.performanceData))
            return true;
    return false;
}

std::string Database::getPathOfFile(EDatabaseSchemaType schemaType) const
{
    if (schemaType == MetaDataSchema)
        return (fs::path(_path) / metaDataFileName(_databaseType)).string();
    if (schemaType == PerformanceDataSchema)
        return (fs::path(_path) / performanceDataFileName(_databaseType)).string();
    throw exception("Unsupported schema type", UnsupportedSchemaType);
}

fs::path Database::getPathAsStored(const fs::path& path) const
{
    if (isTemporaryDatabase()
        || isOfDatabaseType(FilesystemDatabase | ITunesDatabase | TraktorDatabase | RekordBoxDatabase))
        return path;
    if (!path.has_root_directory() && !DatabaseConnectionSqlite::isNetworkPath(path.string()))
        return path;
    const fs::path relative = path.empty() ? fs::path(_path) : path.lexically_relative(_path);
    // A path that cannot be expressed relative to the folder is kept whole.
    return relative.empty() ? path : relative;
}

std::string Database::getAbsolutePath(const std::string& path) const
{
    if (fs::path(path).has_root_directory() || DatabaseConnectionSqlite::isNetworkPath(path))
        return path;
    return (fs::path(_path) / path).lexically_normal().string();
}

bool Database::operator==(const Database& other) const
{
    return _path == other._path && isTemporaryDatabase() == other.isTemporaryDatabase()
        && _databaseType == other._databaseType;
}

std::string Database::scratchUsersFile() const
{
    return (fs::path(_path) / ("." + kDatabaseNameFilesystemMetaData + ".users")).string();
}

void Database::takeScratchFiles()
{
    if (!isFilesystemDatabase())
        return;
    const std::string users = scratchUsersFile();
    for (;;) {
        do
            _scratchUsers = ::open(users.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        while (_scratchUsers < 0 && errno == EINTR);
        // Without the users' file (a folder that takes none) the files are thrown away as they were.
        if (_scratchUsers < 0) {
            clearDatabaseIfFilesystemDatabase();
            return;
        }
        // No other user: the files are thrown away; then this one shares them.
        if (::flock(_scratchUsers, LOCK_EX | LOCK_NB) == 0
            && ulvo::ExclusiveFileLock::namesOpenFile(users, _scratchUsers))
            clearDatabaseIfFilesystemDatabase();
        while (::flock(_scratchUsers, LOCK_SH) != 0 && errno == EINTR) { }
        // The last user before removes the users' file as it goes: a share
        // of the file it removed is no share, so this one looks again.
        if (ulvo::ExclusiveFileLock::namesOpenFile(users, _scratchUsers))
            return;
        ::close(_scratchUsers);
        _scratchUsers = -1;
    }
}

void Database::clearDatabaseIfFilesystemDatabase()
{
    if (!isFilesystemDatabase())
        return;
    for (const std::string* name : { &kDatabaseNameFilesystemMetaData, &kDatabaseNameFilesystemPerformanceData }) {
        const fs::path file = fs::path(_path) / *name;
        std::error_code error;
        fs::remove(file, error);
        if (!error)
            fs::remove(file.string() + "-journal", error);
        if (error) {
            LIBRARIAN_LOG(Warning) << "Failed to remove filesytem database file:" << error.message();
            return;
        }
    }
}

EErrorCode Database::clear()
{
    EErrorCode metaData = Ok;
    if (const auto connection = getDatabaseConnectionMetaData()) {
        metaData = connection->clear();
        if (metaData != Ok)
            LIBRARIAN_LOG(Warning) << "Failure while clearing meta data of database: "
                                   << connection->getPathToDatabase() << " error code: " << metaData;
    }
    EErrorCode performanceData = Ok;
    if (const auto connection = getDatabaseConnectionPerformanceData()) {
        performanceData = connection->clear();
        if (performanceData != Ok)
            LIBRARIAN_LOG(Warning) << "Failure while clearing performance data of database: "
                                   << connection->getPathToDatabase() << " error code: " << performanceData;
    }
    return metaData != Ok ? metaData : performanceData;
}

EErrorCode Database::clearUnsharedScratch()
{
    return isFilesystemDatabase() && _scratchUsers >= 0 ? Ok : clear();
}

DatabaseVersion Database::getDatabaseVersion()
{
    if (const auto connection = getDatabaseConnectionMetaData())
        return connection->getVersion();
    return DatabaseVersion(-1, -1, -1);
}

EErrorCode Database::setDatabaseVersion(const DatabaseVersion& version)
{
    EErrorCode result = GenericFailure;
    const auto metaData = getDatabaseConnectionMetaData();
    if (metaData)
        result = metaData->setDatabaseVersion(version);
    if (!metaData || result == Ok) {
        if (const auto performanceData = getDatabaseConnectionPerformanceData())
            result = performanceData->setDatabaseVersion(version);
    }
    return result;
}

long long Database::getCurrentPlayedIndicator()
{
    std::lock_guard<std::mutex> lock(_playedIndicatorMutex);
    if (!_playedIndicatorKnown) {
        if (const auto connection = getDatabaseConnectionMetaData()) {
            Information information;
            if (Information::findById(1, *connection, information) == Ok) {
                _playedIndicator = information._currentPlayedIndicator.getValue();
                _playedIndicatorKnown = true;
            }
        }
    }
    return _playedIndicator;
}

void Database::setCurrentPlayedIndicator(long long value)
{
    std::lock_guard<std::mutex> lock(_playedIndicatorMutex);
    const auto connection = getDatabaseConnectionMetaData();
    if (!connection)
        return;
    Information information;
    if (Information::findById(1, *connection, information) != Ok)
        return;
    if (information._currentPlayedIndicator.getValue() != value)
        information._currentPlayedIndicator.setValue(value);
    // The cache keeps what the file holds: a value that could not be written
    // would otherwise be handed to tracks played until the next start.
    const EErrorCode updated = information.update(*connection);
    if (updated != Ok) {
        LIBRARIAN_LOG(Warning) << "Failed to store the current played indicator of database " << _path
                               << " (error code " << updated << ")";
        return;
    }
    _playedIndicator = value;
    _playedIndicatorKnown = true;
}

std::shared_ptr<DatabaseBackupManagerInterface> Database::getDatabaseBackupManager()
{
    if (_connectionType != DatabaseConnectionInterface::kConnectionTypeSqlite)
        return {};
    return std::make_shared<DatabaseBackupManagerSqlite>(_logCallback, shared_from_this());
}

std::shared_ptr<RecordContext> Database::getRecordContext() const
{
    std::lock_guard<std::mutex> lock(_contextMutex);
    return _context.lock();
}

void Database::setRecordContext(const std::shared_ptr<RecordContext>& context)
{
    {
        std::lock_guard<std::mutex> lock(_contextMutex);
        if (_context.lock() == context)
            return;
        _context = context;
    }
    if (context)
        context->registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface>(weak_from_this()));
}

// ---------------------------------------------------------------------------
// Connections and pins

std::shared_ptr<DatabaseConnectionInterface> Database::connectionFrom(
    const PinMap& pins, const std::shared_ptr<DatabaseConnectionPool>& pool) const
{
    {
        std::shared_lock<std::shared_mutex> lock(_pinMutex);
        const auto pinned = pins.find(std::this_thread::get_id());
        if (pinned != pins.end())
            return pinned->second;
    }
    try {
        return std::make_shared<UniqueDatabaseConnection>(_logCallback, pool);
    } catch (...) {
        return {};
    }
}

std::shared_ptr<DatabaseConnectionInterface> Database::getDatabaseConnectionMetaData() const
{
    return connectionFrom(_metaDataPins, _metaDataPool);
}

std::shared_ptr<DatabaseConnectionInterface> Database::getDatabaseConnectionPerformanceData() const
{
    return connectionFrom(_performanceDataPins, _performanceDataPool);
}

std::shared_ptr<DatabaseConnectionInterface> Database::getDatabaseConnection(int schemaType) const
{
    if (schemaType == MetaDataSchema)
        return getDatabaseConnectionMetaData();
    if (schemaType == PerformanceDataSchema)
        return getDatabaseConnectionPerformanceData();
    return {};
}

bool Database::lockThisThreadToOneConnection()
{
    // Fetched before the exclusive lock: pinning never waits for a pool
    // while holding it.
    auto metaData = getDatabaseConnectionMetaData();
    auto performanceData = metaData ? getDatabaseConnectionPerformanceData() : nullptr;
    std::unique_lock<std::shared_mutex> lock(_pinMutex);
    const std::thread::id thread = std::this_thread::get_id();
    if (_metaDataPins.count(thread))
        return false;
    if (!metaData || !performanceData)
        return false;
    _metaDataPins.emplace(thread, std::move(metaData));
    _performanceDataPins.emplace(thread, std::move(performanceData));
    return true;
}

void Database::unlockThisThread()
{
    std::shared_ptr<DatabaseConnectionInterface> metaData;
    std::shared_ptr<DatabaseConnectionInterface> performanceData;
    {
        std::unique_lock<std::shared_mutex> lock(_pinMutex);
        const std::thread::id thread = std::this_thread::get_id();
        const auto m = _metaDataPins.find(thread);
        if (m != _metaDataPins.end()) {
            metaData = std::move(m->second);
            _metaDataPins.erase(m);
        }
        const auto p = _performanceDataPins.find(thread);
        if (p != _performanceDataPins.end()) {
            performanceData = std::move(p->second);
            _performanceDataPins.erase(p);
        }
    }
    // The leases go back to their pools outside the pin lock.
}

bool Database::isThisThreadPinned() const
{
    std::shared_lock<std::shared_mutex> lock(_pinMutex);
    return _metaDataPins.count(std::this_thread::get_id()) != 0;
}

bool Database::areDatabasesAvailable() const
{
    const auto metaData = getDatabaseConnectionMetaData();
    return metaData && getDatabaseConnectionPerformanceData();
}

bool Database::closePool(DatabaseConnectionPool& pool, bool close)
{
    const std::string path = _path;
    auto interrupt = [this, &path](DatabaseConnectionInterface& connection) {
        const EErrorCode result = connection.interruptStatmentExecution();
        if (result == Ok)
            return true;
        LIBRARIAN_LOG(Critical)
            << "Failure while interrupting statement execution on database connection of connection pool "
            << connection.getPathToDatabase() << " (error code: " << result << ")";
        return false;
    };
    return close ? pool.close(interrupt) : pool.forEachUsedConnection(interrupt);
}

TrackSearchIndexHolder& Database::searchIndex()
{
    std::call_once(_searchIndexOnce, [this] {
        _searchIndex = std::make_shared<TrackSearchIndexHolder>(*this);
        if (const std::shared_ptr<RecordContext> context = getRecordContext()) {
            context->registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface>(_searchIndex));
            // Held weakly there too.
            context->registerListChangeObserver(_searchIndex);
            context->registerListStructureObserver(_searchIndex);
        }
    });
    return *_searchIndex;
}

bool Database::closeAllDatabaseConnections()
{
    // Through searchIndex(): the holder is made once, under its once flag.
    searchIndex().drop();
    const bool metaData = closePool(*_metaDataPool, true);
    const bool performanceData = closePool(*_performanceDataPool, true);
    return metaData && performanceData;
}

bool Database::isMetaDataTransactionOpen() const
{
    bool open = false;
    if (!_metaDataPool)
        return open;
    _metaDataPool->forEachUsedConnection([&open](DatabaseConnectionInterface& connection) {
        open = open || connection.isInTransaction();
        return true;
    });
    return open;
}

bool Database::interruptAllDatabaseConnections()
{
    const bool metaData = closePool(*_metaDataPool, false);
    const bool performanceData = closePool(*_performanceDataPool, false);
    return metaData && performanceData;
}

bool Database::closeUnusedPools()
{
    // Closed first, so that no lease can be had between the count and the
    // work.
    const bool closed = closePool(*_metaDataPool, true) && closePool(*_performanceDataPool, true);
    if (closed && connectionsHandedOut() == 0)
        return true;
    reopenPools();
    return false;
}

void Database::reopenPools()
{
    _metaDataPool->reopen();
    _performanceDataPool->reopen();
}

int Database::connectionsHandedOut() const
{
    return _metaDataPool->connectionsHandedOut() + _performanceDataPool->connectionsHandedOut();
}

std::shared_mutex& Database::getAccessMutexForSchemaType(int schemaType)
{
    return schemaType == PerformanceDataSchema ? _performanceDataAccessMutex : _metaDataAccessMutex;
}

Database::ConnectionThreadLock::ConnectionThreadLock(std::shared_ptr<Database> database)
    : _database(std::move(database))
{
    if (_database)
        _pinned = _database->lockThisThreadToOneConnection();
}

Database::ConnectionThreadLock::~ConnectionThreadLock()
{
    if (_pinned)
        _database->unlockThisThread();
}

// ---------------------------------------------------------------------------
// Pool and factory

std::unique_ptr<DatabaseConnectionInterface> DatabaseConnectionFactory::openOrCreateDatabase(
    const LoggingObject::LogCallback& logCallback, const std::shared_ptr<Database>& database, const std::string& path,
    EDatabaseSchemaType schemaType, int connectionType, bool temporary, bool oneThread)
{
    if (connectionType != DatabaseConnectionInterface::kConnectionTypeSqlite)
        return {};
    return DatabaseConnectionSqlite::create(logCallback, schemaType, path, database, temporary, oneThread);
}

DatabaseConnectionPool::DatabaseConnectionPool(const LogCallback& logCallback, const std::weak_ptr<Database>& database,
    EDatabaseSchemaType schemaType, int connectionType)
    : ConnectionPoolBase<DatabaseConnectionInterface>(logCallback, connectionType)
    , _database(database)
    , _schemaType(schemaType)
{
}

std::string DatabaseConnectionPool::pathOfFile() const
{
    const std::shared_ptr<Database> database = _database.lock();
    if (!database)
        throw exception("The database of the connection pool is gone", DatabaseGone);
    if (_schemaType != MetaDataSchema && _schemaType != PerformanceDataSchema)
        throw exception("Unsupported schema type", UnsupportedSchemaType);
    return database->getPathOfFile(_schemaType);
}

std::unique_ptr<DatabaseConnectionInterface> DatabaseConnectionPool::createConnection()
{
    const std::string path = pathOfFile();
    std::unique_ptr<DatabaseConnectionInterface> connection = DatabaseConnectionFactory::openOrCreateDatabase(
        _logCallback, _database.lock(), path, _schemaType, getConnectionType(), false);
    if (connection)
        checkConnection(connection.get());
    return connection;
}

void DatabaseConnectionPool::checkConnection(DatabaseConnectionInterface* connection)
{
    const std::shared_ptr<Database> database = _database.lock();
    if (connection && database && database->isNotMigrated()
        && connection->executeQueryWithBindingsNoResult("PRAGMA query_only = ON", {}) != Ok)
        LIBRARIAN_LOG(Warning) << "Failed to make a connection of a library that was not migrated read only: "
                               << connection->getPathToDatabase();
}

} // namespace librarian
