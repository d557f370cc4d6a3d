#pragma once
// The sizes of many files, read by a few threads ahead of the one that
// stores them.

#include "librarian/databaseinterruptor.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace librarian::migration
{

// The size of a regular file, or -1 for an empty name, a missing or
// unreadable file, a folder or a symlink loop.
long long regularFileSize(const std::string& file);

// Names are read in runs, claimed by the threads one after the other, while
// the caller waits for each run in order. Without a thread of its own (one
// run only, or none could be started) the caller reads a run itself when it
// waits for it. A stop is heard between files.
class FileSizeReader
{
public:
    static constexpr std::size_t kFilesPerRun = 256;
    static constexpr unsigned kMostThreads = 4;

    FileSizeReader(const std::vector<std::string>& files, const DatabaseInterruptor& stop);
    ~FileSizeReader();
    FileSizeReader(const FileSizeReader&) = delete;
    FileSizeReader& operator=(const FileSizeReader&) = delete;

    std::size_t runs() const { return _runs; }
    std::size_t first(std::size_t run) const { return run * kFilesPerRun; }
    std::size_t last(std::size_t run) const;
    static std::size_t runOf(std::size_t file) { return file / kFilesPerRun; }

    // True once the run is read, false when the reading stopped first.
    bool waitFor(std::size_t run);
    // Once its run is read: the size of a file as regularFileSize gives it.
    long long size(std::size_t file) const { return _sizes[file]; }

private:
    void work();
    bool readRun(std::size_t run);

    const std::vector<std::string>& _files;
    const DatabaseInterruptor& _stop;
    std::vector<long long> _sizes;
    const std::size_t _runs;
    std::atomic<std::size_t> _next { 0 };
    std::atomic<bool> _quit { false };
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<char> _done; // guarded by _mutex, as is _stopped
    bool _stopped = false;
    std::vector<std::thread> _threads;
};

} // namespace librarian::migration
