#pragma once
// Changes that controller, MIDI or network threads make to the sync inputs,
// handed to the idle thread in the order they were made, each with the value
// it had then. Any thread may put; only the idle thread takes. Putting never
// allocates, locks or logs: a full queue counts the change as dropped and the
// idle thread reports the count.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class SyncHandOver
{
public:
    enum class Input : std::uint8_t {
        SyncAll,
        UnSyncAll,
        SetMaster,
        UnSync,
        MasterTempoLock,
        DeckSync,
        DeckScratchTouch,
        MasterTempo,
        MasterTempoProxy,
        IncrementMasterTempo,
        DecrementMasterTempo,
        MidiSyncActive,
        ExternalSyncStatus,
    };
    struct Change {
        Input input = Input::SyncAll;
        // The deck (root inputs) or the deck's sync control (deck inputs).
        int deck = 0;
        const void* source = nullptr;
        double value = 0.0;
    };

    static constexpr std::size_t kCapacity = 256;

    SyncHandOver() noexcept
    {
        for (std::size_t i = 0; i < kCapacity; ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    // Any thread; false (and counted) when the queue is full.
    bool put(const Change& change) noexcept
    {
        std::size_t position = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position % kCapacity];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
            if (difference == 0) {
                if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.change = change;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                position = m_tail.load(std::memory_order_relaxed);
            }
        }
    }

    // The idle thread only; false when nothing (complete) is waiting.
    bool take(Change& change) noexcept
    {
        Cell& cell = m_cells[m_head % kCapacity];
        if (cell.sequence.load(std::memory_order_acquire) != m_head + 1)
            return false;
        change = cell.change;
        cell.sequence.store(m_head + kCapacity, std::memory_order_release);
        ++m_head;
        return true;
    }

    // The idle thread: changes lost to a full queue since the last call.
    std::size_t takeDropped() noexcept { return m_dropped.exchange(0, std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::size_t> sequence { 0 };
        Change change;
    };
    std::array<Cell, kCapacity> m_cells;
    std::atomic<std::size_t> m_tail { 0 };
    std::size_t m_head = 0;
    std::atomic<std::size_t> m_dropped { 0 };
};
