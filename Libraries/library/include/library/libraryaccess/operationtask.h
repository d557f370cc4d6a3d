#pragma once
// One background library operation on a thread pool: the body runs once on a
// worker thread and its return value becomes the single result of a future,
// which a FutureForward hands to the receiver's callback.
//
// Design notes:
// - Writes are never dropped: a queued write always runs. Reads still queued
//   can be dropped (dropQueuedReads) when the pool must drain quickly; their
//   futures end cancelled, without a result, so forwarders still go.
// - A body that throws does not leave the operation without an answer: the
//   exception is logged in "ulvo.library" and the operation's empty
//   result is delivered.
// - A task deleted without having run (a pool cleared behind the runner's
//   back) still finishes its future, so no forwarder waits for ever.

#include "library/libraryaccess/futureforward.h"

#include "librarian/errorcode.h"

#include <QFuture>
#include <QFutureInterface>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace ulvoLibraryAccess
{

enum class OperationKind {
    Read, // may be dropped while queued
    Write, // always runs once queued
};

class QueuedOperation : public QRunnable
{
public:
    explicit QueuedOperation(OperationKind kind);
    ~QueuedOperation() override;
    QueuedOperation(const QueuedOperation&) = delete;
    QueuedOperation& operator=(const QueuedOperation&) = delete;

    void run() final;
    OperationKind kind() const { return m_kind; }
    // Ends the future without a result; the body never runs.
    virtual void drop() = 0;

protected:
    virtual void execute() = 0;

private:
    friend void enqueue(QThreadPool* pool, std::unique_ptr<QueuedOperation> operation);
    friend void dropQueuedReads(QThreadPool* pool);

    const OperationKind m_kind;
    // Whether the operation is in the list of queued reads.
    std::atomic<bool> m_listed { false };
    // The pool it was queued on: its end is handed off to a wait for the pool.
    const QThreadPool* m_pool = nullptr;
};

// Queues the operation on the pool with priority 0 (first in, first out);
// the pool owns it from then on.
void enqueue(QThreadPool* pool, std::unique_ptr<QueuedOperation> operation);
// Takes the reads still queued on the pool out of it and ends each without a
// result. Queued writes and running operations are left alone.
void dropQueuedReads(QThreadPool* pool);
// Logs an exception that left an operation body (with the library's error
// code when it has one).
void logOperationFailure(const char* what);
void logOperationFailure(const char* what, int code);

template <typename T> class Operation final : public QueuedOperation
{
public:
    Operation(OperationKind kind, std::function<T()> body, T emptyResult)
        : QueuedOperation(kind)
        , m_body(std::move(body))
        , m_empty(std::move(emptyResult))
    {
        m_promise.reportStarted();
    }
    ~Operation() override
    {
        if (!m_promise.isFinished())
            drop();
    }

    QFuture<T> future() { return m_promise.future(); }

    void drop() override
    {
        m_promise.reportCanceled();
        m_promise.reportFinished();
    }

protected:
    void execute() override
    {
        T result = m_empty;
        try {
            result = m_body();
        } catch (const librarian::exception& e) {
            logOperationFailure(e.what(), e.code());
        } catch (const std::exception& e) {
            logOperationFailure(e.what());
        } catch (...) {
            logOperationFailure("unknown exception");
        }
        m_promise.reportResult(result);
        m_promise.reportFinished();
    }

private:
    std::function<T()> m_body;
    const T m_empty;
    QFutureInterface<T> m_promise;
};

// Starts `body` on the pool and, when `callback` has a receiver, forwards its
// result to the callback in the calling thread. Returns the operation's future.
template <typename T>
QFuture<T> startOperation(QThreadPool* pool, OperationKind kind, std::function<T()> body, T emptyResult,
    ulvoUtils::future::ResultCallback<T> callback = {})
{
    auto operation = std::make_unique<Operation<T>>(kind, std::move(body), std::move(emptyResult));
    const QFuture<T> future = operation->future();
    enqueue(pool, std::move(operation));
    if (callback.receiver()) {
        // Deletes itself once the result has been handled.
        auto* forward = new ulvoUtils::future::FutureForward<T>(std::move(callback));
        forward->setFuture(future);
    }
    return future;
}

} // namespace ulvoLibraryAccess
