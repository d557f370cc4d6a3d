#pragma once
// A local file that remembers which 4096-byte pages were written or cut off
// and hands them to the file service on sync and truncate, so that peers
// holding those pages of it (as a served file) are told to drop them.
// Everything else goes to the wrapped file unchanged. Once the service is
// gone the file works as before and hands over nothing.

#include "network/nfs/ulvosparsebitarray.h"

#include "ulvo/file.h"

#include <mutex>

class ulvoNfs;

class ulvoStdFileWitNfsNotification : public ulvoFile
{
public:
    static constexpr std::int64_t kPageSize = 4096;

    // `syncOnWrite`: every write that wrote something is synced at once.
    ulvoStdFileWitNfsNotification(
        const ulvo::refptr<ulvoFile>& wrappedFile, const ulvo::refptr<ulvoNfs>& fileService, bool syncOnWrite);

    const std::string& fileName() const override { return m_wrappedFile->fileName(); }
    bool open(OpenMode mode) override { return m_wrappedFile->open(mode); }
    void close() override { m_wrappedFile->close(); }
    ulvo::refptr<ulvoFile> clone() override;
    std::int64_t read(char* buffer, std::int64_t count) override { return m_wrappedFile->read(buffer, count); }
    std::int64_t write(const char* buffer, std::int64_t count) override;
    bool seek(std::int64_t position) override { return m_wrappedFile->seek(position); }
    std::int32_t sync() override;
    std::int32_t flush() override { return m_wrappedFile->flush(); }
    std::int64_t position() const override { return m_wrappedFile->position(); }
    std::int64_t length() const override { return m_wrappedFile->length(); }
    bool canRead() const override { return m_wrappedFile->canRead(); }
    bool canWrite() const override { return m_wrappedFile->canWrite(); }
    bool truncate(std::int64_t length) override;
    std::int32_t remove() override { return m_wrappedFile->remove(); }
    ulvoFileLock::LockResult lock(ulvoFileLock::Level level) override { return m_wrappedFile->lock(level); }
    ulvoFileLock::Level getLockLevel() const override { return m_wrappedFile->getLockLevel(); }
    bool eof() const override { return m_wrappedFile->eof(); }
    std::int32_t sectorSize() const override { return m_wrappedFile->sectorSize(); }
    std::int64_t readAt(char* buffer, std::int64_t count, std::int64_t offset) override
    {
        return m_wrappedFile->readAt(buffer, count, offset);
    }
    std::int64_t writeAt(const char* buffer, std::int64_t count, std::int64_t offset) override;
    ulvoFileLock::LockResult lockRange(RangeLock kind, std::int64_t start, std::int64_t length) override
    {
        return m_wrappedFile->lockRange(kind, start, length);
    }
    ulvoFileLock::LockResult testRangeLock(RangeLock kind, std::int64_t start, std::int64_t length) const override
    {
        return m_wrappedFile->testRangeLock(kind, start, length);
    }

    const ulvo::refptr<ulvoFile>& wrappedFile() const { return m_wrappedFile; }
    // The pages recorded and not yet handed over.
    ulvoSparseBitArray writtenPages() const;

private:
    void record(std::int64_t start, std::int64_t count);
    // Takes the recorded pages out (under m_writeMutex) and hands them over.
    void handOver(const ulvo::refptr<ulvoNfs>& service);

    const ulvo::weakptr<ulvoNfs> m_fileService;
    const ulvo::refptr<ulvoFile> m_wrappedFile;
    const bool m_syncOnWrite;
    ulvoSparseBitArray m_writtenPages;
    std::mutex m_writeMutex; // orders writes with the hand-over
};
