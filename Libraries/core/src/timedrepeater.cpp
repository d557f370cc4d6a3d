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
    if (m_timer)
        m_nextDue.store(m_timer->exactTime() + m_startDelay, std::memory_order_relaxed);
    m_running.store(true, std::memory_order_release);
    if (m_callAtStart && m_call)
        m_call();
    if (m_timer)
        m_timer->registerReceiver(this);
}

void TimedRepeater::stop()
{
    m_running.store(false, std::memory_order_release);
    if (m_timer)
        m_timer->unregisterReceiver(this);
}

void TimedRepeater::timeUpdate(double time, double, ulvo::TimeService*)
{
    // A pass that comes after stop (the removal waits for the next pass)
    // does nothing.
    if (!m_running.load(std::memory_order_acquire) || time < m_nextDue.load(std::memory_order_relaxed))
        return;
    m_nextDue.store(time + m_period, std::memory_order_relaxed);
    if (m_call)
        m_call();
}

} // namespace Utils
} // namespace Vantor
