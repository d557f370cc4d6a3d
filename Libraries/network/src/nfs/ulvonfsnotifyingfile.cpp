#include "network/nfs/ulvonfsnotifyingfile.h"

#include "network/nfs/ulvonfs.h"

ulvoStdFileWitNfsNotification::ulvoStdFileWitNfsNotification(
    const ulvo::refptr<ulvoFile>& wrappedFile, const ulvo::refptr<ulvoNfs>& fileService, bool syncOnWrite)
    : m_fileService(fileService)
    , m_wrappedFile(wrappedFile)
    , m_syncOnWrite(syncOnWrite)
{
}

ulvo::refptr<ulvoFile> ulvoStdFileWitNfsNotification::clone()
{
    return ulvo::refptr<ulvoFile>(
        new ulvoStdFileWitNfsNotification(m_wrappedFile->clone(), m_fileService.lock(), m_syncOnWrite));
}

void ulvoStdFileWitNfsNotification::record(std::int64_t start, std::int64_t count)
{
    if (count > 0 && start >= 0)
        m_writtenPages.addRange(std::uint64_t(start / kPageSize), std::uint64_t((start + count - 1) / kPageSize));
}

std::int64_t ulvoStdFileWitNfsNotification::write(const char* buffer, std::int64_t count)
{
    std::int64_t written = 0;
    {
        const std::lock_guard<std::mutex> lock(m_writeMutex);
        const std::int64_t start = m_wrappedFile->position();
        written = m_wrappedFile->write(buffer, count);
        record(start, written);
    }
    if (written > 0 && m_syncOnWrite)
        (void)sync();
    return written;
}

std::int64_t ulvoStdFileWitNfsNotification::writeAt(const char* buffer, std::int64_t count, std::int64_t offset)
{
    std::int64_t written = 0;
    {
        const std::lock_guard<std::mutex> lock(m_writeMutex);
        written = m_wrappedFile->writeAt(buffer, count, offset);
        record(offset, written);
    }
    if (written > 0 && m_syncOnWrite)
        (void)sync();
    return written;
}

void ulvoStdFileWitNfsNotification::handOver(const ulvo::refptr<ulvoNfs>& service)
{
    ulvoSparseBitArray copy;
    {
        const std::lock_guard<std::mutex> lock(m_writeMutex);
        if (m_writtenPages.isEmpty())
            return;
        copy = m_writtenPages;
        m_writtenPages.clear();
    }
    service->dataWrittenToFile(QString::fromStdString(fileName()), copy);
}

std::int32_t ulvoStdFileWitNfsNotification::sync()
{
    const std::int32_t result = m_wrappedFile->sync();
    if (result == 0)
        if (const ulvo::refptr<ulvoNfs> service = m_fileService.lock())
            handOver(service);
    return result;
}

bool ulvoStdFileWitNfsNotification::truncate(std::int64_t length)
{
    const std::int64_t before = m_wrappedFile->length();
    const bool truncated = m_wrappedFile->truncate(length);
    if (!truncated || before == length)
        return truncated;
    const ulvo::refptr<ulvoNfs> service = m_fileService.lock();
    if (!service)
        return truncated;
    const std::int64_t low = std::min(before, length);
    const std::int64_t high = std::max(before, length);
    if (high > 0)
        m_writtenPages.addRange(std::uint64_t(low / kPageSize), std::uint64_t((high - 1) / kPageSize));
    handOver(service);
    return truncated;
}

ulvoSparseBitArray ulvoStdFileWitNfsNotification::writtenPages() const
{
    return m_writtenPages;
}
