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
#include <memory>
#include <mutex>

namespace deckcontroltest
{

// Holds a load worker's thread between two of its jobs until opened. The
// gate's state is shared with the queued call, so the gate may go before the
// worker has reached it or woken from it.
class WorkerGate
{
public:
    explicit WorkerGate(QObject* worker)
        : m_worker(worker)
        , m_state(std::make_shared<State>())
    {
        QMetaObject::invokeMethod(
            worker,
            [state = m_state] {
                std::unique_lock<std::mutex> lock(state->mutex);
                state->opened.wait(lock, [&state] { return state->open; });
            },
            Qt::QueuedConnection);
    }
    ~WorkerGate() { open(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    void open() const
    {
        {
            const std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->opened.notify_all();
    }
    // Returns once the worker has run every job asked of it so far (their
    // answers are then queued on the main thread).
    void drain() const
    {
        QMetaObject::invokeMethod(
            m_worker, [] {}, Qt::BlockingQueuedConnection);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };

    QObject* const m_worker;
    const std::shared_ptr<State> m_state;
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
