#pragma once
// The observer channel of devices and enumerators: a subject keeps a list of
// observers (in registration order, duplicates allowed) under a mutex and
// calls each one on the notifying thread while it holds that mutex.
//
// Once removeObserver returns, the observer is not called again, so an
// observer removes itself before it is destroyed. An observer may add or
// remove observers of the same subject, or notify it again, from inside its
// notifyObserver: on the notifying thread the subject's list is changed in
// place instead of waiting for its own mutex (additions are called from the
// next notification on).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

template <class Event> class ulvoObservable;

template <class Event> class ulvoObserver
{
public:
    virtual ~ulvoObserver() = default;
    // `source` is the subject that notifies.
    virtual void notifyObserver(Event event, ulvoObservable<Event>* source) = 0;
};

template <class Event> class ulvoObservable
{
public:
    ulvoObservable() = default;
    ulvoObservable(const ulvoObservable&) = delete;
    ulvoObservable& operator=(const ulvoObservable&) = delete;
    virtual ~ulvoObservable()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_observers.clear();
    }

    void addObserver(ulvoObserver<Event>* observer)
    {
        if (!observer)
            return;
        if (notifyingHere()) {
            m_observers.push_back(observer);
            return;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_observers.push_back(observer);
    }

    // Removes every registration of `observer`.
    void removeObserver(ulvoObserver<Event>* observer)
    {
        if (notifyingHere()) {
            // The list is being walked: entries are blanked, and the outermost
            // notification drops them when it is done.
            std::replace(m_observers.begin(), m_observers.end(), observer, static_cast<ulvoObserver<Event>*>(nullptr));
            return;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
    }

    std::size_t observerCount() const
    {
        if (notifyingHere())
            return countObservers();
        const std::lock_guard<std::mutex> lock(m_mutex);
        return countObservers();
    }

    // Calls every observer registered now, in order, on this thread.
    void notifyObservers(Event event)
    {
        if (notifyingHere()) {
            walk(event);
            return;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_notifyingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        walk(event);
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), nullptr), m_observers.end());
        m_notifyingThread.store(std::thread::id(), std::memory_order_relaxed);
    }

private:
    // True on the thread that holds the mutex for a notification.
    bool notifyingHere() const
    {
        return m_notifyingThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    std::size_t countObservers() const
    {
        return static_cast<std::size_t>(
            std::count_if(m_observers.begin(), m_observers.end(), [](const auto* o) { return o != nullptr; }));
    }

    void walk(Event event)
    {
        // By index: observers may append to or blank entries of the list.
        const std::size_t count = m_observers.size();
        for (std::size_t i = 0; i < count && i < m_observers.size(); ++i)
            if (ulvoObserver<Event>* observer = m_observers[i])
                observer->notifyObserver(event, this);
    }

    mutable std::mutex m_mutex;
    std::vector<ulvoObserver<Event>*> m_observers;
    std::atomic<std::thread::id> m_notifyingThread {};
};
