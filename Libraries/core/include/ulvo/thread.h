#pragma once
// Base of the long-running worker threads: start/stop protocol, a cooperative
// stop request, a condition to sleep on, a priority on a 0-to-11 scale and a
// process-wide initializer that runs around every thread body. Every body
// runs with denormal floats flushed to zero.

#include "ulvo/refcounted.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

namespace ulvo
{

// The system priority (1..127) a level on the 0-to-11 scale stands for.
int systemPriorityForLevel(int level) noexcept;
// What that priority means on Linux: a nice value for time-shared threads,
// a SCHED_FIFO/SCHED_RR priority (1..99) for real-time ones.
int niceValueForLevel(int level) noexcept;
int realtimePriorityForLevel(int level) noexcept;

class Thread
{
public:
    enum State : int { Idle = 0, Starting = 1, Running = 2, Done = 3 };

    // Runs on every Thread before and after its body, given its initializer argument.
    class ThreadInitializer : public refcounted
    {
    public:
        virtual void initializeThread(int argument) = 0;
        virtual void uninitializeThread(int argument) = 0;
    };

    Thread(int priority, int initializerArgument);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // Starts the body on a new system thread; -2 keeps the stored priority.
    // A failed start leaves the object idle and rethrows the system's error.
    void startThread(int priority = -2);
    // Asks the body to stop and joins it; a negative time-out waits without
    // limit. False when the time-out passed (the body keeps running).
    bool stopThread(int timeoutMs);

    // Stores the level and applies it to the running thread, if any.
    void setPriority(int level);
    int priority() const noexcept { return m_priority.load(std::memory_order_relaxed); }

    static void sleep(int ms);

    void notify();
    // Waits until notified, stopped, or woken spuriously (no predicate).
    void wait();
    // Waits at most ms; true when woken before the time-out.
    bool wait(int ms);

    bool askThreadToStop() noexcept;
    bool threadShouldStop() const noexcept;
    bool isThreadRunning() const;
    int state() const noexcept { return m_state.load(std::memory_order_acquire); }

    static void setGlobalThreadInitializer(const refptr<ThreadInitializer>& initializer);
    static refptr<ThreadInitializer> globalThreadInitializer();

    // Names the calling thread for debuggers (cut to 15 bytes).
    static void setCurrentThreadName(const char* name);

    // Pins the calling thread (or the given pthread) to one processor.
    static bool lockCurrentThreadToCPU(int cpu);
    static bool lockThreadToCPU(void* nativeHandle, int cpu);
    static void lockProcessToFirstCPU() { }
    static void lockProcessToFirstTwoCPUs() { }

protected:
    virtual void run() = 0;

    // Interruptible sleep for bodies: returns early (true) when a stop is requested.
    bool sleepUnlessStopped(int ms);

private:
    void _run();
    void applyPriority();

    std::atomic<bool> m_stopRequested { false };
    std::atomic<int> m_priority;
    const int m_initializerArgument;
    std::mutex m_mutex;
    std::atomic<int> m_state { Idle };
    std::condition_variable m_condition;
    std::unique_ptr<std::thread> m_thread;

    // Timed joins wait on this until the body and its un-initializer returned.
    std::mutex m_finishMutex;
    std::condition_variable m_finishCondition;
    bool m_finished = false;
    // Set while the body runs, so priorities can be applied from any thread.
    std::atomic<pid_t> m_tid { 0 };
    std::atomic<bool> m_hasThread { false };
};

// Applies a level to a thread given by its kernel id (0: the calling thread),
// keeping its scheduling policy; false when the system refused it.
bool _setThreadPriority(pid_t tid, int level);

} // namespace ulvo
