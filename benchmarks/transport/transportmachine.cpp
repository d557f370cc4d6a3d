// The deck transport machine beside hand-written code doing the same work.
//
// Dispatch: a cycle of presses and deck events through the machine's table,
// and through a hand-written switch over the same transitions making the same
// calls on the same deck, in turns. The counter "ratio" is the machine's time
// over the switch's.
//
// State text: writing a machine's fifteen tokens and reading them back,
// beside formatting and parsing fifteen integers with std::to_chars and
// std::from_chars, in turns; "ratio" again the first over the second.

#include "engine/transport/playpausecuestuttermachine.h"
#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "engine/transport/playpausecuestuttermachineholder.h"
#include "engine/transport/transportlogging.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string>

namespace
{

using namespace PlayPauseCueStutterMachine;
using Clock = std::chrono::steady_clock;

// A deck that only counts what is done to it.
class CountingDeck final : public PlayCueControlFSMAccess
{
public:
    long calls = 0;

    int deckIndex() const override { return 0; }
    void startPlayback(bool) override { ++calls; }
    void startPlaybackAndSwitchToTempoSync(bool) override { ++calls; }
    void stopPlayback(bool) override { ++calls; }
    void jumpToBeginning() override { ++calls; }
    void jumpToCuePosition(bool) override { ++calls; }
    void jumpToCuePositionAndUpdateSync() override { ++calls; }
    void jumpToCuePositionAndPause() override { ++calls; }
    void jumpToCuePositionAndPlay() override { ++calls; }
    void jumpToQuickCuePositionAndPause(int, double) override { ++calls; }
    void jumpToQuickCuePosition(int, double) override { ++calls; }
    void quickCueUp(int, double) override { ++calls; }
    void cuePositionFromCurrentPosition() override { ++calls; }
    void setAllButtonsEnabled(bool) override { ++calls; }
    void disableAllLEDs() override { ++calls; }
    void setPlayStutterLEDEnabled(bool) override { ++calls; }
    void setPauseLEDEnabled(bool) override { ++calls; }
    void setPlayingLEDsEnabled(bool) override { ++calls; }
    void setCueLEDEnabled(bool) override { ++calls; }
    void setCueLEDFlashing(bool) override { ++calls; }
    void requestAutoMasterIfApplicable() override { ++calls; }
    bool shallJumpToCuePositionAfterAnalysis() const override { return false; }
    bool isPlaying() const override { return false; }
    bool isLoading() const override { return false; }
    void onQuickCuePressed(int, double) override { ++calls; }
    void onQuickCueReleased(int, double) override { ++calls; }
    bool isScratching() override { return false; }
    bool isQuickCueWhilePlaying() const override { return false; }
};

// The hand-written reference: the same transitions as nested switches, with
// the same entries, exits, actions, guards, debug-line checks and flags.
class SwitchMachine
{
public:
    explicit SwitchMachine(PlayCueControlFSMAccess& access)
        : m_access(access)
    {
    }
    StateId state = StateId::Paused;
    bool enteringPlay = false;
    bool enteringPause = false;

