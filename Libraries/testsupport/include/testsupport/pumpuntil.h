#pragma once
// Runs the calling thread's event loop while waiting: for tests whose
// condition is made true by queued signals and timers of that thread.

#include "testsupport/waituntil.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace testsupport
{

// Runs the event loop until `condition` holds; false when `limit` passed first.
inline bool pumpUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    return waitUntil(
        [&]() {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return condition();
        },
        limit);
}

// Runs the event loop for `duration`: for checks that something does not happen.
inline void pumpFor(std::chrono::milliseconds duration)
{
    pumpUntil([]() { return false; }, duration);
}

} // namespace testsupport
