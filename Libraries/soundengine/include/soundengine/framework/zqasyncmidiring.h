#pragma once
// The queue by which the control side hands short MIDI messages to a patch's
// audio thread: 32 entries of up to three bytes, each with its length.
//
// Any number of threads may push (the control thread, a MIDI input thread,
// an assignment moving a parameter on the audio thread); one thread at a time
// pops. Every cell carries a sequence number, so a producer claims a cell
// with one compare-and-swap and publishes it with a release store, and the
// consumer never reads a cell before its bytes are written. A full queue
// refuses the newest message and counts it: a writer never laps the reader,
// so what was queued first is never lost. Nothing allocates, locks or logs.

#include <array>
#include <atomic>
#include <cstdint>

class ZqAsyncMidiRing
{
public:
    static constexpr std::uint32_t kEntries = 32;

    struct Entry {
        std::array<std::uint8_t, 3> bytes {};
        std::uint8_t length = 0;
    };

    ZqAsyncMidiRing() noexcept
    {
        for (std::uint32_t i = 0; i < kEntries; ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    ZqAsyncMidiRing(const ZqAsyncMidiRing&) = delete;
    ZqAsyncMidiRing& operator=(const ZqAsyncMidiRing&) = delete;

    // Queues `length` (1..3) bytes; false, counted as dropped, when the queue is full.
    bool push(const std::uint8_t* bytes, int length) noexcept
    {
        if (!bytes || length < 1)
            return false;
        std::uint32_t position = m_pushPosition.load(std::memory_order_relaxed);
        Cell* cell = nullptr;
        for (;;) {
            cell = &m_cells[position & (kEntries - 1)];
            const std::uint32_t sequence = cell->sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<std::int32_t>(sequence - position);
            if (lead == 0) {
                if (m_pushPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (lead < 0) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                position = m_pushPosition.load(std::memory_order_relaxed);
            }
        }
        const int n = length < 3 ? length : 3;
        cell->entry.bytes = {};
        for (int k = 0; k < n; ++k)
            cell->entry.bytes[static_cast<std::size_t>(k)] = bytes[k];
        cell->entry.length = static_cast<std::uint8_t>(n);
        cell->sequence.store(position + 1, std::memory_order_release);
        return true;
    }

    // The oldest queued entry into `out`; false when none is ready.
    bool pop(Entry& out) noexcept
    {
        const std::uint32_t position = m_popPosition.load(std::memory_order_relaxed);
        Cell& cell = m_cells[position & (kEntries - 1)];
        const std::uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (static_cast<std::int32_t>(sequence - (position + 1)) < 0)
            return false;
        out = cell.entry;
        cell.sequence.store(position + kEntries, std::memory_order_release);
        m_popPosition.store(position + 1, std::memory_order_relaxed);
        return true;
    }

    // The consumer's side: whether an entry is ready.
    bool ready() const noexcept
    {
        const std::uint32_t position = m_popPosition.load(std::memory_order_relaxed);
        const std::uint32_t sequence = m_cells[position & (kEntries - 1)].sequence.load(std::memory_order_acquire);
        return static_cast<std::int32_t>(sequence - (position + 1)) >= 0;
    }

    // The consumer's side: drops every entry that is ready.
    void clear() noexcept
    {
        Entry ignored;
        while (pop(ignored)) { }
    }

    // Messages refused because the queue was full, since construction.
    std::uint32_t dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::uint32_t> sequence { 0 };
        Entry entry;
    };

    std::array<Cell, kEntries> m_cells {};
    std::atomic<std::uint32_t> m_pushPosition { 0 };
    std::atomic<std::uint32_t> m_popPosition { 0 };
    std::atomic<std::uint32_t> m_dropped { 0 };
};
