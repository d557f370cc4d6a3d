#include "playback/deck/events/eventmanager.h"

#include <QLoggingCategory>

#include <algorithm>
#include <functional>
#include <thread>

namespace
{
Q_LOGGING_CATEGORY(lcEvents, "ulvo.vantor.engine")
} // namespace

EventManager::EventManager()
    : EventManager(defaultCapacity)
{
}

EventManager::EventManager(unsigned long capacity)
    : m_ring(std::max<unsigned long>(capacity, 1), nullptr)
{
}

EventManager::~EventManager()
{
    removeAllListeners();
    discardQueued();
}

void EventManager::discardQueued()
{
    std::vector<std::unique_ptr<Event>> discarded;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        discarded.reserve(m_count);
        for (std::size_t i = 0, slot = m_front; i < m_count; ++i, slot = advance(slot)) {
            discarded.emplace_back(m_ring[slot]);
            m_ring[slot] = nullptr;
        }
        m_deleted.fetch_add(static_cast<long>(m_count), std::memory_order_relaxed);
        m_count = 0;
        m_front = m_back;
        m_nextAudio = none;
        m_audioPending.store(false, std::memory_order_release);
    }
    // Deleted outside the lock: an event's last reference to another deck's
    // stack may take that stack's queue with it.
    discarded.clear();
    m_freed.notify_all();
}

bool EventManager::scheduleEventForAudio(Event* e)
{
    if (!e) {
        qCWarning(lcEvents) << "A null event was not queued";
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_count == m_ring.size()) {
        qCWarning(lcEvents) << "EventManager queue is full";
        const auto deadline = std::chrono::steady_clock::now() + m_sendLimit;
        if (!m_freed.wait_until(lock, deadline, [this] { return m_count < m_ring.size(); })) {
            lock.unlock();
            qCWarning(lcEvents) << "An event was dropped: the queue stayed full for" << m_sendLimit.count() << "ms";
            delete e;
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    }
    m_ring[m_back] = e;
    if (m_nextAudio == none)
        m_nextAudio = m_back;
    m_back = advance(m_back);
    ++m_count;
    m_audioPending.store(true, std::memory_order_release);
    m_queued.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void EventManager::processAudioEvents() noexcept
{
    // Most blocks bring nothing: then the lock is not even tried.
    if (!m_audioPending.load(std::memory_order_acquire))
        return;
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    while (m_nextAudio != none) {
        Event* const e = m_ring[m_nextAudio];
        m_nextAudio = advance(m_nextAudio);
        if (m_nextAudio == m_back)
            m_nextAudio = none;
        if (e)
            executeEventForListeners(e);
    }
    m_audioPending.store(false, std::memory_order_relaxed);
}

void EventManager::idle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    bool freed = false;
    while (m_count > 0 && m_front != m_nextAudio) {
        Event* const e = m_ring[m_front];
        if (e && !e->executed)
            break;
        m_ring[m_front] = nullptr;
        m_front = advance(m_front);
        --m_count;
        freed = true;
        if (!e)
            continue;
        lock.unlock();
        m_freed.notify_all();
        executeEventForIdleListeners(e);
        m_deliveredToIdle.fetch_add(1, std::memory_order_relaxed);
        delete e;
        m_deleted.fetch_add(1, std::memory_order_relaxed);
        lock.lock();
    }
    lock.unlock();
    if (freed)
        m_freed.notify_all();
}

void EventManager::executeEventInIdle(Event& e)
{
    executeEventForIdleListeners(&e);
}

void EventManager::executeEventForIdleListeners(Event* e)
{
    Handlers handlers;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_idleListeners.find(TypeInfo(typeid(*e)));
        if (it != m_idleListeners.end()) {
            // The copy reuses the last one's storage; a nested delivery
            // (from a handler) makes its own.
            handlers.swap(m_idleDelivery);
            handlers.assign(it->second.begin(), it->second.end());
        }
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& handler : handlers) {
        // Whether it still listens, and that it runs, are one step under the
        // lock: an unsubscribe either comes first (and it is skipped) or
        // waits for it to return.
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (handler->removed.load(std::memory_order_acquire))
                continue;
            ++handler->running;
            handler->runningOn = self;
        }
        // Counted down however the handler leaves, a throw included, or an
        // unsubscribe from another thread would wait for good.
        struct Finished {
            EventManager& manager;
            HandlerFunctionBase& handler;
            ~Finished()
            {
                {
                    const std::lock_guard<std::mutex> lock(manager.m_mutex);
                    --handler.running;
                }
                manager.m_idleHandlerDone.notify_all();
            }
        } finished { *this, *handler };
        handler->execute(e);
    }
    e->executed = true;
    handlers.clear();
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (handlers.capacity() > m_idleDelivery.capacity())
        m_idleDelivery.swap(handlers);
}

