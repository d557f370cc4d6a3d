#pragma once
// How many holders keep a shared track from analysis: every deck that loads
// the track adds one and takes it away again when it lets go, so the track
// stays kept while any deck still holds it. Taking away more than was added
// leaves the count at zero. Any thread.

#include <atomic>

class HolderCount
{
public:
    void add() noexcept { m_holders.fetch_add(1, std::memory_order_acq_rel); }
    void release() noexcept
    {
        int holders = m_holders.load(std::memory_order_acquire);
        do {
            if (holders <= 0)
                return;
        } while (!m_holders.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel));
    }
    // Adds a holder when true, takes one away when false.
    void set(bool hold) noexcept
    {
        if (hold)
            add();
        else
            release();
    }
    bool held() const noexcept { return m_holders.load(std::memory_order_acquire) > 0; }

private:
    std::atomic<int> m_holders { 0 };
};
