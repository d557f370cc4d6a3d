#pragma once
// The queue between a touch-and-move scratch source's input threads and the
// audio thread: a fixed ring of events under a mutex. Producers lock (and
// may wait); the audio side only try-locks and copies events out before it
// unlocks, so nothing is allocated or freed on either side. The count is
// readable without the lock, so an empty queue costs the audio side no lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

struct AngleEvent {
    enum Type : int { Move = 1, PhaseMove = 2, Touch = 3 };
    Type type = Move;
    // Hundredths of a degree (moves).
    float delta = 0.0f;
    // The input's time stamp, seconds (moves).
    double time = 0.0;
    // Touch or release (touch events).
    bool touched = false;
    // The source's connection generation when the input was taken: moves
    // of an earlier one are stale and dropped.
    unsigned generation = 0;
};

class AngleEventQueue
{
public:
    static constexpr std::size_t kCapacity = 1024;

    // Any thread; false (the event dropped) when the queue is full.
    [[nodiscard]] bool push(const AngleEvent& e)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t count = m_count.load(std::memory_order_relaxed);
        if (count == kCapacity)
            return false;
        m_events[(m_head + count) % kCapacity] = e;
        m_count.store(count + 1, std::memory_order_release);
        return true;
    }

    // Any thread, without the lock: a hint only (an event being pushed
    // meanwhile is seen at the next look, as when the try-lock fails).
    bool empty() const noexcept { return m_count.load(std::memory_order_acquire) == 0; }

    // Audio side: holds the lock only when it was free.
    class Reader
    {
    public:
        explicit Reader(AngleEventQueue& q)
            : m_queue(q)
            , m_lock(q.m_mutex, std::try_to_lock)
        {
        }
        bool locked() const noexcept { return m_lock.owns_lock(); }
        // The oldest event (copied), false when there is none.
        bool peek(AngleEvent& out) const noexcept
        {
            if (!m_lock.owns_lock() || m_queue.m_count.load(std::memory_order_relaxed) == 0)
                return false;
            out = m_queue.m_events[m_queue.m_head];
            return true;
        }
        void pop() noexcept
        {
            const std::size_t count = m_queue.m_count.load(std::memory_order_relaxed);
            if (!m_lock.owns_lock() || count == 0)
                return;
            m_queue.m_head = (m_queue.m_head + 1) % kCapacity;
            m_queue.m_count.store(count - 1, std::memory_order_relaxed);
        }

    private:
        AngleEventQueue& m_queue;
        std::unique_lock<std::mutex> m_lock;
    };

private:
    std::mutex m_mutex;
    std::array<AngleEvent, kCapacity> m_events {};
    std::size_t m_head = 0;
    // Changed under the lock only.
    std::atomic<std::size_t> m_count { 0 };
};
