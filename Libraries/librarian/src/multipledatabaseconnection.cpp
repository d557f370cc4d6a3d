#include "librarian/multipledatabaseconnection.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionpool.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/statementinterface.h"
#include "librarian/uniquedatabaseconnection.h"

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <thread>

namespace librarian
{

const std::string MultipleDatabaseConnectionSqlite::kStringForEscaping = "\\";

namespace
{

// How many files SQLite lets this connection attach.
int attachLimit(DatabaseConnectionInterface& connection)
{
    DatabaseConnectionSqlite* sqlite = DatabaseConnectionSqlite::sqliteOf(&connection);
    if (!sqlite || !sqlite->getConnection())
        return 0;
    return sqlite3_limit(sqlite->getConnection(), SQLITE_LIMIT_ATTACHED, -1);
}

// Queries over all libraries read most pages of a large library (listing,
// search, distinct values); SQLite's default cache of 2 MiB per file makes
// every one of them read the file again. Pages are taken only as used, and
// given back when the connection goes back to its pool.
void enlargePageCache(DatabaseConnectionInterface& connection, const std::string& schema)
{
    constexpr int kPageCacheKibibytes = 32768;
    std::shared_ptr<StatementInterface> statement;
    if (connection.prepareStatement(
            "PRAGMA " + schema + ".cache_size = -" + std::to_string(kPageCacheKibibytes), statement)
            == Ok
        && statement)
        static_cast<void>(statement->executeForNoResult()); // a cache left as it was only costs speed
}

// A library from elsewhere attached to a group bounds every statement of the
// group's connection from then on.
void boundIfForeign(DatabaseConnectionInterface& groupConnection,
    const std::shared_ptr<DatabaseConnectionInterface>& attached, const std::string& alias)
{
    const std::shared_ptr<Database> database = attached->getDatabase();
    DatabaseConnectionSqlite* sqlite = DatabaseConnectionSqlite::sqliteOf(&groupConnection);
    if (!database || !database->getForeignFileBounds() || !sqlite)
        return;
    sqlite->boundAsForeign(*database->getForeignFileBounds());
    sqlite->foreignLibraryAttached(attached, alias);
}

} // namespace

bool DatabaseConnectionComparator::operator()(const std::shared_ptr<DatabaseConnectionInterface>& other) const
{
    if (!_connection || !other)
        return false;
    const std::shared_ptr<Database> mine = _connection->getDatabase();
    return mine && mine == other->getDatabase();
}

std::unique_ptr<MultipleDatabaseConnectionInterface>
MultipleDatabaseConnectionFactory::createMultipleDatabaseConnection(
    const LoggingObject::LogCallback& logCallback, int connectionType, EDatabaseSchemaType schemaType)
{
    if (connectionType != DatabaseConnectionInterface::kConnectionTypeSqlite)
        return {};
    return std::make_unique<MultipleDatabaseConnectionSqlite>(logCallback, schemaType);
}

// ---------------------------------------------------------------------------
// MultipleDatabaseConnectionSqlite

MultipleDatabaseConnectionSqlite::MultipleDatabaseConnectionSqlite(
    const LogCallback& logCallback, EDatabaseSchemaType schemaType)
    : MultipleDatabaseConnectionInterface(logCallback)
    , _schemaType(schemaType)
{
}

MultipleDatabaseConnectionSqlite::~MultipleDatabaseConnectionSqlite()
{
    // The tracked connections (leases) go back to their pools first, then
    // the group connections close.
    _tracked.clear();
    _groups.clear();
}

bool MultipleDatabaseConnectionSqlite::wasReleased()
{
    const auto connection = groupConnection(0);
    return !connection || connection->wasReleased();
}

EErrorCode MultipleDatabaseConnectionSqlite::interruptStatmentExecution()
{
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    EErrorCode result = Ok;
    for (const auto& group : _groups) {
        const EErrorCode interrupted = group->connection->interruptStatmentExecution();
        if (result == Ok)
            result = interrupted;
    }
    return result;
}

EErrorCode MultipleDatabaseConnectionSqlite::clearInterrupts()
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> connections;
    {
        std::shared_lock<std::shared_mutex> lock(_trackingMutex);
        for (const auto& group : _groups)
            connections.push_back(group->connection);
    }
    EErrorCode result = Ok;
    for (const auto& connection : connections) {
        const EErrorCode cleared = connection->clearInterrupts();
        if (result == Ok)
            result = cleared;
    }
    return result;
}

EErrorCode MultipleDatabaseConnectionSqlite::attachDatabase(std::shared_ptr<Database> database)
{
    if (!database)
        return MissingDatabase;
    if (_schemaType == MetaDataSchema)
        return attachDatabaseConnection(database->getDatabaseConnectionMetaData(), false);
    if (_schemaType == PerformanceDataSchema)
        return attachDatabaseConnection(database->getDatabaseConnectionPerformanceData(), false);
    return UnknownSchemaType;
}

