#pragma once
// The engine's timer as its clients see it: it lives on the idle (main)
// thread and runs callables there, queued from any thread, and drives the
// repeaters of press-and-hold buttons.

#include "ulvo/timeservice.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

class VantorTimer : public QObject, public ulvo::TimeService
{
    Q_OBJECT

public:
    // Lives on the thread that makes it: the idle thread.
    explicit VantorTimer(QObject* parent = nullptr);
    ~VantorTimer() override;

    // Queues `call` to run on the idle thread (also when called there: it
    // runs once the current event is over).
    void scheduleCallForIdleThread(std::function<void()> call) override;
    // The thread the timer lives on.
    QThread* idleThread() const override { return thread(); }

    // The host's time at the start of the block being rendered (audio
    // thread; lock-free).
    void setAbsoluteTimeAtRenderStartInNanoSeconds(std::int64_t ns) noexcept
    {
        m_renderStartNs.store(ns, std::memory_order_relaxed);
    }
    std::int64_t absoluteTimeAtRenderStartInNanoSeconds() const noexcept
    {
        return m_renderStartNs.load(std::memory_order_relaxed);
    }

private:
    std::atomic<std::int64_t> m_renderStartNs { 0 };
};
