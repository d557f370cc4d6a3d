#pragma once
// Keeps a file's bytes aside before its tags are rewritten, so that a save
// that fails half-way can be undone. The copy lives in an unlinked private
// temporary file: nothing is left behind, whatever happens.

#include "ulvo/file.h"

#include <QFile>

#include <cstdint>
#include <memory>

namespace trackdata
{

class FileSnapshot
{
public:
    // Null when the copy cannot be made (logged).
    static std::unique_ptr<FileSnapshot> take(ulvoFile& file);

    // Writes the copy back over the file and cuts it to its old length.
    bool restore(ulvoFile& file);

private:
    FileSnapshot() = default;

    QFile m_copy;
    std::int64_t m_length = 0;
};

// A file whose writes and truncations are watched: the tag library does not
// learn when they fail, so the writer asks afterwards.
class WriteWatchingFile : public ulvoFile
{
public:
    explicit WriteWatchingFile(ulvo::refptr<ulvoFile> inner)
        : m_inner(std::move(inner))
    {
    }

    bool writeFailed() const { return m_writeFailed; }

    const std::string& fileName() const override { return m_inner->fileName(); }
    bool open(OpenMode mode) override { return m_inner->open(mode); }
    void close() override { m_inner->close(); }
    ulvo::refptr<ulvoFile> clone() override { return m_inner->clone(); }
    std::int64_t read(char* buffer, std::int64_t count) override { return m_inner->read(buffer, count); }
    std::int64_t write(const char* buffer, std::int64_t count) override
    {
        const std::int64_t written = m_inner->write(buffer, count);
        m_writeFailed = m_writeFailed || written != count;
        return written;
    }
    bool seek(std::int64_t position) override { return m_inner->seek(position); }
    std::int32_t sync() override { return m_inner->sync(); }
    std::int32_t flush() override { return m_inner->flush(); }
    std::int64_t position() const override { return m_inner->position(); }
    std::int64_t length() const override { return m_inner->length(); }
    bool canRead() const override { return m_inner->canRead(); }
    bool canWrite() const override { return m_inner->canWrite(); }
    bool truncate(std::int64_t length) override
    {
        const bool done = m_inner->truncate(length);
        m_writeFailed = m_writeFailed || !done;
        return done;
    }
    std::int32_t remove() override { return m_inner->remove(); }
    ulvoFileLock::LockResult lock(ulvoFileLock::Level level) override { return m_inner->lock(level); }
    ulvoFileLock::Level getLockLevel() const override { return m_inner->getLockLevel(); }
    std::int32_t sectorSize() const override { return m_inner->sectorSize(); }

private:
    ulvo::refptr<ulvoFile> m_inner;
    bool m_writeFailed = false;
};

} // namespace trackdata
