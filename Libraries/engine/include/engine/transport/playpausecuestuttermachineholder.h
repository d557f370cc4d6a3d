#pragma once
// A deck's transport state machine with the lock that makes firing events
// into it exclusive, and the state transfer that replaces it.
//
// Firing: an event fired while this thread is already inside a firing (a
// handler or an action of the machine firing again) is dropped with the debug
// line "... Prevented recursive FSM call! Ignoring event."; an event fired from
// another thread waits until the running one is done, so no press is lost.
//
// State transfer: serialize() writes the machine as text (under the lock);
// deserialize() checks the text completely before touching anything, then
// leaves the current state, replaces the machine by the restored one and
// enters the restored state again. A restored state that does not play stops
// a deck that was playing or cueing, so its lights and its audio agree.

#include "engine/transport/playcuecontrolfsmaccess.h"
#include "engine/transport/playpausecuestuttermachine.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>

namespace PlayPauseCueStutterMachine
{

class MachineHolder
{
public:
    // Creates the machine with `access` as its interface; start() runs the
    // entry of Unloaded.
    explicit MachineHolder(PlayCueControlFSMAccess& access);
    MachineHolder(const MachineHolder&) = delete;
    MachineHolder& operator=(const MachineHolder&) = delete;

    void start();

    // Fires `event`, then runs `afterEvent()` still inside the firing (the
    // owner's play-state update). False when the event was dropped as a
    // re-entry on this thread.
    template <class Event, class AfterEvent> bool fire(const Event& event, AfterEvent&& afterEvent)
    {
        Firing firing(*this);
        if (!firing.entered()) {
            logRecursiveFiring(Event::name);
            return false;
        }
        logFiring(typeid(Event).name());
        static_cast<void>(machine()->process_event(event));
        afterEvent();
        return true;
    }
    template <class Event> bool fire(const Event& event)
    {
        return fire(event, [] {});
    }

    // The current machine; replaced only by deserialize().
    std::shared_ptr<Machine> machine() const { return std::atomic_load(&m_machine); }
    template <class Flag> bool isFlagActive() const { return machine()->template is_flag_active<Flag>(); }
    StateId currentState() const { return machine()->currentState(); }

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
        bool m_entered = false;
    };

    void logRecursiveFiring(const char* eventName) const;
    void logFiring(const char* eventTypeName) const;

    PlayCueControlFSMAccess& m_access;
    mutable std::mutex m_fsmMutex;
    mutable std::atomic<std::thread::id> m_firingThread {};
    std::shared_ptr<Machine> m_machine;
};

} // namespace PlayPauseCueStutterMachine
