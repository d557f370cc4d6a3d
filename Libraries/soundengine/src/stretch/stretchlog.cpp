#include "soundengine/stretch/stretchlog.h"

#include <cstring>

void StretchLog::write(const char* text, int valueCount, double a, double b) noexcept
{
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t tail = m_tail.load(std::memory_order_acquire);
    if (head - tail >= kCapacity) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Entry& e = m_entries[head % kCapacity];
    const std::size_t n = text ? strnlen(text, kTextLength - 1) : 0;
    if (n > 0)
        std::memcpy(e.text.data(), text, n);
    e.text[n] = '\0';
    e.values[0] = a;
    e.values[1] = b;
    e.valueCount = valueCount;
    m_head.store(head + 1, std::memory_order_release);
}

std::size_t StretchLog::drain(const std::function<void(const Entry&)>& sink)
{
    const std::size_t head = m_head.load(std::memory_order_acquire);
    std::size_t tail = m_tail.load(std::memory_order_relaxed);
    std::size_t count = 0;
    for (; tail != head; ++tail, ++count) {
        sink(m_entries[tail % kCapacity]);
        m_tail.store(tail + 1, std::memory_order_release);
    }
    return count;
}
