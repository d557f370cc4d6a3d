#include "playback/deck/source/loaderthreads.h"

#include <utility>

LoaderThreads::LoaderThreads()
{
    m_threads[0] = std::thread([this] { waitForLoop(0); });
    try {
        m_threads[1] = std::thread([this] { waitForLoop(1); });
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_handed.notify_all();
        m_threads[0].join();
        throw;
    }
}

LoaderThreads::~LoaderThreads()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
    }
    m_handed.notify_all();
    join(0);
    join(1);
}

void LoaderThreads::run(std::function<void()> first, std::function<void()> second)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running || m_released)
            return;
        m_loops[0] = std::move(first);
        m_loops[1] = std::move(second);
        m_running = true;
    }
    m_handed.notify_all();
}

void LoaderThreads::join(std::size_t index)
{
    if (index < 2 && m_threads[index].joinable())
        m_threads[index].join();
}

void LoaderThreads::waitForLoop(std::size_t index)
{
    std::function<void()> loop;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_handed.wait(lock, [this] { return m_running || m_released; });
        if (!m_running)
            return;
        loop = std::move(m_loops[index]);
    }
    if (loop)
        loop();
}
