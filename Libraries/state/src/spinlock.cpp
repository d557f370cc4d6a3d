#include "state/spinlock.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace statelock
{

void backOff(unsigned attempt) noexcept
{
    if (attempt < 4)
        return;
    if (attempt < 16) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
        return;
    }
    if (attempt < 32 || (attempt & 1u) != 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1));
}

std::uintptr_t currentThreadToken() noexcept
{
    static thread_local const char marker = 0;
    return reinterpret_cast<std::uintptr_t>(&marker);
}

} // namespace statelock

bool ReentrantSpinLock::acquire() noexcept
{
    ulvo::RealtimeScope::noteLockWait();
    const std::uintptr_t self = statelock::currentThreadToken();
    for (unsigned attempt = 0;; ++attempt) {
        std::int32_t expected = 1;
        if (m_word.compare_exchange_strong(expected, 0, std::memory_order_acquire)) {
            m_owner.store(self, std::memory_order_relaxed);
            return true;
        }
        // Only the holder itself can have stored its own token here.
        if (m_owner.load(std::memory_order_relaxed) == self)
            return false;
        statelock::backOff(attempt);
    }
}

bool ReentrantSpinLock::releaseHeld() noexcept
{
    m_owner.store(0, std::memory_order_relaxed);
    std::int32_t expected = 0;
    return m_word.compare_exchange_strong(expected, 1, std::memory_order_release);
}

void ReentrantSpinLock::release()
{
    if (!releaseHeld())
        throw std::runtime_error("testAndSetOrdered failed in SpinLock::unlock");
}
