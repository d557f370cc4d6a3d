#pragma once
// How late the machine itself wakes a sleeping thread while a test runs: a
// test that bounds how late its own thread is told something adds this, so
// a machine busy with other work fails no bound that only its load broke.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport
{

class WakeNoise
{
public:
    using Clock = std::chrono::steady_clock;

    explicit WakeNoise(Clock::duration interval = std::chrono::milliseconds(5))
        : m_interval(interval)
        , m_thread([this] { run(); })
    {
    }
    WakeNoise(const WakeNoise&) = delete;
    WakeNoise& operator=(const WakeNoise&) = delete;
    ~WakeNoise() { (void)stop(); }

    // Stops measuring; the longest a sleep of the interval overran it.
    Clock::duration stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        return m_longestLate;
    }

private:
    void run()
    {
        while (m_running) {
            const Clock::time_point before = Clock::now();
            std::this_thread::sleep_for(m_interval);
            m_longestLate = std::max(m_longestLate, Clock::now() - before - m_interval);
        }
    }

    const Clock::duration m_interval;
    std::atomic<bool> m_running { true };
    Clock::duration m_longestLate {};
    std::thread m_thread;
};

} // namespace testsupport
