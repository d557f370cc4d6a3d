#pragma once
// Spin locks of the state tree. Both back off when contended (pause, then
// yield, then short sleeps) so a waiting thread never burns a core while the
// holder is descheduled. Every taking counts as a lock wait of a real-time
// scope: real-time paths take none of them.

#include "ulvo/realtimescope.h"

#include <atomic>
#include <cstdint>

namespace statelock
{

// Waits one round of the back-off, counting attempts from 0: immediate
// retries first, then a CPU pause, then yields, then 1 µs sleeps.
void backOff(unsigned attempt) noexcept;

// An id for the calling thread that is never 0.
std::uintptr_t currentThreadToken() noexcept;

} // namespace statelock

// One-byte lock taken by exchange, released by a release store.
class BackoffSpinLock
{
public:
    void lock() noexcept
    {
        ulvo::RealtimeScope::noteLockWait();
        for (unsigned attempt = 0; m_locked.exchange(1, std::memory_order_acquire) != 0; ++attempt) {
            while (m_locked.load(std::memory_order_relaxed) != 0)
                statelock::backOff(attempt++);
        }
    }
    bool try_lock() noexcept
    {
        ulvo::RealtimeScope::noteLockWait();
        return m_locked.exchange(1, std::memory_order_acquire) == 0;
    }
    void unlock() noexcept { m_locked.store(0, std::memory_order_release); }

private:
    std::atomic<std::uint8_t> m_locked { 0 };
};

// A spin lock that the holding thread may take again; only the outermost
// taking releases it. Use through ReentrantSpinLock::Guard.
class ReentrantSpinLock
{
public:
    class Guard
    {
    public:
        explicit Guard(ReentrantSpinLock& lock) noexcept
            : m_lock(lock)
            , m_owns(lock.acquire())
        {
        }
        // A guard releases only what it took, so the release cannot find the
        // lock free; the destructor never throws.
        ~Guard() noexcept
        {
            if (m_owns)
                m_lock.releaseHeld();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ReentrantSpinLock& m_lock;
        const bool m_owns;
    };

    // True when this call took the lock (and must release it).
    bool acquire() noexcept;
    // Throws std::runtime_error when the lock was not held.
    void release();
    // Releases a lock this thread holds; false (and nothing changed) when it
    // was not held.
    bool releaseHeld() noexcept;

private:
    std::atomic<std::int32_t> m_word { 1 }; // 1 free, 0 held
    std::atomic<std::uintptr_t> m_owner { 0 };
};
