#pragma once
// A single-writer, single-reader ring of byte records (a length, the time
// the writer stamped, then the bytes), made at its full size up front.
// Writing and reading allocate, lock and log nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ulvoMidi
{

class MidiByteRing
{
public:
    explicit MidiByteRing(std::size_t capacity)
        : m_buffer(capacity < 64 ? 64 : capacity)
    {
    }

    // False (nothing written) when the record does not fit now.
    bool write(const std::uint8_t* bytes, std::uint32_t count, double stamp) noexcept
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t tail = m_tail.load(std::memory_order_acquire);
        const std::size_t needed = kHeader + count;
        if (needed > m_buffer.size() - (head - tail))
            return false;
        copyIn(head, reinterpret_cast<const std::uint8_t*>(&count), sizeof(count));
        copyIn(head + sizeof(count), reinterpret_cast<const std::uint8_t*>(&stamp), sizeof(stamp));
        copyIn(head + kHeader, bytes, count);
        m_head.store(head + needed, std::memory_order_release);
        return true;
    }

    // The next record's length, or -1 when the ring is empty.
    long nextLength() const noexcept
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (m_head.load(std::memory_order_acquire) == tail)
            return -1;
        std::uint32_t count = 0;
        copyOut(tail, reinterpret_cast<std::uint8_t*>(&count), sizeof(count));
        return static_cast<long>(count);
    }

    // Copies the next record into `out` (room for nextLength() bytes), drops
    // it and answers its stamp.
    double read(std::uint8_t* out) noexcept
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        std::uint32_t count = 0;
        double stamp = 0;
        copyOut(tail, reinterpret_cast<std::uint8_t*>(&count), sizeof(count));
        copyOut(tail + sizeof(count), reinterpret_cast<std::uint8_t*>(&stamp), sizeof(stamp));
        copyOut(tail + kHeader, out, count);
        m_tail.store(tail + kHeader + count, std::memory_order_release);
        return stamp;
    }

    std::size_t capacity() const noexcept { return m_buffer.size(); }

private:
    static constexpr std::size_t kHeader = sizeof(std::uint32_t) + sizeof(double);

    void copyIn(std::size_t at, const std::uint8_t* bytes, std::size_t count) noexcept
    {
        const std::size_t start = at % m_buffer.size();
        const std::size_t first = count < m_buffer.size() - start ? count : m_buffer.size() - start;
        if (first > 0)
            std::memcpy(m_buffer.data() + start, bytes, first);
        if (count > first)
            std::memcpy(m_buffer.data(), bytes + first, count - first);
    }

    void copyOut(std::size_t at, std::uint8_t* bytes, std::size_t count) const noexcept
    {
        const std::size_t start = at % m_buffer.size();
        const std::size_t first = count < m_buffer.size() - start ? count : m_buffer.size() - start;
        if (first > 0)
            std::memcpy(bytes, m_buffer.data() + start, first);
        if (count > first)
            std::memcpy(bytes + first, m_buffer.data(), count - first);
    }

    std::vector<std::uint8_t> m_buffer;
    std::atomic<std::size_t> m_head { 0 };
    std::atomic<std::size_t> m_tail { 0 };
};

} // namespace ulvoMidi
