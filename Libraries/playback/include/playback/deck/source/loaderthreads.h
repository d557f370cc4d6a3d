#pragma once
// Two threads started before the streaming buffer whose loader loops they
// will run, so that a load does not wait for threads to start (tens of
// microseconds each). Each waits until it is handed its loop; a pair let go
// without loops ends its threads at once.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

class LoaderThreads
{
public:
    // Starts both threads (std::system_error when one cannot be).
    LoaderThreads();
    // Joins both: loops handed over must have been told to return.
    ~LoaderThreads();
    LoaderThreads(const LoaderThreads&) = delete;
    LoaderThreads& operator=(const LoaderThreads&) = delete;

    // Hands the two loops to the two threads, once; a later call is ignored.
    void run(std::function<void()> first, std::function<void()> second);
    // Waits until thread `index` (0 or 1) has returned from its loop.
    void join(std::size_t index);

private:
    void waitForLoop(std::size_t index);

    std::mutex m_mutex;
    std::condition_variable m_handed;
    std::function<void()> m_loops[2];
    bool m_running = false;
    bool m_released = false;
    std::thread m_threads[2];
};
