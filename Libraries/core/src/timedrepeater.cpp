#include "ulvo/timedrepeater.h"

#include <utility>

namespace Vantor
{
namespace Utils
{

TimedRepeater::TimedRepeater(ulvo::TimeService* timer, std::function<void()> call, double periodSeconds,
    double startDelaySeconds, bool callAtStart)
    : m_timer(timer)
    , m_call(std::move(call))
    , m_period(periodSeconds)
    , m_startDelay(startDelaySeconds)
    , m_callAtStart(callAtStart)
{
}

TimedRepeater::~TimedRepeater()
{
    if (m_timer)
        m_timer->unregisterReceiver(this);
}

void TimedRepeater::start()
{
    m_running = true;
    if (m_callAtStart && m_call)
        m_call();
    if (!m_timer)
        return;
    m_nextDue = m_timer->exactTime() + m_startDelay;
    m_timer->registerReceiver(this);
}

void TimedRepeater::stop()
{
    m_running = false;
    if (m_timer)
        m_timer->unregisterReceiver(this);
}

void TimedRepeater::timeUpdate(double time, double, ulvo::TimeService*)
{
    // A pass that comes after stop (the removal waits for the next pass)
    // does nothing.
    if (!m_running || time < m_nextDue)
        return;
    m_nextDue = time + m_period;
    if (m_call)
        m_call();
}

} // namespace Utils
} // namespace Vantor
