#pragma once
// A fixed ring of messages written from the audio thread without allocating
// or locking, and read by the idle side. One writer, one reader; a full ring
// drops the newest messages and counts them.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

class StretchLog
{
public:
    static constexpr std::size_t kCapacity = 64;
    static constexpr std::size_t kTextLength = 96;

    struct Entry {
        std::array<char, kTextLength> text {};
        double values[2] = { 0.0, 0.0 };
        int valueCount = 0;
    };

    // Audio thread.
    void write(const char* text, int valueCount, double a, double b) noexcept;
    // Idle side: hands every waiting entry to `sink`; returns how many.
    std::size_t drain(const std::function<void(const Entry&)>& sink);
    std::uint64_t dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    std::array<Entry, kCapacity> m_entries;
    std::atomic<std::size_t> m_head { 0 }; // next to write
    std::atomic<std::size_t> m_tail { 0 }; // next to read
    std::atomic<std::uint64_t> m_dropped { 0 };
};
