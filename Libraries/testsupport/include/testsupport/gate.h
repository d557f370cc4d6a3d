#pragma once
// A latch other threads wait at until the test opens it.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport
{

// Opened once; waiters give up after a generous limit, so a test that never
// opens it fails instead of hanging.
class Gate
{
public:
    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // False when the limit passed before the gate opened.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace testsupport
