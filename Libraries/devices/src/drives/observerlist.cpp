#include "drives/observerlist.h"

#include <algorithm>

namespace ulvoDrives
{

bool ObserverList::add(Observer* observer)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!observer || registeredLocked(observer))
        return false;
    // A vote elsewhere would end early on the new revision.
    waitForOthersLocked(lock, nullptr);
    if (registeredLocked(observer))
        return false;
    ++m_revision;
    m_observers.push_back(observer);
    return true;
}

void ObserverList::remove(Observer* observer)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    waitForOthersLocked(lock, observer);
    ++m_revision;
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void ObserverList::notify(const std::function<void(Observer&)>& call)
{
    std::vector<Observer*> observers;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        observers = m_observers;
    }
    for (Observer* observer : observers) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!registeredLocked(observer))
                continue;
            beginLocked(observer);
        }
        call(*observer);
        end(observer);
    }
}

bool ObserverList::vote(const QString& path)
{
    std::vector<Observer*> observers;
    int revision = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        observers = m_observers;
        revision = m_revision;
        beginLocked(nullptr);
    }
    bool answer = true;
    for (Observer* observer : observers) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_revision != revision)
                break;
            beginLocked(observer);
        }
        const bool yes = observer->notifyDeviceEjectionRequested(path);
        end(observer);
        answer = answer && yes;
    }
    end(nullptr);
    return answer;
}

int ObserverList::revision() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_revision;
}

bool ObserverList::insideLocked(std::thread::id thread) const
{
    return std::any_of(m_running.begin(), m_running.end(), [&](const Running& r) { return r.thread == thread; });
}

void ObserverList::waitForOthersLocked(std::unique_lock<std::mutex>& lock, Observer* observer)
{
    const std::thread::id self = std::this_thread::get_id();
    if (insideLocked(self))
        return;
    m_idle.wait(lock, [&]() {
        return std::none_of(m_running.begin(), m_running.end(),
            [&](const Running& r) { return r.thread != self && (r.observer == nullptr || r.observer == observer); });
    });
}

bool ObserverList::registeredLocked(Observer* observer) const
{
    return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
}

void ObserverList::beginLocked(Observer* observer)
{
    m_running.push_back({ std::this_thread::get_id(), observer });
}

void ObserverList::end(Observer* observer)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::thread::id self = std::this_thread::get_id();
        const auto found = std::find_if(m_running.rbegin(), m_running.rend(),
            [&](const Running& r) { return r.thread == self && r.observer == observer; });
        if (found != m_running.rend())
            m_running.erase(std::next(found).base());
    }
    m_idle.notify_all();
}

} // namespace ulvoDrives
