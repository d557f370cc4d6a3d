#pragma once
// A transaction over both files of a library for the writes of one
// operation, unless the thread is inside one already (which then decides:
// nothing is committed or rolled back here).

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseconnectioninterface.h"

#include <memory>
#include <optional>

namespace librarian
{

class WriteScope
{
public:
    explicit WriteScope(Database& database)
    {
        std::shared_ptr<DatabaseConnectionInterface> connection = database.getDatabaseConnectionMetaData();
        if (!connection) {
            _result = NoConnection;
            return;
        }
        if (connection->isInTransaction())
            return;
        connection.reset();
        try {
            _transaction.emplace(database.shared_from_this());
        } catch (const exception& error) {
            _result = error.errorCode() != Ok ? error.errorCode() : GenericFailure;
        }
    }

    EErrorCode begun() const { return _result; }
    // Whether a rollback here takes back the writes (no outer transaction).
    bool owns() const { return _transaction.has_value(); }
    // Rolled back unless committed.
    EErrorCode commit() { return _transaction ? _transaction->commit() : Ok; }

private:
    EErrorCode _result = Ok;
    std::optional<Database::Transaction> _transaction;
};

} // namespace librarian
