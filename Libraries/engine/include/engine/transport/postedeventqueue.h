#pragma once
// Transport events fired on other threads (a MIDI input's delivering thread,
// a load step), handed over to the thread that owns the machine without
// allocating, locking or logging on the firing thread.
//
// The records wait in a bounded lock-free queue allocated up front; the
// owner's event loop watches one eventfd, made with the queue, which a
// producer writes only when the owner has not been woken already, so a burst
// of presses costs one system call. A full queue refuses the record and counts
// it; the owner's thread warns about those when it next takes the queue.
//
// Teardown: the owner closes the queue's gate (stopReadyCalls()) before it
// frees anything a posted event reaches. Closing waits for a take or a
// firing under way on another thread. An owner must never be freed inside
// one of its own firings (on its own thread): nothing can make that safe.

#include "engine/transport/playpausecuestuttermachine.h"

#include "ulvo/lockfreequeue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

namespace PlayPauseCueStutterMachine
{

// A small callable kept in place, run after a posted event: a copy of a
// trivially copyable function object (a lambda capturing a few pointers to
// objects that outlive the deck), so posting it allocates nothing. It runs
// later, on the owner's thread: a capture of the firing thread's locals
// (a [&] lambda) would dangle.
class AfterEventCall
{
public:
    static constexpr std::size_t kCapacity = 3 * sizeof(void*);

    AfterEventCall() = default;
    template <class Call, class = std::enable_if_t<!std::is_same_v<std::decay_t<Call>, AfterEventCall>>>
    explicit AfterEventCall(const Call& call) noexcept
    {
        static_assert(std::is_trivially_copyable_v<Call> && std::is_trivially_destructible_v<Call>,
            "an event fired from another thread carries its after-event call by copy: capture only pointers to objects "
            "that outlive the deck");
        static_assert(sizeof(Call) <= kCapacity && alignof(Call) <= alignof(void*),
            "the after-event call of an event fired from another thread is too large");
        ::new (static_cast<void*>(m_storage)) Call(call);
        m_run = [](const unsigned char* storage) { (*std::launder(reinterpret_cast<const Call*>(storage)))(); };
    }

    void operator()() const
    {
        if (m_run)
            m_run(m_storage);
    }

private:
    alignas(void*) unsigned char m_storage[kCapacity] {};
    void (*m_run)(const unsigned char*) = nullptr;
};

// One event waiting for the owner's thread.
struct PostedEvent {
    EventRecord event;
    AfterEventCall after;
};

class PostedEventQueue
{
public:
    // Far more presses than a controller can make while the owner's thread
    // is busy, and a bound on what a runaway sender can queue (about 1 MB).
    static constexpr std::size_t kCapacity = 16384;

    // Made on the owner's thread; `ready` runs there, from its event loop,
    // whenever records may be waiting. Without an event loop on that thread
    // (or without an eventfd) nothing would ever take the records: push()
    // refuses them (counted) and watched() says so.
    explicit PostedEventQueue(std::function<void()> ready);
    ~PostedEventQueue();
    PostedEventQueue(const PostedEventQueue&) = delete;
    PostedEventQueue& operator=(const PostedEventQueue&) = delete;

    // Any thread; never allocates, locks or logs. False (counted) when the
    // queue is full or not watched.
    [[nodiscard]] bool push(const PostedEvent& posted) noexcept;

    // The owner's thread, while it cannot take the records yet (inside a
    // firing that runs the event loop): quiets the wake-up so that the loop
    // does not keep calling `ready`. The records wait, and producers do not
    // write again, until the next take().
    void quietWakeUp() noexcept;

    // The owner's thread: whether records may be waiting.
    bool mayHaveWaiting() const noexcept { return m_woken.load(std::memory_order_acquire); }

