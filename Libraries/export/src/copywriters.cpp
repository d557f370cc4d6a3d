#include "export/copywriters.h"

#include <system_error>

CopyWriters::CopyWriters(unsigned threads, const std::atomic<bool>& abort)
    : m_most(threads)
    , m_abort(abort)
{
}

CopyWriters::~CopyWriters()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

std::shared_ptr<CopyWriters::Copy> CopyWriters::write(
    const QString& source, const QString& destination, bool replace, std::int64_t bytes)
{
    auto copy = std::make_shared<Copy>();
    copy->m_source = source;
    copy->m_destination = destination;
    copy->m_replace = replace;
    copy->m_alone = bytes > static_cast<std::int64_t>(SafeFileCopy::kChunkBytes);
    copy->m_writers = this;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_threads.size() < m_most && m_queue.size() >= m_threads.size()) {
            try {
                m_threads.emplace_back(&CopyWriters::work, this);
            } catch (const std::system_error&) {
                // No thread to be had: the ones there are, or this one, write.
            }
        }
        if (!m_threads.empty()) {
            m_queue.push_back(copy);
            m_changed.notify_all();
            return copy;
        }
    }
    copy->m_result = SafeFileCopy::write(source, destination, replace, m_abort, copy->m_pending);
    copy->m_done = true;
    return copy;
}

void CopyWriters::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // In their order: the next one starts beside those running unless
        // it or one of them is to be written alone.
        m_changed.wait(lock, [this] {
            return m_stopping
                || (!m_queue.empty() && (m_running == 0 || (!m_aloneRunning && !m_queue.front()->m_alone)));
        });
        if (m_stopping)
            return;
        const std::shared_ptr<Copy> copy = m_queue.front();
        m_queue.pop_front();
        ++m_running;
        m_aloneRunning = copy->m_alone;
        lock.unlock();
        SafeFileCopy::Pending pending;
        SafeFileCopy::Result result
            = SafeFileCopy::write(copy->m_source, copy->m_destination, copy->m_replace, m_abort, pending);
        lock.lock();
        copy->m_pending = std::move(pending);
        copy->m_result = std::move(result);
        copy->m_done = true;
        --m_running;
        if (copy->m_alone)
            m_aloneRunning = false;
        m_changed.notify_all();
    }
}

SafeFileCopy::Result CopyWriters::Copy::take(SafeFileCopy::Pending& pending)
{
    if (m_writers) {
        std::unique_lock<std::mutex> lock(m_writers->m_mutex);
        m_writers->m_changed.wait(lock, [this] { return m_done; });
    }
    pending = std::move(m_pending);
    return std::move(m_result);
}
