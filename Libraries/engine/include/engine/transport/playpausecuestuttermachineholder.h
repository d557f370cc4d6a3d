#pragma once
// A deck's transport state machine with the lock that makes firing events
// into it exclusive, and the state transfer that replaces it.
//
// Firing belongs to the owner's thread, the one that made the holder (the
// main thread, which needs an event loop): an event fired there runs at once.
// An event fired while that thread is already inside a firing (a handler or an
// action of the machine firing again) is dropped with the debug line "...
// Prevented recursive FSM call! Ignoring event.". An event fired from any
// other thread (a MIDI handler, a load step) goes as a record into a queue
// made up front and runs on the owner's thread in its turn, from its event
// loop: no press is lost, and the other thread never waits, allocates or
// locks. The lock stays as a backstop for a state transfer made from another
// thread.
//
// State transfer: serialize() writes the machine as text (under the lock);
// deserialize() checks the text completely before touching anything, then
// leaves the current state, replaces the machine by the restored one and
// enters the restored state again. A restored state that does not play stops
// a deck that was playing or cueing, and a restored Cueing starts a deck that
// was stopped, so its lights and its audio agree.
//
// Other threads (the deck's render among them) read only the atomic copies:
// currentState(), isFlagActive() and the entering flags, never machine().

#include "engine/transport/playcuecontrolfsmaccess.h"
#include "engine/transport/playpausecuestuttermachine.h"
#include "engine/transport/postedeventqueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace PlayPauseCueStutterMachine
{

class MachineHolder
{
public:
    // Creates the machine with `access` as its interface; start() runs the
    // entry of Unloaded.
    explicit MachineHolder(PlayCueControlFSMAccess& access);
    ~MachineHolder();
    MachineHolder(const MachineHolder&) = delete;
    MachineHolder& operator=(const MachineHolder&) = delete;

    // Runs the entry of Unloaded. Warns when events from other threads
    // would be refused (no event loop on the owner's thread).
    void start();

    // Any thread, as the first step of the owner's teardown and never under
    // a lock a firing may take: waits for posted events running on the
    // owner's thread, and no more of them run. Firing on the owner's thread
    // still works (the owner's own teardown may fire). A deck is never freed
    // from inside one of its own firings, which hold this holder's lock.
    void stopPostedEvents() { m_posted.stopReadyCalls(); }

    // Fires `event`, then runs `afterEvent()` still inside the firing (the
    // owner's play-state update), both on the owner's thread; from another
    // thread `afterEvent` goes with the event by copy, so it must be a small
    // trivially copyable call (AfterEventCall). False when the event was
    // dropped as a re-entry on this thread, when too many events from other
    // threads wait already (counted, and warned about on the owner's thread),
    // or when the owner's thread has no event loop to run it; true when it
    // ran, or waits for the owner's thread. Events from other threads that
    // wait run before one fired on the owner's thread.
    template <class Event, class AfterEvent> bool fire(const Event& event, AfterEvent&& afterEvent)
    {
        if (!isOwnerThread())
            return m_posted.push(PostedEvent { event.record(), AfterEventCall(afterEvent) });
        // Events from other threads that came first run first.
        if (m_posted.mayHaveWaiting() && !isFiringOnThisThread())
            takePosted();
        return fireHere(event.record(), afterEvent);
    }
    template <class Event> bool fire(const Event& event)
    {
        return fire(event, [] {});
    }

    // The current machine, for the owner's thread only; replaced by deserialize().
    std::shared_ptr<Machine> machine() const { return std::atomic_load(&m_machine); }

    // Lock-free atomic copies, for any thread.
    StateId currentState() const { return m_status.state.load(std::memory_order_acquire); }
    template <class Flag> bool isFlagActive() const { return (Machine::flagsOf(currentState()) & Flag::mask) != 0; }
    bool isEnteringPlayState() const { return m_status.enteringPlayState.load(std::memory_order_acquire); }
    bool isEnteringPauseState() const { return m_status.enteringPauseState.load(std::memory_order_acquire); }

    // True on the thread that made the holder.
    bool isOwnerThread() const { return m_ownerThread == std::this_thread::get_id(); }

    // How many threads wait for the firing lock right now (tests).
    int threadsWaitingForTheLock() const { return m_lockWaiters.load(std::memory_order_acquire); }
    // How many threads wait in stopPostedEvents() right now (tests).
    int threadsWaitingToStopPostedEvents() const { return m_posted.threadsWaitingToStop(); }
    // Events from other threads refused so far: a full queue, or no event
    // loop on the owner's thread to run them.
    std::uint64_t refusedPostedEvents() const noexcept { return m_posted.refusedCount(); }

    // True while this thread is inside a firing or a state transfer.
    bool isFiringOnThisThread() const
    {
        return m_firingThread.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    std::string serialize() const;
    // False (with a warning, nothing changed) for text that is not a machine
    // at rest, or when called from inside this machine's own processing.
    [[nodiscard]] bool deserialize(std::string_view text);

private:
    // Enters the firing lock, unless this thread holds it already.
    class Firing
    {
    public:
        explicit Firing(const MachineHolder& holder);
        ~Firing();
        Firing(const Firing&) = delete;
        Firing& operator=(const Firing&) = delete;
        bool entered() const { return m_entered; }

    private:
        const MachineHolder& m_holder;
        // Taken before the firing lock (see PostedEventQueue::GateLock).
        std::optional<PostedEventQueue::GateLock> m_gate;
        bool m_entered = false;
    };

    template <class AfterEvent> bool fireHere(const EventRecord& event, AfterEvent& afterEvent)
    {
        {
            const Firing firing(*this);
            if (!firing.entered()) {
                logRecursiveFiring(event.id);
                return false;
            }
            logFiring(event.id);
            static_cast<void>(machine()->process(event));
            afterEvent();
        }
        takePostedIfDeferred();
        return true;
    }

    // The owner's thread: events from other threads may be waiting. Inside a
    // firing (an action running the event loop) they wait for its end.
    void postedEventsReady();
    void takePosted();
    // Only on the owner's thread: a state transfer may run on another.
    void takePostedIfDeferred()
    {
        if (isOwnerThread() && m_takePostedAfterFiring)
            takePosted();
    }
    bool restore(std::string_view text);

    // Runs `adjust` (a stop or a start that keeps a restored deck's audio in
    // line with its state); a failure is logged and the restore goes on.
    template <class Adjust> void adjustPlaybackForRestore(const char* what, Adjust&& adjust);
    void logFailedAdjustment(const char* what, const char* error) const;
    void logRecursiveFiring(EventId event) const;
    void logFiring(EventId event) const;

    PlayCueControlFSMAccess& m_access;
    const std::thread::id m_ownerThread;
    mutable std::mutex m_fsmMutex;
    mutable std::atomic<std::thread::id> m_firingThread {};
    mutable std::atomic<int> m_lockWaiters { 0 };
    MachineStatus m_status;
    std::shared_ptr<Machine> m_machine;
    bool m_takePostedAfterFiring = false; // owner's thread only
    // Events from other threads; the ones not run yet go with it.
    PostedEventQueue m_posted;
};

} // namespace PlayPauseCueStutterMachine
