#pragma once
// Remembers the triggers of the last few milliseconds (by id: a lane or pad)
// and tells whether a new one repeats one of them, so a lane is not struck
// twice when a live hit and a pattern step coincide. A fixed ring of 64
// entries, oldest first; when it is full a new trigger drops the oldest. No
// allocation after construction.

#include <array>
#include <cstdint>

class DoubleTriggerHandler
{
public:
    static constexpr int kCapacity = 64;
    static constexpr float kDefaultWindowSeconds = 0.05f;

    enum Result : int {
        // Not a repeat: the trigger may sound (and is remembered).
        NewTrigger = 0,
        // A repeat of the same value within the window.
        SameValueRepeat = 1,
        // A repeat with another value; the entry takes the new value.
        OtherValueRepeat = 2,
    };

    void setDoubleTriggerTime(float seconds) noexcept { m_window = seconds; }
    float doubleTriggerTime() const noexcept { return m_window; }

    // offsetSeconds: the trigger's place within the current block. `nearest`,
    // when given, receives the time since the nearest earlier trigger of the
    // same id (100 when there is none).
    int newTriggerEvent(float offsetSeconds, std::int32_t id, std::int32_t value, float* nearest = nullptr) noexcept;
    // Every entry ages; the oldest ones that reached the window go.
    void timePassesBy(float seconds) noexcept;
    void clear() noexcept { m_head = m_count = 0; }

    int count() const noexcept { return m_count; }

private:
    struct Entry {
        std::int32_t id = 0;
        std::int32_t value = 0;
        float age = 0.0f;
    };
    Entry& entry(int i) noexcept { return m_ring[static_cast<std::size_t>((m_head + i) % kCapacity)]; }

    std::array<Entry, kCapacity> m_ring {};
    int m_head = 0;
    int m_count = 0;
    float m_window = kDefaultWindowSeconds;
};
