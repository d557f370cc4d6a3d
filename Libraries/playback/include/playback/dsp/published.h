#pragma once
// A value (lists) that one control-side writer publishes to one rendering
// thread without the reader ever waiting: two copies, the reader uses the
// last published one, the writer fills the other. The writer waits (1 ms steps)
// only while the reader still holds the copy it is about to refill. What the
// writer drops from a copy is released on the writer's thread. The reader's
// claim fences lightly; the writer, rare, takes the heavy side.

#include "ulvo/asymmetricfence.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace ulvo
{

template <class T> class Published
{
public:
    Published() { (void)heavyFenceIsProcessWide(); }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // Control side.
    void publish(const T& value)
    {
        const std::lock_guard<std::mutex> lock(m_writer);
        const int target = 1 - m_published.load(std::memory_order_seq_cst);
        // Either the reader's claim of the target is seen below, or its
        // check after the claim sees the last publication and moves on.
        heavyFence();
        while (m_reading.load(std::memory_order_acquire) == target)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_copies[static_cast<size_t>(target)] = value;
        m_published.store(target, std::memory_order_seq_cst);
        m_publications.fetch_add(1, std::memory_order_relaxed);
    }
    unsigned long publications() const noexcept { return m_publications.load(std::memory_order_relaxed); }

    // Rendering thread: holds the published copy while it lives.
    class Reader
    {
    public:
        explicit Reader(Published& list) noexcept
            : m_list(list)
        {
            int index = list.m_published.load(std::memory_order_acquire);
            for (;;) {
                list.m_reading.store(index, std::memory_order_relaxed);
                lightFence();
                const int now = list.m_published.load(std::memory_order_acquire);
                if (now == index)
                    break;
                index = now;
            }
            m_copy = &list.m_copies[static_cast<size_t>(index)];
        }
        // Release is enough here: a writer that sees the copy let go also sees
        // every read of it done. Only the claim above takes part in the
        // store-then-load handshake with the writer.
        ~Reader() { m_list.m_reading.store(-1, std::memory_order_release); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        T& value() noexcept { return *m_copy; }

    private:
        Published& m_list;
        T* m_copy = nullptr;
    };

private:
    std::mutex m_writer; // writers only, never the reader
    T m_copies[2];
    std::atomic<int> m_published { 0 };
    std::atomic<int> m_reading { -1 };
    std::atomic<unsigned long> m_publications { 0 };
};

} // namespace ulvo