EErrorCode MultipleDatabaseConnectionSqlite::attachDatabaseConnection(
    std::shared_ptr<DatabaseConnectionInterface> connection, bool override)
{
    if (!connection || (!override && connection->getDatabaseSchemaType() != _schemaType)
        || connection->getDatabaseConnectionType() != DatabaseConnectionInterface::kConnectionTypeSqlite) {
        if (_schemaType == MetaDataSchema)
            return NoMetaDataConnection;
        if (_schemaType == PerformanceDataSchema)
            return NoPerformanceDataConnection;
        return UnknownSchemaType;
    }
    if (!override) {
        const DatabaseConnectionComparator sameLibrary(connection);
        std::shared_lock<std::shared_mutex> lock(_trackingMutex);
        for (const Tracked& tracked : _tracked)
            if (sameLibrary(tracked.connection))
                return AlreadyAttached;
    }
    const std::string path = connection->getPathToDatabase();
    if (!std::filesystem::path(path).is_absolute()) {
        LIBRARIAN_LOG(Critical) << "Refusing to attach a database by a relative path: " << path;
        return InvalidValue;
    }

    Group* group = nullptr;
    for (const auto& candidate : _groups)
        if (candidate->attached < candidate->limit)
            group = candidate.get();

    if (!group) {
        // A new group, with this library's file as its main database.
        auto opened = DatabaseConnectionFactory::openOrCreateDatabase(_logCallback, connection->getDatabase(), path,
            connection->getDatabaseSchemaType(), connection->getDatabaseConnectionType(),
            connection->isTemporaryDatabase(), _oneThread);
        if (!opened)
            return ConnectionOpenFailed;
        auto created = std::make_unique<Group>();
        created->connection = std::shared_ptr<DatabaseConnectionInterface>(std::move(opened));
        created->limit = attachLimit(*created->connection);
        enlargePageCache(*created->connection, "main");
        std::unique_lock<std::shared_mutex> lock(_trackingMutex);
        _tracked.push_back({ std::move(connection), std::string(), created.get() });
        _groups.push_back(std::move(created));
        return Ok;
    }

    const std::string alias = "db" + std::to_string(_nextAliasNumber);
    std::shared_ptr<StatementInterface> statement;
    EErrorCode result = group->connection->prepareStatement("ATTACH DATABASE ? AS " + alias, statement);
    if (result == Ok)
        result = statement->bindValue(path, 1);
    if (result == Ok)
        result = statement->executeForNoResult();
    if (result != Ok)
        return result;
    enlargePageCache(*group->connection, alias);
    boundIfForeign(*group->connection, connection, alias);
    ++_nextAliasNumber;
    ++group->attached;
    std::unique_lock<std::shared_mutex> lock(_trackingMutex);
    _tracked.push_back({ std::move(connection), alias, group });
    return Ok;
}

EErrorCode MultipleDatabaseConnectionSqlite::detachDatabase(std::shared_ptr<Database> database)
{
    std::string alias;
    Group* group = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(_trackingMutex);
        const auto found = std::find_if(_tracked.begin(), _tracked.end(), [&](const Tracked& tracked) {
            return tracked.connection && tracked.connection->getDatabase() == database;
        });
        if (!database || found == _tracked.end())
            return Ok;
        alias = found->alias;
        group = found->group;
    }

    EErrorCode result = Ok;
    if (!alias.empty()) {
        std::shared_ptr<StatementInterface> statement;
        result = group->connection->prepareStatement("DETACH DATABASE " + alias, statement);
        for (int attempt = 1; result == Ok && statement; ++attempt) {
            result = statement->executeForNoResult();
            if (result == Ok || attempt == kDetachAttempts)
                break;
            LIBRARIAN_LOG(Critical) << "Failed detaching database trying another " << (kDetachAttempts - attempt)
                                    << " times";
            std::this_thread::sleep_for(std::chrono::milliseconds(kDetachRetryDelayMilliseconds));
            statement->reset();
            result = Ok;
        }
        if (result == Ok)
            --group->attached;
    }

    std::shared_ptr<DatabaseConnectionInterface> leaving;
    {
        std::unique_lock<std::shared_mutex> lock(_trackingMutex);
        const auto found = std::find_if(_tracked.begin(), _tracked.end(), [&](const Tracked& tracked) {
            return tracked.connection && tracked.connection->getDatabase() == database;
        });
        if (found != _tracked.end()) {
            leaving = std::move(found->connection);
            _tracked.erase(found);
        }
    }
    if (leaving && !alias.empty())
        if (DatabaseConnectionSqlite* sqlite = DatabaseConnectionSqlite::sqliteOf(group->connection.get()))
            sqlite->foreignLibraryDetached(*leaving);
    dropGroupIfUnused(group);
    return result;
}

