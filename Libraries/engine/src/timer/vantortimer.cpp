#include "engine/timer/vantortimer.h"

#include <utility>

VantorTimer::VantorTimer(QObject* parent)
    : QObject(parent)
{
}

VantorTimer::~VantorTimer() = default;

void VantorTimer::scheduleCallForIdleThread(std::function<void()> call)
{
    if (!call)
        return;
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}
