#include "librarian/databaseinterruptor.h"

#include <iostream>

namespace librarian
{

namespace
{

// Asks a connection to stop its statement; one that cannot is named.
void interruptOne(DatabaseConnectionBase& connection)
{
    const EErrorCode result = connection.interruptStatmentExecution();
    if (result != Ok)
        std::cerr << "Interrupting a library statement failed with error " << result << std::endl;
}

} // namespace

DatabaseInterruptor::DatabaseInterruptor()
    : _d(std::make_shared<DatabaseInterruptorPrivate>())
{
}

void DatabaseInterruptor::interrupt()
{
    std::lock_guard<std::mutex> lock(_d->mutex);
    _d->interrupted = true;
    for (const auto& connection : _d->connections)
        if (connection)
            interruptOne(*connection);
}

void DatabaseInterruptor::pushDatabaseConnection(const std::shared_ptr<DatabaseConnectionBase>& connection)
{
    std::lock_guard<std::mutex> lock(_d->mutex);
    _d->connections.push_back(connection);
    if (_d->interrupted && connection)
        interruptOne(*connection);
}

void DatabaseInterruptor::popConnection()
{
    std::shared_ptr<DatabaseConnectionBase> leaving; // released after the mutex
    std::lock_guard<std::mutex> lock(_d->mutex);
    if (_d->connections.empty())
        return;
    leaving = std::move(_d->connections.back());
    _d->connections.pop_back();
}

bool DatabaseInterruptor::wasInterrupted() const
{
    return _d->interrupted;
}

DatabaseInterruptPusher::DatabaseInterruptPusher(
    DatabaseInterruptor& interruptor, const std::shared_ptr<DatabaseConnectionBase>& connection)
    : _interruptor(interruptor)
{
    _interruptor.pushDatabaseConnection(connection);
}

DatabaseInterruptPusher::~DatabaseInterruptPusher()
{
    _interruptor.popConnection();
}

} // namespace librarian
