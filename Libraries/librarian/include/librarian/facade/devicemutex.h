#pragma once
// The Librarian's device lock: a reader/writer lock that runs a hook after
// every release while work is waiting for it, so that work which found the
// lock busy (also busy by its own thread) is done as soon as it is free.
// A second hook runs after a release that left work to be done outside the
// lock (by the thread that released it, which then holds no device lock).

#include <atomic>
#include <functional>
#include <shared_mutex>

namespace librarian
{

class DeviceMutex
{
public:
    DeviceMutex() = default;
    explicit DeviceMutex(std::function<void()> whenFree, std::function<void()> afterRelease = {})
        : _whenFree(std::move(whenFree))
        , _afterRelease(std::move(afterRelease))
    {
    }
    DeviceMutex(const DeviceMutex&) = delete;
    DeviceMutex& operator=(const DeviceMutex&) = delete;

    void lock() { _mutex.lock(); }
    bool try_lock() { return _mutex.try_lock(); }
    void unlock()
    {
        _mutex.unlock();
        runReleaseWork();
    }
    void lock_shared() { _mutex.lock_shared(); }
    bool try_lock_shared() { return _mutex.try_lock_shared(); }
    void unlock_shared()
    {
        _mutex.unlock_shared();
        runReleaseWork();
    }

    // Marks work as waiting and tries it at once; when the lock is busy, the
    // holder that releases it last runs it.
    void runWhenFree()
    {
        _waiting.store(true);
        runWaitingWork();
    }
    // For the hook: the lock without the hook; whether work is waiting (and
    // no longer marked so); marking it again without trying it.
    std::shared_mutex& raw() { return _mutex; }
    bool takeWaiting() { return _waiting.exchange(false); }
    void runWhenFreeLater() { _waiting.store(true); }
    // Marks work for the after-release hook; the holder calls it.
    void runAfterRelease() { _released.store(true); }

private:
    void runWaitingWork()
    {
        if (_waiting.load() && _whenFree)
            _whenFree();
    }
    void runReleaseWork()
    {
        runWaitingWork();
        if (_released.load() && _afterRelease && _released.exchange(false))
            _afterRelease();
    }

    std::shared_mutex _mutex;
    std::atomic<bool> _waiting { false };
    std::atomic<bool> _released { false };
    std::function<void()> _whenFree;
    std::function<void()> _afterRelease;
};

} // namespace librarian
