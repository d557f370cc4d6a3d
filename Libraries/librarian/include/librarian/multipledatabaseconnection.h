#pragma once
// Connections that see several libraries at once: the meta-data (or
// performance-data) file of every library is attached to one SQLite
// connection under an alias "db" + number, so that one statement reaches
// all of them as alias + "." + table.
//
// Design notes:
// - SQLite limits the files attached to one connection (10 in the system's
//   build; the runtime limit is read from the connection). Libraries beyond
//   it go into further groups: each group is its own connection with up to
//   the limit attached. A query over all libraries runs once per group and
//   the ordered results are merged (MultipleDatabaseQuery), so callers see
//   one result.
// - The first library of a group is the group connection's main database
//   (reached as "main"); the others are attached with the path bound as a
//   parameter, and only absolute paths are attached.
// - Alias numbers grow per connection and are never used twice.
// - Detaching retries a refused DETACH up to ten times, 100 ms apart. The
//   main database of a group cannot be detached: it is only forgotten, and
//   its group closes when nothing of it is tracked any more.

#include "librarian/connectionpoolbase.h"
#include "librarian/databaseconnectioninterface.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace librarian
{

class DatabaseConnectionSqlite;
class StatementInterface;

class MultipleDatabaseConnectionInterface : public DatabaseConnectionBase
{
public:
    using DatabaseConnectionBase::DatabaseConnectionBase;
    ~MultipleDatabaseConnectionInterface() override = default;

    virtual EErrorCode attachDatabase(std::shared_ptr<Database> database) = 0;
    // With `override` set, the schema-type and same-library tests are
    // skipped (both files of one library on one connection).
    virtual EErrorCode attachDatabaseConnection(std::shared_ptr<DatabaseConnectionInterface> connection, bool override)
        = 0;
    virtual EErrorCode detachDatabase(std::shared_ptr<Database> database) = 0;
    virtual std::size_t getNumberOfDatabases() const = 0;
    // "main" for a group's main database, "db" + number otherwise; "" past
    // the end. Every table is reached by alias + ".": an unqualified name
    // missing from the main database would resolve in another attached file.
    virtual std::string getDatabaseAliasForDatabase(std::size_t index) const = 0;
    virtual std::shared_ptr<DatabaseConnectionInterface> getDatabaseConnectionInterface(std::size_t index) const = 0;
    // The connection of the first group.
    virtual std::shared_ptr<DatabaseConnectionInterface> getUnifiedDatabaseConnection() const = 0;
    virtual int getConnectionType() const = 0;
    virtual EDatabaseSchemaType getSchemaType() const = 0;
    // On the first group's connection; queries over all libraries use
    // prepareStatementForGroup per group.
    virtual EErrorCode prepareStatement(const std::string& query, std::shared_ptr<StatementInterface>& statement) = 0;
    virtual EErrorCode prepareStatement(const std::string& query, StatementInterface& statement) = 0;
    virtual std::string escapeWildcardsForLike(const std::string& text, char& escapeCharacter) const = 0;
    virtual const std::string& getEscapeCharacter() const = 0;
    virtual std::vector<std::shared_ptr<DatabaseConnectionInterface>> getDatabaseConnectionsOfDatabaseType(int types)
        = 0;
    virtual std::vector<std::shared_ptr<DatabaseConnectionInterface>> getAllDatabaseConnections() = 0;

    virtual std::size_t getNumberOfGroups() const = 0;
    // The group of the database at `index`; getNumberOfGroups() past the end.
    virtual std::size_t getGroupOfDatabase(std::size_t index) const = 0;
    virtual EErrorCode prepareStatementForGroup(
        std::size_t group, const std::string& query, std::shared_ptr<StatementInterface>& statement)
        = 0;
    // Frees the pages its files keep cached; they are read again as queries
    // need them. For a connection put aside between passes.
    virtual void releaseCachedPages() { }
};

class MultipleDatabaseConnectionSqlite : public MultipleDatabaseConnectionInterface
{
public:
    static const std::string kStringForEscaping;
    static constexpr int kDetachAttempts = 10;
    static constexpr int kDetachRetryDelayMilliseconds = 100;

    MultipleDatabaseConnectionSqlite(const LogCallback& logCallback, EDatabaseSchemaType schemaType);
    ~MultipleDatabaseConnectionSqlite() override;

    bool wasReleased() override;
    EErrorCode interruptStatmentExecution() override;
    EErrorCode clearInterrupts() override;
    EErrorCode attachDatabase(std::shared_ptr<Database> database) override;
    EErrorCode attachDatabaseConnection(
        std::shared_ptr<DatabaseConnectionInterface> connection, bool override) override;
    EErrorCode detachDatabase(std::shared_ptr<Database> database) override;
    std::size_t getNumberOfDatabases() const override;
    std::string getDatabaseAliasForDatabase(std::size_t index) const override;
    std::shared_ptr<DatabaseConnectionInterface> getDatabaseConnectionInterface(std::size_t index) const override;
    std::shared_ptr<DatabaseConnectionInterface> getUnifiedDatabaseConnection() const override;
    int getConnectionType() const override { return DatabaseConnectionInterface::kConnectionTypeSqlite; }
    EDatabaseSchemaType getSchemaType() const override { return _schemaType; }
    EErrorCode prepareStatement(const std::string& query, std::shared_ptr<StatementInterface>& statement) override;
    EErrorCode prepareStatement(const std::string& query, StatementInterface& statement) override;
    std::string escapeWildcardsForLike(const std::string& text, char& escapeCharacter) const override;
    const std::string& getEscapeCharacter() const override { return kStringForEscaping; }
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> getDatabaseConnectionsOfDatabaseType(int types) override;
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> getAllDatabaseConnections() override;
    std::size_t getNumberOfGroups() const override;
    std::size_t getGroupOfDatabase(std::size_t index) const override;
    EErrorCode prepareStatementForGroup(
        std::size_t group, const std::string& query, std::shared_ptr<StatementInterface>& statement) override;
    void releaseCachedPages() override;

    std::shared_ptr<DatabaseConnectionSqlite> getUnifiedSqliteDatabaseConnection() const;

    // The files attached from now on are opened for use by one thread at a
    // time only (SQLite's own locking of each call left out): for a
    // connection that one job's thread alone prepares and steps (an
    // interrupt from another thread stays safe).
    void useOnOneThreadOnly() { _oneThread = true; }

private:
    struct Group {
        std::shared_ptr<DatabaseConnectionInterface> connection;
        int attached = 0;
        int limit = 0;
    };
    struct Tracked {
        std::shared_ptr<DatabaseConnectionInterface> connection;
        std::string alias;
        Group* group;
    };

    std::shared_ptr<DatabaseConnectionInterface> groupConnection(std::size_t group) const;
    void dropGroupIfUnused(Group* group);

    EDatabaseSchemaType _schemaType;
    // Groups are changed only by the thread that uses the connection; the
    // tracking mutex guards the tracked list for readers.
    std::vector<std::unique_ptr<Group>> _groups;
    std::vector<Tracked> _tracked;
    int _nextAliasNumber = 1;
    bool _oneThread = false;
    mutable std::shared_mutex _trackingMutex;
};

class MultipleDatabaseConnectionFactory
{
public:
    virtual ~MultipleDatabaseConnectionFactory() = default;
    // Null for a connection type other than SQLite.
    static std::unique_ptr<MultipleDatabaseConnectionInterface> createMultipleDatabaseConnection(
        const LoggingObject::LogCallback& logCallback, int connectionType, EDatabaseSchemaType schemaType);
};

// True when both connections belong to the same library.
class DatabaseConnectionComparator
{
public:
    explicit DatabaseConnectionComparator(std::shared_ptr<DatabaseConnectionInterface> connection)
        : _connection(std::move(connection))
    {
    }
    virtual ~DatabaseConnectionComparator() = default;
    bool operator()(const std::shared_ptr<DatabaseConnectionInterface>& other) const;

private:
    std::shared_ptr<DatabaseConnectionInterface> _connection;
};

// A pool of attached-database connections that all converge on one set of
// libraries: new connections attach the whole set, pooled ones catch up
// when they are taken and given back.
class MultipleDatabaseConnectionPool : public ConnectionPoolBase<MultipleDatabaseConnectionInterface>
{
public:
    MultipleDatabaseConnectionPool(const LogCallback& logCallback, EDatabaseSchemaType schemaType);

    EErrorCode attachDatabase(const std::shared_ptr<Database>& database);
    // Also drops every idle connection; leased ones detach when they come back.
    EErrorCode detachDatabase(const std::shared_ptr<Database>& database);
    std::size_t numberOfDatabases() const;

protected:
    std::unique_ptr<MultipleDatabaseConnectionInterface> createConnection() override;
    void checkConnection(MultipleDatabaseConnectionInterface* connection) override;
    void putAside(MultipleDatabaseConnectionInterface& connection) override;

private:
    using DatabaseSet = std::set<std::weak_ptr<Database>, std::owner_less<std::weak_ptr<Database>>>;

    EDatabaseSchemaType _schemaType;
    DatabaseSet _databases;
};

// A lease on an attached-database connection.
class UniqueMultipleDatabaseConnection : public MultipleDatabaseConnectionInterface
{
public:
    using Pool = ConnectionPoolBase<MultipleDatabaseConnectionInterface>;

    // Throws librarian::exception "Unable to create unique database
    // connection" (114) when the pool gives no connection.
    UniqueMultipleDatabaseConnection(const LogCallback& logCallback, const std::shared_ptr<Pool>& pool);
    ~UniqueMultipleDatabaseConnection() override;
    UniqueMultipleDatabaseConnection(const UniqueMultipleDatabaseConnection&) = delete;
    UniqueMultipleDatabaseConnection& operator=(const UniqueMultipleDatabaseConnection&) = delete;

    bool wasReleased() override { return _connection->wasReleased(); }
    EErrorCode interruptStatmentExecution() override { return _connection->interruptStatmentExecution(); }
    EErrorCode clearInterrupts() override { return _connection->clearInterrupts(); }
    EErrorCode attachDatabase(std::shared_ptr<Database> database) override
    {
        return _connection->attachDatabase(std::move(database));
    }
    EErrorCode attachDatabaseConnection(std::shared_ptr<DatabaseConnectionInterface> connection, bool override) override
    {
        return _connection->attachDatabaseConnection(std::move(connection), override);
    }
    EErrorCode detachDatabase(std::shared_ptr<Database> database) override
    {
        return _connection->detachDatabase(std::move(database));
    }
    std::size_t getNumberOfDatabases() const override { return _connection->getNumberOfDatabases(); }
    std::string getDatabaseAliasForDatabase(std::size_t index) const override
    {
        return _connection->getDatabaseAliasForDatabase(index);
    }
    std::shared_ptr<DatabaseConnectionInterface> getDatabaseConnectionInterface(std::size_t index) const override
    {
        return _connection->getDatabaseConnectionInterface(index);
    }
    std::shared_ptr<DatabaseConnectionInterface> getUnifiedDatabaseConnection() const override
    {
        return _connection->getUnifiedDatabaseConnection();
    }
    int getConnectionType() const override { return _connection->getConnectionType(); }
    EDatabaseSchemaType getSchemaType() const override { return _connection->getSchemaType(); }
    EErrorCode prepareStatement(const std::string& query, std::shared_ptr<StatementInterface>& statement) override
    {
        return _connection->prepareStatement(query, statement);
    }
    EErrorCode prepareStatement(const std::string& query, StatementInterface& statement) override
    {
        return _connection->prepareStatement(query, statement);
    }
    std::string escapeWildcardsForLike(const std::string& text, char& escapeCharacter) const override
    {
        return _connection->escapeWildcardsForLike(text, escapeCharacter);
    }
    const std::string& getEscapeCharacter() const override { return _connection->getEscapeCharacter(); }
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> getDatabaseConnectionsOfDatabaseType(int types) override
    {
        return _connection->getDatabaseConnectionsOfDatabaseType(types);
    }
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> getAllDatabaseConnections() override
    {
        return _connection->getAllDatabaseConnections();
    }
    std::size_t getNumberOfGroups() const override { return _connection->getNumberOfGroups(); }
    std::size_t getGroupOfDatabase(std::size_t index) const override { return _connection->getGroupOfDatabase(index); }
    EErrorCode prepareStatementForGroup(
        std::size_t group, const std::string& query, std::shared_ptr<StatementInterface>& statement) override
    {
        return _connection->prepareStatementForGroup(group, query, statement);
    }

private:
    std::weak_ptr<Pool> _pool;
    std::unique_ptr<MultipleDatabaseConnectionInterface> _connection;
};

} // namespace librarian
