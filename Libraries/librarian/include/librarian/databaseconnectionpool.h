#pragma once
// The pool of connections to one file (meta data or performance data) of one
// library, and the factory that opens a connection by connection type.

#include "librarian/connectionpoolbase.h"
#include "librarian/databaseconnectioninterface.h"

#include <memory>
#include <string>

namespace librarian
{

class Database;

class DatabaseConnectionFactory
{
public:
    virtual ~DatabaseConnectionFactory() = default;

    // A connection opened (or created) on the path for the database; null for
    // a connection type other than SQLite. Throws librarian::exception when
    // opening fails.
    static std::unique_ptr<DatabaseConnectionInterface> openOrCreateDatabase(
        const LoggingObject::LogCallback& logCallback, const std::shared_ptr<Database>& database,
        const std::string& path, EDatabaseSchemaType schemaType, int connectionType, bool temporary,
        bool oneThread = false);
};

class DatabaseConnectionPool : public ConnectionPoolBase<DatabaseConnectionInterface>
{
public:
    // The database owns its pools; they hold it weakly.
    DatabaseConnectionPool(const LogCallback& logCallback, const std::weak_ptr<Database>& database,
        EDatabaseSchemaType schemaType, int connectionType);

    EDatabaseSchemaType getSchemaType() const { return _schemaType; }
    // The file this pool opens: the database folder joined with the file name
    // of the database's type and this pool's schema. Throws
    // librarian::exception "Unsupported database type" (111) or "Unsupported
    // schema type" (112).
    std::string pathOfFile() const;

protected:
    std::unique_ptr<DatabaseConnectionInterface> createConnection() override;
    // A library left below the schema it should have is only read.
    void checkConnection(DatabaseConnectionInterface* connection) override;

private:
    std::weak_ptr<Database> _database;
    EDatabaseSchemaType _schemaType;
};

} // namespace librarian
