// The transport state machine against a recording deck: every row of its
// table with the calls it must make in order (source exit, action, target
// entry), the refusals, every state and event without a row, and the edge
// cases of the behaviours.

#include "recordingfsmaccess.h"

#include "engine/transport/playpausecuestuttermachine.h"
#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <set>
#include <stdexcept>
#include <utility>

namespace
{

using namespace PlayPauseCueStutterMachine;
using transporttest::RecordingFSMAccess;
using Calls = RecordingFSMAccess::Calls;

constexpr int kQuickCue = 3;
constexpr double kQuickCueBeat = 16.5;

Calls join(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What each state's entry and exit do to the deck (debug lines apart), with
// no hot cue fired during playback.
Calls entryCalls(StateId state)
{
    switch (state) {
    case StateId::Unloaded:
        return { "setAllButtonsEnabled(false)", "disableAllLEDs()", "setPlayingLEDsEnabled(false)" };
    case StateId::Primed:
        return {};
    case StateId::Analyzing:
        return { "setCueLEDFlashing(true)", "setPlayingLEDsEnabled(false)" };
    case StateId::Paused:
        return { "setPauseLEDEnabled(true)", "setPlayingLEDsEnabled(false)" };
    case StateId::PausedOnCuePoint:
        return { "setPlayingLEDsEnabled(false)", "setPauseLEDEnabled(true)", "setCueLEDFlashing(true)" };
    case StateId::Playing:
        return { "setPlayingLEDsEnabled(true)", "startPlayback(false)" };
    case StateId::Cueing:
        return { "setCueLEDEnabled(true)", "setPlayingLEDsEnabled(false)" };
    }
    return {};
}

Calls exitCalls(StateId state)
{
    switch (state) {
    case StateId::Unloaded:
        return { "setAllButtonsEnabled(true)" };
    case StateId::Analyzing:
        return { "setCueLEDFlashing(false)" };
    case StateId::Paused:
        return { "setPauseLEDEnabled(false)" };
    case StateId::PausedOnCuePoint:
        return { "setPauseLEDEnabled(false)", "setCueLEDFlashing(false)" };
    case StateId::Cueing:
        return { "setCueLEDEnabled(false)" };
    case StateId::Primed:
    case StateId::Playing:
        return {};
    }
    return {};
}

// The actions, as the deck sees them.
const Calls kNoAction;
const Calls kStartPlayback { "requestAutoMasterIfApplicable()", "startPlayback(false)" };
const Calls kStartAndSwitchToTempo { "requestAutoMasterIfApplicable()", "startPlaybackAndSwitchToTempoSync(false)" };
const Calls kJumpToCueAndPlay { "requestAutoMasterIfApplicable()", "jumpToCuePositionAndPlay()" };
const Calls kCueingFromPaused { "onQuickCuePressed(3, 16.5)", "requestAutoMasterIfApplicable()",
    "startPlayback(true)" };
const Calls kStop { "stopPlayback(false)" };
const Calls kJumpToBeginning { "jumpToBeginning()" };
const Calls kJumpToCue { "jumpToCuePosition(true)" };
const Calls kJumpToCueAndPause { "jumpToCuePositionAndPause()" };
const Calls kJumpToCueAndUpdateSync { "jumpToCuePositionAndUpdateSync()" };
const Calls kSetCue { "cuePositionFromCurrentPosition()" };
const Calls kJumpToQuickCue { "jumpToQuickCuePosition(3, 16.5)" };
const Calls kJumpToQuickCueAndPause { "jumpToQuickCuePositionAndPause(3, 16.5)" };
const Calls kQuickCueUp { "quickCueUp(3, 16.5)" };

struct Conditions {
    bool loading = false;
    bool scratching = false;
    bool cueAfterAnalysis = false;
};
const Conditions kIdle;
const Conditions kLoading { true, false, false };
const Conditions kScratching { false, true, false };
const Conditions kCueAfterAnalysis { false, false, true };
const Conditions kScratchingCueAfterAnalysis { false, true, true };

// Transition: exit, action, entry. Leave: exit only. ReEnter: entry only
// (Playing leaves itself first). Refused: every guard refused, nothing runs.
enum class Kind { Transition, Leave, ReEnter, Refused };

struct Case {
    StateId source;
    EventId event;
    Conditions when;
    StateId target;
    const Calls* action;
    Kind kind = Kind::Transition;
};

using S = StateId;
using E = EventId;
const Calls& none = kNoAction;

// Every row of the table, in its order, with the conditions that select it;
// then the refusals.
const Case kCases[] = {
    { S::Unloaded, E::PlayPause, kLoading, S::Primed, &none },
    { S::Unloaded, E::LoadTrack, kIdle, S::Analyzing, &none },
    { S::Primed, E::PlayPause, kIdle, S::Unloaded, &none },
    { S::Primed, E::LoadTrack, kIdle, S::Playing, &kStartPlayback },
    { S::Paused, E::PlayPause, kIdle, S::Playing, &kStartPlayback },
    { S::Paused, E::PlayPause, kLoading, S::Primed, &none },
    { S::Paused, E::CueDown, kIdle, S::PausedOnCuePoint, &kSetCue },
    { S::Paused, E::PlayStutter, kIdle, S::Playing, &kJumpToCueAndPlay },
    // Tried bottom first: during a load the primed row wins.
    { S::Paused, E::PlayStutter, kLoading, S::Primed, &none },
    { S::Paused, E::UnloadTrack, kIdle, S::Unloaded, &none },
    { S::Paused, E::SetCuePoint, kIdle, S::PausedOnCuePoint, &kSetCue },
    { S::Paused, E::QuickCueDown, kIdle, S::Cueing, &kCueingFromPaused },
    { S::Paused, E::QuickCueUp, kIdle, S::Paused, &kJumpToQuickCueAndPause },
    { S::Paused, E::CloseToCue, kIdle, S::PausedOnCuePoint, &none },
    { S::Analyzing, E::AnalysisFinished, kCueAfterAnalysis, S::PausedOnCuePoint, &kJumpToCue },
    { S::Analyzing, E::AnalysisFinished, kScratchingCueAfterAnalysis, S::PausedOnCuePoint, &kJumpToCue },
    { S::Analyzing, E::AnalysisFinished, kIdle, S::Paused, &kJumpToBeginning },
    { S::Analyzing, E::UnloadTrack, kIdle, S::Unloaded, &none },
    { S::Analyzing, E::PlayPause, kIdle, S::Playing, &kStartPlayback },
    { S::Analyzing, E::PlayStutter, kIdle, S::Playing, &kStartPlayback },
    { S::Analyzing, E::MovePaused, kIdle, S::Paused, &none },
    { S::Analyzing, E::NewCuePointFromOtherDeck, kIdle, S::PausedOnCuePoint, &kJumpToCue },
    { S::Analyzing, E::CueDown, kScratching, S::Cueing, &kStartAndSwitchToTempo },
    { S::Analyzing, E::QuickCueDown, kIdle, S::Cueing, &kCueingFromPaused },
    { S::Playing, E::PlayPause, kIdle, S::Paused, &kStop },
    { S::Playing, E::PlayPause, kLoading, S::Primed, &kStop },
    { S::Playing, E::CueDown, kIdle, S::PausedOnCuePoint, &kJumpToCueAndPause },
    { S::Playing, E::PlayStutter, kIdle, S::Playing, &kJumpToCueAndUpdateSync },
    { S::Playing, E::Pause, kIdle, S::Paused, &kStop },
    { S::Playing, E::UnloadTrack, kIdle, S::Unloaded, &kStop },
    { S::Playing, E::QuickCueDown, kIdle, S::Playing, &kJumpToQuickCue },
    { S::Playing, E::QuickCueUp, kIdle, S::Playing, &kQuickCueUp },
    { S::Playing, E::EndOfFile, kIdle, S::Paused, &kStop },
    { S::Playing, E::SetCuePoint, kIdle, S::Playing, &kSetCue },
    { S::PausedOnCuePoint, E::CueDown, kIdle, S::Cueing, &kStartAndSwitchToTempo },
    { S::PausedOnCuePoint, E::PlayPause, kIdle, S::Playing, &kStartPlayback },
    { S::PausedOnCuePoint, E::PlayPause, kLoading, S::Primed, &none },
    { S::PausedOnCuePoint, E::PlayStutter, kScratching, S::Playing, &kStartAndSwitchToTempo },
    { S::PausedOnCuePoint, E::MovePaused, kIdle, S::Paused, &none },
    { S::PausedOnCuePoint, E::UnloadTrack, kIdle, S::Unloaded, &none },
    { S::PausedOnCuePoint, E::NewCuePointFromOtherDeck, kIdle, S::Paused, &none },
    { S::PausedOnCuePoint, E::QuickCueDown, kIdle, S::Cueing, &kCueingFromPaused },
    { S::Cueing, E::CueUp, kIdle, S::PausedOnCuePoint, &kJumpToCueAndPause },
    { S::Cueing, E::Pause, kIdle, S::Paused, &kStop },
    { S::Cueing, E::PlayPause, kLoading, S::Playing, &none },
    { S::Cueing, E::PlayStutter, kIdle, S::Playing, &none },
    { S::Cueing, E::UnloadTrack, kIdle, S::Unloaded, &kStop },
    { S::Cueing, E::QuickCueUp, kIdle, S::Paused, &kJumpToQuickCueAndPause },
    { S::Cueing, E::QuickCueDown, kIdle, S::Cueing, &kJumpToQuickCue },
    { S::Cueing, E::EndOfFile, kIdle, S::Paused, &kStop },
    { S::Cueing, E::SetCuePoint, kIdle, S::Cueing, &kSetCue },
    { S::Paused, E::ReEnterCurrentState, kIdle, S::Paused, &none, Kind::ReEnter },
    { S::Paused, E::LeaveCurrentState, kIdle, S::Paused, &none, Kind::Leave },
    { S::Playing, E::ReEnterCurrentState, kIdle, S::Playing, &none, Kind::ReEnter },
    { S::Playing, E::LeaveCurrentState, kIdle, S::Playing, &none, Kind::Leave },
    { S::PausedOnCuePoint, E::ReEnterCurrentState, kIdle, S::PausedOnCuePoint, &none, Kind::ReEnter },
    { S::PausedOnCuePoint, E::LeaveCurrentState, kIdle, S::PausedOnCuePoint, &none, Kind::Leave },
    { S::Cueing, E::ReEnterCurrentState, kIdle, S::Cueing, &none, Kind::ReEnter },
    { S::Cueing, E::LeaveCurrentState, kIdle, S::Cueing, &none, Kind::Leave },
    // Refusals: no load, so Unloaded does not prime; a scratched deck does not
    // preview from the cue point; after analysis, scratching with "Track
    // Start" keeps the deck analysing.
    { S::Unloaded, E::PlayPause, kIdle, S::Unloaded, &none, Kind::Refused },
    { S::PausedOnCuePoint, E::CueDown, kScratching, S::PausedOnCuePoint, &none, Kind::Refused },
    { S::Analyzing, E::AnalysisFinished, kScratching, S::Analyzing, &none, Kind::Refused },
};

Calls expectedCalls(const Case& c)
{
    switch (c.kind) {
    case Kind::Transition:
        return join({ exitCalls(c.source), *c.action, entryCalls(c.target) });
    case Kind::Leave:
        return exitCalls(c.source);
    case Kind::ReEnter:
        return join({ c.source == S::Playing ? exitCalls(c.source) : Calls {}, entryCalls(c.source) });
    case Kind::Refused:
        return {};
    }
    return {};
}

std::string describe(const Case& c)
{
    return std::string(eventName(c.event)) + " in " + stateName(c.source) + (c.when.loading ? " loading" : "")
        + (c.when.scratching ? " scratching" : "") + (c.when.cueAfterAnalysis ? " cue-after-analysis" : "");
}

EventRecord quickCueEvent(EventId id)
{
    return { id, kQuickCue, kQuickCueBeat };
}

struct Rig {
    RecordingFSMAccess access;
    Machine machine;

    explicit Rig(StateId state, Conditions when = kIdle)
        : machine(state)
    {
        machine.setPlayCueControl(&access);
        access.loading = when.loading;
        access.scratching = when.scratching;
        access.cueAfterAnalysis = when.cueAfterAnalysis;
    }
};

TEST(TransportMachine, EveryRowMakesItsCallsInOrder)
{
    std::size_t rows = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(describe(c));
        Rig rig(c.source, c.when);
        const Handled handled = rig.machine.process(quickCueEvent(c.event));
        EXPECT_EQ(handled, c.kind == Kind::Refused ? Handled::GuardRefused : Handled::Yes);
        EXPECT_EQ(rig.machine.currentState(), c.target);
        EXPECT_EQ(rig.access.calls, expectedCalls(c));
        EXPECT_FALSE(rig.machine.enteringPlayState());
        EXPECT_FALSE(rig.machine.enteringPauseState());
        EXPECT_FALSE(rig.machine.isProcessing());
        rows += c.kind == Kind::Refused ? 0 : 1;
    }
    // The 58 rows and the second way through the after-analysis pair.
    EXPECT_EQ(rows, 59u);
}

TEST(TransportMachine, EventsWithoutARowAreIgnoredWithoutATrace)
{
    std::set<std::pair<StateId, EventId>> withRows;
    for (const Case& c : kCases)
        withRows.insert({ c.source, c.event });
    EXPECT_EQ(withRows.size(), 53u); // five pairs have two rows each

    int ignored = 0;
    for (int s = 0; s < kStateCount; ++s) {
        for (int e = 0; e < kEventCount; ++e) {
            const auto state = static_cast<StateId>(s);
            const auto event = static_cast<EventId>(e);
            if (withRows.count({ state, event }) != 0)
                continue;
            SCOPED_TRACE(std::string(eventName(event)) + " in " + stateName(state));
            const testsupport::LogCapture log;
            Rig rig(state, kLoading);
            EXPECT_EQ(rig.machine.process(quickCueEvent(event)), Handled::No);
            EXPECT_EQ(rig.machine.currentState(), state);
            EXPECT_TRUE(rig.access.calls.empty());
            EXPECT_TRUE(rig.access.queries.empty());
            EXPECT_TRUE(log.entries().empty());
            ++ignored;
        }
    }
    EXPECT_EQ(ignored, kStateCount * kEventCount - 53);
}

TEST(TransportMachine, FlagsFollowTheCurrentState)
{
    struct Flags {
        StateId state;
        bool playing, primed, atCue, noTrack;
    };
    const Flags table[] = {
        { S::Unloaded, false, false, false, true },
        { S::Primed, false, true, false, false },
        { S::Paused, false, false, false, false },
        { S::Analyzing, false, false, false, false },
        { S::Playing, true, false, false, false },
        { S::PausedOnCuePoint, false, false, true, false },
        { S::Cueing, true, false, false, false },
    };
    for (const Flags& f : table) {
        SCOPED_TRACE(stateName(f.state));
        const Machine machine(f.state);
        EXPECT_EQ(machine.is_flag_active<Machine::IsPlaying>(), f.playing);
        EXPECT_EQ(machine.is_flag_active<Machine::IsPrimed>(), f.primed);
        EXPECT_EQ(machine.is_flag_active<Machine::IsAtCuePoint>(), f.atCue);
        EXPECT_EQ(machine.is_flag_active<Machine::NoTrackLoaded>(), f.noTrack);
        StateVisitor visitor;
        machine.visit_current_states(visitor);
        EXPECT_STREQ(visitor.stateName, stateName(f.state));
    }
}

TEST(TransportMachine, StartsUnloadedWithButtonsDisabledAndLightsOff)
{
    RecordingFSMAccess access;
    Machine machine;
    machine.setPlayCueControl(&access);
    machine.start();
    EXPECT_EQ(machine.currentState(), S::Unloaded);
    EXPECT_EQ(access.calls, entryCalls(S::Unloaded));
    EXPECT_TRUE(machine.is_flag_active<Machine::NoTrackLoaded>());
    EXPECT_FALSE(machine.is_flag_active<Machine::IsPlaying>());
    EXPECT_FALSE(machine.is_flag_active<Machine::IsPrimed>());

    // Primed while loading, then cancelled.
    access.clear();
    access.loading = true;
    EXPECT_EQ(machine.process_event(PlayPause {}), Handled::Yes);
    EXPECT_EQ(machine.currentState(), S::Primed);
    EXPECT_EQ(access.calls, Calls { "setAllButtonsEnabled(true)" });
    access.clear();
    EXPECT_EQ(machine.process_event(PlayPause {}), Handled::Yes);
    EXPECT_EQ(machine.currentState(), S::Unloaded);
    EXPECT_EQ(access.calls, entryCalls(S::Unloaded));
}

TEST(TransportMachine, LoadWhilePrimedPlaysWithTheEnteringFlagHeld)
{
    Rig rig(S::Primed);
    std::vector<bool> entering;
    std::vector<bool> playingFlag;
    rig.access.afterCall = [&](const std::string&) {
        entering.push_back(rig.machine.enteringPlayState());
        playingFlag.push_back(rig.machine.is_flag_active<Machine::IsPlaying>());
    };
    EXPECT_EQ(rig.machine.process_event(LoadTrack {}), Handled::Yes);
    EXPECT_EQ(rig.access.calls,
        (Calls { "requestAutoMasterIfApplicable()", "startPlayback(false)", "setPlayingLEDsEnabled(true)",
            "startPlayback(false)" }));
    EXPECT_EQ(entering, std::vector<bool>(4, true));
    // The state changes only after the entry: it still reads as Primed.
    EXPECT_EQ(playingFlag, std::vector<bool>(4, false));
    EXPECT_EQ(rig.machine.currentState(), S::Playing);
    EXPECT_FALSE(rig.machine.enteringPlayState());
    EXPECT_TRUE(rig.machine.is_flag_active<Machine::IsPlaying>());
}

TEST(TransportMachine, PauseEntriesHoldTheEnteringPauseFlag)
{
    struct Row {
        StateId source;
        EventId event;
        const char* light; // a call made inside the entry
    };
    const Row rows[] = {
        { S::Playing, E::Pause, "setPauseLEDEnabled(true)" },
        { S::Playing, E::CueDown, "setPauseLEDEnabled(true)" },
        { S::Paused, E::UnloadTrack, "disableAllLEDs()" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(eventName(r.event));
        Rig rig(r.source);
        bool enteringAtLight = false;
        rig.access.afterCall = [&](const std::string& call) {
            if (call == r.light)
                enteringAtLight = rig.machine.enteringPauseState();
        };
        static_cast<void>(rig.machine.process({ r.event, 0, 0.0 }));
        EXPECT_TRUE(enteringAtLight);
        EXPECT_FALSE(rig.machine.enteringPauseState());
    }
}

TEST(TransportMachine, HotCueDuringPlaybackMakesOneCallAndNoLightChange)
{
    for (const EventId event : { E::QuickCueDown, E::QuickCueUp }) {
        SCOPED_TRACE(eventName(event));
        Rig rig(S::Playing);
        rig.access.quickCueWhilePlaying = true;
        EXPECT_EQ(rig.machine.process(quickCueEvent(event)), Handled::Yes);
        EXPECT_EQ(rig.access.calls, event == E::QuickCueDown ? kJumpToQuickCue : kQuickCueUp);
        EXPECT_EQ(rig.access.queries, (Calls { "isQuickCueWhilePlaying()", "isQuickCueWhilePlaying()" }));
        EXPECT_EQ(rig.machine.currentState(), S::Playing);
    }
}

TEST(TransportMachine, HotCuePreviewFromTheCuePointEndsPaused)
{
    Rig rig(S::PausedOnCuePoint);
    static_cast<void>(rig.machine.process(quickCueEvent(E::QuickCueDown)));
    EXPECT_EQ(rig.machine.currentState(), S::Cueing);
    rig.access.clear();
    static_cast<void>(rig.machine.process(quickCueEvent(E::QuickCueUp)));
    EXPECT_EQ(rig.machine.currentState(), S::Paused);
    EXPECT_EQ(rig.access.calls,
        (Calls { "setCueLEDEnabled(false)", "jumpToQuickCuePositionAndPause(3, 16.5)", "setPauseLEDEnabled(true)",
            "setPlayingLEDsEnabled(false)" }));
}

TEST(TransportMachine, AFailingActionLeavesTheSourceStateAndTheMachineUsable)
{
    Rig rig(S::Paused);
    rig.access.afterCall = [](const std::string& call) {
        if (call == "startPlayback(false)")
            throw std::runtime_error("deck gone");
    };
    {
        const testsupport::LogCapture log;
        EXPECT_EQ(rig.machine.process_event(PlayPause {}), Handled::Yes);
        EXPECT_TRUE(log.contains(QStringLiteral("[ Deck 1 ] PlayPause in Paused failed: deck gone")));
    }
    EXPECT_EQ(rig.machine.currentState(), S::Paused);
    // Calls made before the failure stay made; the entering flag does not stick.
    EXPECT_EQ(rig.access.calls,
        (Calls { "setPauseLEDEnabled(false)", "requestAutoMasterIfApplicable()", "startPlayback(false)" }));
    EXPECT_FALSE(rig.machine.enteringPlayState());
    EXPECT_FALSE(rig.machine.isProcessing());

    rig.access.afterCall = nullptr;
    rig.access.clear();
    EXPECT_EQ(rig.machine.process_event(CloseToCue {}), Handled::Yes);
    EXPECT_EQ(rig.machine.currentState(), S::PausedOnCuePoint);
}

TEST(TransportMachine, AnExceptionOfAnyKindLeavesTheMachineAtRest)
{
    Rig rig(S::Playing);
    // The cue return submits a pause (queued behind it), then the deck throws
    // something that is no standard exception.
    rig.access.afterCall = [&](const std::string& call) {
        if (call == "jumpToCuePositionAndPause()") {
            static_cast<void>(rig.machine.process_event(Pause {}));
            throw 42;
        }
    };
    {
        const testsupport::LogCapture log;
        EXPECT_EQ(rig.machine.process_event(CueDown {}), Handled::Yes);
        EXPECT_TRUE(log.contains(
            QStringLiteral("[ Deck 1 ] CueDown in Playing failed: an exception that is not a standard one")));
    }
    // The failed row kept its source state; the queued pause ran after it.
    EXPECT_EQ(rig.access.calls,
        (Calls { "jumpToCuePositionAndPause()", "stopPlayback(false)", "setPauseLEDEnabled(true)",
            "setPlayingLEDsEnabled(false)" }));
    EXPECT_EQ(rig.machine.currentState(), S::Paused);
    EXPECT_FALSE(rig.machine.isProcessing());
    EXPECT_EQ(writeArchive(rig.machine), writeArchive(S::Paused, false));

    // Still alive: the next event runs at once instead of waiting in the queue.
    rig.access.afterCall = nullptr;
    rig.access.clear();
    EXPECT_EQ(rig.machine.process_event(PlayPause {}), Handled::Yes);
    EXPECT_EQ(rig.machine.currentState(), S::Playing);
    EXPECT_EQ(rig.access.calls.back(), "startPlayback(false)");
}

TEST(TransportMachine, AnEventSubmittedWhileProcessingWaitsInTheQueue)
{
    Rig rig(S::Paused);
    Handled queued = Handled::No;
    StateId stateWhenSubmitted = S::Unloaded;
    rig.access.afterCall = [&](const std::string& call) {
        if (call == "requestAutoMasterIfApplicable()") {
            stateWhenSubmitted = rig.machine.currentState();
            queued = rig.machine.process_event(Pause {});
        }
    };
    EXPECT_EQ(rig.machine.process_event(PlayPause {}), Handled::Yes);
    EXPECT_EQ(queued, Handled::Yes);
    EXPECT_EQ(stateWhenSubmitted, S::Paused);
    // The pause ran after the start had finished: Playing, then Paused.
    EXPECT_EQ(rig.machine.currentState(), S::Paused);
    EXPECT_EQ(rig.access.calls,
        join({ exitCalls(S::Paused), kStartPlayback, entryCalls(S::Playing), kStop, entryCalls(S::Paused) }));
}

TEST(TransportMachine, DebugLinesNameTheDeckAndTheState)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.engine.playstatemachine.debug=true"));
    QStringList lines;
    {
        const testsupport::LogCapture log;
        Rig rig(S::Paused);
        rig.access.index = 1;
        static_cast<void>(rig.machine.process_event(PlayPause {}));
        static_cast<void>(rig.machine.process_event(Pause {}));
        lines = log.captured();
    }
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("ulvo.vantor.engine.playstatemachine: [ Deck 2 ] Playing"),
            QStringLiteral("ulvo.vantor.engine.playstatemachine: [ Deck 2 ] WantsToStopPlaying"),
            QStringLiteral("ulvo.vantor.engine.playstatemachine: [ Deck 2 ] Paused") }));
}

TEST(TransportMachine, WithoutADeckEventsAreIgnored)
{
    const testsupport::LogCapture log;
    Machine machine(S::Paused);
    EXPECT_EQ(machine.process_event(PlayPause {}), Handled::No);
    EXPECT_EQ(machine.currentState(), S::Paused);
    EXPECT_TRUE(log.contains(QStringLiteral("without a deck")));
}

} // namespace
