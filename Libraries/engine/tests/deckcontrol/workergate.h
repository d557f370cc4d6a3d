// A track deck control's load work in tests: its worker's thread held
// between two jobs until opened, or what is under way let finish.
#pragma once

#include "engine/deck/trackdeckcontrol.h"

#include "testsupport/pumpuntil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <mutex>

namespace deckcontroltest
{

// Holds a load worker's thread between two of its jobs until opened.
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

// Returns once the control's worker has run every job asked of it so far,
// the calls queued for the control (a reader request, the worker's answers)
// have run, and every step they pushed has run: a step of our own behind
// them on the control's queue posts the last call. False when that call
// never came.
[[nodiscard]] inline bool settleLoads(TrackDeckControl& control)
{
    QMetaObject::invokeMethod(
        control.loadWorkerForTesting(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(&control, QEvent::MetaCall);
    bool reached = false;
    TrackDeckControl* const target = &control;
    control.taskQueue().push({ nullptr, [target, &reached] {
                                  QMetaObject::invokeMethod(
                                      target, [&reached] { reached = true; }, Qt::QueuedConnection);
                              } });
    return testsupport::pumpUntil([&] { return reached; });
}

} // namespace deckcontroltest