    void process(const EventRecord& e)
    {
        using S = StateId;
        using E = EventId;
        PlayCueControlFSMAccess& a = m_access;
        const int i = e.quickCueIndex;
        const double p = e.quickCuePositionInBeats;
        switch (state) {
        case S::Unloaded:
            switch (e.id) {
            case E::PlayPause:
                if (a.isLoading())
                    return go(S::Primed, [] {});
                return;
            case E::LoadTrack:
                return go(S::Analyzing, [] {});
            default:
                return;
            }
        case S::Primed:
            switch (e.id) {
            case E::PlayPause:
                return go(S::Unloaded, [] {});
            case E::LoadTrack:
                return go(S::Playing, [&] { start(); });
            default:
                return;
            }
        case S::Paused:
            switch (e.id) {
            case E::PlayPause:
                if (a.isLoading())
                    return go(S::Primed, [] {});
                return go(S::Playing, [&] { start(); });
            case E::CueDown:
            case E::SetCuePoint:
                return go(S::PausedOnCuePoint, [&] { a.cuePositionFromCurrentPosition(); });
            case E::PlayStutter:
                if (a.isLoading())
                    return go(S::Primed, [] {});
                return go(S::Playing, [&] { playing([&] { a.jumpToCuePositionAndPlay(); }); });
            case E::UnloadTrack:
                return go(S::Unloaded, [] {});
            case E::QuickCueDown:
                return go(S::Cueing, [&] { cueingFromPaused(i, p); });
            case E::QuickCueUp:
                return go(S::Paused, [&] { a.jumpToQuickCuePositionAndPause(i, p); });
            case E::CloseToCue:
                return go(S::PausedOnCuePoint, [] {});
            case E::LeaveCurrentState:
                return exit(S::Paused);
            case E::ReEnterCurrentState:
                return entry(S::Paused);
            default:
                return;
            }
        case S::Analyzing:
            switch (e.id) {
            case E::AnalysisFinished:
                if (!a.isScratching() && !a.shallJumpToCuePositionAfterAnalysis())
                    return go(S::Paused, [&] { a.jumpToBeginning(); });
                if (a.shallJumpToCuePositionAfterAnalysis())
                    return go(S::PausedOnCuePoint, [&] { a.jumpToCuePosition(true); });
                return;
            case E::UnloadTrack:
                return go(S::Unloaded, [] {});
            case E::PlayPause:
            case E::PlayStutter:
                return go(S::Playing, [&] { start(); });
            case E::MovePaused:
                return go(S::Paused, [] {});
            case E::NewCuePointFromOtherDeck:
                return go(S::PausedOnCuePoint, [&] { a.jumpToCuePosition(true); });
            case E::CueDown:
                return go(S::Cueing, [&] { playing([&] { a.startPlaybackAndSwitchToTempoSync(false); }); });
            case E::QuickCueDown:
                return go(S::Cueing, [&] { cueingFromPaused(i, p); });
            default:
                return;
            }
        case S::Playing:
            switch (e.id) {
            case E::PlayPause:
                if (a.isLoading())
                    return go(S::Primed, [&] { a.stopPlayback(false); });
                return go(S::Paused, [&] { a.stopPlayback(false); });
            case E::CueDown:
                return go(S::PausedOnCuePoint, [&] { a.jumpToCuePositionAndPause(); });
            case E::PlayStutter:
                return go(S::Playing, [&] { a.jumpToCuePositionAndUpdateSync(); });
            case E::Pause:
            case E::EndOfFile:
                return go(S::Paused, [&] { a.stopPlayback(false); });
            case E::UnloadTrack:
                return go(S::Unloaded, [&] { a.stopPlayback(false); });
            case E::QuickCueDown:
                return go(S::Playing, [&] { a.jumpToQuickCuePosition(i, p); });
            case E::QuickCueUp:
                return go(S::Playing, [&] { a.quickCueUp(i, p); });
            case E::SetCuePoint:
                return go(S::Playing, [&] { a.cuePositionFromCurrentPosition(); });
            case E::LeaveCurrentState:
                return exit(S::Playing);
            case E::ReEnterCurrentState:
                return go(S::Playing, [] {});
            default:
                return;
            }
        case S::PausedOnCuePoint:
            switch (e.id) {
            case E::CueDown:
                if (!a.isScratching())
                    return go(S::Cueing, [&] { playing([&] { a.startPlaybackAndSwitchToTempoSync(false); }); });
                return;
            case E::PlayPause:
                if (a.isLoading())
                    return go(S::Primed, [] {});
                return go(S::Playing, [&] { start(); });
            case E::PlayStutter:
                return go(S::Playing, [&] { playing([&] { a.startPlaybackAndSwitchToTempoSync(false); }); });
            case E::MovePaused:
            case E::NewCuePointFromOtherDeck:
                return go(S::Paused, [] {});
            case E::UnloadTrack:
                return go(S::Unloaded, [] {});
            case E::QuickCueDown:
                return go(S::Cueing, [&] { cueingFromPaused(i, p); });
            case E::LeaveCurrentState:
                return exit(S::PausedOnCuePoint);
            case E::ReEnterCurrentState:
                return entry(S::PausedOnCuePoint);
            default:
                return;
            }
        case S::Cueing:
            switch (e.id) {
            case E::CueUp:
                return go(S::PausedOnCuePoint, [&] { a.jumpToCuePositionAndPause(); });
            case E::Pause:
            case E::EndOfFile:
                return go(S::Paused, [&] { a.stopPlayback(false); });
            case E::PlayPause:
            case E::PlayStutter:
                return go(S::Playing, [] {});
            case E::UnloadTrack:
                return go(S::Unloaded, [&] { a.stopPlayback(false); });
            case E::QuickCueUp:
                return go(S::Paused, [&] { a.jumpToQuickCuePositionAndPause(i, p); });
            case E::QuickCueDown:
                return go(S::Cueing, [&] { a.jumpToQuickCuePosition(i, p); });
            case E::SetCuePoint:
                return go(S::Cueing, [&] { a.cuePositionFromCurrentPosition(); });
            case E::LeaveCurrentState:
                return exit(S::Cueing);
            case E::ReEnterCurrentState:
                return entry(S::Cueing);
            default:
                return;
            }
        }
    }

private:
    template <class Action> void go(StateId target, Action&& action)
    {
        exit(state);
        action();
        entry(target);
        state = target;
    }
    template <class Start> void playing(Start&& start)
    {
        enteringPlay = true;
        m_access.requestAutoMasterIfApplicable();
        start();
        enteringPlay = false;
    }
    void start()
    {
        playing([&] { m_access.startPlayback(false); });
    }
    void cueingFromPaused(int i, double p)
    {
        m_access.onQuickCuePressed(i, p);
        playing([&] { m_access.startPlayback(true); });
    }
    void debugLine(const char* text)
    {
        if (log_vantor_engine_playstatemachine().isDebugEnabled())
            qCDebug(log_vantor_engine_playstatemachine).noquote()
                << "[ Deck" << m_access.deckIndex() + 1 << "]" << text;
    }
    void entry(StateId s)
    {
        PlayCueControlFSMAccess& a = m_access;
        switch (s) {
        case StateId::Unloaded:
            enteringPause = true;
            debugLine("Unloaded");
            a.setAllButtonsEnabled(false);
            a.disableAllLEDs();
            a.setPlayingLEDsEnabled(false);
            enteringPause = false;
            return;
        case StateId::Primed:
            debugLine("Primed");
            return;
        case StateId::Analyzing:
            debugLine("Analyzing");
            a.setCueLEDFlashing(true);
            a.setPlayingLEDsEnabled(false);
            return;
        case StateId::Paused:
            enteringPause = true;
            debugLine("Paused");
            a.setPauseLEDEnabled(true);
            a.setPlayingLEDsEnabled(false);
            enteringPause = false;
            return;
        case StateId::PausedOnCuePoint:
            enteringPause = true;
            debugLine("PausedOnCuePoint");
            a.setPlayingLEDsEnabled(false);
            a.setPauseLEDEnabled(true);
            enteringPause = false;
            a.setCueLEDFlashing(true);
            return;
        case StateId::Playing:
            if (a.isQuickCueWhilePlaying())
                return;
            enteringPlay = true;
            debugLine("Playing");
            a.setPlayingLEDsEnabled(true);
            a.startPlayback(false);
            enteringPlay = false;
            return;
        case StateId::Cueing:
            debugLine("Cueing");
            enteringPlay = true;
            a.setCueLEDEnabled(true);
            a.setPlayingLEDsEnabled(false);
            enteringPlay = false;
            return;
        }
    }
    void exit(StateId s)
    {
        PlayCueControlFSMAccess& a = m_access;
        switch (s) {
        case StateId::Unloaded:
            a.setAllButtonsEnabled(true);
            return;
        case StateId::Primed:
            return;
        case StateId::Analyzing:
            a.setCueLEDFlashing(false);
            return;
        case StateId::Paused:
            a.setPauseLEDEnabled(false);
            return;
        case StateId::PausedOnCuePoint:
            a.setPauseLEDEnabled(false);
            a.setCueLEDFlashing(false);
            return;
        case StateId::Playing:
            if (!a.isQuickCueWhilePlaying())
                debugLine("WantsToStopPlaying");
            return;
        case StateId::Cueing:
            a.setCueLEDEnabled(false);
            return;
        }
    }

