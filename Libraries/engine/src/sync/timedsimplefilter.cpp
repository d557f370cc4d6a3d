#include "engine/sync/timedsimplefilter.h"

TimedSimpleFilter::TimedSimpleFilter()
    : SimpleFilter(true)
    , m_timer(new QTimer)
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer.get(), &QTimer::timeout, this, &TimedSimpleFilter::delayedReset);
}

// The timer goes on its own thread, where it runs.
TimedSimpleFilter::~TimedSimpleFilter() = default;

void TimedSimpleFilter::holdFor(int milliseconds)
{
    m_timer->start(milliseconds);
    m_pendingPass.store(true, std::memory_order_release);
    setOpen(false);
}

bool TimedSimpleFilter::isHolding() const
{
    return m_timer->isActive();
}

void TimedSimpleFilter::delayedReset()
{
    setOpen(m_pendingPass.load(std::memory_order_acquire));
    emit reset();
}
