#pragma once
// The lock levels of every adapter of one peer's file. The peer holds, for
// this instance, the highest level any adapter holds, and is asked only when
// that highest level changes: readers side by side cost one SHARED request,
// a second RESERVED or any EXCLUSIVE beside another holder is refused here
// (BUSY) without asking. Level changes of one file run one at a time; the
// peer is asked with the mutex held, so its answers come in order.

#include "ulvo/filelock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ulvoNfsLock;

// One adapter's level in its file's lock.
class ulvoNfsLockAdapter
{
public:
    explicit ulvoNfsLockAdapter(ulvoNfsLock& sharedLock)
        : m_sharedLock(sharedLock)
    {
    }
    virtual ~ulvoNfsLockAdapter() = default;
    ulvoNfsLockAdapter(const ulvoNfsLockAdapter&) = delete;
    ulvoNfsLockAdapter& operator=(const ulvoNfsLockAdapter&) = delete;

    ulvoFileLock::LockResult tryLock(ulvoFileLock::Level level);
    ulvoFileLock::LockResult unlock(ulvoFileLock::Level level);
    bool isReserved() const;
    void setLevel(ulvoFileLock::Level level) { m_level.store(level, std::memory_order_release); }
    ulvoFileLock::Level getLevel() const { return m_level.load(std::memory_order_acquire); }
    // Leaves the lock, which deletes this adapter.
    void erase();
    // A new adapter of the same lock at NONE.
    ulvoNfsLockAdapter* clone();

private:
    ulvoNfsLock& m_sharedLock;
    // Written under the lock's mutex, read by the adapter's users.
    std::atomic<ulvoFileLock::Level> m_level { ulvoFileLock::Level::NONE };
};

class ulvoNfsLock
{
public:
    // How the peer is asked for a level.
    using RemoteLock = std::function<ulvoFileLock::LockResult(ulvoFileLock::Level)>;

    explicit ulvoNfsLock(RemoteLock remoteLock);
    ~ulvoNfsLock();
    ulvoNfsLock(const ulvoNfsLock&) = delete;
    ulvoNfsLock& operator=(const ulvoNfsLock&) = delete;

    // A new adapter at NONE; the lock owns it.
    ulvoNfsLockAdapter* createLock();
    // "Deleting locked lock!" when it holds a level; the peer is not told.
    void deleteLock(ulvoNfsLockAdapter* adapter);
    ulvoFileLock::LockResult lock(ulvoNfsLockAdapter* adapter, ulvoFileLock::Level requested);
    ulvoFileLock::LockResult unlock(ulvoNfsLockAdapter* adapter, ulvoFileLock::Level requested);
    // Whether some adapter holds RESERVED exactly.
    bool hasReservedLock() const;
    std::size_t adapterCount() const;

private:
    // Under m_levelMutex.
    ulvoFileLock::Level highestLockLevel(const ulvoNfsLockAdapter* except) const;
    ulvoFileLock::LockResult unlockLocked(ulvoNfsLockAdapter* adapter, ulvoFileLock::Level requested);

    const RemoteLock m_remoteLock;
    mutable std::mutex m_levelMutex;
    std::vector<std::unique_ptr<ulvoNfsLockAdapter>> m_lockAdapters;
};
