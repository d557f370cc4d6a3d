#pragma once
// The sizes of many files, read by a few threads ahead of the one that
// stores them.

#include "librarian/databaseinterruptor.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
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
// waits for it. A stop is heard between files and while waiting. The
// threads share their state with the reader and are let go at its end, so a
// stat hanging on a network path never holds up a stop.
class FileSizeReader
{
public:
    static constexpr std::size_t kFilesPerRun = 256;
    static constexpr unsigned kMostThreads = 4;

    FileSizeReader(std::vector<std::string> files, const DatabaseInterruptor& stop);
    ~FileSizeReader();
    FileSizeReader(const FileSizeReader&) = delete;
    FileSizeReader& operator=(const FileSizeReader&) = delete;

    std::size_t runs() const { return _runs; }
    std::size_t first(std::size_t run) const { return run * kFilesPerRun; }
    std::size_t last(std::size_t run) const;
    static std::size_t runOf(std::size_t file) { return file / kFilesPerRun; }
    // The number of threads reading ahead.
    std::size_t threads() const { return _threads.size(); }

    // True once the run is read, false when a stop came first.
    bool waitFor(std::size_t run);
    // Once its run is read: the size of a file as regularFileSize gives it.
    long long size(std::size_t file) const;
    const std::string& file(std::size_t file) const { return _state->files[file]; }

private:
    struct State {
        State(std::vector<std::string> names, const DatabaseInterruptor& interruptor);

        const std::vector<std::string> files;
        const DatabaseInterruptor stop; // a copy shares the stop's flag
        std::vector<long long> sizes;
        std::atomic<std::size_t> next { 0 };
        std::atomic<bool> quit { false };
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<char> done; // guarded by mutex
    };

    static void work(const std::shared_ptr<State>& state, std::size_t runs);
    static bool readRun(State& state, std::size_t first, std::size_t last);
    void quit();

    const std::shared_ptr<State> _state;
    const std::size_t _runs;
    std::vector<std::thread> _threads;
};

} // namespace librarian::migration
