#pragma once
// The typed event bus of a deck (and of a few other engine objects). Queued
// events reach the audio-side listeners at the start of the next render block,
// then the idle-side listeners on the idle thread, which then deletes them, so
// the audio thread never frees an event or what it holds.
//
// Listeners are keyed by the event's exact dynamic type: a listener of a base
// type does not hear derived events. Audio-side subscriptions are made while
// no audio thread delivers events of this manager (construction time).

#include "playback/deck/events/event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <vector>

class HandlerFunctionBase
{
public:
    HandlerFunctionBase() = default;
    HandlerFunctionBase(const HandlerFunctionBase&) = delete;
    HandlerFunctionBase& operator=(const HandlerFunctionBase&) = delete;
    virtual ~HandlerFunctionBase() = default;
    virtual void execute(Event* e) = 0;
    // Set when unsubscribed: an idle delivery already under way skips it.
    std::atomic<bool> removed { false };
    // The idle deliveries running it now, and the thread of the last one
    // (both under the manager's mutex): an unsubscribe from another thread
    // waits for them to end.
    int running = 0;
    std::thread::id runningOn;
};

template <class Listener, class E> class MemberFunctionHandler : public HandlerFunctionBase
{
public:
    using Member = void (Listener::*)(E*);
    MemberFunctionHandler(Listener* object, Member member)
        : m_object(object)
        , m_member(member)
    {
    }
    void execute(Event* e) override { (m_object->*m_member)(static_cast<E*>(e)); }
    bool isFor(const Listener* object, Member member) const { return m_object == object && m_member == member; }

private:
    Listener* m_object;
    Member m_member;
};

class EventManager
{
public:
    enum class Side { Audio, Idle };
    using TypeInfo = std::type_index;
    using Handlers = std::vector<std::shared_ptr<HandlerFunctionBase>>;
    using ListenerMap = std::map<TypeInfo, Handlers>;

    // What passed through the queue, for tools and tests.
    struct Counts {
        long queued = 0; // accepted by scheduleEventForAudio
        long deliveredToIdle = 0; // popped and handed to the idle side
        long live = 0; // queued but not yet deleted
        long dropped = 0; // given up on a full queue
    };

    static constexpr unsigned long defaultCapacity = 4096;
    static constexpr std::size_t reservedHandlers = 16;

    EventManager();
    explicit EventManager(unsigned long capacity);
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;
    // Events still queued are deleted here (undelivered), on the destroying
    // thread, which is the main thread.
    virtual ~EventManager();

