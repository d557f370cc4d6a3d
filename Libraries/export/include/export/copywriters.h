#pragma once
// Writes packing's copies under their temporary names on threads of their
// own, in the order they were handed over, while the packing thread goes on
// choosing the next destinations. A copy is only ever a temporary file here
// (SafeFileCopy::write): the packing thread alone syncs, names and records
// them, in its own order, so a kill leaves at most temporary files (removed
// by the next run) whatever the writers were doing.
//
// Writers are started on demand, up to the count given (none: each copy is
// written at once on the thread that hands it over). Small copies are
// written side by side; a copy of more than one chunk is written alone,
// after those before it and before those after it, so that a file system
// that places each chunk as it comes (FAT) keeps a large file in one piece. A write not yet
// started when the writers go is dropped; the one under way ends (it hears
// the abort flag between chunks) and its temporary file goes with it.

#include "export/safefilecopy.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CopyWriters
{
public:
    // One copy handed over: its outcome once written.
    class Copy
    {
    public:
        // Waits until it is written; its result and copy then, once.
        SafeFileCopy::Result take(SafeFileCopy::Pending& pending);

    private:
        friend class CopyWriters;
        QString m_source;
        QString m_destination;
        bool m_replace = false;
        bool m_alone = false;
        SafeFileCopy::Pending m_pending;
        SafeFileCopy::Result m_result;
        bool m_done = false;
        CopyWriters* m_writers = nullptr;
    };

    CopyWriters(unsigned threads, const std::atomic<bool>& abort);
    ~CopyWriters();
    CopyWriters(const CopyWriters&) = delete;
    CopyWriters& operator=(const CopyWriters&) = delete;

    // Hands a copy of `bytes` over (as SafeFileCopy::write takes it).
    std::shared_ptr<Copy> write(const QString& source, const QString& destination, bool replace, std::int64_t bytes);

private:
    void work();

    const unsigned m_most;
    const std::atomic<bool>& m_abort;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Copy>> m_queue;
    bool m_stopping = false;
    // Copies being written, and whether one of them is written alone.
    unsigned m_running = 0;
    bool m_aloneRunning = false;
    std::vector<std::thread> m_threads;
};
