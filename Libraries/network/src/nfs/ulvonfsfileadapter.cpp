#include "network/nfs/ulvonfsfileadapter.h"

#include "network/nfs/ulvonfslock.h"

#include <QDebug>

using Level = ulvoFileLock::Level;
using LockResult = ulvoFileLock::LockResult;

ulvoNfsFileAdapter::ulvoNfsFileAdapter(const ulvo::refptr<ulvoNfsFile>& remoteFile)
    : m_remoteFile(remoteFile)
    , m_urlText(remoteFile->url().toString().toStdString())
    , m_lockAdapter(remoteFile->lockFamily().createLock())
{
}

ulvoNfsFileAdapter::~ulvoNfsFileAdapter()
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    closeLocked();
    m_lockAdapter->erase();
}

bool ulvoNfsFileAdapter::open(OpenMode mode)
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    m_currentPosition = 0;
    const ulvoNfsFile::Status status = m_remoteFile->waitForOpen(kOpenWaitMs);
    setOpened(status == ulvoNfsFile::Open || status == ulvoNfsFile::KeepAlive);
    m_writable = (mode & out) != 0;
    const bool writeOnly = (mode & out) && !(mode & in) && !(mode & ate);
    if (writeOnly || (mode & trunc)) {
        if (!m_remoteFile->truncate(0))
            return false;
    } else if (mode & ate) {
        m_currentPosition = std::int64_t(m_remoteFile->sizeInBytes());
    }
    return m_opened;
}

void ulvoNfsFileAdapter::close()
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    closeLocked();
}

void ulvoNfsFileAdapter::closeLocked()
{
    if (!m_opened)
        return;
    if (m_unsyncedWrites) {
        const bool exclusive = m_lockAdapter->tryLock(Level::EXCLUSIVE) == LockResult::SUCCESS;
        if (!exclusive)
            qWarning() << "Failed syncing file on close" << m_urlText.c_str();
        // The written pages belong to the file, shared by its adapters:
        // they go to the peer even without the lock, so nothing is lost.
        if (m_remoteFile->sync() == 0)
            m_unsyncedWrites = false;
        if (exclusive)
            (void)m_lockAdapter->unlock(Level::NONE);
    }
    setOpened(false);
    m_currentPosition = 0;
}

void ulvoNfsFileAdapter::setOpened(bool opened)
{
    if (opened == m_opened)
        return;
    m_opened = opened;
    if (opened)
        m_remoteFile->adapterOpened();
    else
        m_remoteFile->adapterClosed();
}

ulvo::refptr<ulvoFile> ulvoNfsFileAdapter::clone()
{
    return ulvo::refptr<ulvoFile>(new ulvoNfsFileAdapter(m_remoteFile));
}

std::int64_t ulvoNfsFileAdapter::read(char* buffer, std::int64_t count)
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    if (!m_opened)
        return -1;
    const std::int64_t got = m_remoteFile->read(std::uint64_t(m_currentPosition), buffer, count);
    if (got >= 0)
        m_currentPosition += got;
    return got;
}

std::int64_t ulvoNfsFileAdapter::readAt(char* buffer, std::int64_t count, std::int64_t offset)
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    if (!m_opened || offset < 0)
        return -1;
    return m_remoteFile->read(std::uint64_t(offset), buffer, count);
}

std::int64_t ulvoNfsFileAdapter::write(const char* buffer, std::int64_t count)
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    const std::int64_t written = writeLocked(buffer, count, m_currentPosition);
    if (written > 0)
        m_currentPosition += written;
    return written;
}

std::int64_t ulvoNfsFileAdapter::writeAt(const char* buffer, std::int64_t count, std::int64_t offset)
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    return offset < 0 ? -1 : writeLocked(buffer, count, offset);
}

std::int64_t ulvoNfsFileAdapter::writeLocked(const char* buffer, std::int64_t count, std::int64_t offset)
{
    if (!m_opened)
        return -1;
    const std::int64_t written = m_remoteFile->write(std::uint64_t(offset), buffer, count);
    if (written > 0)
        m_unsyncedWrites = true;
    else if (written < 0)
        qCritical() << "Failed to write to a file" << m_urlText.c_str();
    return written;
}

bool ulvoNfsFileAdapter::seek(std::int64_t position)
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    if (position < 0 || !m_opened || std::uint64_t(position) > m_remoteFile->sizeInBytes())
        return false;
    m_currentPosition = position;
    return true;
}

std::int32_t ulvoNfsFileAdapter::sync()
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    if (!m_opened)
        return -1;
    const int result = m_remoteFile->sync();
    if (result == 0)
        m_unsyncedWrites = false;
    return result;
}

std::int64_t ulvoNfsFileAdapter::position() const
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    return m_currentPosition;
}

std::int64_t ulvoNfsFileAdapter::length() const
{
    return std::int64_t(m_remoteFile->sizeInBytes());
}

bool ulvoNfsFileAdapter::canRead() const
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    return m_opened;
}

bool ulvoNfsFileAdapter::canWrite() const
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    return m_opened && m_writable;
}

bool ulvoNfsFileAdapter::truncate(std::int64_t length)
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    return m_remoteFile->truncate(length);
}

std::int32_t ulvoNfsFileAdapter::remove()
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    // This adapter or another over the same remote file holding it open
    // refuses (ulvoNfsFile::deleteFile).
    if (m_opened)
        return -1;
    return m_remoteFile->deleteFile() ? 0 : -1;
}

ulvoFileLock::LockResult ulvoNfsFileAdapter::lock(Level level)
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    return m_opened ? m_lockAdapter->tryLock(level) : LockResult::FAILED;
}

ulvoFileLock::Level ulvoNfsFileAdapter::getLockLevel() const
{
    const std::lock_guard<std::mutex> lock(m_accessMutex);
    return m_opened ? m_lockAdapter->getLevel() : Level::NONE;
}