void MultipleDatabaseConnectionSqlite::dropGroupIfUnused(Group* group)
{
    std::unique_ptr<Group> dropped;
    std::unique_lock<std::shared_mutex> lock(_trackingMutex);
    for (const Tracked& tracked : _tracked)
        if (tracked.group == group)
            return;
    const auto found = std::find_if(_groups.begin(), _groups.end(), [&](const auto& g) { return g.get() == group; });
    if (found == _groups.end())
        return;
    dropped = std::move(*found);
    _groups.erase(found);
    lock.unlock();
}

std::size_t MultipleDatabaseConnectionSqlite::getNumberOfDatabases() const
{
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    return _tracked.size();
}

std::string MultipleDatabaseConnectionSqlite::getDatabaseAliasForDatabase(std::size_t index) const
{
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    if (index >= _tracked.size())
        return std::string();
    // The main database is named as well: a table missing from it (dropped,
    // or a library older than the table) would otherwise be looked up in the
    // files attached after it, and one library's query would read another's.
    return _tracked[index].alias.empty() ? std::string("main") : _tracked[index].alias;
}

std::shared_ptr<DatabaseConnectionInterface> MultipleDatabaseConnectionSqlite::getDatabaseConnectionInterface(
    std::size_t index) const
{
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    return index < _tracked.size() ? _tracked[index].connection : nullptr;
}

std::shared_ptr<DatabaseConnectionInterface> MultipleDatabaseConnectionSqlite::groupConnection(std::size_t group) const
{
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    return group < _groups.size() ? _groups[group]->connection : nullptr;
}

std::shared_ptr<DatabaseConnectionInterface> MultipleDatabaseConnectionSqlite::getUnifiedDatabaseConnection() const
{
    return groupConnection(0);
}

std::shared_ptr<DatabaseConnectionSqlite> MultipleDatabaseConnectionSqlite::getUnifiedSqliteDatabaseConnection() const
{
    return std::dynamic_pointer_cast<DatabaseConnectionSqlite>(groupConnection(0));
}

std::size_t MultipleDatabaseConnectionSqlite::getNumberOfGroups() const
{
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    return _groups.size();
}

std::size_t MultipleDatabaseConnectionSqlite::getGroupOfDatabase(std::size_t index) const
{
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    if (index >= _tracked.size())
        return _groups.size();
    for (std::size_t group = 0; group < _groups.size(); ++group)
        if (_groups[group].get() == _tracked[index].group)
            return group;
    return _groups.size();
}

EErrorCode MultipleDatabaseConnectionSqlite::prepareStatementForGroup(
    std::size_t group, const std::string& query, std::shared_ptr<StatementInterface>& statement)
{
    const auto connection = groupConnection(group);
    if (!connection)
        return NoConnections;
    return connection->prepareStatement(query, statement);
}

EErrorCode MultipleDatabaseConnectionSqlite::prepareStatement(
    const std::string& query, std::shared_ptr<StatementInterface>& statement)
{
    return prepareStatementForGroup(0, query, statement);
}

EErrorCode MultipleDatabaseConnectionSqlite::prepareStatement(const std::string& query, StatementInterface& statement)
{
    const auto connection = groupConnection(0);
    if (!connection)
        return NoConnections;
    return connection->prepareStatement(query, statement);
}

std::string MultipleDatabaseConnectionSqlite::escapeWildcardsForLike(
    const std::string& text, char& escapeCharacter) const
{
    const char before = escapeCharacter;
    std::string escaped = DatabaseConnectionSqlite::escapeSqlite(text, escapeCharacter);
    if (escaped == text && text.find_first_of("%_") == std::string::npos)
        escapeCharacter = before;
    return escaped;
}

void MultipleDatabaseConnectionSqlite::releaseCachedPages()
{
    for (const auto& group : _groups)
        if (DatabaseConnectionSqlite* sqlite = DatabaseConnectionSqlite::sqliteOf(group->connection.get()))
            if (sqlite->getConnection())
                static_cast<void>(sqlite3_db_release_memory(sqlite->getConnection())); // only ever SQLITE_OK
}

std::vector<std::shared_ptr<DatabaseConnectionInterface>>
MultipleDatabaseConnectionSqlite::getDatabaseConnectionsOfDatabaseType(int types)
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> result;
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    for (const Tracked& tracked : _tracked) {
        const std::shared_ptr<Database> database = tracked.connection ? tracked.connection->getDatabase() : nullptr;
        if (database && database->isOfDatabaseType(types))
            result.push_back(tracked.connection);
    }
    return result;
}

