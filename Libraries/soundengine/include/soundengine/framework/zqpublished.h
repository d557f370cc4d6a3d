#pragma once
// A value of several fields handed whole from one writer to one reader
// (a filter design, a curve, a tap table from the control side to render)
// through three slots: the writer fills its own slot and swaps it into the
// middle; the reader swaps the middle out when it is newer. Neither side
// ever sees a half-written value, and neither waits, allocates or locks.

#include <atomic>

template <typename T> class ZqPublished
{
public:
    explicit ZqPublished(const T& initial = T {})
    {
        for (T& slot : m_slots)
            slot = initial;
    }

    // Writer side: makes `value` the newest.
    void publish(const T& value) noexcept
    {
        m_slots[m_back] = value;
        m_back = m_middle.exchange(m_back | kFresh, std::memory_order_acq_rel) & kIndex;
    }

    // Reader side: the newest value published (taken over when there is a newer one).
    const T& read() noexcept
    {
        if (m_middle.load(std::memory_order_relaxed) & kFresh)
            m_front = m_middle.exchange(m_front, std::memory_order_acq_rel) & kIndex;
        return m_slots[m_front];
    }

private:
    static constexpr int kIndex = 3;
    static constexpr int kFresh = 4;

    T m_slots[3];
    std::atomic<int> m_middle { 1 };
    int m_back = 2; // the writer's
    int m_front = 0; // the reader's
};
