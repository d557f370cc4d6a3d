#pragma once
// A time service for tools and tests without an engine: calls queued to the
// thread that makes it, and receivers told the wall-clock time since it was
// made, every 10 ms on that thread.

#include "ulvo/timeservice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace ulvo
{

class WallClockTimeService : public QObject, public TimeService
{
public:
    WallClockTimeService()
    {
        m_clock.start();
        QObject::connect(&m_tick, &QTimer::timeout, this, [this]() { pass(); });
        m_tick.start(10);
    }
    void scheduleCallForIdleThread(std::function<void()> call) override
    {
        if (call)
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    }
    QThread* idleThread() const override { return thread(); }
    void registerReceiver(TimeReceiver* r) override { m_requests.emplace_back(r, true); }
    void unregisterReceiver(TimeReceiver* r) override { m_requests.emplace_back(r, false); }
    double exactTime() const override { return static_cast<double>(m_clock.nsecsElapsed()) * 1e-9; }

private:
    void pass()
    {
        for (const auto& [r, add] : std::exchange(m_requests, {})) {
            const auto it = std::find(m_receivers.begin(), m_receivers.end(), r);
            if (add && it == m_receivers.end())
                m_receivers.push_back(r);
            else if (!add && it != m_receivers.end())
                m_receivers.erase(it);
        }
        const double now = exactTime();
        for (TimeReceiver* r : m_receivers)
            r->timeUpdate(now, now - m_last, this);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_tick;
    std::vector<std::pair<TimeReceiver*, bool>> m_requests;
    std::vector<TimeReceiver*> m_receivers;
    double m_last = 0.0;
};

} // namespace ulvo
