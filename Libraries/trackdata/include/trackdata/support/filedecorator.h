#pragma once
// A file object that passes every operation on to another one; decorators
// derive from it and change only what they watch or serve themselves.

#include "ulvo/file.h"

#include <utility>

namespace trackdata
{

class FileDecorator : public ulvoFile
{
public:
    explicit FileDecorator(ulvo::refptr<ulvoFile> inner)
        : m_inner(std::move(inner))
    {
    }

    const std::string& fileName() const override { return m_inner->fileName(); }
    bool open(OpenMode mode) override { return m_inner->open(mode); }
    void close() override { m_inner->close(); }
    ulvo::refptr<ulvoFile> clone() override { return m_inner->clone(); }
    std::int64_t read(char* buffer, std::int64_t count) override { return m_inner->read(buffer, count); }
    std::int64_t write(const char* buffer, std::int64_t count) override { return m_inner->write(buffer, count); }
    bool seek(std::int64_t position) override { return m_inner->seek(position); }
    std::int32_t sync() override { return m_inner->sync(); }
    std::int32_t flush() override { return m_inner->flush(); }
    std::int64_t position() const override { return m_inner->position(); }
    std::int64_t length() const override { return m_inner->length(); }
    bool canRead() const override { return m_inner->canRead(); }
    bool canWrite() const override { return m_inner->canWrite(); }
    bool truncate(std::int64_t length) override { return m_inner->truncate(length); }
    std::int32_t remove() override { return m_inner->remove(); }
    ulvoFileLock::LockResult lock(ulvoFileLock::Level level) override { return m_inner->lock(level); }
    ulvoFileLock::Level getLockLevel() const override { return m_inner->getLockLevel(); }
    std::int32_t sectorSize() const override { return m_inner->sectorSize(); }

protected:
    ulvoFile& inner() const { return *m_inner; }

private:
    ulvo::refptr<ulvoFile> m_inner;
};

} // namespace trackdata
