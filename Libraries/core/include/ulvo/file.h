#pragma once
// The one interface through which the program reads and writes its files.
//
// Operations report by result, never by exception (only the cached file,
// which refuses writing, throws): bool for open, seek and truncate, byte
// counts that are negative on error for read and write, 0 / -1 for sync,
// flush and remove. Files are created by ulvoFileFactory; a handle starts
// closed at lock level NONE.

#include "ulvo/filelock.h"
#include "ulvo/refcounted.h"

#include <QLoggingCategory>

#include <cstdint>
#include <ios>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(log_ulvo_file_std)

class ulvoFile : public ulvo::refcounted
{
public:
    // Open-mode bits; the values of the standard stream open-mode flags.
    using OpenMode = unsigned int;
    static constexpr OpenMode app = 1;
    static constexpr OpenMode ate = 2;
    static constexpr OpenMode binary = 4;
    static constexpr OpenMode in = 8;
    static constexpr OpenMode out = 16;
    static constexpr OpenMode trunc = 32;

    enum Access : std::int32_t { EXISTS = 0, READ = 1, READ_WRITE = 2 };

    // The path the file was created with, unchanged (UTF-8).
    virtual const std::string& fileName() const = 0;
    virtual bool open(OpenMode mode) = 0;
    virtual void close() = 0;
    // A new, closed handle on the same file at lock level NONE.
    virtual ulvo::refptr<ulvoFile> clone() = 0;
    virtual std::int64_t read(char* buffer, std::int64_t count) = 0;
    virtual std::int64_t write(const char* buffer, std::int64_t count) = 0;
    virtual bool seek(std::int64_t position) = 0;
    virtual std::int32_t sync() = 0;
    virtual std::int32_t flush() = 0;
    virtual std::int64_t position() const = 0;
    virtual std::int64_t length() const = 0;
    virtual bool canRead() const = 0;
    virtual bool canWrite() const = 0;
    virtual bool truncate(std::int64_t length) = 0;
    // Closes when open and deletes the file from its store.
    virtual std::int32_t remove() = 0;
    virtual ulvoFileLock::LockResult lock(ulvoFileLock::Level level) = 0;
    virtual ulvoFileLock::Level getLockLevel() const = 0;
    virtual bool eof() const { return position() >= length(); }
    virtual std::int32_t sectorSize() const = 0;

    // Positioned transfer at `offset`: neither uses nor moves the handle's
    // position, so concurrent users of one handle cannot mix up positions.
    // The default seeks and then reads or writes.
    virtual std::int64_t readAt(char* buffer, std::int64_t count, std::int64_t offset);
    virtual std::int64_t writeAt(const char* buffer, std::int64_t count, std::int64_t offset);

    // Byte-range locks of the open file. They belong to this handle's own
    // open file description: they exclude other handles of this process and
    // other processes alike, never wait, and end when the handle closes.
    // Independent of the lock levels above. Default: FAILED (the store has
    // no byte-range locks).
    enum class RangeLock : std::int32_t { UNLOCK = 0, SHARED = 1, EXCLUSIVE = 2 };
    virtual ulvoFileLock::LockResult lockRange(RangeLock kind, std::int64_t start, std::int64_t length);
    // SUCCESS when `kind` could be taken on the range now, BUSY when another
    // handle or process holds a conflicting lock; FAILED on error.
    virtual ulvoFileLock::LockResult testRangeLock(RangeLock kind, std::int64_t start, std::int64_t length) const;
};

static_assert(static_cast<unsigned>(std::ios_base::in) == ulvoFile::in
        && static_cast<unsigned>(std::ios_base::out) == ulvoFile::out
        && static_cast<unsigned>(std::ios_base::binary) == ulvoFile::binary
        && static_cast<unsigned>(std::ios_base::app) == ulvoFile::app
        && static_cast<unsigned>(std::ios_base::ate) == ulvoFile::ate
        && static_cast<unsigned>(std::ios_base::trunc) == ulvoFile::trunc,
    "open-mode bits must equal the standard stream flags");

// Name parts of a file's path; empty once the file object is gone.
class ulvoFileInfo
{
public:
    explicit ulvoFileInfo(const ulvo::refptr<ulvoFile>& file);

    // After the last "/".
    std::string fileName() const;
    // Before the last "/".
    std::string filePath() const;
    // After the first (or last) "." of fileName(); the whole name without a dot.
    std::string fileExtension(bool firstDot) const;

private:
    ulvo::weakptr<ulvoFile> m_file;
};
