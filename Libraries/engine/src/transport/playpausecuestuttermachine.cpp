#include "engine/transport/playpausecuestuttermachine.h"

#include "engine/transport/transportlogging.h"

#include <array>
#include <exception>
#include <utility>

namespace PlayPauseCueStutterMachine
{

namespace
{

enum class Guard : std::uint8_t {
    None,
    LoadInProgress,
    NoLoadInProgress,
    NotInScratch,
    ShallJumpToCuePositionAfterAnalysis,
    ShallJumpToBeginningAfterAnalysis,
};

enum class Action : std::uint8_t {
    None,
    DoNothing,
    StartPlayback,
    StartPlaybackAndSwitchToTempoSync,
    JumpToCuePositionAndPlay,
    CueingFromPaused,
    StopPlayBack,
    JumpToBeginning,
    JumpToCuePosition,
    JumpToCuePositionAndPause,
    JumpToCuePositionAndUpdateSync,
    CuePositionFromCurrentPosition,
    JumpToQuickCuePosition,
    JumpToQuickCuePositionAndPause,
    QuickCueUp,
};

// Which behaviours a row runs. The state-transfer rows leave a state without
// entering it again, or enter it without having left it.
enum class Behaviours : std::uint8_t { ExitAndEntry, ExitOnly, EntryOnly };

struct Row {
    StateId source;
    EventId event;
    Guard guard;
    Action action;
    StateId target;
    Behaviours behaviours = Behaviours::ExitAndEntry;
};

using S = StateId;
using E = EventId;
using G = Guard;
using A = Action;

// The transition table in declaration order.
constexpr Row kRows[] = {
    { S::Unloaded, E::PlayPause, G::LoadInProgress, A::DoNothing, S::Primed },
    { S::Unloaded, E::LoadTrack, G::None, A::None, S::Analyzing },
    { S::Primed, E::PlayPause, G::None, A::None, S::Unloaded },
    { S::Primed, E::LoadTrack, G::None, A::StartPlayback, S::Playing },
    { S::Paused, E::PlayPause, G::NoLoadInProgress, A::StartPlayback, S::Playing },
    { S::Paused, E::PlayPause, G::LoadInProgress, A::DoNothing, S::Primed },
    { S::Paused, E::CueDown, G::None, A::CuePositionFromCurrentPosition, S::PausedOnCuePoint },
    { S::Paused, E::PlayStutter, G::None, A::JumpToCuePositionAndPlay, S::Playing },
    { S::Paused, E::PlayStutter, G::LoadInProgress, A::DoNothing, S::Primed },
    { S::Paused, E::UnloadTrack, G::None, A::None, S::Unloaded },
    { S::Paused, E::SetCuePoint, G::None, A::CuePositionFromCurrentPosition, S::PausedOnCuePoint },
    { S::Paused, E::QuickCueDown, G::None, A::CueingFromPaused, S::Cueing },
    { S::Paused, E::QuickCueUp, G::None, A::JumpToQuickCuePositionAndPause, S::Paused },
    { S::Paused, E::CloseToCue, G::None, A::None, S::PausedOnCuePoint },
    { S::Analyzing, E::AnalysisFinished, G::ShallJumpToCuePositionAfterAnalysis, A::JumpToCuePosition,
        S::PausedOnCuePoint },
    { S::Analyzing, E::AnalysisFinished, G::ShallJumpToBeginningAfterAnalysis, A::JumpToBeginning, S::Paused },
    { S::Analyzing, E::UnloadTrack, G::None, A::None, S::Unloaded },
    { S::Analyzing, E::PlayPause, G::None, A::StartPlayback, S::Playing },
    { S::Analyzing, E::PlayStutter, G::None, A::StartPlayback, S::Playing },
    { S::Analyzing, E::MovePaused, G::None, A::None, S::Paused },
    { S::Analyzing, E::NewCuePointFromOtherDeck, G::None, A::JumpToCuePosition, S::PausedOnCuePoint },
    { S::Analyzing, E::CueDown, G::None, A::StartPlaybackAndSwitchToTempoSync, S::Cueing },
    { S::Analyzing, E::QuickCueDown, G::None, A::CueingFromPaused, S::Cueing },
    { S::Playing, E::PlayPause, G::NoLoadInProgress, A::StopPlayBack, S::Paused },
    { S::Playing, E::PlayPause, G::LoadInProgress, A::StopPlayBack, S::Primed },
    { S::Playing, E::CueDown, G::None, A::JumpToCuePositionAndPause, S::PausedOnCuePoint },
    { S::Playing, E::PlayStutter, G::None, A::JumpToCuePositionAndUpdateSync, S::Playing },
    { S::Playing, E::Pause, G::None, A::StopPlayBack, S::Paused },
    { S::Playing, E::UnloadTrack, G::None, A::StopPlayBack, S::Unloaded },
    { S::Playing, E::QuickCueDown, G::None, A::JumpToQuickCuePosition, S::Playing },
    { S::Playing, E::QuickCueUp, G::None, A::QuickCueUp, S::Playing },
    { S::Playing, E::EndOfFile, G::None, A::StopPlayBack, S::Paused },
    { S::Playing, E::SetCuePoint, G::None, A::CuePositionFromCurrentPosition, S::Playing },
    { S::PausedOnCuePoint, E::CueDown, G::NotInScratch, A::StartPlaybackAndSwitchToTempoSync, S::Cueing },
    { S::PausedOnCuePoint, E::PlayPause, G::NoLoadInProgress, A::StartPlayback, S::Playing },
    { S::PausedOnCuePoint, E::PlayPause, G::LoadInProgress, A::DoNothing, S::Primed },
    { S::PausedOnCuePoint, E::PlayStutter, G::None, A::StartPlaybackAndSwitchToTempoSync, S::Playing },
    { S::PausedOnCuePoint, E::MovePaused, G::None, A::None, S::Paused },
    { S::PausedOnCuePoint, E::UnloadTrack, G::None, A::None, S::Unloaded },
    { S::PausedOnCuePoint, E::NewCuePointFromOtherDeck, G::None, A::None, S::Paused },
    { S::PausedOnCuePoint, E::QuickCueDown, G::None, A::CueingFromPaused, S::Cueing },
    { S::Cueing, E::CueUp, G::None, A::JumpToCuePositionAndPause, S::PausedOnCuePoint },
    { S::Cueing, E::Pause, G::None, A::StopPlayBack, S::Paused },
    { S::Cueing, E::PlayPause, G::None, A::None, S::Playing },
    { S::Cueing, E::PlayStutter, G::None, A::None, S::Playing },
    { S::Cueing, E::UnloadTrack, G::None, A::StopPlayBack, S::Unloaded },
    { S::Cueing, E::QuickCueUp, G::None, A::JumpToQuickCuePositionAndPause, S::Paused },
    { S::Cueing, E::QuickCueDown, G::None, A::JumpToQuickCuePosition, S::Cueing },
    { S::Cueing, E::EndOfFile, G::None, A::StopPlayBack, S::Paused },
    { S::Cueing, E::SetCuePoint, G::None, A::CuePositionFromCurrentPosition, S::Cueing },
    // State transfer: a re-entered Playing leaves itself first, like any row.
    { S::Paused, E::ReEnterCurrentState, G::None, A::None, S::Paused, Behaviours::EntryOnly },
    { S::Paused, E::LeaveCurrentState, G::None, A::None, S::Paused, Behaviours::ExitOnly },
    { S::Playing, E::ReEnterCurrentState, G::None, A::None, S::Playing },
    { S::Playing, E::LeaveCurrentState, G::None, A::None, S::Playing, Behaviours::ExitOnly },
    { S::PausedOnCuePoint, E::ReEnterCurrentState, G::None, A::None, S::PausedOnCuePoint, Behaviours::EntryOnly },
    { S::PausedOnCuePoint, E::LeaveCurrentState, G::None, A::None, S::PausedOnCuePoint, Behaviours::ExitOnly },
    { S::Cueing, E::ReEnterCurrentState, G::None, A::None, S::Cueing, Behaviours::EntryOnly },
    { S::Cueing, E::LeaveCurrentState, G::None, A::None, S::Cueing, Behaviours::ExitOnly },
};
constexpr std::size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(kRowCount == 58, "the transport table has 58 rows");

// The rows of one state and event in the order they are tried (last declared
// first). No state has more than two rows for one event.
struct Candidates {
    std::uint8_t count = 0;
    std::uint8_t rows[2] = { 0, 0 };
};

struct DispatchTable {
    Candidates cells[kEventCount][kStateCount];
};

constexpr DispatchTable buildDispatchTable()
{
    DispatchTable table {};
    for (std::size_t i = kRowCount; i-- > 0;) {
        Candidates& cell = table.cells[static_cast<int>(kRows[i].event)][static_cast<int>(kRows[i].source)];
        if (cell.count == 2)
            throw "more than two rows for one state and event"; // not a constant expression: fails to compile
        cell.rows[cell.count++] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr DispatchTable kDispatch = buildDispatchTable();

constexpr std::uint8_t kStateFlags[kStateCount] = {
    Machine::NoTrackLoaded::mask, // Unloaded
    Machine::IsPrimed::mask, // Primed
    0, // Paused
    0, // Analyzing
    Machine::IsPlaying::mask, // Playing
    Machine::IsAtCuePoint::mask, // PausedOnCuePoint
    Machine::IsPlaying::mask, // Cueing
};

const Machine::Unloaded kUnloaded;
const Machine::Primed kPrimed;
const Machine::Paused kPaused;
const Machine::Analyzing kAnalyzing;
const Machine::Playing kPlaying;
const Machine::PausedOnCuePoint kPausedOnCuePoint;
const Machine::Cueing kCueing;
const StateVisitorState* const kStates[kStateCount]
    = { &kUnloaded, &kPrimed, &kPaused, &kAnalyzing, &kPlaying, &kPausedOnCuePoint, &kCueing };

constexpr const char* kStateNames[kStateCount]
    = { "Unloaded", "Primed", "Paused", "Analyzing", "Playing", "PausedOnCuePoint", "Cueing" };

constexpr const char* kEventNames[kEventCount] = { "PlayPause", "Pause", "PlayStutter", "CueDown", "CueUp",
    "SetCuePoint", "QuickCueDown", "QuickCueUp", "LoadTrack", "UnloadTrack", "AnalysisFinished",
    "NewCuePointFromOtherDeck", "MovePaused", "CloseToCue", "EndOfFile", "LeaveCurrentState", "ReEnterCurrentState" };

template <Guard guard> [[gnu::always_inline]] inline bool accepts(PlayCueControlFSMAccess& access)
{
    if constexpr (guard == Guard::None)
        return true;
    else if constexpr (guard == Guard::LoadInProgress)
        return access.isLoading();
    else if constexpr (guard == Guard::NoLoadInProgress)
        return !access.isLoading();
    else if constexpr (guard == Guard::NotInScratch)
        return !access.isScratching();
    else if constexpr (guard == Guard::ShallJumpToCuePositionAfterAnalysis)
        return access.shallJumpToCuePositionAfterAnalysis();
    else
        return !access.isScratching() && !access.shallJumpToCuePositionAfterAnalysis();
}

// An action that starts playback holds the entering-play flag around its
// start request.
class EnteringPlay
{
public:
    explicit EnteringPlay(Machine& machine)
        : m_machine(machine)
    {
        m_machine.setEnteringPlayState(true);
    }
    ~EnteringPlay() { m_machine.setEnteringPlayState(false); }
    EnteringPlay(const EnteringPlay&) = delete;
    EnteringPlay& operator=(const EnteringPlay&) = delete;

private:
    Machine& m_machine;
};

template <Action action>
[[gnu::always_inline]] inline void act(Machine& machine, PlayCueControlFSMAccess& access, const EventRecord& event)
{
    const int index = event.quickCueIndex;
    const double position = event.quickCuePositionInBeats;
    if constexpr (action == Action::None || action == Action::DoNothing) {
    } else if constexpr (action == Action::StartPlayback) {
        const EnteringPlay entering(machine);
        access.requestAutoMasterIfApplicable();
        access.startPlayback(false);
    } else if constexpr (action == Action::StartPlaybackAndSwitchToTempoSync) {
        const EnteringPlay entering(machine);
        access.requestAutoMasterIfApplicable();
        access.startPlaybackAndSwitchToTempoSync(false);
    } else if constexpr (action == Action::JumpToCuePositionAndPlay) {
        const EnteringPlay entering(machine);
        access.requestAutoMasterIfApplicable();
        access.jumpToCuePositionAndPlay();
    } else if constexpr (action == Action::CueingFromPaused) {
        access.onQuickCuePressed(index, position);
        const EnteringPlay entering(machine);
        access.requestAutoMasterIfApplicable();
        access.startPlayback(true);
    } else if constexpr (action == Action::StopPlayBack) {
        access.stopPlayback(false);
    } else if constexpr (action == Action::JumpToBeginning) {
        access.jumpToBeginning();
    } else if constexpr (action == Action::JumpToCuePosition) {
        access.jumpToCuePosition(true);
    } else if constexpr (action == Action::JumpToCuePositionAndPause) {
        access.jumpToCuePositionAndPause();
    } else if constexpr (action == Action::JumpToCuePositionAndUpdateSync) {
        access.jumpToCuePositionAndUpdateSync();
    } else if constexpr (action == Action::CuePositionFromCurrentPosition) {
        access.cuePositionFromCurrentPosition();
    } else if constexpr (action == Action::JumpToQuickCuePosition) {
        access.jumpToQuickCuePosition(index, position);
    } else if constexpr (action == Action::JumpToQuickCuePositionAndPause) {
        access.jumpToQuickCuePositionAndPause(index, position);
    } else {
        static_assert(action == Action::QuickCueUp);
        access.quickCueUp(index, position);
    }
}

[[gnu::cold]] [[gnu::noinline]] void printDebugLine(PlayCueControlFSMAccess& access, const char* text)
{
    qCDebug(log_vantor_engine_playstatemachine).noquote() << "[ Deck" << access.deckIndex() + 1 << "]" << text;
}

// Debug output is off in play: only the check stays on a row's way.
[[gnu::always_inline]] inline void debugLine(PlayCueControlFSMAccess& access, const char* text)
{
    if (__builtin_expect(log_vantor_engine_playstatemachine().isDebugEnabled(), 0))
        printDebugLine(access, text);
}

template <StateId state> [[gnu::always_inline]] inline void entry(Machine& machine, PlayCueControlFSMAccess& access)
{
    if constexpr (state == StateId::Unloaded) {
        machine.setEnteringPauseState(true);
        debugLine(access, "Unloaded");
        access.setAllButtonsEnabled(false);
        access.disableAllLEDs();
        access.setPlayingLEDsEnabled(false);
        machine.setEnteringPauseState(false);
    } else if constexpr (state == StateId::Primed) {
        debugLine(access, "Primed");
    } else if constexpr (state == StateId::Analyzing) {
        debugLine(access, "Analyzing");
        access.setCueLEDFlashing(true);
        access.setPlayingLEDsEnabled(false);
    } else if constexpr (state == StateId::Paused) {
        machine.setEnteringPauseState(true);
        debugLine(access, "Paused");
        access.setPauseLEDEnabled(true);
        access.setPlayingLEDsEnabled(false);
        machine.setEnteringPauseState(false);
    } else if constexpr (state == StateId::PausedOnCuePoint) {
        machine.setEnteringPauseState(true);
        debugLine(access, "PausedOnCuePoint");
        access.setPlayingLEDsEnabled(false);
        access.setPauseLEDEnabled(true);
        machine.setEnteringPauseState(false);
        access.setCueLEDFlashing(true);
    } else if constexpr (state == StateId::Playing) {
        if (access.isQuickCueWhilePlaying())
            return;
        machine.setEnteringPlayState(true);
        debugLine(access, "Playing");
        access.setPlayingLEDsEnabled(true);
        access.startPlayback(false);
        machine.setEnteringPlayState(false);
    } else {
        static_assert(state == StateId::Cueing);
        debugLine(access, "Cueing");
        machine.setEnteringPlayState(true);
        access.setCueLEDEnabled(true);
        access.setPlayingLEDsEnabled(false);
        machine.setEnteringPlayState(false);
    }
}

template <StateId state> [[gnu::always_inline]] inline void exit(PlayCueControlFSMAccess& access)
{
    if constexpr (state == StateId::Unloaded) {
        access.setAllButtonsEnabled(true);
    } else if constexpr (state == StateId::Analyzing) {
        access.setCueLEDFlashing(false);
    } else if constexpr (state == StateId::Paused) {
        access.setPauseLEDEnabled(false);
    } else if constexpr (state == StateId::PausedOnCuePoint) {
        access.setPauseLEDEnabled(false);
        access.setCueLEDFlashing(false);
    } else if constexpr (state == StateId::Playing) {
        if (!access.isQuickCueWhilePlaying())
            debugLine(access, "WantsToStopPlaying");
    } else if constexpr (state == StateId::Cueing) {
        access.setCueLEDEnabled(false);
    }
}

// One row, with its guard, behaviours and action known at compile time:
// false when its guard refuses, otherwise exit, action and entry have run.
template <std::size_t I>
[[gnu::always_inline]] inline bool takeRow(Machine& machine, PlayCueControlFSMAccess& access, const EventRecord& event)
{
    constexpr Row row = kRows[I];
    if (!accepts<row.guard>(access))
        return false;
    if constexpr (row.behaviours != Behaviours::EntryOnly)
        exit<row.source>(access);
    act<row.action>(machine, access, event);
    if constexpr (row.behaviours != Behaviours::ExitOnly)
        entry<row.target>(machine, access);
    return true;
}

// What a cell's function answers when every candidate's guard refused, and
// when a row failed with an exception (the state stays).
constexpr int kRefused = -1;
constexpr int kFailed = -2;

[[gnu::cold]] [[gnu::noinline]] int failedRow(
    Machine& machine, PlayCueControlFSMAccess& access, EventId event, StateId state, const char* what)
{
    // The calls already made stay; the entering flags only hold while a
    // behaviour runs, so none may outlive the failed row.
    machine.setEnteringPlayState(false);
    machine.setEnteringPauseState(false);
    qCWarning(log_vantor_engine_playstatemachine).noquote()
        << "[ Deck" << access.deckIndex() + 1 << "]" << eventName(event) << "in" << stateName(state)
        << "failed:" << what;
    return kFailed;
}

// The rows of one state and event, tried in their order with everything
// known at compile time: the target's id once a row has run, else kRefused
// or kFailed. Cell is event * kStateCount + state.
template <std::size_t Cell> int takeCell(Machine& machine, PlayCueControlFSMAccess& access, const EventRecord& event)
{
    constexpr EventId eventId = static_cast<EventId>(Cell / kStateCount);
    constexpr StateId source = static_cast<StateId>(Cell % kStateCount);
    constexpr Candidates cell = kDispatch.cells[Cell / kStateCount][Cell % kStateCount];
    static_assert(cell.count > 0, "a cell without rows has no function");
    try {
        if (takeRow<cell.rows[0]>(machine, access, event))
            return static_cast<int>(kRows[cell.rows[0]].target);
        if constexpr (cell.count > 1) {
            if (takeRow<cell.rows[1]>(machine, access, event))
                return static_cast<int>(kRows[cell.rows[1]].target);
        }
    } catch (const std::exception& error) {
        return failedRow(machine, access, eventId, source, error.what());
    } catch (...) {
        return failedRow(machine, access, eventId, source, "an exception that is not a standard one");
    }
    return kRefused;
}

using CellFunction = int (*)(Machine&, PlayCueControlFSMAccess&, const EventRecord&);
constexpr std::size_t kCellCount = std::size_t { kEventCount } * kStateCount;

template <std::size_t Cell> constexpr CellFunction cellFunction()
{
    if constexpr (kDispatch.cells[Cell / kStateCount][Cell % kStateCount].count == 0)
        return nullptr;
    else
        return &takeCell<Cell>;
}

template <std::size_t... C> constexpr std::array<CellFunction, kCellCount> cellFunctions(std::index_sequence<C...>)
{
    return { cellFunction<C>()... };
}

// One function per state and event (null: no row), as a switch's jump table.
constexpr std::array<CellFunction, kCellCount> kCellFunctions = cellFunctions(std::make_index_sequence<kCellCount> {});

} // namespace

const char* stateName(StateId state)
{
    const auto i = static_cast<std::size_t>(state);
    return i < kStateCount ? kStateNames[i] : "?";
}

const char* eventName(EventId event)
{
    const auto i = static_cast<std::size_t>(event);
    return i < kEventCount ? kEventNames[i] : "?";
}

std::uint8_t Machine::flagsOf(StateId state)
{
    const auto i = static_cast<std::size_t>(state);
    return i < kStateCount ? kStateFlags[i] : 0;
}

void Machine::start()
{
    if (m_access == nullptr) {
        qCWarning(log_vantor_engine_playstatemachine) << "A transport machine without a deck cannot start";
        return;
    }
    setCurrentState(StateId::Unloaded);
    entry<StateId::Unloaded>(*this, *m_access);
}

void Machine::publishStatusTo(MachineStatus* status)
{
    MachineStatus* const next = status ? status : &m_ownStatus;
    if (next == m_status)
        return;
    next->enteringPlayState.store(enteringPlayState(), std::memory_order_release);
    next->enteringPauseState.store(enteringPauseState(), std::memory_order_release);
    next->state.store(currentState(), std::memory_order_release);
    m_status = next;
}

void Machine::setCurrentState(StateId state)
{
    m_state = state;
    m_status->state.store(state, std::memory_order_release);
}

void Machine::visit_current_states(StateVisitor& visitor) const
{
    const auto i = static_cast<std::size_t>(currentState());
    if (i < kStateCount)
        kStates[i]->accept(visitor, 0);
}

[[gnu::cold]] Handled Machine::ignoredWithoutDeck(EventId event)
{
    qCWarning(log_vantor_engine_playstatemachine) << "A transport machine without a deck ignores" << eventName(event);
    return Handled::No;
}

// Inlined into process(): one call per event, as a switch makes.
[[gnu::always_inline]] inline Handled Machine::processOne(const EventRecord& event)
{
    const auto e = static_cast<std::size_t>(event.id);
    const auto s = static_cast<std::size_t>(m_state);
    if (e >= kEventCount || s >= kStateCount)
        return Handled::No;
    const CellFunction cell = kCellFunctions[e * kStateCount + s];
    if (cell == nullptr)
        return Handled::No;
    if (__builtin_expect(m_access == nullptr, 0))
        return ignoredWithoutDeck(event.id);
    const int target = cell(*this, *m_access, event);
    if (__builtin_expect(target >= 0, 1)) {
        setCurrentState(static_cast<StateId>(target));
        return Handled::Yes;
    }
    return target == kRefused ? Handled::GuardRefused : Handled::Yes;
}

Handled Machine::process(const EventRecord& event)
{
    if (isProcessing()) {
        m_queue.push_back(event);
        return Handled::Yes;
    }
    // However this ends, the machine is at rest again afterwards: a mark left
    // set would queue every later event for good.
    class Processing
    {
    public:
        explicit Processing(Machine& machine)
            : m_machine(machine)
        {
            m_machine.m_processing.store(true, std::memory_order_release);
        }
        ~Processing()
        {
            if (!m_machine.m_queue.empty()) {
                m_machine.m_queue.clear();
                m_machine.m_queueHead = 0;
            }
            m_machine.m_processing.store(false, std::memory_order_release);
        }
        Processing(const Processing&) = delete;
        Processing& operator=(const Processing&) = delete;

    private:
        Machine& m_machine;
    };
    const Processing processing(*this);
    const Handled handled = processOne(event);
    if (m_queueHead < m_queue.size())
        processQueued();
    return handled;
}

[[gnu::noinline]] void Machine::processQueued()
{
    while (m_queueHead < m_queue.size()) {
        const EventRecord next = m_queue[m_queueHead++];
        static_cast<void>(processOne(next));
    }
}

} // namespace PlayPauseCueStutterMachine
