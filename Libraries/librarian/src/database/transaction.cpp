#include "librarian/database/transaction.h"

#include "librarian/database/recordcontext.h"

#include <cstdint>
#include <iostream>

namespace librarian
{

namespace
{

const char* const kFailedStarting = "Failed starting transaction";

Database::Transaction::Key addressKey(const DatabaseConnectionInterface* connection)
{
    return static_cast<Database::Transaction::Key>(reinterpret_cast<std::uintptr_t>(connection));
}

// Ends one connection's transaction by committing; a refused commit leaves
// nothing open (the connection rolls back itself, or is rolled back here).
EErrorCode commitOne(DatabaseConnectionInterface& connection)
{
    const EErrorCode result = connection.endTransaction();
    if (result != Ok && connection.isInTransaction()) {
        const EErrorCode rolledBack = connection.rollbackTransaction();
        if (rolledBack != Ok)
            std::cerr << "Rolling back a refused commit failed with error " << rolledBack << std::endl;
    }
    return result;
}

} // namespace

Database::Transaction::Transaction(std::shared_ptr<DatabaseConnectionInterface> connection)
{
    if (!connection)
        throw exception(kFailedStarting, NoConnection);
    _logCallback = connection->getLogCallback();
    _key = addressKey(connection.get());
    if (const std::shared_ptr<Database> database = connection->getDatabase()) {
        _listNotifier = database->getRecordContext();
        _settled = database;
    }
    start(connection);
}

Database::Transaction::Transaction(std::shared_ptr<Database> database)
    : _database(std::move(database))
{
    if (!_database)
        throw exception(kFailedStarting, NullDatabase);
    _logCallback = _database->getLogCallback();
    _settled = _database;
    _pinned = _database->lockThisThreadToOneConnection();
    if (!_pinned && !_database->isThisThreadPinned()) {
        _database.reset();
        throw exception(kFailedStarting, NoConnectionFromPool);
    }
    try {
        _listNotifier = _database->getRecordContext();
        const std::shared_ptr<DatabaseConnectionInterface> metaData = _database->getDatabaseConnectionMetaData();
        _key = addressKey(metaData.get());
        start(metaData);
        start(_database->getDatabaseConnectionPerformanceData());
    } catch (...) {
        // What was begun is rolled back, the pin taken here removed.
        const EErrorCode rolledBack = finish(false);
        if (rolledBack != Ok)
            log(LoggingObject::Critical,
                "Failed rolling back the transaction of a library (error code: " + std::to_string(rolledBack) + ")");
        releaseAll();
        throw;
    }
}

Database::Transaction::~Transaction()
{
    if (!_ended) {
        const EErrorCode result = finish(_commit);
        if (result != Ok)
            log(LoggingObject::Critical,
                std::string(_commit ? "Failed committing" : "Failed rolling back")
                    + " the transaction of a library (error code: " + std::to_string(result) + ")");
    }
    releaseAll();
}

Database::Transaction::Key Database::Transaction::keyOf(DatabaseConnectionInterface& connection)
{
    return connection.isInTransaction() ? addressKey(&connection) : 0;
}

void Database::Transaction::start(const std::shared_ptr<DatabaseConnectionInterface>& connection)
{
    if (!connection)
        throw exception(kFailedStarting, NoConnection);
    const EErrorCode result = connection->beginTransaction();
    if (result != Ok)
        throw exception(kFailedStarting, result);
    _begun.push_back(connection);
}

EErrorCode Database::Transaction::end(const std::shared_ptr<DatabaseConnectionInterface>& connection)
{
    if (!connection)
        throw exception("No connection to end a transaction on", NoConnection);
    if (_commit) {
        const EErrorCode result = connection->endTransaction();
        if (result == Ok)
            return Ok;
        if (connection->isInTransaction()) {
            const EErrorCode rolledBack = connection->rollbackTransaction();
            if (rolledBack != Ok)
                throw exception("Committing and the attempted rollback failed", rolledBack);
        }
        throw exception("Commit failed, changes have been rolled back", result);
    }
    const EErrorCode result = connection->rollbackTransaction();
    if (result != Ok)
        throw exception("Rollback failed", result);
    return Ok;
}

EErrorCode Database::Transaction::commit()
{
    _commit = true;
    return finish(true);
}

EErrorCode Database::Transaction::rollback()
{
    _commit = false;
    return finish(false);
}

EErrorCode Database::Transaction::finish(bool commit)
{
    if (_ended)
        return _result;
    _ended = true;

    // Committed last begun first: the performance-data file before the
    // meta-data file. Once one fails, the rest are rolled back: a batch of
    // new tracks whose performance data is refused stores nothing, and one
    // whose tracks are refused leaves only rows without a track, which the
    // next insert of that id writes over. A removal drops its tracks' rows
    // only once their removal is committed. Where a kill between the commits
    // leaves tracks without their rows, opening the library gives them
    // theirs. Rolling back tries every connection.
    EErrorCode result = Ok;
    for (auto it = _begun.rbegin(); it != _begun.rend(); ++it) {
        const std::shared_ptr<DatabaseConnectionInterface>& connection = *it;
        EErrorCode ended;
        if (commit && result == Ok) {
            ended = commitOne(*connection);
        } else {
            ended = connection->rollbackTransaction();
            if (ended != Ok)
                log(LoggingObject::Critical,
                    "Failure while rolling back the transaction of database " + connection->getPathToDatabase()
                        + " (error code: " + std::to_string(ended) + ")");
        }
        if (result == Ok)
            result = ended;
    }
    _begun.clear();
    _result = result;

    if (_listNotifier) {
        if (commit && result == Ok)
            _listNotifier->deliverDeferredListNotifications(_key);
        else
            _listNotifier->discardDeferredListNotifications(_key);
    }
    if (const std::shared_ptr<Database> database = _settled.lock())
        database->settleAfterCommit(_key, commit && result == Ok);
    return result;
}

void Database::Transaction::releaseAll() noexcept
{
    _begun.clear();
    if (_pinned && _database)
        _database->unlockThisThread();
    _pinned = false;
    _listNotifier.reset();
    _database.reset();
}

void Database::Transaction::log(LoggingObject::Level level, const std::string& text) const
{
    if (!_logCallback)
        return;
    try {
        _logCallback(level, "database.", text);
    } catch (...) {
        // A failing log sink changes nothing here.
    }
}

} // namespace librarian
