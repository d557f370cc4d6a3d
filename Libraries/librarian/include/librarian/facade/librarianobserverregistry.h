#pragma once
// Weakly held observers of one kind. A notification is a callable run on
// every live observer: at once with key 0, or, with another key (a
// transaction's), queued until the key is flushed (the transaction
// committed) or discarded (it did not).
//
// Design notes:
// - Observers are called on a copy of the live ones, with no lock of the
//   registry held, so an observer may register others or notify again, also
//   from inside a flush (the key's queue is taken out before it runs).
// - Gone observers are dropped whenever the live ones are copied out.
// - An observer's exception ends a notification made at once and reaches
//   the notifier; during a flush it is logged and the other observers and
//   queued calls still run, since the writer that committed is gone.

#include "librarian/loggingobject.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace librarian
{

template <typename Observer> class LibrarianObserverRegistry
{
public:
    using Notification = std::function<void(Observer&)>;

    // Appends the observer (no check for duplicates).
    void addObserver(std::weak_ptr<Observer> observer)
    {
        std::lock_guard<std::mutex> lock(_observersMutex);
        // Gone observers are also dropped now and then here, so that many
        // short-lived ones registering between notifications do not grow
        // the list without end.
        const std::size_t size = _observers.size();
        if (size >= 64 && (size & (size - 1)) == 0)
            _observers.erase(std::remove_if(_observers.begin(), _observers.end(),
                                 [](const std::weak_ptr<Observer>& held) { return held.expired(); }),
                _observers.end());
        _observers.push_back(std::move(observer));
    }

    // The live observers, in registry order; gone ones are pruned.
    std::vector<std::shared_ptr<Observer>> getObservers()
    {
        std::vector<std::shared_ptr<Observer>> live;
        std::lock_guard<std::mutex> lock(_observersMutex);
        live.reserve(_observers.size());
        const auto end = std::remove_if(_observers.begin(), _observers.end(), [&](const std::weak_ptr<Observer>& held) {
            std::shared_ptr<Observer> observer = held.lock();
            if (!observer)
                return true;
            live.push_back(std::move(observer));
            return false;
        });
        _observers.erase(end, _observers.end());
        return live;
    }

    void notify(const Notification& notification, unsigned long long key = 0)
    {
        if (key != 0) {
            std::lock_guard<std::mutex> lock(_deferredMutex);
            _deferred[key].push_back(notification);
            return;
        }
        for (const std::shared_ptr<Observer>& observer : getObservers())
            notification(*observer);
    }

    // Makes the calls queued under the key, in queuing order, each on the
    // observers live at that moment.
    void flushDeferred(unsigned long long key)
    {
        for (const Notification& notification : take(key)) {
            for (const std::shared_ptr<Observer>& observer : getObservers()) {
                try {
                    notification(*observer);
                } catch (const std::exception& error) {
                    logFailure(error.what());
                } catch (...) {
                    logFailure("unknown exception");
                }
            }
        }
    }

    void discardDeferred(unsigned long long key) { take(key); }

    // Where failures during a flush are reported.
    void setLogCallback(LoggingObject::LogCallback callback)
    {
        std::lock_guard<std::mutex> lock(_deferredMutex);
        _logCallback = std::move(callback);
    }

private:
    std::vector<Notification> take(unsigned long long key)
    {
        std::lock_guard<std::mutex> lock(_deferredMutex);
        const auto found = _deferred.find(key);
        if (found == _deferred.end())
            return {};
        std::vector<Notification> notifications = std::move(found->second);
        _deferred.erase(found);
        return notifications;
    }

    void logFailure(const char* what)
    {
        LoggingObject::LogCallback callback;
        {
            std::lock_guard<std::mutex> lock(_deferredMutex);
            callback = _logCallback;
        }
        LoggingObject::debughelper<LoggingObject::Warning>(callback, std::string())
            << "An observer failed during a deferred notification: " << what;
    }

    std::mutex _observersMutex;
    std::vector<std::weak_ptr<Observer>> _observers;
    std::mutex _deferredMutex;
    std::map<unsigned long long, std::vector<Notification>> _deferred;
    LoggingObject::LogCallback _logCallback;
};

} // namespace librarian