void EventManager::waitForIdleDelivery(std::unique_lock<std::mutex>& lock, const HandlerFunctionBase& handler)
{
    // A handler that unsubscribes itself (or one running beneath it on this
    // thread) is not waited for: it returns after this.
    if (handler.running == 0 || handler.runningOn == std::this_thread::get_id())
        return;
    m_unsubscribesWaiting.fetch_add(1, std::memory_order_acq_rel);
    m_idleHandlerDone.wait(lock, [&handler] { return handler.running == 0; });
    m_unsubscribesWaiting.fetch_sub(1, std::memory_order_acq_rel);
}

const EventManager::Handlers* EventManager::searchAudioHandlers(const std::type_info& type) const noexcept
{
    // Only a long index keeps the entry found last (a short one never sets
    // it, so the inline look before this call finds nothing there).
    const bool longIndex = m_audioIndex.size() > kShortIndex;
    const auto entry = std::lower_bound(
        m_audioIndex.begin(), m_audioIndex.end(), &type, [](const AudioIndexEntry& a, const std::type_info* b) {
            return std::less<const std::type_info*>()(a.type, b);
        });
    if (entry != m_audioIndex.end() && entry->type == &type) {
        if (longIndex)
            m_lastAudioEntry.store(&*entry, std::memory_order_relaxed);
        return entry->handlers;
    }
    // The index holds only types with audio listeners: any other type (most
    // events a deck gets) still costs the map's name compares. Missing types
    // are not cached, since a later subscribe would have to clear them.
    const auto it = m_audioListeners.find(TypeInfo(type));
    return it != m_audioListeners.end() ? &it->second : nullptr;
}

void EventManager::indexAudioListeners(const std::type_info& type, const Handlers& handlers)
{
    // Map nodes never move: a list's address stays valid until the map is cleared.
    const auto at = std::lower_bound(
        m_audioIndex.begin(), m_audioIndex.end(), &type, [](const AudioIndexEntry& a, const std::type_info* b) {
            return std::less<const std::type_info*>()(a.type, b);
        });
    // The entries may move: the last one found is forgotten first.
    m_lastAudioEntry.store(nullptr, std::memory_order_relaxed);
    m_audioIndex.insert(at, AudioIndexEntry { &type, &handlers });
}

void EventManager::removeAllListeners()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (ListenerMap* map : { &m_audioListeners, &m_idleListeners }) {
        for (auto& [type, handlers] : *map) {
            for (const auto& handler : handlers)
                handler->removed.store(true, std::memory_order_release);
        }
        map->clear();
    }
    m_lastAudioEntry.store(nullptr, std::memory_order_relaxed);
    m_audioIndex.clear();
}

EventManager::Counts EventManager::counts() const noexcept
{
    Counts c;
    c.queued = m_queued.load(std::memory_order_relaxed);
    c.deliveredToIdle = m_deliveredToIdle.load(std::memory_order_relaxed);
    c.dropped = m_dropped.load(std::memory_order_relaxed);
    c.live = c.queued - m_deleted.load(std::memory_order_relaxed);
    return c;
}
