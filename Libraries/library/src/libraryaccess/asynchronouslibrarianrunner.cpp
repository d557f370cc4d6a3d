#include "library/libraryaccess/asynchronouslibrarianrunner.h"

#include "library/libraryaccess/operationtask.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace
{

std::atomic<QThreadPool*> g_savePool { nullptr };

// Runs the queued writes to their end and drops the queued reads; false
// without a pool.
bool finishSaves()
{
    QThreadPool* const pool = g_savePool.load(std::memory_order_acquire);
    if (!pool)
        return false;
    ulvoLibraryAccess::dropQueuedReads(pool);
    pool->waitForDone(-1);
    return true;
}

// When the application object goes: the pool's writes end before the
// program's static objects, which they use, go at exit (a program that
// stopped the pool itself has none left). The pool stays for late callers.
void finishSavesAtExit()
{
    (void)finishSaves();
}

// Created without a lock: the first pool installed wins, a loser is discarded.
QThreadPool* getPool()
{
    QThreadPool* pool = g_savePool.load(std::memory_order_acquire);
    if (pool)
        return pool;
    auto created = std::make_unique<QThreadPool>();
    created->setMaxThreadCount(1);
    QThreadPool* expected = nullptr;
    if (g_savePool.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel)) {
        static const bool finishedAtExit = (qAddPostRoutine(&finishSavesAtExit), true);
        (void)finishedAtExit;
        return created.release();
    }
    return expected;
}

} // namespace

QThreadPool* AsynchronousLibrarianRunner::getSavePool()
{
    return getPool();
}

void AsynchronousLibrarianRunner::clearSavePool()
{
    if (QThreadPool* pool = g_savePool.load(std::memory_order_acquire))
        ulvoLibraryAccess::dropQueuedReads(pool);
}

void AsynchronousLibrarianRunner::stopSavePool()
{
    if (!finishSaves())
        return;
    std::unique_ptr<QThreadPool> owned(g_savePool.exchange(nullptr, std::memory_order_acq_rel));
}

void AsynchronousLibrarianRunner::registerMetaTypes()
{
    qRegisterMetaType<LibrarianTrackPointer>("LibrarianTrackPointer");
    qRegisterMetaType<LibrarianPerformanceDataPointer>("LibrarianPerformanceDataPointer");
    qRegisterMetaType<PlaylistInformation>("PlaylistInformation");
    qRegisterMetaType<ListInformation>("ListInformation");
}
