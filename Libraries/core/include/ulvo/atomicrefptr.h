#pragma once
// A strong reference that any thread reads without locks while another thread
// replaces it: the reference-counted counterpart of a read-copy-update
// pointer.
//
// A reader announces itself in one of two counters, takes a reference to the
// current object and leaves; it never waits. A writer stores the new object,
// flips readers over to the other counter and waits until the readers of the
// old counter have left, so no reader can still be about to take a reference
// to the object it gives up; only then does it release that object. Writers
// therefore wait (briefly, yielding) and belong on non-real-time threads;
// they are serialised among themselves.

#include "ulvo/refcounted.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace ulvo
{

template <class T> class AtomicRefptr
{
public:
    AtomicRefptr() noexcept = default;
    explicit AtomicRefptr(refptr<T> initial) noexcept
        : m_object(initial.detach())
    {
    }
    ~AtomicRefptr()
    {
        if (T* object = m_object.load(std::memory_order_acquire))
            intrusive_ptr_release(object);
    }
    AtomicRefptr(const AtomicRefptr&) = delete;
    AtomicRefptr& operator=(const AtomicRefptr&) = delete;

    // A strong reference to the current object (null when none).
    refptr<T> load() const noexcept
    {
        std::uint32_t epoch = m_epoch.load(std::memory_order_seq_cst);
        for (;;) {
            m_readers[epoch & 1u].fetch_add(1, std::memory_order_seq_cst);
            const std::uint32_t now = m_epoch.load(std::memory_order_seq_cst);
            if ((now & 1u) == (epoch & 1u))
                break;
            // A writer flipped meanwhile: announce in the counter it does not wait for.
            m_readers[epoch & 1u].fetch_sub(1, std::memory_order_seq_cst);
            epoch = now;
        }
        refptr<T> result(m_object.load(std::memory_order_seq_cst));
        m_readers[epoch & 1u].fetch_sub(1, std::memory_order_release);
        return result;
    }

    // The current object without taking a reference: only for comparing.
    T* peek() const noexcept { return m_object.load(std::memory_order_acquire); }

    // Stores `desired` and returns the object it replaced, once no reader can
    // still be taking a reference to that object.
    refptr<T> exchange(refptr<T> desired)
    {
        WriterGuard guard(m_writing);
        T* previous = m_object.exchange(desired.detach(), std::memory_order_seq_cst);
        const std::uint32_t old = m_epoch.fetch_add(1, std::memory_order_seq_cst) & 1u;
        while (m_readers[old].load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
        return refptr<T>(previous, false);
    }
    void store(refptr<T> desired) { exchange(std::move(desired)); }

private:
    class WriterGuard
    {
    public:
        explicit WriterGuard(std::atomic<bool>& flag) noexcept
            : m_flag(flag)
        {
            while (m_flag.exchange(true, std::memory_order_acquire))
                std::this_thread::yield();
        }
        ~WriterGuard() { m_flag.store(false, std::memory_order_release); }
        WriterGuard(const WriterGuard&) = delete;
        WriterGuard& operator=(const WriterGuard&) = delete;

    private:
        std::atomic<bool>& m_flag;
    };

    std::atomic<T*> m_object { nullptr };
    std::atomic<std::uint32_t> m_epoch { 0 };
    mutable std::atomic<std::uint32_t> m_readers[2] {};
    std::atomic<bool> m_writing { false };
};

} // namespace ulvo