std::vector<std::shared_ptr<DatabaseConnectionInterface>> MultipleDatabaseConnectionSqlite::getAllDatabaseConnections()
{
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> result;
    std::shared_lock<std::shared_mutex> lock(_trackingMutex);
    for (const Tracked& tracked : _tracked)
        result.push_back(tracked.connection);
    return result;
}

// ---------------------------------------------------------------------------
// MultipleDatabaseConnectionPool

MultipleDatabaseConnectionPool::MultipleDatabaseConnectionPool(
    const LogCallback& logCallback, EDatabaseSchemaType schemaType)
    : ConnectionPoolBase<MultipleDatabaseConnectionInterface>(logCallback, 0)
    , _schemaType(schemaType)
{
}

EErrorCode MultipleDatabaseConnectionPool::attachDatabase(const std::shared_ptr<Database>& database)
{
    if (!database)
        return NullDatabase;
    std::lock_guard<std::mutex> lock(_mutex);
    if (_connectionType == 0)
        _connectionType = database->getDatabaseConnectionType();
    else if (_connectionType != database->getDatabaseConnectionType())
        return ConnectionTypeMismatch;
    if (!_databases.insert(database).second)
        return DatabaseAlreadyInPool;
    return Ok;
}

EErrorCode MultipleDatabaseConnectionPool::detachDatabase(const std::shared_ptr<Database>& database)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (database)
        _databases.erase(database);
    deleteIdleConnectionsLocked();
    return Ok;
}

std::size_t MultipleDatabaseConnectionPool::numberOfDatabases() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _databases.size();
}

std::unique_ptr<MultipleDatabaseConnectionInterface> MultipleDatabaseConnectionPool::createConnection()
{
    std::vector<std::shared_ptr<Database>> databases;
    int connectionType = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        connectionType = _connectionType;
        for (const auto& weak : _databases)
            if (auto database = weak.lock())
                databases.push_back(std::move(database));
    }
    auto connection = MultipleDatabaseConnectionFactory::createMultipleDatabaseConnection(
        _logCallback, connectionType, _schemaType);
    if (!connection)
        return {};
    for (const auto& database : databases)
        if (connection->attachDatabase(database) != Ok)
            return {};
    return connection;
}

void MultipleDatabaseConnectionPool::checkConnection(MultipleDatabaseConnectionInterface* connection)
{
    using Shared = std::set<std::shared_ptr<Database>, std::owner_less<std::shared_ptr<Database>>>;
    Shared attached;
    for (const auto& tracked : connection->getAllDatabaseConnections())
        if (tracked)
            if (auto database = tracked->getDatabase())
                attached.insert(std::move(database));
    Shared wanted;
    for (const auto& weak : _databases)
        if (auto database = weak.lock())
            wanted.insert(std::move(database));
    // A database that could not be attached is missing on this connection
    // until its next check; the failure is logged. Opening a file can throw;
    // that must not leave the pool in the middle of a take or return.
    auto tryTo = [this](const char* what, const std::function<EErrorCode()>& change) {
        try {
            const EErrorCode result = change();
            if (result != Ok)
                LIBRARIAN_LOG(Warning) << "Failed to " << what << " database of pooled connection (error code "
                                       << result << ")";
        } catch (const exception& error) {
            LIBRARIAN_LOG(Critical) << "Failed to " << what << " database of pooled connection. Exception ("
                                    << error.code() << "): " << error.what();
        } catch (const std::exception& error) {
            LIBRARIAN_LOG(Critical) << "Failed to " << what << " database of pooled connection: " << error.what();
        }
    };
    for (const auto& database : wanted)
        if (!attached.count(database))
            tryTo("attach", [&] { return connection->attachDatabase(database); });
    for (const auto& database : attached)
        if (!wanted.count(database))
            tryTo("detach", [&] { return connection->detachDatabase(database); });
}

// An idle connection would keep up to the enlarged cache per library for as
// long as the program runs, one such cache for each connection a burst of
// passes used at once.
void MultipleDatabaseConnectionPool::putAside(MultipleDatabaseConnectionInterface& connection)
{
    connection.releaseCachedPages();
}

// ---------------------------------------------------------------------------
// UniqueMultipleDatabaseConnection

UniqueMultipleDatabaseConnection::UniqueMultipleDatabaseConnection(
    const LogCallback& logCallback, const std::shared_ptr<Pool>& pool)
    : MultipleDatabaseConnectionInterface(logCallback)
    , _pool(pool)
{
    if (pool)
        _connection = pool->getConnection();
    if (!_connection)
        throw exception("Unable to create unique database connection", NoConnectionFromPool);
}

UniqueMultipleDatabaseConnection::~UniqueMultipleDatabaseConnection()
{
    std::unique_ptr<MultipleDatabaseConnectionInterface> connection = std::move(_connection);
    if (const std::shared_ptr<Pool> pool = _pool.lock())
        pool->returnConnection(connection);
}

} // namespace librarian
