#include "engine/transport/playpausecuestuttermachine.h"

#include "engine/transport/transportlogging.h"

#include <exception>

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

bool guardAccepts(Guard guard, PlayCueControlFSMAccess& access)
{
    switch (guard) {
    case Guard::None:
        return true;
    case Guard::LoadInProgress:
        return access.isLoading();
    case Guard::NoLoadInProgress:
        return !access.isLoading();
    case Guard::NotInScratch:
        return !access.isScratching();
    case Guard::ShallJumpToCuePositionAfterAnalysis:
        return access.shallJumpToCuePositionAfterAnalysis();
    case Guard::ShallJumpToBeginningAfterAnalysis:
        return !access.isScratching() && !access.shallJumpToCuePositionAfterAnalysis();
    }
    return false;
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

void act(Action action, const EventRecord& event, Machine& machine, PlayCueControlFSMAccess& access)
{
    const int index = event.quickCueIndex;
    const double position = event.quickCuePositionInBeats;
    switch (action) {
    case Action::None:
    case Action::DoNothing:
        return;
    case Action::StartPlayback: {
        const EnteringPlay entering(machine);
        access.requestAutoMasterIfApplicable();
        access.startPlayback(false);
        return;
    }
    case Action::StartPlaybackAndSwitchToTempoSync: {
        const EnteringPlay entering(machine);
        access.requestAutoMasterIfApplicable();
        access.startPlaybackAndSwitchToTempoSync(false);
        return;
    }
    case Action::JumpToCuePositionAndPlay: {
        const EnteringPlay entering(machine);
        access.requestAutoMasterIfApplicable();
        access.jumpToCuePositionAndPlay();
        return;
    }
    case Action::CueingFromPaused: {
        access.onQuickCuePressed(index, position);
        const EnteringPlay entering(machine);
        access.requestAutoMasterIfApplicable();
        access.startPlayback(true);
        return;
    }
    case Action::StopPlayBack:
        access.stopPlayback(false);
        return;
    case Action::JumpToBeginning:
        access.jumpToBeginning();
        return;
    case Action::JumpToCuePosition:
        access.jumpToCuePosition(true);
        return;
    case Action::JumpToCuePositionAndPause:
        access.jumpToCuePositionAndPause();
        return;
    case Action::JumpToCuePositionAndUpdateSync:
        access.jumpToCuePositionAndUpdateSync();
        return;
    case Action::CuePositionFromCurrentPosition:
        access.cuePositionFromCurrentPosition();
        return;
    case Action::JumpToQuickCuePosition:
        access.jumpToQuickCuePosition(index, position);
        return;
    case Action::JumpToQuickCuePositionAndPause:
        access.jumpToQuickCuePositionAndPause(index, position);
        return;
    case Action::QuickCueUp:
        access.quickCueUp(index, position);
        return;
    }
}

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
    m_current.store(StateId::Unloaded, std::memory_order_release);
    entry(StateId::Unloaded);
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
    m_processing.store(true, std::memory_order_release);
    const Handled handled = processOne(event);
    while (m_queueHead < m_queue.size()) {
        const EventRecord next = m_queue[m_queueHead++];
        static_cast<void>(processOne(next));
    }
    m_queue.clear();
    m_queueHead = 0;
    m_processing.store(false, std::memory_order_release);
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
            const Row& row = kRows[cell.rows[c]];
            if (!guardAccepts(row.guard, access))
                continue;
            if (row.behaviours != Behaviours::EntryOnly)
                exit(row.source);
            act(row.action, event, *this, access);
            if (row.behaviours != Behaviours::ExitOnly)
                entry(row.target);
            m_current.store(row.target, std::memory_order_release);
            return Handled::Yes;
        }
    } catch (const std::exception& error) {
        // The calls already made stay; the entering flags only hold while a
        // behaviour runs, so none may outlive the failed row.
        setEnteringPlayState(false);
        setEnteringPauseState(false);
        qCWarning(log_vantor_engine_playstatemachine).noquote()
            << "[ Deck" << access.deckIndex() + 1 << "]" << eventName(event.id) << "in"
            << stateName(static_cast<StateId>(s)) << "failed:" << error.what();
        return Handled::Yes;
    }
    return Handled::GuardRefused;
}

void Machine::debugLine(const char* text) const
{
    if (log_vantor_engine_playstatemachine().isDebugEnabled())
        qCDebug(log_vantor_engine_playstatemachine).noquote() << "[ Deck" << m_access->deckIndex() + 1 << "]" << text;
}

void Machine::entry(StateId state)
{
    PlayCueControlFSMAccess& access = *m_access;
    switch (state) {
    case StateId::Unloaded:
        setEnteringPauseState(true);
        debugLine("Unloaded");
        access.setAllButtonsEnabled(false);
        access.disableAllLEDs();
        access.setPlayingLEDsEnabled(false);
        setEnteringPauseState(false);
        return;
    case StateId::Primed:
        debugLine("Primed");
        return;
    case StateId::Analyzing:
        debugLine("Analyzing");
        access.setCueLEDFlashing(true);
        access.setPlayingLEDsEnabled(false);
        return;
    case StateId::Paused:
        setEnteringPauseState(true);
        debugLine("Paused");
        access.setPauseLEDEnabled(true);
        access.setPlayingLEDsEnabled(false);
        setEnteringPauseState(false);
        return;
    case StateId::PausedOnCuePoint:
        setEnteringPauseState(true);
        debugLine("PausedOnCuePoint");
        access.setPlayingLEDsEnabled(false);
        access.setPauseLEDEnabled(true);
        setEnteringPauseState(false);
        access.setCueLEDFlashing(true);
        return;
    case StateId::Playing:
        if (access.isQuickCueWhilePlaying())
            return;
        setEnteringPlayState(true);
        debugLine("Playing");
        access.setPlayingLEDsEnabled(true);
        access.startPlayback(false);
        setEnteringPlayState(false);
        return;
    case StateId::Cueing:
        debugLine("Cueing");
        setEnteringPlayState(true);
        access.setCueLEDEnabled(true);
        access.setPlayingLEDsEnabled(false);
        setEnteringPlayState(false);
        return;
    }
}

void Machine::exit(StateId state)
{
    PlayCueControlFSMAccess& access = *m_access;
    switch (state) {
    case StateId::Unloaded:
        access.setAllButtonsEnabled(true);
        return;
    case StateId::Primed:
        return;
    case StateId::Analyzing:
        access.setCueLEDFlashing(false);
        return;
    case StateId::Paused:
        access.setPauseLEDEnabled(false);
        return;
    case StateId::PausedOnCuePoint:
        access.setPauseLEDEnabled(false);
        access.setCueLEDFlashing(false);
        return;
    case StateId::Playing:
        if (!access.isQuickCueWhilePlaying())
            debugLine("WantsToStopPlaying");
        return;
    case StateId::Cueing:
        access.setCueLEDEnabled(false);
        return;
    }
}

} // namespace PlayPauseCueStutterMachine
