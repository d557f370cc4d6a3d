// Firing events into a deck's transport machine: a re-entry on the firing
// thread is dropped with its debug line, a press from another thread is
// posted to the owner's thread and never lost, a restore from another thread
// waits for the running event, and other threads read atomic copies.

#include "recordingdeck.h"

#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "engine/transport/playpausecuestuttermachineholder.h"
#include "engine/transport/postedeventqueue.h"
#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/waituntil.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

TEST(TransportFiring, APressFromAnotherThreadIsPostedToTheOwnersThread)
{
    Deck deck(S::Paused);
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<bool> posted { false };
    std::thread::id pausedOn;
    std::thread other;
    deck.access.afterCall = [&](const std::string& call) {
        if (call != "requestAutoMasterIfApplicable()" || other.joinable())
            return;
        // While this firing runs, a controller thread presses pause: it
        // returns at once, without waiting for the firing to end.
        other = std::thread([&] {
            EXPECT_TRUE(deck.holder.fire(Pause {}, [&] { pausedOn = std::this_thread::get_id(); }));
            posted = true;
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return posted.load(); }));
        EXPECT_EQ(deck.holder.threadsWaitingForTheLock(), 0);
    };
    EXPECT_TRUE(deck.holder.fire(PlayPause {}));
    other.join();
    // Nothing of the pause has run yet: it waits for the owner's event loop.
    EXPECT_EQ(deck.holder.currentState(), S::Playing);
    EXPECT_EQ(std::count(deck.access.calls.begin(), deck.access.calls.end(), "stopPlayback(false)"), 0);

    ASSERT_TRUE(testsupport::pumpUntil([&] { return deck.holder.currentState() == S::Paused; }));
    EXPECT_EQ(pausedOn, owner);
    EXPECT_EQ(std::count(deck.access.calls.begin(), deck.access.calls.end(), "stopPlayback(false)"), 1);
}

TEST(TransportFiring, TenThousandPressesFromTwoThreadsAreAllProcessed)
{
    constexpr int kPresses = 10000;
    Deck deck(S::Paused);
    const std::thread::id owner = std::this_thread::get_id();
    int processed = 0; // written only inside firings, on the owner's thread
    int elsewhere = 0;
    auto count = [&] {
        ++processed;
        if (std::this_thread::get_id() != owner)
            ++elsewhere;
    };
    std::thread controller([&] {
        for (int i = 0; i < kPresses; ++i) {
            EXPECT_TRUE(deck.holder.fire(PlayPause {}, count));
            // The queries a controller makes meanwhile read only atomic copies.
            static_cast<void>(deck.holder.isFlagActive<Machine::IsPlaying>());
            static_cast<void>(deck.holder.isEnteringPlayState());
            static_cast<void>(deck.holder.currentState());
        }
    });
    for (int i = 0; i < kPresses; ++i) {
        EXPECT_TRUE(deck.holder.fire(PlayPause {}, count));
        QCoreApplication::processEvents();
    }
    controller.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return processed == 2 * kPresses; })) << processed;
    EXPECT_EQ(elsewhere, 0);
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
    int processed = 0; // written only inside firings, on the owner's thread
    std::thread controller([&] {
        for (int i = 0; i < kPresses; ++i) {
            const bool down = i % 2 == 0;
            const bool fired = down ? deck.holder.fire(CueDown {}, [&] { ++processed; })
                                    : deck.holder.fire(CueUp {}, [&] { ++processed; });
            EXPECT_TRUE(fired);
            static_cast<void>(deck.holder.isEnteringPauseState());
        }
    });
    for (int i = 0; i < kPresses; ++i) {
        EXPECT_TRUE(deck.holder.fire(PlayPause {}, [&] { ++processed; }));
        QCoreApplication::processEvents();
    }
    controller.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return processed == 2 * kPresses; })) << processed;
    EXPECT_FALSE(deck.holder.isEnteringPlayState());
    EXPECT_FALSE(deck.holder.isEnteringPauseState());
    EXPECT_FALSE(deck.holder.machine()->isProcessing());
}

TEST(TransportFiring, AFireFromAnotherThreadNeitherAllocatesNorLocks)
{
    Deck deck(S::Paused);
    int processed = 0; // written only inside firings, on the owner's thread
    ulvo::RealtimeScope::Counts counts;
    std::thread controller([&] {
        const ulvo::RealtimeScope scope;
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(deck.holder.fire(PlayPause {}, [&processed] { ++processed; }));
        counts = scope.counts();
    });
    controller.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return processed == 100; })) << processed;
    EXPECT_EQ(deck.holder.currentState(), S::Paused);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    }
}

