#include "state/stateidleticker.h"

StateIdleTicker::StateIdleTicker(StateMap* map, QObject* parent)
    : QObject(parent)
    , m_map(map)
{
    m_timer.setInterval(kIntervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StateIdleTicker::tick);
}

void StateIdleTicker::start()
{
    m_timer.start();
}

void StateIdleTicker::stop()
{
    m_timer.stop();
}

void StateIdleTicker::tick()
{
    if (!m_map)
        return;
    m_map->captureIdleThreadId();
    m_map->sendQueuedStateChanges();
}
