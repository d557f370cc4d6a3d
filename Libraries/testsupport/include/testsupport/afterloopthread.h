#pragma once
// A thread that still runs after its event loop has ended: its run opens
// `loopEnded` once exec() has returned (after quit()), then waits at
// `release` before its end begins. Between the two, a queued call posted to
// it is never run, while a deferred deletion is delivered by its end.

#include "testsupport/gate.h"

#include <QThread>

namespace testsupport
{

class AfterLoopThread : public QThread
{
public:
    Gate loopEnded;
    Gate release;

    // Lets a thread that runs end, and waits for it (one that never ran too).
    ~AfterLoopThread() override
    {
        release.open();
        quit();
        wait();
    }

protected:
    void run() override
    {
        exec();
        loopEnded.open();
        release.wait();
    }
};

} // namespace testsupport
