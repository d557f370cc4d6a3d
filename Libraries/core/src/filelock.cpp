#include "ulvo/filelock.h"

#include "ulvo/file.h"

#include <QDataStream>
#include <QDebug>

#include <algorithm>
#include <stdexcept>

using Level = ulvoFileLock::Level;
using LockResult = ulvoFileLock::LockResult;

// --- ulvoFileLock ------------------------------------------------------------

ulvoFileLock::ulvoFileLock(const std::shared_ptr<ulvoFileMasterLock>& master)
    : m_master(master)
{
}

LockResult ulvoFileLock::tryLock(Level level)
{
    if (const auto master = m_master.lock())
        return master->lock(this, level);
    return LockResult::FAILED;
}

LockResult ulvoFileLock::unlock(Level level)
{
    if (const auto master = m_master.lock())
        return master->unlock(this, level);
    return LockResult::FAILED;
}

bool ulvoFileLock::isReserved() const
{
    if (const auto master = m_master.lock())
        return master->hasReservedLock();
    return false;
}

void ulvoFileLock::erase()
{
    if (const auto master = m_master.lock())
        master->deleteFileLock(this);
}

std::shared_ptr<ulvoFileLock> ulvoFileLock::clone() const
{
    if (const auto master = m_master.lock())
        return master->createFileLock();
    return {};
}

const char* ulvoFileLock::text(Level level) noexcept
{
    switch (level) {
    case Level::NONE:
        return "ulvoFileLock::Level::NONE";
    case Level::SHARED:
        return "ulvoFileLock::Level::SHARED";
    case Level::RESERVED:
        return "ulvoFileLock::Level::RESERVED";
    case Level::EXCLUSIVE:
        return "ulvoFileLock::Level::EXCLUSIVE";
    }
    return "ulvoFileLock::Level::?";
}

const char* ulvoFileLock::text(LockResult result) noexcept
{
    switch (result) {
    case LockResult::FAILED:
        return "ulvoFileLock::LockResult::FAILED";
    case LockResult::BUSY:
        return "ulvoFileLock::LockResult::BUSY";
    case LockResult::SUCCESS:
        return "ulvoFileLock::LockResult::SUCCESS";
    }
    return "ulvoFileLock::LockResult::?";
}

QDataStream& operator<<(QDataStream& stream, LockResult result)
{
    return stream << static_cast<qint8>(result);
}

QDataStream& operator>>(QDataStream& stream, LockResult& result)
{
    qint8 value = 0;
    stream >> value;
    result = static_cast<LockResult>(static_cast<std::int32_t>(value));
    return stream;
}

QDebug operator<<(QDebug debug, LockResult result)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << ulvoFileLock::text(result);
    return debug;
}

QDebug operator<<(QDebug debug, Level level)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << ulvoFileLock::text(level);
    return debug;
}

// --- ulvoFileMasterLock ------------------------------------------------------

ulvoFileMasterLock::~ulvoFileMasterLock()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& member : m_family)
        member->setLevel(Level::NONE);
    m_family.clear();
}

std::shared_ptr<ulvoFileLock> ulvoFileMasterLock::createFileLock()
{
    auto lock = std::make_shared<ulvoFileLock>(shared_from_this());
    std::lock_guard<std::mutex> guard(m_mutex);
    m_family.push_back(lock);
    return lock;
}

void ulvoFileMasterLock::deleteFileLock(const ulvoFileLock* lock)
{
    std::shared_ptr<ulvoFileLock> leaving; // released after the mutex
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto end = std::remove_if(m_family.begin(), m_family.end(), [&](const auto& member) {
        if (member.get() != lock)
            return false;
        leaving = member;
        return true;
    });
    m_family.erase(end, m_family.end());
}

LockResult ulvoFileMasterLock::lock(ulvoFileLock* lock, Level requested)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const Level current = lock->getLevel();
    if (requested <= current) {
        // Equal, or lowering: how levels are given up.
        lock->setLevel(requested);
        return LockResult::SUCCESS;
    }

    Level strongestOther = Level::NONE;
    for (const auto& member : m_family) {
        if (member.get() != lock)
            strongestOther = std::max(strongestOther, member->getLevel());
    }

    bool granted = false;
    switch (requested) {
    case Level::SHARED:
        granted = strongestOther < Level::EXCLUSIVE;
        break;
    case Level::RESERVED:
        granted = strongestOther < Level::RESERVED;
        break;
    case Level::EXCLUSIVE:
        granted = strongestOther == Level::NONE;
        break;
    case Level::NONE:
        granted = true;
        break;
    }
    if (!granted)
        return LockResult::BUSY;
    lock->setLevel(requested);
    return LockResult::SUCCESS;
}

LockResult ulvoFileMasterLock::unlock(ulvoFileLock* lock, Level level)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (lock->getLevel() < level)
        return LockResult::FAILED;
    lock->setLevel(level);
    return LockResult::SUCCESS;
}

bool ulvoFileMasterLock::hasReservedLock() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::any_of(
        m_family.begin(), m_family.end(), [](const auto& member) { return member->getLevel() == Level::RESERVED; });
}

// --- ulvoFileLocker ----------------------------------------------------------

ulvoFileLocker::ulvoFileLocker(const ulvo::refptr<ulvoFile>& file, Level level)
    : m_refFile(file)
{
    acquire(file.get(), level);
}

ulvoFileLocker::ulvoFileLocker(const std::shared_ptr<ulvoFile>& file, Level level)
    : m_sharedFile(file)
{
    acquire(file.get(), level);
}

void ulvoFileLocker::acquire(ulvoFile* file, Level level)
{
    if (!file)
        throw std::runtime_error("No file in ulvoFileLocker constructor");
    if (file->getLockLevel() != Level::NONE)
        throw RecursiveLockException();
    if (file->lock(level) != LockResult::SUCCESS)
        throw LockFailException();
    m_locked = true;
}

ulvoFileLocker::~ulvoFileLocker()
{
    if (!m_locked)
        return;
    ulvo::refptr<ulvoFile> refFile = m_refFile.lock();
    const std::shared_ptr<ulvoFile> sharedFile = m_sharedFile.lock();
    ulvoFile* file = refFile ? refFile.get() : sharedFile.get();
    if (!file)
        return;
    file->lock(Level::NONE);
    if (file->getLockLevel() != Level::NONE)
        qCritical() << "Failed to unlock file:" << QString::fromStdString(file->fileName());
}
