#pragma once
// The file a reader decodes: opened read-only, holding the shared lock level
// while it is open (released before the file closes). Paths that name something other than a regular
// file (a FIFO, a device, a folder) are refused before anything opens them,
// so no reader ever blocks on one.

#include "ulvo/file.h"
#include "ulvo/filelock.h"

#include <cstdint>
#include <memory>

class ulvoAudioFormatReader;

class AudioInputFile
{
public:
    explicit AudioInputFile(ulvo::refptr<ulvoFile> file);
    AudioInputFile(const AudioInputFile&) = delete;
    AudioInputFile& operator=(const AudioInputFile&) = delete;
    ~AudioInputFile();

    // Opens for reading and takes a new shared lock (replacing the one held).
    // False when the path is not a regular file or does not open. The lock
    // that cannot be taken throws the file locker's exception.
    bool open();
    // Releases the lock, then closes.
    void close();
    void unlock();
    // Between a successful open() and close(): readers deliver nothing after close().
    bool isOpen() const { return m_open; }

    ulvoFile& operator*() const { return *m_file; }
    ulvoFile* operator->() const { return m_file.get(); }
    const ulvo::refptr<ulvoFile>& handle() const { return m_file; }
    // A new, closed handle on the same file; empty when there is none.
    ulvo::refptr<ulvoFile> cloneFile() const;

private:
    ulvo::refptr<ulvoFile> m_file;
    std::unique_ptr<ulvoFileLocker> m_lock;
    bool m_open = false;
};

// Moves `file` as a C library asks (SEEK_SET, SEEK_CUR or SEEK_END); false
// for other origins, positions before the start and seeks the file refuses.
bool seekFrom(ulvoFile& file, std::int64_t offset, int whence);

// A reader of type Reader over a copy of `file`, for another thread; none
// when the copy cannot be made, its lock is refused or the reader is not valid.
template <class Reader> std::unique_ptr<ulvoAudioFormatReader> cloneReader(const AudioInputFile& file)
{
    ulvo::refptr<ulvoFile> copy = file.cloneFile();
    if (!copy)
        return nullptr;
    try {
        auto reader = std::make_unique<Reader>(std::move(copy));
        if (reader->isValid())
            return reader;
    } catch (const ulvoFileLocker::LockFailException&) {
    } catch (const ulvoFileLocker::RecursiveLockException&) {
    }
    return nullptr;
}
