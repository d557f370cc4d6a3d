#pragma once
// Calls a callable again and again while a button is held: optionally at
// once when started, then first after a start delay and then every period,
// until stopped. Runs on the time service's (idle) thread; start and stop are
// called there.

#include <QTimer>

#include <functional>

namespace ulvo
{
class TimeService;
}

namespace Vantor
{
namespace Utils
{

class TimedRepeater
{
public:
    TimedRepeater(ulvo::TimeService* timer, std::function<void()> call, double periodSeconds, double startDelaySeconds,
        bool callAtStart);
    ~TimedRepeater();
    TimedRepeater(const TimedRepeater&) = delete;
    TimedRepeater& operator=(const TimedRepeater&) = delete;

    void start();
    void stop();
    bool isRunning() const { return m_running; }

private:
    void onTimeout();

    const std::function<void()> m_call;
    const int m_periodMs;
    const int m_startDelayMs;
    const bool m_callAtStart;
    QTimer m_timer;
    bool m_running = false;
};

} // namespace Utils
} // namespace Vantor
