#pragma once
// A single-producer, single-consumer byte ring for fixed-size records. The
// producer (a real-time thread) neither locks nor allocates; a record that
// does not fit is dropped and counted. The fill count is the one shared
// counter: its atomic update after the copy publishes a record (producer) or
// frees its room (consumer). Each offset is written by one side only.
//
// Reference-counted, so a producer or consumer that fetched the ring keeps
// it alive however the property changes; the last release is deferred to
// the collector thread.

#include "ulvo/refcounted.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class LockFreeRingBuffer : public ulvo::refcounted
{
public:
    explicit LockFreeRingBuffer(std::size_t capacity);
    ~LockFreeRingBuffer() override;
    LockFreeRingBuffer(const LockFreeRingBuffer&) = delete;
    LockFreeRingBuffer& operator=(const LockFreeRingBuffer&) = delete;

    std::size_t capacity() const noexcept { return m_capacity; }
    // Bytes written and not yet read.
    std::size_t fill() const noexcept { return m_fill.load(std::memory_order_acquire); }
    std::size_t writeOffset() const noexcept { return m_writeOffset.load(std::memory_order_relaxed); }
    std::size_t readOffset() const noexcept { return m_readOffset.load(std::memory_order_relaxed); }
    // Records the producer dropped because the ring had no room.
    std::uint64_t droppedCount() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

    // Producer side: copies `size` bytes in, split at the end of the area when
    // needed. False (and counted as dropped) when there is no room.
    bool write(const void* record, std::size_t size) noexcept;
    // Consumer side: copies the next `size` bytes out when that many are there.
    bool read(void* record, std::size_t size) noexcept;

private:
    void copyIn(std::size_t offset, const char* from, std::size_t size) noexcept;
    void copyOut(std::size_t offset, char* to, std::size_t size) const noexcept;

    const std::size_t m_capacity;
    const std::unique_ptr<char[]> m_data;
    alignas(64) std::atomic<std::size_t> m_fill { 0 };
    alignas(64) std::atomic<std::size_t> m_writeOffset { 0 };
    std::atomic<std::uint64_t> m_dropped { 0 };
    alignas(64) std::atomic<std::size_t> m_readOffset { 0 };
};