TEST(TransportFiring, AFullQueueOfPressesFromAnotherThreadRefusesTheRestAndTheOwnerWarns)
{
    constexpr int kRefused = 5;
    constexpr int kFired = static_cast<int>(PostedEventQueue::kCapacity) + kRefused;
    Deck deck(S::Paused);
    int processed = 0; // written only inside firings, on the owner's thread
    int accepted = 0;
    std::thread controller([&] {
        for (int i = 0; i < kFired; ++i)
            accepted += deck.holder.fire(PlayPause {}, [&processed] { ++processed; }) ? 1 : 0;
    });
    controller.join();
    EXPECT_EQ(accepted, kFired - kRefused);
    EXPECT_EQ(deck.holder.refusedPostedEvents(), static_cast<std::uint64_t>(kRefused));
    QStringList lines;
    {
        const testsupport::LogCapture log;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return processed == accepted; })) << processed;
        lines = log.captured();
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("ulvo.vantor.engine.playstatemachine: [ Deck 1 ] 5 transport event(s) "
                                              "from other threads dropped: more were waiting than the deck holds")))
        << lines.join('\n').toStdString();
    // The queue takes presses again once the owner has taken it.
    std::thread again([&] { EXPECT_TRUE(deck.holder.fire(PlayPause {}, [&processed] { ++processed; })); });
    again.join();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return processed == accepted + 1; })) << processed;
}

TEST(TransportFiring, APressPostedWhileAFiringRunsTheEventLoopRunsRightAfterThatFiring)
{
    Deck deck(S::Paused);
    std::atomic<bool> posted { false };
    bool pausedDuringTheFiring = false;
    std::thread other;
    deck.access.afterCall = [&](const std::string& call) {
        if (call != "requestAutoMasterIfApplicable()" || other.joinable())
            return;
        other = std::thread([&] {
            EXPECT_TRUE(deck.holder.fire(Pause {}));
            posted = true;
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return posted.load(); }));
        // An action that runs the event loop: the waiting pause is neither
        // run inside this firing nor dropped as a re-entry.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        pausedDuringTheFiring
            = std::count(deck.access.calls.begin(), deck.access.calls.end(), "stopPlayback(false)") > 0;
    };
    EXPECT_TRUE(deck.holder.fire(PlayPause {}));
    other.join();
    EXPECT_FALSE(pausedDuringTheFiring);
    EXPECT_EQ(deck.holder.currentState(), S::Paused);
    EXPECT_EQ(std::count(deck.access.calls.begin(), deck.access.calls.end(), "stopPlayback(false)"), 1);
}

// Counts the wake-ups the application's socket notifiers deliver.
class WakeUpCounter final : public QObject
{
public:
    WakeUpCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~WakeUpCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    WakeUpCounter(const WakeUpCounter&) = delete;
    WakeUpCounter& operator=(const WakeUpCounter&) = delete;
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::SockAct)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

TEST(TransportFiring, AFiringThatRunsTheEventLoopIsNotWokenAgainAndAgainByAWaitingPress)
{
    Deck deck(S::Paused);
    int wakeUps = -1;
    std::thread other;
    deck.access.afterCall = [&](const std::string& call) {
        if (call != "requestAutoMasterIfApplicable()" || other.joinable())
            return;
        other = std::thread([&] { EXPECT_TRUE(deck.holder.fire(Pause {})); });
        other.join();
        const WakeUpCounter counter;
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        wakeUps = counter.count;
    };
    EXPECT_TRUE(deck.holder.fire(PlayPause {}));
    // One wake-up finds the firing under way; the press then waits quietly.
    EXPECT_LE(wakeUps, 1);
    EXPECT_EQ(deck.holder.currentState(), S::Paused);
}

TEST(TransportFiring, PressesFromAnotherThreadThatWaitRunBeforeAPressOnTheOwnersThread)
{
    Deck deck(S::Paused);
    std::vector<int> order;
    std::thread([&] { EXPECT_TRUE(deck.holder.fire(PlayPause {}, [o = &order] { o->push_back(1); })); }).join();
    // The owner's loop has not run yet: the posted play still goes first.
    EXPECT_TRUE(deck.holder.fire(Pause {}, [&] { order.push_back(2); }));
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(deck.holder.currentState(), S::Paused);
    testsupport::pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(deck.holder.currentState(), S::Paused);
}

TEST(TransportFiring, WithoutAnEventLoopOnTheOwnersThreadAPressFromAnotherThreadIsRefused)
{
    std::unique_ptr<Deck> first;
    std::unique_ptr<Deck> second;
    std::vector<testsupport::LogCapture::Entry> entries;
    {
        const testsupport::LogCapture log;
        // A plain thread has no event dispatcher; each deck says so.
        std::thread([&] {
            first = std::make_unique<Deck>(S::Paused);
            second = std::make_unique<Deck>(S::Paused, 1);
        }).join();
        entries = log.entries();
    }
    ASSERT_EQ(entries.size(), 2u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].type, QtWarningMsg);
        EXPECT_EQ(entries[i].category, QStringLiteral("ulvo.vantor.engine.playstatemachine"));
        EXPECT_EQ(entries[i].text.toStdString(),
            "[ Deck " + std::to_string(i + 1)
                + " ] Transport events from other threads will be refused: this thread has no event loop");
    }
    EXPECT_FALSE(first->holder.fire(PlayPause {}));
    EXPECT_FALSE(first->holder.fire(Pause {}));
    EXPECT_EQ(first->holder.refusedPostedEvents(), 2u);
    EXPECT_EQ(second->holder.refusedPostedEvents(), 0u);
    std::thread([&] {
        first.reset();
        second.reset();
    }).join();
}

