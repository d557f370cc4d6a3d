#pragma once
// Lets one stretcher priming through per audio block, shared by the decks of
// an engine: restarting a stretcher (a jump) costs about as much as several
// ordinary blocks of a deck, so decks that all jump or prepare a jump in the
// same block would overrun it together. A block is told apart by its stamp
// (the host's time at its start); the first deck to ask in a block gets the
// priming, the others wait for a later block. A jump waiting goes before
// the priming of jumps foreseen, which can wait.
//
// Audio thread; lock-free, no allocation.

#include <atomic>
#include <cstdint>

class PrimeGate
{
public:
    // A new block when `stamp` differs from the block before.
    void enterBlock(double stamp) noexcept
    {
        if (m_stamp.load(std::memory_order_relaxed) == stamp)
            return;
        m_stamp.store(stamp, std::memory_order_relaxed);
        m_blocks.fetch_add(1, std::memory_order_relaxed);
        m_open.store(true, std::memory_order_relaxed);
    }
    // Whether this block's priming is still to be had.
    bool open() const noexcept { return m_open.load(std::memory_order_relaxed); }
    // True for the first caller of a block.
    [[nodiscard]] bool take() noexcept
    {
        if (!m_open.load(std::memory_order_relaxed) || !m_open.exchange(false, std::memory_order_relaxed))
            return false;
        m_taken.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // Marks the block's priming as spent by one that could not wait.
    void spend() noexcept
    {
        m_open.store(false, std::memory_order_relaxed);
        m_taken.fetch_add(1, std::memory_order_relaxed);
    }
    // A jump waits for the priming (told in each block it waits, so a deck
    // that goes away leaves no wait behind); the ones foreseen hold back
    // meanwhile. `waiting` false: the jump was let through.
    void jumpWaits(bool waiting) noexcept
    {
        m_waitingSince.store(waiting ? m_blocks.load(std::memory_order_relaxed) : kNoWait, std::memory_order_relaxed);
    }
    // Told in this block or the one before.
    bool jumpWaiting() const noexcept
    {
        return m_blocks.load(std::memory_order_relaxed) - m_waitingSince.load(std::memory_order_relaxed) <= 1;
    }
    // Primings let through so far (any thread).
    std::uint64_t taken() const noexcept { return m_taken.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_stamp { -1.0 };
    std::atomic<bool> m_open { true };
    static constexpr std::int64_t kNoWait = -2;
    std::atomic<std::int64_t> m_blocks { 0 };
    std::atomic<std::int64_t> m_waitingSince { kNoWait };
    std::atomic<std::uint64_t> m_taken { 0 };
};