    PlayCueControlFSMAccess& m_access;
};

// A round of a deck's life from Paused back to Paused, with presses that
// have no row on the way.
const EventRecord kCycle[] = {
    { EventId::PlayPause }, // Playing
    { EventId::CueDown }, // PausedOnCuePoint
    { EventId::CueUp }, // ignored
    { EventId::CueDown }, // Cueing
    { EventId::CueUp }, // PausedOnCuePoint
    { EventId::PlayPause }, // Playing
    { EventId::QuickCueDown, 2, 32.0 }, // Playing
    { EventId::QuickCueUp, 2, 32.0 }, // Playing
    { EventId::PlayStutter }, // Playing
    { EventId::Pause }, // Paused
    { EventId::Pause }, // ignored
    { EventId::CloseToCue }, // PausedOnCuePoint
    { EventId::MovePaused }, // Paused
    { EventId::QuickCueDown, 1, 8.0 }, // Cueing
    { EventId::PlayPause }, // Playing
    { EventId::EndOfFile }, // Paused
};
constexpr long kCycleLength = sizeof(kCycle) / sizeof(kCycle[0]);

void BM_DispatchBesideHandWrittenSwitch(benchmark::State& state)
{
    CountingDeck machineDeck;
    CountingDeck switchDeck;
    Machine machine(StateId::Paused);
    machine.setPlayCueControl(&machineDeck);
    SwitchMachine reference(switchDeck);
    constexpr int kRounds = 64;
    Clock::duration machineTime {}, switchTime {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int r = 0; r < kRounds; ++r)
            for (const EventRecord& event : kCycle)
                benchmark::DoNotOptimize(machine.process(event));
        const Clock::time_point t1 = Clock::now();
        for (int r = 0; r < kRounds; ++r)
            for (const EventRecord& event : kCycle) {
                reference.process(event);
                benchmark::DoNotOptimize(reference.state);
            }
        switchTime += Clock::now() - t1;
        machineTime += t1 - t0;
    }
    if (machineDeck.calls != switchDeck.calls || machine.currentState() != reference.state)
        state.SkipWithError("the machine and the switch did different work");
    const double events = static_cast<double>(state.iterations()) * kRounds * kCycleLength;
    state.counters["ratio"]
        = static_cast<double>(machineTime.count()) / static_cast<double>(std::max<Clock::rep>(1, switchTime.count()));
    state.counters["machineNsPerEvent"] = std::chrono::duration<double, std::nano>(machineTime).count() / events;
    state.counters["switchNsPerEvent"] = std::chrono::duration<double, std::nano>(switchTime).count() / events;
}
BENCHMARK(BM_DispatchBesideHandWrittenSwitch)->Unit(benchmark::kMicrosecond);

