#include "library/libraryaccess/operationtask.h"

#include "library/librarylogging.h"

#include "ulvo/threadhandoff.h"

#include <QLoggingCategory>

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace ulvoLibraryAccess
{

namespace
{

// Reads waiting in a pool, so that they can be taken out again.
class QueuedReads
{
public:
    void add(QueuedOperation* operation)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reads.insert(operation);
    }
    void remove(QueuedOperation* operation)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reads.erase(operation);
    }
    // The reads the pool gave back (not started yet); the caller owns them.
    std::vector<QueuedOperation*> takeFrom(QThreadPool* pool)
    {
        std::vector<QueuedOperation*> taken;
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_reads.begin(); it != m_reads.end();) {
            if (pool->tryTake(*it)) {
                taken.push_back(*it);
                it = m_reads.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

private:
    std::mutex m_mutex;
    std::unordered_set<QueuedOperation*> m_reads;
};

QueuedReads& queuedReads()
{
    static QueuedReads reads;
    return reads;
}

} // namespace

QueuedOperation::QueuedOperation(OperationKind kind)
    : m_kind(kind)
{
    setAutoDelete(true);
}

QueuedOperation::~QueuedOperation()
{
    // Only a read deleted while still queued (a pool cleared behind the
    // runner's back) is listed here; the usual paths unlisted it already.
    if (m_listed.load(std::memory_order_acquire))
        queuedReads().remove(this);
}

void QueuedOperation::run()
{
    // The pool's queue ordered the start after the enqueue.
    ulvo::takeOver(this);
    if (m_listed.exchange(false, std::memory_order_acq_rel))
        queuedReads().remove(this);
    execute();
    // The pool's wait for its tasks (QThreadPool::waitForDone) comes after.
    ulvo::handOff(m_pool);
}

void enqueue(QThreadPool* pool, std::unique_ptr<QueuedOperation> operation)
{
    if (operation->kind() == OperationKind::Read) {
        operation->m_listed.store(true, std::memory_order_release);
        queuedReads().add(operation.get());
    }
    operation->m_pool = pool;
    ulvo::handOff(operation.get());
    pool->start(operation.release(), 0);
}

void dropQueuedReads(QThreadPool* pool)
{
    for (QueuedOperation* operation : queuedReads().takeFrom(pool)) {
        const std::unique_ptr<QueuedOperation> owned(operation);
        owned->m_listed.store(false, std::memory_order_release);
        owned->drop();
    }
}

void logOperationFailure(const char* what)
{
    qCWarning(log_library) << "Library operation failed:" << what;
}

void logOperationFailure(const char* what, int code)
{
    qCWarning(log_library) << "Library operation failed:" << what << ", error code:" << code;
}

} // namespace ulvoLibraryAccess
