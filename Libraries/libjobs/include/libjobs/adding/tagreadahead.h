#pragma once
// Reads new records (each file's tags into a fresh record) on a few threads
// ahead of a job's own thread, which alone looks tracks up and writes the
// library: the add and the packing of files.
//
// The job asks for files by their place in the run, in ascending order, and
// takes each record in that order: what it stores, and in which order, does
// not depend on which thread read a file or when. A file asked for but never
// taken (its track turned out to be known) is read for nothing and dropped
// once the job takes a later one. Without a thread of its own (one file, one
// processor, or none could be started) the job reads a file itself when it
// takes it.
//
// A stop is heard between files: the threads end after the read they are
// in (local files only; a peer's files are never asked for) and are joined
// at the end.

#include "library/libraryaccess/librarianpointers.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TagReadAhead
{
public:
    struct Record {
        std::pair<LibrarianTrackPointer, LibrarianPerformanceDataPointer> record;
        // False when the file's tags could not be read (the record then holds
        // its path and names only, or is empty where the reader says so).
        bool read = false;
        // Not read because its header gives audio no playable file has.
        bool notPlayable = false;
        // Why not, where the reader tells.
        std::string problem;
    };
    using Reader = std::function<Record(const QString& path)>;

    // Readers a run starts at most: the job's thread is one more.
    static constexpr unsigned kMostThreads = 4;

    // `threads` readers (0: the job reads itself); `reader` is called on
    // them, with nothing of the job's but the path.
    TagReadAhead(Reader reader, unsigned threads);
    ~TagReadAhead();
    TagReadAhead(const TagReadAhead&) = delete;
    TagReadAhead& operator=(const TagReadAhead&) = delete;

    // The readers for a run of `files` files on this machine.
    static unsigned threadsFor(std::size_t files);

    // The file at `place` is to be read (places ascend from call to call).
    void ask(std::size_t place, const QString& path);
    // The record of a file asked for, once read (read here when no thread
    // took it yet); the records of earlier places not taken are dropped.
    Record take(std::size_t place);
    std::size_t threads() const { return m_threads.size(); }

private:
    struct Asked {
        std::size_t place;
        QString path;
    };

    void work();
    void quit();

    const Reader m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Asked for and not claimed by a reader yet, in place order.
    std::deque<Asked> m_waiting;
    // Claimed by a reader, not read yet.
    std::vector<std::size_t> m_reading;
    std::map<std::size_t, Record> m_read;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};
