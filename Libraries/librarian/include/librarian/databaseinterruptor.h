#pragma once
// Cancellation of long library operations from another thread. Copies of a
// DatabaseInterruptor share one state; operations announce the connection
// their query runs on with a DatabaseInterruptPusher, and interrupt() stops
// every announced query (and any announced later).

#include "librarian/databaseconnectioninterface.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

namespace librarian
{

class DatabaseInterruptorPrivate
{
public:
    std::mutex mutex;
    std::atomic<bool> interrupted { false };
    std::list<std::shared_ptr<DatabaseConnectionBase>> connections;
};

class DatabaseInterruptor
{
public:
    DatabaseInterruptor();

    // Sets the shared flag for good and interrupts every listed connection.
    void interrupt();
    // Lists the connection; interrupts it at once when already interrupted.
    void pushDatabaseConnection(const std::shared_ptr<DatabaseConnectionBase>& connection);
    // Removes the most recently listed connection (pushes and pops nest).
    void popConnection();
    bool wasInterrupted() const;

private:
    std::shared_ptr<DatabaseInterruptorPrivate> _d;
};

// Announces a connection for its scope.
class DatabaseInterruptPusher
{
public:
    DatabaseInterruptPusher(
        DatabaseInterruptor& interruptor, const std::shared_ptr<DatabaseConnectionBase>& connection);
    ~DatabaseInterruptPusher();
    DatabaseInterruptPusher(const DatabaseInterruptPusher&) = delete;
    DatabaseInterruptPusher& operator=(const DatabaseInterruptPusher&) = delete;

private:
    DatabaseInterruptor _interruptor;
};

} // namespace librarian