    // An audio-side subscribe must come with the stream stopped (or on the
    // audio thread itself): it may grow the audio index, and a delivery
    // running meanwhile would keep a pointer into the old index as its
    // last-found type.
    template <class Listener, class E> void subscribe(Listener* object, void (Listener::*member)(E*), Side side)
    {
        if (side == Side::Idle) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            add<Listener, E>(m_idleListeners, object, member);
        } else if (Handlers* added = add<Listener, E>(m_audioListeners, object, member)) {
            indexAudioListeners(typeid(E), *added);
        }
    }

    // Removes the first handler of that type, object and member on that side.
    // Both sides under the lock: a listener leaving while the deck renders is
    // never removed in the middle of the audio side's queued delivery. The
    // audio side's immediate delivery (executeEventInAudio) reads the list
    // without the lock, so an audio listener leaves with the stream stopped,
    // as the destructors that call this do. An idle handler running on
    // another thread is waited for, so that once this returns the listener
    // is never called again and may go (its own handler may unsubscribe it).
    template <class Listener, class E> void unsubscribe(Listener* object, void (Listener::*member)(E*), Side side)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::shared_ptr<HandlerFunctionBase> removed
            = remove<Listener, E>(side == Side::Idle ? m_idleListeners : m_audioListeners, object, member);
        if (removed)
            waitForIdleDelivery(lock, *removed);
    }

    // Idle deliveries under way on other threads that an unsubscribe waits for (tests).
    int unsubscribesWaiting() const noexcept { return m_unsubscribesWaiting.load(std::memory_order_acquire); }

    // Any thread but the audio thread. Takes ownership. While the queue is
    // full the sender waits (logging "EventManager queue is full" once) for at
    // most the send limit; then the event is dropped with a warning and false
    // is returned. A null event is refused.
    [[nodiscard]] bool scheduleEventForAudio(Event* e);
    [[nodiscard]] bool scheduleEventForAudio(std::unique_ptr<Event> e) { return scheduleEventForAudio(e.release()); }

    // Audio thread, once per block: delivers the events not yet seen by the
    // audio side, unless the lock is busy (then they wait for the next block).
    // Allocates, frees and waits for nothing.
    void processAudioEvents() noexcept;
    // Audio thread: whether events wait for the audio side (the next
    // processAudioEvents has something to deliver, or a busy lock held them).
    bool audioEventsPending() const noexcept { return m_audioPending.load(std::memory_order_acquire); }

    // Idle thread: hands every event the audio side has consumed to the idle
    // side once, in queue order, and deletes it.
    void idle();

    // Immediate delivery on the calling thread; the caller keeps ownership.
    void executeEventInAudio(Event* e)
    {
        if (e)
            executeEventForListeners(e);
    }
    void executeEventInIdle(Event& e);

    void removeAllListeners();
    // Deletes every event still queued, taken by the audio side or not,
    // undelivered, as the destructor does: for a deck that will never render
    // again, so that nothing its queue holds (another deck's stack in a
    // follow) outlives the deck.
    void discardQueued();

    // Audio thread: whether `object`'s `member` is the one audio-side
    // listener of E, so that an event of E reaches nothing else.
    template <class Listener, class E>
    bool onlyAudioListener(const Listener* object, void (Listener::*member)(E*)) const noexcept
    {
        using Handler = MemberFunctionHandler<Listener, E>;
        const Handlers* const handlers = audioHandlersFor(typeid(E));
        if (!handlers || handlers->size() != 1)
            return false;
        const HandlerFunctionBase& only = *handlers->front();
        return typeid(only) == typeid(Handler) && static_cast<const Handler&>(only).isFor(object, member);
    }

    void setSendLimit(std::chrono::milliseconds limit) { m_sendLimit = limit; }
    unsigned long capacity() const noexcept { return static_cast<unsigned long>(m_ring.size()); }
    Counts counts() const noexcept;

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // The new type's list when the map got one, else null.
    template <class Listener, class E>
    static Handlers* add(ListenerMap& map, Listener* object, void (Listener::*member)(E*))
    {
        using Handler = MemberFunctionHandler<Listener, E>;
        auto it = map.find(TypeInfo(typeid(E)));
        Handlers* added = nullptr;
        if (it == map.end()) {
            it = map.emplace(TypeInfo(typeid(E)), Handlers()).first;
            it->second.reserve(reservedHandlers);
            added = &it->second;
        }
        for (const auto& h : it->second) {
            const auto* same = dynamic_cast<const Handler*>(h.get());
            if (same && same->isFor(object, member))
                return added;
        }
        it->second.push_back(std::make_shared<Handler>(object, member));
        return added;
    }

    // The handler taken out, or null.
    template <class Listener, class E>
    static std::shared_ptr<HandlerFunctionBase> remove(ListenerMap& map, Listener* object, void (Listener::*member)(E*))
    {
        using Handler = MemberFunctionHandler<Listener, E>;
        const auto it = map.find(TypeInfo(typeid(E)));
        if (it == map.end())
            return nullptr;
        for (auto h = it->second.begin(); h != it->second.end(); ++h) {
            const auto* same = dynamic_cast<const Handler*>(h->get());
            if (same && same->isFor(object, member)) {
                std::shared_ptr<HandlerFunctionBase> removed = std::move(*h);
                removed->removed.store(true, std::memory_order_release);
                it->second.erase(h);
                return removed;
            }
        }
        return nullptr;
    }

    // With the mutex held: until no idle delivery on another thread runs `handler`.
    void waitForIdleDelivery(std::unique_lock<std::mutex>& lock, const HandlerFunctionBase& handler);

    // The audio side's delivery of one event. Inline, as a deck delivers a
    // few events of the same types every block: the type found last is
    // tried before any call.
    void executeEventForListeners(Event* e) const
    {
        if (const Handlers* handlers = audioHandlersFor(typeid(*e))) {
            for (const auto& handler : *handlers)
                handler->execute(e);
        }
        e->executed = true;
    }
    // The audio side's handlers of `type`, or null. In a long index (a
    // deck's) the entry found last is tried first; a short one is searched
    // as fast.
    const Handlers* audioHandlersFor(const std::type_info& type) const noexcept
    {
        const AudioIndexEntry* const last = m_lastAudioEntry.load(std::memory_order_relaxed);
        if (last && last->type == &type)
            return last->handlers;
        return searchAudioHandlers(type);
    }
    // The search behind audioHandlersFor, out of line.
    const Handlers* searchAudioHandlers(const std::type_info& type) const noexcept;
    // Enters the audio map's new list of `type` in m_audioIndex.
    void indexAudioListeners(const std::type_info& type, const Handlers& handlers);
    // Idle side: the handlers of the event's type are copied under the lock
    // and called without it, so that a handler may subscribe or unsubscribe
    // (itself or others); one unsubscribed meanwhile is skipped.
    void executeEventForIdleListeners(Event* e);
    std::size_t advance(std::size_t slot) const noexcept { return slot + 1 == m_ring.size() ? 0 : slot + 1; }

    ListenerMap m_audioListeners;
    // The audio map's lists by the address of their type's record, sorted:
    // a block's deliveries find theirs without comparing type names, which
    // the map's order needs. A type whose record has another address (from
    // another module) is still found in the map by name.
    struct AudioIndexEntry {
        const std::type_info* type;
        const Handlers* handlers;
    };
    std::vector<AudioIndexEntry> m_audioIndex;
    // The entry the audio side found last (null once the index changed),
    // kept only for an index longer than kShortIndex.
    static constexpr std::size_t kShortIndex = 8;
    mutable std::atomic<const AudioIndexEntry*> m_lastAudioEntry { nullptr };
    ListenerMap m_idleListeners;
    // The idle delivery's copy (idle thread only; kept for its capacity).
    Handlers m_idleDelivery;
    std::vector<Event*> m_ring;
    std::size_t m_front = 0;
    std::size_t m_back = 0;
    std::size_t m_count = 0;
    std::size_t m_nextAudio = none;
    // Set by a send, cleared once the audio side has taken everything (both under the mutex).
    std::atomic<bool> m_audioPending { false };
    std::mutex m_mutex;
    std::condition_variable m_freed;
    // Notified when an idle handler returns.
    std::condition_variable m_idleHandlerDone;
    std::atomic<int> m_unsubscribesWaiting { 0 };
    std::chrono::milliseconds m_sendLimit { 2000 };
    std::atomic<long> m_queued { 0 };
    std::atomic<long> m_deliveredToIdle { 0 };
    std::atomic<long> m_deleted { 0 };
    std::atomic<long> m_dropped { 0 };
};
