#include "ulvo/timedrepeater.h"

#include "ulvo/timeservice.h"

#include <cmath>
#include <utility>

namespace Vantor
{
namespace Utils
{

namespace
{

int milliseconds(double seconds)
{
    return seconds > 0.0 ? static_cast<int>(std::lround(seconds * 1000.0)) : 0;
}

} // namespace

TimedRepeater::TimedRepeater(ulvo::TimeService* timer, std::function<void()> call, double periodSeconds,
    double startDelaySeconds, bool callAtStart)
    : m_call(std::move(call))
    , m_periodMs(milliseconds(periodSeconds))
    , m_startDelayMs(milliseconds(startDelaySeconds))
    , m_callAtStart(callAtStart)
{
    if (timer)
        m_timer.moveToThread(timer->idleThread());
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this]() { onTimeout(); });
}

TimedRepeater::~TimedRepeater() = default;

void TimedRepeater::start()
{
    m_running = true;
    m_timer.setSingleShot(true);
    m_timer.start(m_startDelayMs);
    if (m_callAtStart && m_call)
        m_call();
}

void TimedRepeater::stop()
{
    m_running = false;
    m_timer.stop();
}

void TimedRepeater::onTimeout()
{
    if (!m_running)
        return;
    if (m_timer.isSingleShot()) {
        m_timer.setSingleShot(false);
        m_timer.start(m_periodMs);
    }
    if (m_call)
        m_call();
}

} // namespace Utils
} // namespace Vantor
