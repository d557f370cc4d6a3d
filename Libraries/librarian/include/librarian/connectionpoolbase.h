#pragma once
// A bounded pool of connections of one kind. Takers borrow a connection for
// the lifetime of a lease and give it back when the lease ends.
//
// Design notes:
// - At most kMaxConnectionsHandedOut connections are out or being made; the
//   slot is reserved before a connection is opened (outside the mutex), and
//   given back when opening fails in any way, so failures cannot use up the
//   slots.
// - Reuse is last-in first-out: the connection given back last is handed out
//   first, so a burst of work stays on a few warm connections.
// - Closing never touches a connection that a lease holds beyond
//   interrupting it: it is closed (refused) when it comes back and the lease
//   deletes it. Idle connections are deleted at once. Takers, waiting ones
//   included, get nothing from a closed pool.
// - The derived pool says how a connection is made (createConnection) and
//   brought up to date when it is taken or given back (checkConnection, run
//   under the pool's mutex), and what an idle one drops (putAside).

#include "librarian/errorcode.h"
#include "librarian/loggingobject.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace librarian
{

template <typename T> class ConnectionPoolBase : public LoggingObject
{
public:
    static constexpr int kMaxConnectionsHandedOut = 100;

    ConnectionPoolBase(const LogCallback& logCallback, int connectionType)
        : LoggingObject(logCallback)
        , _connectionType(connectionType)
    {
    }
    ConnectionPoolBase(const ConnectionPoolBase&) = delete;
    ConnectionPoolBase& operator=(const ConnectionPoolBase&) = delete;
    // Deletes the idle connections; handed-out ones belong to their leases.
    ~ConnectionPoolBase() override = default;

    // One connection, owned by the caller until it is given back; empty when
    // the pool is closed or no connection could be made. Waits while the
    // limit of connections is out.
    virtual std::unique_ptr<T> getConnection()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            if (_closed)
                return {};
            if (!_freeConnections.empty()) {
                std::unique_ptr<T> connection = std::move(_freeConnections.back());
                _freeConnections.pop_back();
                checkConnection(connection.get());
                _usedConnections.push_back(connection.get());
                ++_connectionsHandedOut;
                return connection;
            }
            if (_connectionsHandedOut < kMaxConnectionsHandedOut)
                break;
            _condition.wait(lock);
        }
        ++_connectionsHandedOut;
        lock.unlock();

        std::unique_ptr<T> connection;
        try {
            connection = createConnection();
        } catch (const exception& error) {
            LIBRARIAN_LOG(Critical) << "Failed to create database connection. Exception (" << error.code()
                                    << "): " << error.what();
        } catch (...) {
            giveBackSlot();
            throw;
        }
        if (!connection) {
            giveBackSlot();
            return {};
        }
        lock.lock();
        _usedConnections.push_back(connection.get());
        return connection;
    }

    // Gives a handed-out connection back. When the pool keeps it, the
    // argument is left empty; a released connection, or any connection
    // coming back to a closed pool, is refused and stays with the caller,
    // who deletes it.
    void returnConnection(std::unique_ptr<T>& connection) noexcept
    {
        std::unique_lock<std::mutex> lock(_mutex, std::defer_lock);
        bool counted = false;
        try {
            lock.lock();
            if (!connection) {
                LIBRARIAN_LOG(Critical) << "Null database connection returned to the connection pool";
                return;
            }
            const auto used = std::find(_usedConnections.begin(), _usedConnections.end(), connection.get());
            if (used == _usedConnections.end()) {
                // Not one of ours: never counted, never kept.
                LIBRARIAN_LOG(Critical) << "Unknown database connection returned to the connection pool";
                return;
            }
            _usedConnections.erase(used);
            counted = true;
            if (!_closed && !connection->wasReleased()) {
                const EErrorCode cleared = connection->clearInterrupts();
                if (cleared == Ok)
                    LIBRARIAN_LOG(Info) << "Cleared database connection put back into connection pool";
                else if (cleared == Interrupted)
                    LIBRARIAN_LOG(Critical)
                        << "Successfully cleared database connection before putting it back into the connection pool.";
                else
                    LIBRARIAN_LOG(Critical)
                        << "Failed to clear database before putting it back into the connection pool. Error code:"
                        << cleared;
                checkConnection(connection.get());
                putAside(*connection);
                _freeConnections.push_back(std::move(connection));
            }
        } catch (...) {
            // Nothing can be reported from a lease's destructor; a connection
            // that could not be brought up to date is not kept, the caller
            // still owns it and deletes it.
        }
        // The slot comes free whatever happened, or failures would use up
        // the pool.
        if (counted && lock.owns_lock())
            --_connectionsHandedOut;
        if (lock.owns_lock())
            lock.unlock();
        _condition.notify_one();
    }

    // Marks the pool closed, calls `onUsed` for every handed-out connection
    // in hand-out order (the owner interrupts them), deletes the idle ones
    // and wakes every waiter. True when every call of `onUsed` said so.
    bool close(const std::function<bool(T&)>& onUsed)
    {
        std::list<std::unique_ptr<T>> idle;
        bool ok = true;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _closed = true;
            for (T* connection : _usedConnections)
                if (onUsed && !onUsed(*connection))
                    ok = false;
            idle.swap(_freeConnections);
        }
        _condition.notify_all();
        return ok;
    }

    // Opens a closed pool again: connections are made anew as they are asked
    // for.
    void reopen()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closed = false;
    }

    // Calls `visit` for every handed-out connection under the mutex; true
    // when every call said so.
    bool forEachUsedConnection(const std::function<bool(T&)>& visit)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        bool ok = true;
        for (T* connection : _usedConnections)
            if (!visit(*connection))
                ok = false;
        return ok;
    }

    bool isClosed() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _closed;
    }
    int connectionsHandedOut() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _connectionsHandedOut;
    }
    std::size_t idleConnections() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _freeConnections.size();
    }
    int getConnectionType() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _connectionType;
    }

protected:
    // A new connection owned by the caller, or none; may throw
    // librarian::exception. Runs outside the mutex.
    virtual std::unique_ptr<T> createConnection() = 0;
    // Brings a pooled connection up to date; runs under the mutex.
    virtual void checkConnection(T* connection) = 0;
    // Readies a connection given back for a stay in the pool (what it may
    // drop until it is taken again); runs under the mutex.
    virtual void putAside(T& /*connection*/) { }

    // For derived pools, under `_mutex`.
    void deleteIdleConnectionsLocked() { _freeConnections.clear(); }

    mutable std::mutex _mutex;
    int _connectionType;

private:
    void giveBackSlot()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            --_connectionsHandedOut;
        }
        _condition.notify_one();
    }

    std::list<std::unique_ptr<T>> _freeConnections;
    std::list<T*> _usedConnections;
    int _connectionsHandedOut = 0;
    std::condition_variable _condition;
    bool _closed = false;
};

} // namespace librarian
