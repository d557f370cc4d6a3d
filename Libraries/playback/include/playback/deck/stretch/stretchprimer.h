#pragma once
// Primes stretcher restarts away from the audio thread. A restart (a jump's
// or a deck's first) runs a stretcher's first block through it, a few
// milliseconds of work that grows with nothing the audio block decides; the
// audio thread fills the job's input and posts it, a worker thread primes it
// and hands it back, and the audio thread only takes it. Who holds a job is
// its own flag: from post() until the primer is done with it, the job is the
// primer's, and the poster touches nothing in it.
//
// Until start() (decks without the engine's primer, tests that compare
// frames) a post primes the job at once on the posting thread, so a restart
// plays what it played when the audio thread primed it itself.
//
// post() is the audio thread's: no lock, no allocation, one semaphore post.
// The rest is off the audio thread. The engine's decks share one primer.

#include "playback/deck/source/streamingsemaphore.h"

#include "ulvo/lockfreequeue.h"
#include "ulvo/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class StretchPrimer;

// One restart to prime.
class StretchPriming
{
public:
    StretchPriming() = default;
    StretchPriming(const StretchPriming&) = delete;
    StretchPriming& operator=(const StretchPriming&) = delete;
    virtual ~StretchPriming() = default;

    // Posted and not handed back yet: the primer's (acquire: once false,
    // what the primer wrote is seen).
    bool away() const noexcept { return m_away.load(std::memory_order_acquire); }

protected:
    // On the primer's thread (or the posting one before start()).
    virtual void prime() noexcept = 0;

private:
    friend class StretchPrimer;
    std::atomic<bool> m_away { false };
};

class StretchPrimer
{
public:
    // Jobs that may wait at once: more than the decks of an engine ever post.
    static constexpr std::size_t kQueueLength = 64;

    StretchPrimer();
    // Stops the worker; every job must be back (its owner settles it first).
    ~StretchPrimer();
    StretchPrimer(const StretchPrimer&) = delete;
    StretchPrimer& operator=(const StretchPrimer&) = delete;

    // Off the audio thread, once: primes on a worker thread from now on
    // (std::system_error when none can be started).
    void start();
    bool threaded() const noexcept { return m_threaded.load(std::memory_order_acquire); }

    // Audio thread: hands `job` over (primed at once before start()); false
    // when the queue is full, and the job stays the caller's.
    [[nodiscard]] bool post(StretchPriming& job) noexcept;
    // Off the audio thread: waits until `job` is back (a reader going away
    // or being rebuilt).
    void settle(const StretchPriming& job);
    // Off the audio thread: waits until every job posted so far is back;
    // false when `timeoutMs` passed first. An offline render calls it before
    // each block: in real time a block lasts longer than a priming.
    bool waitUntilIdle(int timeoutMs);

    // Jobs primed so far (any thread).
    std::uint64_t primed() const noexcept { return m_done.load(std::memory_order_acquire); }

private:
    class Worker : public ulvo::Thread
    {
    public:
        explicit Worker(StretchPrimer& primer);

    protected:
        void run() override;

    private:
        StretchPrimer& m_primer;
    };

    void runJob(StretchPriming& job) noexcept;
    // Worker thread: primes what is queued.
    void drain() noexcept;

    ulvo::thread::BoundedQueue<StretchPriming*> m_queue { kQueueLength };
    StreamingSemaphore m_wake;
    std::atomic<bool> m_threaded { false };
    std::atomic<std::uint64_t> m_posted { 0 };
    std::atomic<std::uint64_t> m_done { 0 };
    std::mutex m_doneMutex;
    std::condition_variable m_doneChanged;
    std::unique_ptr<Worker> m_worker;
};
