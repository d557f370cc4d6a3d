// Firing events into a deck's transport machine: a re-entry on the firing
// thread is dropped with its debug line, a press from another thread waits
// for the running one and is never lost, and a restore waits as well.

#include "recordingdeck.h"

#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "engine/transport/playpausecuestuttermachineholder.h"
#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{

using namespace PlayPauseCueStutterMachine;
using transporttest::RecordingFSMAccess;
using S = StateId;
using Deck = transporttest::RecordingDeck;

TEST(TransportFiring, ReEntryOnTheFiringThreadIsDroppedWithItsDebugLine)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.engine.playstatemachine.debug=true"));
    Deck deck(S::Playing);
    bool refired = true;
    // The return to the cue fires CueDown itself, from inside the machine.
    deck.access.afterCall = [&](const std::string& call) {
        if (call == "jumpToCuePositionAndPause()")
            refired = deck.holder.fire(CueDown {});
    };
    QStringList lines;
    {
        const testsupport::LogCapture log;
        EXPECT_TRUE(deck.holder.fire(CueDown {}));
        lines = log.captured();
    }
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(refired);
    EXPECT_EQ(deck.holder.currentState(), S::PausedOnCuePoint);
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "ulvo.vantor.engine.playstatemachine: void PlayCueControl::processEventOnStateMachine(const EventType &) "
        "[EventType = PlayPauseCueStutterMachine::CueDown] Prevented recursive FSM call! Ignoring event.")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
        [](const QString& line) { return line.contains(QStringLiteral("[ Deck 1 ] Firing event:")); }));
}

TEST(TransportFiring, AfterEventRunsInsideTheFiring)
{
    Deck deck(S::Paused);
    bool insideFiring = false;
    StateId stateAfter = S::Unloaded;
    EXPECT_TRUE(deck.holder.fire(PlayPause {}, [&] {
        insideFiring = deck.holder.isFiringOnThisThread();
        stateAfter = deck.holder.currentState();
    }));
    EXPECT_TRUE(insideFiring);
    EXPECT_EQ(stateAfter, S::Playing);
    EXPECT_FALSE(deck.holder.isFiringOnThisThread());
}

TEST(TransportFiring, APressFromAnotherThreadWaitsItsTurn)
{
    Deck deck(S::Paused);
    std::atomic<bool> otherAboutToFire { false };
    std::atomic<bool> otherFired { false };
    std::thread other;
    deck.access.afterCall = [&](const std::string& call) {
        if (call != "requestAutoMasterIfApplicable()" || other.joinable())
            return;
        // While this firing runs, a controller thread presses pause.
        other = std::thread([&] {
            otherAboutToFire = true;
            otherFired = deck.holder.fire(Pause {});
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return otherAboutToFire.load(); }));
        EXPECT_FALSE(otherFired.load());
    };
    EXPECT_TRUE(deck.holder.fire(PlayPause {}));
    other.join();
    EXPECT_TRUE(otherFired.load());
    // Played, then paused by the waiting press.
    EXPECT_EQ(deck.holder.currentState(), S::Paused);
    EXPECT_EQ(std::count(deck.access.calls.begin(), deck.access.calls.end(), "stopPlayback(false)"), 1);
}

TEST(TransportFiring, TenThousandPressesFromTwoThreadsAreAllProcessed)
{
    constexpr int kPresses = 10000;
    Deck deck(S::Paused);
    int processed = 0; // written only inside firings
    auto press = [&] {
        for (int i = 0; i < kPresses; ++i) {
            EXPECT_TRUE(deck.holder.fire(PlayPause {}, [&] { ++processed; }));
            // The queries a controller and the interface make meanwhile.
            static_cast<void>(deck.holder.isFlagActive<Machine::IsPlaying>());
            static_cast<void>(deck.holder.machine()->enteringPlayState());
        }
    };
    std::thread controller(press);
    press();
    controller.join();
    EXPECT_EQ(processed, 2 * kPresses);
    // An even number of play/pause presses: paused again, as often stopped as started.
    EXPECT_EQ(deck.holder.currentState(), S::Paused);
    const auto& calls = deck.access.calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stopPlayback(false)"), kPresses);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "requestAutoMasterIfApplicable()"), kPresses);
}

TEST(TransportFiring, PlayPauseAndCuePressesFromTwoThreadsDuringPlayAreAllProcessed)
{
    constexpr int kPresses = 10000;
    Deck deck(S::Playing);
    int processed = 0; // written only inside firings
    std::thread controller([&] {
        for (int i = 0; i < kPresses; ++i) {
            const bool down = i % 2 == 0;
            const bool fired = down ? deck.holder.fire(CueDown {}, [&] { ++processed; })
                                    : deck.holder.fire(CueUp {}, [&] { ++processed; });
            EXPECT_TRUE(fired);
        }
    });
    for (int i = 0; i < kPresses; ++i)
        EXPECT_TRUE(deck.holder.fire(PlayPause {}, [&] { ++processed; }));
    controller.join();
    EXPECT_EQ(processed, 2 * kPresses);
    EXPECT_FALSE(deck.holder.machine()->enteringPlayState());
    EXPECT_FALSE(deck.holder.machine()->enteringPauseState());
    EXPECT_FALSE(deck.holder.machine()->isProcessing());
}

TEST(TransportFiring, ARestoreFromAnotherThreadWaitsForTheRunningEvent)
{
    Deck deck(S::Paused);
    std::atomic<bool> restoreStarted { false };
    std::atomic<bool> restoreDone { false };
    std::thread doubler;
    StateId stateAtRestore = S::Unloaded;
    deck.access.afterCall = [&](const std::string& call) {
        if (call != "requestAutoMasterIfApplicable()" || doubler.joinable())
            return;
        doubler = std::thread([&] {
            restoreStarted = true;
            EXPECT_TRUE(deck.holder.deserialize(writeArchive(S::PausedOnCuePoint, false)));
            restoreDone = true;
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return restoreStarted.load(); }));
        stateAtRestore = deck.holder.currentState();
        EXPECT_FALSE(restoreDone.load());
    };
    EXPECT_TRUE(deck.holder.fire(PlayPause {}));
    doubler.join();
    EXPECT_EQ(stateAtRestore, S::Paused);
    // The play finished first, then the copy stopped the deck on the cue point.
    EXPECT_EQ(deck.holder.currentState(), S::PausedOnCuePoint);
    EXPECT_EQ(deck.access.calls.back(), "setCueLEDFlashing(true)");
    EXPECT_EQ(std::count(deck.access.calls.begin(), deck.access.calls.end(), "stopPlayback(false)"), 1);
}

} // namespace
