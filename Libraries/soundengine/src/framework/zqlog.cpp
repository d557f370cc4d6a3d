#include "soundengine/framework/zqlog.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

std::atomic<int> s_zqLogMask { 0 };
void (*const kDefaultDestination)(const char*) = &ZqLOG_OSX;
std::atomic<void (*)(const char*)> s_zqLogDestination { kDefaultDestination };
std::atomic<long> s_dropped { 0 };

// The idle thread is the one that runs static initialisation.
std::atomic<std::thread::id> s_idleThread { std::this_thread::get_id() };

// A bounded multi-producer ring of whole lines (one consumer: the idle
// thread). Each cell carries a sequence number that says whose turn it is.
class LineRing
{
public:
    static constexpr size_t kCells = 64;

    LineRing()
    {
        for (size_t i = 0; i < kCells; ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    bool push(const char* text) noexcept
    {
        size_t position = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position % kCells];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
            if (difference == 0) {
                if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    std::snprintf(cell.text, sizeof cell.text, "%s", text);
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false; // full
            } else {
                position = m_tail.load(std::memory_order_relaxed);
            }
        }
    }

    // One consumer at a time.
    template <typename Sink> int drain(Sink&& sink)
    {
        int delivered = 0;
        for (;;) {
            const size_t position = m_head.load(std::memory_order_relaxed);
            Cell& cell = m_cells[position % kCells];
            if (cell.sequence.load(std::memory_order_acquire) != position + 1)
                return delivered;
            char text[kZqLogLineLength + 1];
            std::memcpy(text, cell.text, sizeof text);
            cell.sequence.store(position + kCells, std::memory_order_release);
            m_head.store(position + 1, std::memory_order_relaxed);
            sink(text);
            ++delivered;
        }
    }

private:
    struct Cell {
        std::atomic<size_t> sequence { 0 };
        char text[kZqLogLineLength + 1] {};
    };
    std::array<Cell, kCells> m_cells;
    std::atomic<size_t> m_tail { 0 };
    std::atomic<size_t> m_head { 0 };
};

LineRing& ring()
{
    static LineRing lines;
    return lines;
}

// Built at static initialisation, so that the first use never allocates.
[[maybe_unused]] LineRing& s_ringAtStart = ring();

void deliver(const char* text)
{
    void (*destination)(const char*) = s_zqLogDestination.load(std::memory_order_acquire);
    destination(text);
}

} // namespace

void ZqLOG(int level, const char* format, ...)
{
    if (level != 0 && (level & s_zqLogMask.load(std::memory_order_relaxed)) == 0)
        return;
    if (!format)
        return;
    char text[kZqLogLineLength + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (!ZqIdleThread::isCurrent()) {
        if (!ring().push(text))
            s_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ZqLOGFlush();
    deliver(text);
}

void ZqLOGEnable(int mask)
{
    s_zqLogMask.store(mask, std::memory_order_relaxed);
}

int ZqLOGMask()
{
    return s_zqLogMask.load(std::memory_order_relaxed);
}

void ZqLOGDestination(void (*destination)(const char*))
{
    s_zqLogDestination.store(destination ? destination : kDefaultDestination, std::memory_order_release);
}

void ZqLOG_OSX(const char* text)
{
    std::fprintf(stdout, "[Zq] %s\n", text ? text : "");
    std::fflush(stdout);
}

int ZqLOGFlush()
{
    if (!ZqIdleThread::isCurrent())
        return 0;
    return ring().drain(deliver);
}

long ZqLOGDropped()
{
    return s_dropped.load(std::memory_order_relaxed);
}

bool ZqIdleThread::isCurrent() noexcept
{
    return s_idleThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

std::thread::id ZqIdleThread::id() noexcept
{
    return s_idleThread.load(std::memory_order_relaxed);
}

void ZqIdleThread::set(std::thread::id id) noexcept
{
    s_idleThread.store(id, std::memory_order_relaxed);
}
