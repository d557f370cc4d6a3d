#include "libjobs/adding/tagreadahead.h"

#include <sched.h>

#include <algorithm>
#include <exception>

namespace
{

// The processors this process may run on (its affinity, not the machine's count).
unsigned processorsToRunOn()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

TagReadAhead::TagReadAhead(Reader reader, unsigned threads)
    : m_reader(std::move(reader))
{
    try {
        m_threads.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::exception&) {
        // The threads started do the work; with none the job does.
    }
}

TagReadAhead::~TagReadAhead()
{
    quit();
    for (std::thread& thread : m_threads)
        thread.join();
}

unsigned TagReadAhead::threadsFor(std::size_t files)
{
    if (files < 2)
        return 0;
    // One processor is the job's own; a single one reads on it.
    const unsigned processors = processorsToRunOn();
    if (processors < 2)
        return 0;
    return std::min<unsigned>(
        { kMostThreads, processors - 1, static_cast<unsigned>(std::min<std::size_t>(files, kMostThreads)) });
}

void TagReadAhead::quit()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
}

void TagReadAhead::ask(std::size_t place, const QString& path)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back({ place, path });
    }
    m_changed.notify_one();
}

TagReadAhead::Record TagReadAhead::take(std::size_t place)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // What was asked before it and not taken is not needed any more.
    m_read.erase(m_read.begin(), m_read.lower_bound(place));
    while (!m_waiting.empty() && m_waiting.front().place < place)
        m_waiting.pop_front();
    if (!m_waiting.empty() && m_waiting.front().place == place) {
        // No reader has it yet: read here rather than wait.
        const QString path = m_waiting.front().path;
        m_waiting.pop_front();
        lock.unlock();
        return m_reader(path);
    }
    m_changed.wait(lock, [&] {
        return m_read.count(place) != 0 || std::find(m_reading.begin(), m_reading.end(), place) == m_reading.end();
    });
    const auto found = m_read.find(place);
    if (found == m_read.end())
        return {};
    Record record = std::move(found->second);
    m_read.erase(found);
    return record;
}

void TagReadAhead::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_waiting.empty(); });
        if (m_quit)
            return;
        const Asked next = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_reading.push_back(next.place);
        lock.unlock();
        Record record = m_reader(next.path);
        lock.lock();
        m_reading.erase(std::find(m_reading.begin(), m_reading.end(), next.place));
        m_read.emplace(next.place, std::move(record));
        m_changed.notify_all();
    }
}