// A deck freed by another thread while the owner's thread runs its posted
// press: the free waits for that to end.
struct FreedWhileTakingPosted {
    std::unique_ptr<Deck> deck;
    std::thread freer;
    std::atomic<bool> freed { false };
    bool freedDuringTheFiring = true;
};

TEST(TransportFiring, AHolderFreedOnAnotherThreadWaitsForThePostedPressRunningOnTheOwnersThread)
{
    FreedWhileTakingPosted test;
    test.deck = std::make_unique<Deck>(S::Paused);
    const MachineHolder* holder = &test.deck->holder;
    std::thread([&] {
        EXPECT_TRUE(test.deck->holder.fire(PlayPause {}, [t = &test, holder] {
            t->freer = std::thread([t] {
                t->deck.reset();
                t->freed = true;
            });
            // The free has reached the holder and waits for this firing.
            EXPECT_TRUE(testsupport::waitUntil([holder] { return holder->threadsWaitingToStopPostedEvents() == 1; }));
            t->freedDuringTheFiring = t->freed.load();
        }));
    }).join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return test.freed.load(); }));
    test.freer.join();
    EXPECT_FALSE(test.freedDuringTheFiring);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(TransportFiring, AHolderFreedOnAnotherThreadLeavesTheOwnersLoopQuiet)
{
    auto deck = std::make_unique<Deck>(S::Paused);
    // A press waits, and has woken the owner's loop, when the holder goes.
    std::thread([&] { EXPECT_TRUE(deck->holder.fire(PlayPause {})); }).join();
    std::thread([&] { deck.reset(); }).join();
    QStringList lines;
    int wakeUps = -1;
    {
        const testsupport::LogCapture log;
        {
            // Until its deletion runs, the watch's quieted eventfd wakes nothing.
            const WakeUpCounter counter;
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
            wakeUps = counter.count;
        }
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        lines = log.captured();
    }
    EXPECT_EQ(wakeUps, 0);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

TEST(TransportFiring, ARestoreFromAnotherThreadWaitsForTheRunningEvent)
{
    Deck deck(S::Paused);
    std::atomic<bool> restoreDone { false };
    std::thread doubler;
    StateId stateAtRestore = S::Unloaded;
    deck.access.afterCall = [&](const std::string& call) {
        if (call != "requestAutoMasterIfApplicable()" || doubler.joinable())
            return;
        doubler = std::thread([&] {
            EXPECT_TRUE(deck.holder.deserialize(writeArchive(S::PausedOnCuePoint, false)));
            restoreDone = true;
        });
        // Seen waiting for the lock, not merely started.
        ASSERT_TRUE(testsupport::waitUntil([&] { return deck.holder.threadsWaitingForTheLock() == 1; }));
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
    EXPECT_EQ(deck.holder.threadsWaitingForTheLock(), 0);
}

TEST(TransportFiring, OtherThreadsReadTheCopiesOfTheCurrentMachine)
{
    Deck deck(S::Paused);
    std::atomic<bool> seenEntering { false };
    std::atomic<bool> stop { false };
    // A reader thread, as the deck's render asks while a play starts.
    std::thread reader([&] {
        while (!stop.load()) {
            if (deck.holder.isEnteringPlayState())
                seenEntering = true;
        }
    });
    deck.access.afterCall = [&](const std::string& call) {
        if (call == "startPlayback(false)") {
            ASSERT_TRUE(testsupport::waitUntil([&] { return seenEntering.load(); }));
        }
    };
    EXPECT_TRUE(deck.holder.fire(PlayPause {}));
    stop = true;
    reader.join();
    EXPECT_TRUE(seenEntering.load());
    EXPECT_FALSE(deck.holder.isEnteringPlayState());

    // A restore replaces the machine; the copies follow the new one only.
    deck.access.afterCall = nullptr;
    const std::shared_ptr<Machine> previous = deck.holder.machine();
    ASSERT_TRUE(deck.holder.deserialize(writeArchive(S::PausedOnCuePoint, false)));
    EXPECT_NE(deck.holder.machine(), previous);
    EXPECT_EQ(deck.holder.currentState(), S::PausedOnCuePoint);
    EXPECT_TRUE(deck.holder.isFlagActive<Machine::IsAtCuePoint>());
    previous->setEnteringPlayState(true);
    EXPECT_FALSE(deck.holder.isEnteringPlayState());
}

} // namespace