// The reference: fifteen integers joined by spaces, then split and parsed.
std::string formatIntegers(const std::array<int, kArchiveTokenCount>& values)
{
    std::string text;
    char digits[16];
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ' ';
        const auto result = std::to_chars(digits, digits + sizeof digits, values[i]);
        text.append(digits, result.ptr);
    }
    return text;
}

bool parseIntegers(const std::string& text, std::array<int, kArchiveTokenCount>& values)
{
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto result = std::from_chars(at, end, values[i]);
        if (result.ec != std::errc())
            return false;
        at = result.ptr;
        if (at < end && *at == ' ')
            ++at;
    }
    return at == end;
}

void BM_StateTextBesideToCharsFromChars(benchmark::State& state)
{
    const Machine machine(StateId::PausedOnCuePoint);
    const std::array<int, kArchiveTokenCount> integers = { 22, 0, 17, 0, 1, 0, 0, 1, 5, 0, 0, 1, 0, 0, 0 };
    std::array<int, kArchiveTokenCount> parsed {};
    constexpr int kRounds = 256;
    Clock::duration archiveTime {}, plainTime {};
    bool ok = true;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int r = 0; r < kRounds; ++r) {
            const std::string text = writeArchive(machine);
            const ArchiveReading reading = readArchive(text);
            ok = ok && reading && *reading.state == StateId::PausedOnCuePoint;
            benchmark::DoNotOptimize(reading);
        }
        const Clock::time_point t1 = Clock::now();
        for (int r = 0; r < kRounds; ++r) {
            const std::string text = formatIntegers(integers);
            ok = ok && parseIntegers(text, parsed) && parsed[8] == 5;
            benchmark::DoNotOptimize(parsed);
        }
        plainTime += Clock::now() - t1;
        archiveTime += t1 - t0;
    }
    if (!ok)
        state.SkipWithError("a text did not read back");
    const double rounds = static_cast<double>(state.iterations()) * kRounds;
    state.counters["ratio"]
        = static_cast<double>(archiveTime.count()) / static_cast<double>(std::max<Clock::rep>(1, plainTime.count()));
    state.counters["archiveNsPerRound"] = std::chrono::duration<double, std::nano>(archiveTime).count() / rounds;
    state.counters["plainNsPerRound"] = std::chrono::duration<double, std::nano>(plainTime).count() / rounds;
}
BENCHMARK(BM_StateTextBesideToCharsFromChars)->Unit(benchmark::kMicrosecond);

// A whole deck-to-deck copy: written under the source's lock, checked, the
// target's state left, its machine replaced and the copied state entered.
void BM_DeckCopy(benchmark::State& state)
{
    CountingDeck sourceDeck;
    CountingDeck targetDeck;
    MachineHolder source(sourceDeck);
    MachineHolder target(targetDeck);
    source.start();
    target.start();
    if (!source.deserialize(writeArchive(StateId::Playing, false)))
        state.SkipWithError("the source did not take its state");
    for (auto _ : state)
        if (!target.deserialize(source.serialize()))
            state.SkipWithError("the target refused the copy");
}
BENCHMARK(BM_DeckCopy)->Unit(benchmark::kNanosecond);

} // namespace
