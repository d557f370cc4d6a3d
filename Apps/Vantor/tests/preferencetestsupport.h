#pragma once
// What the preference and profile tests share: readable texts in their
// failure messages, and time that moves only when the test says so.

#include "ulvo/timeservice.h"

#include <QString>
#include <QThread>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace preferencetest
{

// A time service of the test's own: a pass (runTo) tells the receivers.
class SteppedTime : public ulvo::TimeService
{
public:
    void scheduleCallForIdleThread(std::function<void()> call) override { call(); }
    QThread* idleThread() const override { return QThread::currentThread(); }
    void registerReceiver(ulvo::TimeReceiver* receiver) override
    {
        if (std::find(m_receivers.begin(), m_receivers.end(), receiver) == m_receivers.end())
            m_receivers.push_back(receiver);
    }
    void unregisterReceiver(ulvo::TimeReceiver* receiver) override
    {
        m_receivers.erase(std::remove(m_receivers.begin(), m_receivers.end(), receiver), m_receivers.end());
    }
    double exactTime() const override { return m_now; }
    // Passes every 10 ms up to `seconds`.
    void runTo(double seconds)
    {
        while (m_now + 0.01 <= seconds + 1e-9) {
            m_now += 0.01;
            const std::vector<ulvo::TimeReceiver*> receivers = m_receivers;
            for (ulvo::TimeReceiver* receiver : receivers)
                receiver->timeUpdate(m_now, 0.01, this);
        }
    }
    double now() const { return m_now; }

private:
    double m_now = 0.0;
    std::vector<ulvo::TimeReceiver*> m_receivers;
};

} // namespace preferencetest
