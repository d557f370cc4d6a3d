#pragma once
// Hands a block's settings from the threads that change them (the interface,
// a controller mapping, the network mirror) to its audio thread as one whole
// record: a setter edits the record and publishes a copy of it through a
// triple buffer, and the block takes the newest copy at the start of its next
// block. The audio side never waits on take(); setters on several threads
// take turns over the short copy among themselves, so an owner calls the
// setters either from its control threads or from its audio thread (as a
// block applying its own events does), never from both.
//
// Every setting carries a serial that its setter raises, so the block applies
// exactly the settings that changed since it last took a record: a glide is
// never restarted or lost, and a coefficient set is never seen half written.

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace djfx
{

// One setting of a record: the value its setter was given and a serial.
template <typename T> struct Setting {
    T value {};
    std::uint32_t serial = 0;

    void set(T v) noexcept
    {
        value = v;
        ++serial;
    }
};

// What the audio side has applied of one setting.
template <typename T> bool takeChange(const Setting<T>& setting, std::uint32_t& applied) noexcept
{
    if (setting.serial == applied)
        return false;
    applied = setting.serial;
    return true;
}

template <typename Record> class ControlRecord
{
    static_assert(std::is_trivially_copyable_v<Record>, "records are copied whole");

public:
    ControlRecord() noexcept = default;
    explicit ControlRecord(const Record& initial) noexcept
        : m_working(initial)
    {
        m_slots.fill(initial);
    }

    // Control side: edit(record) changes the working record, which is then
    // published whole. Returns what edit returned.
    template <typename Edit> auto edit(Edit&& change) noexcept
    {
        Turn turn(m_editing);
        if constexpr (std::is_void_v<decltype(change(m_working))>) {
            change(m_working);
            publishLocked();
        } else {
            auto result = change(m_working);
            publishLocked();
            return result;
        }
    }

    // Control side: a copy of the newest record.
    Record latest() const noexcept
    {
        Turn turn(m_editing);
        return m_working;
    }

    // Audio side: the newest published record, or nullptr when nothing was
    // published since the last take. Never waits.
    const Record* take() noexcept
    {
        if ((m_middle.load(std::memory_order_acquire) & kFresh) == 0)
            return nullptr;
        const unsigned previous = m_middle.exchange(m_front, std::memory_order_acq_rel);
        m_front = previous & kIndexMask;
        return &m_slots[m_front];
    }

private:
    static constexpr unsigned kFresh = 4;
    static constexpr unsigned kIndexMask = 3;

    // Setters take turns; the audio side never takes one.
    class Turn
    {
    public:
        explicit Turn(std::atomic<bool>& flag) noexcept
            : m_flag(flag)
        {
            while (m_flag.exchange(true, std::memory_order_acquire)) {
                while (m_flag.load(std::memory_order_relaxed)) { }
            }
        }
        ~Turn() { m_flag.store(false, std::memory_order_release); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        std::atomic<bool>& m_flag;
    };

    void publishLocked() noexcept
    {
        m_slots[m_back] = m_working;
        const unsigned previous = m_middle.exchange(m_back | kFresh, std::memory_order_acq_rel);
        m_back = previous & kIndexMask;
    }

    mutable std::atomic<bool> m_editing { false };
    Record m_working {};
    std::array<Record, 3> m_slots {};
    std::atomic<unsigned> m_middle { 1 };
    unsigned m_back = 0; // the setters'
    unsigned m_front = 2; // the audio side's
};

} // namespace djfx
