#pragma once
// The engine's time service as the libraries below the engine see it: calls
// posted from any thread to run on the idle (main) thread, the thread that
// runs them, and engine time handed to registered receivers on every idle
// pass. The engine's timer implements it and is handed to those who need it.

#include <functional>

class QThread;

namespace ulvo
{

class TimeService;

// Told the engine time on the idle thread on every pass while registered.
class TimeReceiver
{
public:
    virtual ~TimeReceiver() = default;
    // `time` is engine time in seconds, `delta` the time since the last pass.
    virtual void timeUpdate(double time, double delta, TimeService* timer) = 0;
};

class TimeService
{
public:
    // Queues `call` to run on the idle thread (also when called there: it
    // runs once the current event is over).
    virtual void scheduleCallForIdleThread(std::function<void()> call) = 0;
    // The idle thread.
    virtual QThread* idleThread() const = 0;
    // Adds or removes a receiver (any thread; never blocks). A change made
    // during a pass takes effect at the next one.
    virtual void registerReceiver(TimeReceiver* receiver) = 0;
    virtual void unregisterReceiver(TimeReceiver* receiver) = 0;
    // Engine time in seconds, smoothed between updates.
    virtual double exactTime() const = 0;

protected:
    ~TimeService() = default;
};

} // namespace ulvo
