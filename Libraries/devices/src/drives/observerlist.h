#pragma once
// The hot plugger's observers, in order of registration, with a revision
// that every addition and removal counts up. Observers are called with no
// lock held; a removal from another thread waits until no call to that
// observer and no vote runs elsewhere, so once removeObserver returns the
// observer is never called again. A thread that is itself inside a call or
// vote never waits (an observer removing itself while voting goes ahead).

#include "devices/ulvodevicehotplugger.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ulvoDrives
{

class ObserverList
{
public:
    using Observer = ulvoDeviceHotPluggerObserver;

    bool add(Observer* observer);
    void remove(Observer* observer);
    // Calls `call` on every observer still registered when its turn comes.
    void notify(const std::function<void(Observer&)>& call);
    // The ejection vote on `path`: every observer of the list as it was at
    // the start is asked, also after a "no", until the revision changes.
    bool vote(const QString& path);
    int revision() const;

private:
    struct Running {
        std::thread::id thread;
        Observer* observer; // null for a vote as a whole
    };
    // With the lock held: whether this thread runs a call or a vote.
    bool insideLocked(std::thread::id thread) const;
    // With the lock held: waits until no vote and no call to `observer` runs
    // on another thread (unless this thread is inside one itself).
    void waitForOthersLocked(std::unique_lock<std::mutex>& lock, Observer* observer);
    bool registeredLocked(Observer* observer) const;
    void beginLocked(Observer* observer);
    void end(Observer* observer);

    mutable std::mutex m_mutex; // not recursive
    std::condition_variable m_idle;
    std::vector<Observer*> m_observers;
    int m_revision = 0;
    std::vector<Running> m_running;
};

} // namespace ulvoDrives
