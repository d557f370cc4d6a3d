#pragma once
// In-process, advisory lock levels shared by the handles of one path.
//
// The file factory keeps one ulvoFileMasterLock per path it has handed out;
// every handle owns one ulvoFileLock of that family. Levels follow the
// database engine's scheme (none, shared, reserved, exclusive); a refused
// raise answers BUSY at once, nobody ever waits. ulvoFileLocker holds a level
// for its lifetime and throws when it cannot get it.

#include "ulvo/refcounted.h"

#include <cstdint>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

class QDataStream;
class QDebug;
class ulvoFile;
class ulvoFileMasterLock;

class ulvoFileLock
{
public:
    enum class Level : std::int32_t { NONE = 0, SHARED = 1, RESERVED = 2, EXCLUSIVE = 3 };
    enum class LockResult : std::int32_t { FAILED = -1, BUSY = 0, SUCCESS = 1 };

    explicit ulvoFileLock(const std::shared_ptr<ulvoFileMasterLock>& master);
    ulvoFileLock(const ulvoFileLock&) = delete;
    ulvoFileLock& operator=(const ulvoFileLock&) = delete;
    virtual ~ulvoFileLock() = default;

    // Forwarded to the family; FAILED once the master is gone.
    LockResult tryLock(Level level);
    LockResult unlock(Level level);
    // True when some lock of the family holds exactly RESERVED.
    bool isReserved() const;

    // Plain store and load; the master writes the level under its mutex.
    void setLevel(Level level) noexcept { m_level.store(level, std::memory_order_release); }
    Level getLevel() const noexcept { return m_level.load(std::memory_order_acquire); }

    // Leaves the family, which gives up the level held.
    void erase();
    // A new lock of the same family at NONE; empty once the master is gone.
    std::shared_ptr<ulvoFileLock> clone() const;

    static const char* text(Level level) noexcept;
    static const char* text(LockResult result) noexcept;

private:
    std::weak_ptr<ulvoFileMasterLock> m_master;
    std::atomic<Level> m_level { Level::NONE };
};

// One signed byte on the wire.
QDataStream& operator<<(QDataStream& stream, ulvoFileLock::LockResult result);
QDataStream& operator>>(QDataStream& stream, ulvoFileLock::LockResult& result);
QDebug operator<<(QDebug debug, ulvoFileLock::LockResult result);
QDebug operator<<(QDebug debug, ulvoFileLock::Level level);

class ulvoFileMasterLock : public std::enable_shared_from_this<ulvoFileMasterLock>
{
public:
    ulvoFileMasterLock() = default;
    ulvoFileMasterLock(const ulvoFileMasterLock&) = delete;
    ulvoFileMasterLock& operator=(const ulvoFileMasterLock&) = delete;
    // Every member is set to NONE; locks that outlive it answer FAILED.
    virtual ~ulvoFileMasterLock();

    // Throws std::bad_weak_ptr when this master is not owned by a shared pointer.
    std::shared_ptr<ulvoFileLock> createFileLock();
    void deleteFileLock(const ulvoFileLock* lock);

    ulvoFileLock::LockResult lock(ulvoFileLock* lock, ulvoFileLock::Level requested);
    ulvoFileLock::LockResult unlock(ulvoFileLock* lock, ulvoFileLock::Level level);
    bool hasReservedLock() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ulvoFileLock>> m_family;
};

// Holds a level on a file for its lifetime.
class ulvoFileLocker
{
public:
    class LockFailException : public std::exception
    {
    public:
        const char* what() const noexcept override { return "ulvoFile locking failed"; }
    };
    class RecursiveLockException : public std::exception
    {
    public:
        const char* what() const noexcept override { return "ulvoFile was already locked"; }
    };
    class UnLockFailException : public std::exception
    {
    public:
        const char* what() const noexcept override { return "ulvoFile unlocking failed"; }
    };

    // Throw std::runtime_error for a null file, RecursiveLockException when
    // the handle already holds a level, LockFailException when refused.
    ulvoFileLocker(const ulvo::refptr<ulvoFile>& file, ulvoFileLock::Level level);
    ulvoFileLocker(const std::shared_ptr<ulvoFile>& file, ulvoFileLock::Level level);
    ulvoFileLocker(const ulvoFileLocker&) = delete;
    ulvoFileLocker& operator=(const ulvoFileLocker&) = delete;
    ~ulvoFileLocker();

private:
    void acquire(ulvoFile* file, ulvoFileLock::Level level);

    ulvo::weakptr<ulvoFile> m_refFile;
    std::weak_ptr<ulvoFile> m_sharedFile;
    bool m_locked = false;
};
