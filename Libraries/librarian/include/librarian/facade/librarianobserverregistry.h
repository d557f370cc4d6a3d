#pragma once
// Weakly held observers of one kind. A notification is a callable run on
// every live observer: at once with transaction key 0, or, with another
// key, kept until the transaction of that key delivers or drops it.
//
// Design notes:
// - Observers are called on a snapshot, with no lock of the registry held,
//   so an observer may register others or notify again.
// - Gone observers are dropped whenever a snapshot is taken, and now and
//   then while registering.

#include <algorithm>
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

    void registerObserver(std::weak_ptr<Observer> observer)
    {
        std::lock_guard<std::mutex> lock(_observersMutex);
        // Gone observers are dropped now and then, so that registering many
        // short-lived ones does not grow the list without end.
        const std::size_t size = _observers.size();
        if (size >= 64 && (size & (size - 1)) == 0)
            _observers.erase(std::remove_if(_observers.begin(), _observers.end(),
                                 [](const std::weak_ptr<Observer>& held) { return held.expired(); }),
                _observers.end());
        _observers.push_back(std::move(observer));
    }

    void notify(const Notification& notification, unsigned long long transactionKey = 0)
    {
        if (transactionKey != 0) {
            std::lock_guard<std::mutex> lock(_pendingMutex);
            _pending[transactionKey].push_back(notification);
            return;
        }
        for (const std::shared_ptr<Observer>& observer : snapshot())
            notification(*observer);
    }

    // Runs the notifications kept for the key, in their order.
    void deliver(unsigned long long transactionKey)
    {
        std::vector<Notification> notifications = take(transactionKey);
        if (notifications.empty())
            return;
        const std::vector<std::shared_ptr<Observer>> observers = snapshot();
        for (const Notification& notification : notifications)
            for (const std::shared_ptr<Observer>& observer : observers)
                notification(*observer);
    }

    // Forgets the notifications kept for the key.
    void drop(unsigned long long transactionKey) { take(transactionKey); }

    std::vector<std::shared_ptr<Observer>> snapshot()
    {
        std::vector<std::shared_ptr<Observer>> live;
        std::lock_guard<std::mutex> lock(_observersMutex);
        live.reserve(_observers.size());
        std::vector<std::weak_ptr<Observer>> kept;
        kept.reserve(_observers.size());
        for (const std::weak_ptr<Observer>& observer : _observers) {
            if (std::shared_ptr<Observer> held = observer.lock()) {
                live.push_back(std::move(held));
                kept.push_back(observer);
            }
        }
        _observers.swap(kept);
        return live;
    }

private:
    std::vector<Notification> take(unsigned long long transactionKey)
    {
        std::lock_guard<std::mutex> lock(_pendingMutex);
        const auto found = _pending.find(transactionKey);
        if (found == _pending.end())
            return {};
        std::vector<Notification> notifications = std::move(found->second);
        _pending.erase(found);
        return notifications;
    }

    std::mutex _observersMutex;
    std::vector<std::weak_ptr<Observer>> _observers;
    std::mutex _pendingMutex;
    std::map<unsigned long long, std::vector<Notification>> _pending;
};

} // namespace librarian
