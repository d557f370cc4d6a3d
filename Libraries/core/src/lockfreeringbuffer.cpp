#include "ulvo/lockfreeringbuffer.h"

#include <algorithm>
#include <cstring>

LockFreeRingBuffer::LockFreeRingBuffer(std::size_t capacity)
    : m_capacity(capacity)
    , m_data(capacity > 0 ? new char[capacity]() : nullptr)
{
}

LockFreeRingBuffer::~LockFreeRingBuffer() = default;

void LockFreeRingBuffer::copyIn(std::size_t offset, const char* from, std::size_t size) noexcept
{
    const std::size_t first = std::min(size, m_capacity - offset);
    std::memcpy(m_data.get() + offset, from, first);
    if (first < size)
        std::memcpy(m_data.get(), from + first, size - first);
}

void LockFreeRingBuffer::copyOut(std::size_t offset, char* to, std::size_t size) const noexcept
{
    const std::size_t first = std::min(size, m_capacity - offset);
    std::memcpy(to, m_data.get() + offset, first);
    if (first < size)
        std::memcpy(to + first, m_data.get(), size - first);
}

bool LockFreeRingBuffer::write(const void* record, std::size_t size) noexcept
{
    if (size == 0 || !record)
        return false;
    // Acquire: the consumer's reads of the room we reuse are complete.
    const std::size_t filled = m_fill.load(std::memory_order_acquire);
    if (size > m_capacity || filled > m_capacity - size) {
        // Only the producer counts: a plain add, no locked instruction.
        m_dropped.store(m_dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return false;
    }
    const std::size_t offset = m_writeOffset.load(std::memory_order_relaxed);
    copyIn(offset, static_cast<const char*>(record), size);
    m_writeOffset.store((offset + size) % m_capacity, std::memory_order_relaxed);
    // Release: the bytes are visible before the consumer sees them counted.
    m_fill.fetch_add(size, std::memory_order_release);
    return true;
}

bool LockFreeRingBuffer::read(void* record, std::size_t size) noexcept
{
    if (size == 0 || !record)
        return false;
    if (m_fill.load(std::memory_order_acquire) < size)
        return false;
    const std::size_t offset = m_readOffset.load(std::memory_order_relaxed);
    copyOut(offset, static_cast<char*>(record), size);
    m_readOffset.store((offset + size) % m_capacity, std::memory_order_relaxed);
    // Release: our reads are done before the producer reuses the room.
    m_fill.fetch_sub(size, std::memory_order_release);
    return true;
}
