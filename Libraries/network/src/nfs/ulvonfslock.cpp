#include "network/nfs/ulvonfslock.h"

#include <QDebug>

#include <algorithm>

using Level = ulvoFileLock::Level;
using LockResult = ulvoFileLock::LockResult;

ulvoFileLock::LockResult ulvoNfsLockAdapter::tryLock(Level level)
{
    return m_sharedLock.lock(this, level);
}

ulvoFileLock::LockResult ulvoNfsLockAdapter::unlock(Level level)
{
    return m_sharedLock.unlock(this, level);
}

bool ulvoNfsLockAdapter::isReserved() const
{
    return m_sharedLock.hasReservedLock();
}

void ulvoNfsLockAdapter::erase()
{
    m_sharedLock.deleteLock(this);
}

ulvoNfsLockAdapter* ulvoNfsLockAdapter::clone()
{
    return m_sharedLock.createLock();
}

ulvoNfsLock::ulvoNfsLock(RemoteLock remoteLock)
    : m_remoteLock(std::move(remoteLock))
{
}

ulvoNfsLock::~ulvoNfsLock() = default;

ulvoNfsLockAdapter* ulvoNfsLock::createLock()
{
    const std::lock_guard<std::mutex> lock(m_levelMutex);
    m_lockAdapters.push_back(std::make_unique<ulvoNfsLockAdapter>(*this));
    return m_lockAdapters.back().get();
}

void ulvoNfsLock::deleteLock(ulvoNfsLockAdapter* adapter)
{
    const std::lock_guard<std::mutex> lock(m_levelMutex);
    const auto found = std::find_if(m_lockAdapters.begin(), m_lockAdapters.end(),
        [adapter](const std::unique_ptr<ulvoNfsLockAdapter>& held) { return held.get() == adapter; });
    if (found == m_lockAdapters.end())
        return;
    if (adapter->getLevel() != Level::NONE)
        qWarning() << "Deleting locked lock!";
    m_lockAdapters.erase(found);
}

Level ulvoNfsLock::highestLockLevel(const ulvoNfsLockAdapter* except) const
{
    Level highest = Level::NONE;
    for (const std::unique_ptr<ulvoNfsLockAdapter>& adapter : m_lockAdapters)
        if (adapter.get() != except)
            highest = std::max(highest, adapter->getLevel());
    return highest;
}

ulvoFileLock::LockResult ulvoNfsLock::lock(ulvoNfsLockAdapter* adapter, Level requested)
{
    const std::lock_guard<std::mutex> lock(m_levelMutex);
    const Level current = adapter->getLevel();
    if (requested == current)
        return LockResult::SUCCESS;
    if (requested < current)
        return unlockLocked(adapter, requested);
    const Level others = highestLockLevel(adapter);
    if (others == Level::EXCLUSIVE || (requested == Level::RESERVED && others == Level::RESERVED)
        || (requested == Level::EXCLUSIVE && others > Level::NONE))
        return LockResult::BUSY;
    const Level wanted = std::max(others, requested);
    if (wanted > std::max(others, current)) {
        const LockResult result = m_remoteLock(wanted);
        if (result != LockResult::SUCCESS)
            return result;
    }
    adapter->setLevel(requested);
    return LockResult::SUCCESS;
}

ulvoFileLock::LockResult ulvoNfsLock::unlock(ulvoNfsLockAdapter* adapter, Level requested)
{
    const std::lock_guard<std::mutex> lock(m_levelMutex);
    return unlockLocked(adapter, requested);
}

ulvoFileLock::LockResult ulvoNfsLock::unlockLocked(ulvoNfsLockAdapter* adapter, Level requested)
{
    if (requested > adapter->getLevel())
        return LockResult::FAILED;
    const Level others = highestLockLevel(adapter);
    const Level present = std::max(others, adapter->getLevel());
    const Level wanted = std::max(others, requested);
    if (wanted != present) {
        const LockResult result = m_remoteLock(wanted);
        if (result != LockResult::SUCCESS)
            return result;
    }
    adapter->setLevel(requested);
    return LockResult::SUCCESS;
}

bool ulvoNfsLock::hasReservedLock() const
{
    const std::lock_guard<std::mutex> lock(m_levelMutex);
    return std::any_of(m_lockAdapters.begin(), m_lockAdapters.end(),
        [](const std::unique_ptr<ulvoNfsLockAdapter>& adapter) { return adapter->getLevel() == Level::RESERVED; });
}

std::size_t ulvoNfsLock::adapterCount() const
{
    const std::lock_guard<std::mutex> lock(m_levelMutex);
    return m_lockAdapters.size();
}
