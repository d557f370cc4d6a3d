// Holds a load worker's thread between two of its jobs until opened.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <mutex>

namespace deckcontroltest
{

class WorkerGate
{
public:
    explicit WorkerGate(QObject* worker)
        : m_worker(worker)
    {
        QMetaObject::invokeMethod(
            worker,
            [this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_opened.wait(lock, [this] { return m_open; });
            },
            Qt::QueuedConnection);
    }
    ~WorkerGate() { open(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    // Returns once the worker has run every job asked of it so far (their
    // answers are then queued on the main thread).
    void drain() const
    {
        QMetaObject::invokeMethod(
            m_worker, [] {}, Qt::BlockingQueuedConnection);
    }

private:
    QObject* const m_worker;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace deckcontroltest
