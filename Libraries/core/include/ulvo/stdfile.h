#pragma once
// A file on local storage.

#include "ulvo/file.h"

#include <memory>
#include <mutex>
#include <string>

class ulvoStdFilePrivate;

class ulvoStdFile : public ulvoFile
{
public:
    // Opens nothing; the lock is this handle's member of the path's family.
    ulvoStdFile(const std::string& path, std::shared_ptr<ulvoFileLock> lock);
    ~ulvoStdFile() override;

    const std::string& fileName() const override;
    bool open(OpenMode mode) override;
    void close() override;
    ulvo::refptr<ulvoFile> clone() override;
    std::int64_t read(char* buffer, std::int64_t count) override;
    std::int64_t write(const char* buffer, std::int64_t count) override;
    bool seek(std::int64_t position) override;
    std::int32_t sync() override;
    std::int32_t flush() override;
    std::int64_t position() const override;
    std::int64_t length() const override;
    bool canRead() const override;
    bool canWrite() const override;
    bool truncate(std::int64_t length) override;
    std::int32_t remove() override;
    ulvoFileLock::LockResult lock(ulvoFileLock::Level level) override;
    ulvoFileLock::Level getLockLevel() const override;
    std::int32_t sectorSize() const override { return 512; }
    // pread / pwrite on the descriptor.
    std::int64_t readAt(char* buffer, std::int64_t count, std::int64_t offset) override;
    std::int64_t writeAt(const char* buffer, std::int64_t count, std::int64_t offset) override;
    // Open-file-description locks (F_OFD_SETLK), compatible with the
    // record locks of other processes.
    ulvoFileLock::LockResult lockRange(RangeLock kind, std::int64_t start, std::int64_t length) override;
    ulvoFileLock::LockResult testRangeLock(RangeLock kind, std::int64_t start, std::int64_t length) const override;

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<ulvoStdFilePrivate> d;
};
