#pragma once
// The transport state machine of a track deck: play, pause, cue, stutter,
// hot-cue preview, load, unload and end of track decided in one place.
//
// Seven states, four flags and seventeen events; each event is looked up in a
// table per event indexed by the current state, built at compile time. Rows of
// one state and event are tried from the last declared to the first; the first
// whose guard accepts runs the source's exit, its action and the target's
// entry, and only then does the current state become the target. An event
// submitted while one is processed (from inside a guard, action, entry or
// exit) waits in the machine's queue and runs after it. A standard exception
// escaping a row is caught: the rest of the row is skipped and the state stays.
//
// The machine acts only through PlayCueControlFSMAccess and has no lock of its
// own; its owner fires events one at a time on one thread. Other threads read
// the owner's MachineStatus, which the machine keeps up to date.

#include "engine/transport/playcuecontrolfsmaccess.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PlayPauseCueStutterMachine
{

// State ids, as the serialised machine carries them.
enum class StateId : std::uint8_t {
    Unloaded = 0,
    Primed = 1,
    Paused = 2,
    Analyzing = 3,
    Playing = 4,
    PausedOnCuePoint = 5,
    Cueing = 6,
};
constexpr int kStateCount = 7;
const char* stateName(StateId state);

enum class EventId : std::uint8_t {
    PlayPause,
    Pause,
    PlayStutter,
    CueDown,
    CueUp,
    SetCuePoint,
    QuickCueDown,
    QuickCueUp,
    LoadTrack,
    UnloadTrack,
    AnalysisFinished,
    NewCuePointFromOtherDeck,
    MovePaused,
    CloseToCue,
    EndOfFile,
    LeaveCurrentState,
    ReEnterCurrentState,
};
constexpr int kEventCount = 17;
const char* eventName(EventId event);

// What other threads may read of a machine: atomic copies of its current
// state and of its two entering flags, owned by whoever owns the machine so
// that they outlive a machine replaced by a restore.
struct MachineStatus {
    std::atomic<StateId> state { StateId::Unloaded };
    std::atomic<bool> enteringPlayState { false };
    std::atomic<bool> enteringPauseState { false };
};

// One event as the machine processes and queues it; the hot-cue fields are
// used by QuickCueDown and QuickCueUp only.
struct EventRecord {
    EventId id = EventId::PlayPause;
    int quickCueIndex = 0;
    double quickCuePositionInBeats = 0.0;
};

// The event types. All are empty but the two hot-cue events.
#define ULVO_TRANSPORT_EVENT(NAME)                                                                                     \
    struct NAME {                                                                                                      \
        static constexpr EventId id = EventId::NAME;                                                                   \
        static constexpr const char* name = #NAME;                                                                     \
        EventRecord record() const { return { id, 0, 0.0 }; }                                                          \
    };
ULVO_TRANSPORT_EVENT(PlayPause)
ULVO_TRANSPORT_EVENT(Pause)
ULVO_TRANSPORT_EVENT(PlayStutter)
ULVO_TRANSPORT_EVENT(CueDown)
ULVO_TRANSPORT_EVENT(CueUp)
ULVO_TRANSPORT_EVENT(SetCuePoint)
ULVO_TRANSPORT_EVENT(LoadTrack)
ULVO_TRANSPORT_EVENT(UnloadTrack)
ULVO_TRANSPORT_EVENT(AnalysisFinished)
ULVO_TRANSPORT_EVENT(NewCuePointFromOtherDeck)
ULVO_TRANSPORT_EVENT(MovePaused)
ULVO_TRANSPORT_EVENT(CloseToCue)
ULVO_TRANSPORT_EVENT(EndOfFile)
ULVO_TRANSPORT_EVENT(LeaveCurrentState)
ULVO_TRANSPORT_EVENT(ReEnterCurrentState)
#undef ULVO_TRANSPORT_EVENT

struct QuickCueDown {
    static constexpr EventId id = EventId::QuickCueDown;
    static constexpr const char* name = "QuickCueDown";
    int index = 0;
    double positionInBeats = 0.0;
    EventRecord record() const { return { id, index, positionInBeats }; }
};

struct QuickCueUp {
    static constexpr EventId id = EventId::QuickCueUp;
    static constexpr const char* name = "QuickCueUp";
    int index = 0;
    double positionInBeats = 0.0;
    EventRecord record() const { return { id, index, positionInBeats }; }
};

// Visiting the current state tells its name; nothing depends on the text.
struct StateVisitor {
    const char* stateName = nullptr;
};

class StateVisitorState
{
public:
    virtual ~StateVisitorState() = default;
    virtual void accept(StateVisitor& visitor, int) const = 0;
};

// How an event was handled.
enum class Handled : int {
    No = 0, // no row for this state and event
    Yes = 1,
    GuardRefused = 2, // every candidate row's guard refused
    Deferred = 4, // never happens: nothing is deferred
};

class Machine
{
public:
#define ULVO_TRANSPORT_STATE(NAME)                                                                                     \
    struct NAME : StateVisitorState {                                                                                  \
        static constexpr StateId id = StateId::NAME;                                                                   \
        void accept(StateVisitor& visitor, int) const override { visitor.stateName = #NAME; }                          \
    };
    ULVO_TRANSPORT_STATE(Unloaded)
    ULVO_TRANSPORT_STATE(Primed)
    ULVO_TRANSPORT_STATE(Paused)
    ULVO_TRANSPORT_STATE(Analyzing)
    ULVO_TRANSPORT_STATE(Playing)
    ULVO_TRANSPORT_STATE(PausedOnCuePoint)
    ULVO_TRANSPORT_STATE(Cueing)
#undef ULVO_TRANSPORT_STATE

    // A flag is active exactly when the current state carries it.
    struct IsPlaying {
        static constexpr std::uint8_t mask = 1;
    };
    struct IsPrimed {
        static constexpr std::uint8_t mask = 2;
    };
    struct IsAtCuePoint {
        static constexpr std::uint8_t mask = 4;
    };
    struct NoTrackLoaded {
        static constexpr std::uint8_t mask = 8;
    };
    static std::uint8_t flagsOf(StateId state);

    // In Unloaded, not started: no behaviour has run.
    Machine() = default;
    // A machine restored from its saved current state; no behaviour runs.
    explicit Machine(StateId restoredState)
        : m_state(restoredState)
    {
        m_ownStatus.state.store(restoredState, std::memory_order_relaxed);
    }
    virtual ~Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Not owned; set once, before the machine is started or given an event.
    void setPlayCueControl(PlayCueControlFSMAccess* access)
    {
        m_access = access;
    }
    PlayCueControlFSMAccess* playCueControl() const
    {
        return m_access;
    }

    // From now on the current state and the entering flags are kept in
    // `status` (null: in the machine again), starting with the present
    // values. Set on the thread that fires events, between events.
    void publishStatusTo(MachineStatus* status);

    bool enteringPlayState() const
    {
        return m_status->enteringPlayState.load(std::memory_order_acquire);
    }
    void setEnteringPlayState(bool entering)
    {
        m_status->enteringPlayState.store(entering, std::memory_order_release);
    }
    bool enteringPauseState() const
    {
        return m_status->enteringPauseState.load(std::memory_order_acquire);
    }
    void setEnteringPauseState(bool entering)
    {
        m_status->enteringPauseState.store(entering, std::memory_order_release);
    }

    // Makes Unloaded current and runs its entry.
    void start();

    template <class Event> Handled process_event(const Event& event)
    {
        return process(event.record());
    }
    Handled process(const EventRecord& event);

    template <class Flag> bool is_flag_active() const
    {
        return (flagsOf(currentState()) & Flag::mask) != 0;
    }
    StateId currentState() const
    {
        return m_status->state.load(std::memory_order_acquire);
    }
    // True while an event is being processed.
    bool isProcessing() const
    {
        return m_processing.load(std::memory_order_acquire);
    }
    void visit_current_states(StateVisitor& visitor) const;

private:
    Handled processOne(const EventRecord& event);
    // Runs the events submitted while processing, oldest first.
    void processQueued();
    Handled ignoredWithoutDeck(EventId event);
    void setCurrentState(StateId state);

    PlayCueControlFSMAccess* m_access = nullptr;
    // The current state as the firing thread dispatches on it; the copy
    // other threads read is the status's.
    StateId m_state = StateId::Unloaded;
    // The current state and entering flags live in m_ownStatus, or in the
    // owner's status while one is published.
    MachineStatus m_ownStatus;
    MachineStatus* m_status = &m_ownStatus;
    std::atomic<bool> m_processing { false };
    // Events submitted while processing, oldest first from m_queueHead.
    std::vector<EventRecord> m_queue;
    std::size_t m_queueHead = 0;
};

} // namespace PlayPauseCueStutterMachine