    // Any thread, before the owner goes (again harmless): waits for a
    // `ready` call, a take or a firing (GateLock) under way on another thread
    // to return; no `ready` call or take starts after it, and a take under way
    // on this thread stops after its current record.
    void stopReadyCalls();

private:
    struct ReadyGate;

public:
    // Holds the queue's gate (nothing for an unwatched queue). Every firing
    // of the owner's machine holds it, on any thread, before the machine's
    // own lock, and so do `ready` calls and takes: one order of the two
    // locks everywhere. Recursive on one thread.
    class GateLock
    {
    public:
        explicit GateLock(const PostedEventQueue& queue)
            : GateLock(queue.m_gate.get())
        {
        }
        explicit GateLock(ReadyGate* gate);
        ~GateLock();
        GateLock(const GateLock&) = delete;
        GateLock& operator=(const GateLock&) = delete;
        // False once the owner stopped its posted events.
        bool open() const;

    private:
        ReadyGate* const m_gate;
    };

    struct Taken {
        // The owner went while a record ran: nothing of it may be touched.
        bool ownerGone = false;
        // How many records were refused since the last take.
        std::uint64_t refused = 0;
    };

    // The owner's thread: hands the records that waited when it began,
    // oldest first, to `deliver`. Those pushed meanwhile have woken the loop
    // and wait for its next turn, so a controller that keeps pressing cannot
    // hold the owner's thread here (and keep its idle work from running).
    template <class Deliver> [[nodiscard]] Taken take(Deliver&& deliver)
    {
        // Unwatched, nothing was queued (the refusals are in refusedCount()).
        if (!m_gate)
            return Taken {};
        // Held by this take: the queue may go inside `deliver`.
        const std::shared_ptr<ReadyGate> gate = m_gate;
        const GateLock lock(gate.get());
        if (!lock.open())
            return Taken { true, 0 };
        beginTake();
        // At most the records counted before the mark was cleared; any
        // record left behind belongs to a push that woke the loop again.
        std::uint64_t waiting = m_pushed.load(std::memory_order_acquire) - m_popped;
        PostedEvent posted;
        while (waiting > 0 && m_queue.pop(posted)) {
            --waiting;
            ++m_popped; // before `deliver`, which may free this queue
            deliver(posted);
            // Only keeps this loop off a queue freed inside `deliver`; it is no
            // safety net: the firing that delivered is still on the stack and
            // unwinds into the freed owner (its holder reports that fault).
            if (!lock.open())
                return Taken { true, 0 };
        }
        return Taken { false, endTake() };
    }

    // Any thread: every record refused so far (full or not watched).
    std::uint64_t refusedCount() const noexcept { return m_refused.load(std::memory_order_relaxed); }

    // Whether the owner's event loop is woken for the queue.
    bool watched() const { return m_watched; }

    // How many threads wait in stopReadyCalls() right now (tests).
    int threadsWaitingToStop() const noexcept { return m_stopWaiters.load(std::memory_order_acquire); }

private:
    class WakeNotifier;

    void wake() noexcept;
    void beginTake();
    std::uint64_t endTake();

    ulvo::thread::BoundedQueue<PostedEvent> m_queue { kCapacity };
    // Set by the producer that wrote the eventfd; cleared when the owner takes.
    std::atomic<bool> m_woken { false };
    std::atomic<std::uint64_t> m_refused { 0 };
    // Records pushed, and taken (owner's thread only), since the start.
    std::atomic<std::uint64_t> m_pushed { 0 };
    std::uint64_t m_popped = 0;
    std::atomic<int> m_stopWaiters { 0 };
    std::uint64_t m_refusedReported = 0; // owner's thread only
    int m_wakeFd = -1;
    bool m_watched = false; // set once, in the constructor
    // Owns the eventfd once made.
    std::unique_ptr<WakeNotifier> m_notifier;
    // Shared with the watch's slot, which may outlive this queue until the
    // owner's thread deletes the watch.
    std::shared_ptr<ReadyGate> m_gate;
};

} // namespace PlayPauseCueStutterMachine
