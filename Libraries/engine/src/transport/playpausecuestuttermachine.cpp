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

template <Guard guard> bool accepts(PlayCueControlFSMAccess& access)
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

template <Action action> void act(Machine& machine, PlayCueControlFSMAccess& access, const EventRecord& event)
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

void debugLine(PlayCueControlFSMAccess& access, const char* text)
{
    if (log_vantor_engine_playstatemachine().isDebugEnabled())
        qCDebug(log_vantor_engine_playstatemachine).noquote() << "[ Deck" << access.deckIndex() + 1 << "]" << text;
}

template <StateId state> void entry(Machine& machine, PlayCueControlFSMAccess& access)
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

template <StateId state> void exit(PlayCueControlFSMAccess& access)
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
template <std::size_t I> bool takeRow(Machine& machine, PlayCueControlFSMAccess& access, const EventRecord& event)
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

using RowFunction = bool (*)(Machine&, PlayCueControlFSMAccess&, const EventRecord&);

template <std::size_t... I> constexpr std::array<RowFunction, kRowCount> rowFunctions(std::index_sequence<I...>)
{
    return { &takeRow<I>... };
}

constexpr std::array<RowFunction, kRowCount> kRowFunctions = rowFunctions(std::make_index_sequence<kRowCount> {});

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
    m_status->state.store(state, std::memory_order_release);
}

void Machine::visit_current_states(StateVisitor& visitor) const
{
    const auto i = static_cast<std::size_t>(currentState());
    if (i < kStateCount)
        kStates[i]->accept(visitor, 0);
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
    while (m_queueHead < m_queue.size()) {
        const EventRecord next = m_queue[m_queueHead++];
        static_cast<void>(processOne(next));
    }
    return handled;
}

Handled Machine::processOne(const EventRecord& event)
{
    const auto e = static_cast<std::size_t>(event.id);
    const auto s = static_cast<std::size_t>(currentState());
    if (e >= kEventCount || s >= kStateCount)
        return Handled::No;
    const Candidates& cell = kDispatch.cells[e][s];
    if (cell.count == 0)
        return Handled::No;
    if (m_access == nullptr) {
        qCWarning(log_vantor_engine_playstatemachine)
            << "A transport machine without a deck ignores" << eventName(event.id);
        return Handled::No;
    }
    PlayCueControlFSMAccess& access = *m_access;
    try {
        for (std::uint8_t c = 0; c < cell.count; ++c) {
            const std::uint8_t row = cell.rows[c];
            if (kRowFunctions[row](*this, access, event)) {
                setCurrentState(kRows[row].target);
                return Handled::Yes;
            }
        }
    } catch (const std::exception& error) {
        failedRow(access, event.id, static_cast<StateId>(s), error.what());
        return Handled::Yes;
    } catch (...) {
        failedRow(access, event.id, static_cast<StateId>(s), "an exception that is not a standard one");
        return Handled::Yes;
    }
    return Handled::GuardRefused;
}

[[gnu::cold]] void Machine::failedRow(PlayCueControlFSMAccess& access, EventId event, StateId state, const char* what)
{
    // The calls already made stay; the entering flags only hold while a
    // behaviour runs, so none may outlive the failed row.
    setEnteringPlayState(false);
    setEnteringPauseState(false);
    qCWarning(log_vantor_engine_playstatemachine).noquote()
        << "[ Deck" << access.deckIndex() + 1 << "]" << eventName(event) << "in" << stateName(state)
        << "failed:" << what;
}

} // namespace PlayPauseCueStutterMachine
