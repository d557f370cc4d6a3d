#pragma once
// The engine's time service as the libraries below the engine see it: calls
// posted from any thread to run on the idle (main) thread, and the thread
// that runs them and the repeaters of held buttons. The engine's timer
// implements it and is handed to those who need it.

#include <functional>

class QThread;

namespace ulvo
{

class TimeService
{
public:
    // Queues `call` to run on the idle thread (also when called there: it
    // runs once the current event is over).
    virtual void scheduleCallForIdleThread(std::function<void()> call) = 0;
    // The idle thread.
    virtual QThread* idleThread() const = 0;

protected:
    ~TimeService() = default;
};

} // namespace ulvo
