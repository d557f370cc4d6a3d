#include "soundengine/dsp/doubletrigger.h"

int DoubleTriggerHandler::newTriggerEvent(
    float offsetSeconds, std::int32_t id, std::int32_t value, float* nearest) noexcept
{
    if (nearest)
        *nearest = 100.0f;
    for (int i = 0; i < m_count; ++i) {
        Entry& e = entry(i);
        if (e.id != id)
            continue;
        const float d = e.age + offsetSeconds;
        if (nearest && d < *nearest)
            *nearest = d;
        if (d < m_window) {
            e.age = 0.0f;
            if (e.value == value)
                return SameValueRepeat;
            e.value = value;
            return OtherValueRepeat;
        }
    }
    if (m_count == kCapacity) {
        // Full: the oldest trigger is forgotten first.
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
    Entry& added = entry(m_count++);
    added = { id, value, -offsetSeconds };
    return NewTrigger;
}

void DoubleTriggerHandler::timePassesBy(float seconds) noexcept
{
    for (int i = 0; i < m_count; ++i)
        entry(i).age += seconds;
    while (m_count > 0 && !(entry(0).age < m_window)) {
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
}
