#pragma once
// Keeps a file's bytes aside before its tags are rewritten, so that a save
// that fails half-way can be undone. The copy lives in an unlinked private
// temporary file: nothing is left behind, whatever happens.

#include "trackdata/support/filedecorator.h"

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
class WriteWatchingFile : public FileDecorator
{
public:
    using FileDecorator::FileDecorator;

    bool writeFailed() const { return m_writeFailed; }

    std::int64_t write(const char* buffer, std::int64_t count) override
    {
        const std::int64_t written = FileDecorator::write(buffer, count);
        m_writeFailed = m_writeFailed || written != count;
        return written;
    }
    bool truncate(std::int64_t length) override
    {
        const bool done = FileDecorator::truncate(length);
        m_writeFailed = m_writeFailed || !done;
        return done;
    }

private:
    bool m_writeFailed = false;
};

} // namespace trackdata
