#include "engine/timer/vantortimer.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"

#include "ulvo/realtimescope.h"
#include "ulvo/timedrepeater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Records every pass it is told about.
class RecordingReceiver : public ulvo::TimeReceiver
{
public:
    void timeUpdate(double time, double delta, ulvo::TimeService*) override
    {
        times.push_back(time);
        deltas.push_back(delta);
        if (onUpdate)
            onUpdate();
    }
    std::vector<double> times;
    std::vector<double> deltas;
    std::function<void()> onUpdate;
};

TEST(VantorTimer, EngineTimeIsTheSumOfTheBlocksAndReceiversGetTheTimeSinceTheLastPass)
{
    VantorTimer timer;
    RecordingReceiver receiver;
    timer.registerReceiver(&receiver);
    timer.registerReceiver(&receiver);
    timer.registerReceiver(nullptr);
    for (int i = 0; i < 4; ++i)
        timer.updateTime(512.0 / 48000.0);
    timer.process();
    timer.updateTime(0.05);
    timer.process();
    ASSERT_EQ(receiver.times.size(), 2u) << "listed once";
    EXPECT_DOUBLE_EQ(receiver.times[0], 4 * 512.0 / 48000.0);
    EXPECT_DOUBLE_EQ(receiver.deltas[0], 4 * 512.0 / 48000.0);
    EXPECT_DOUBLE_EQ(receiver.deltas[1], 0.05);
    EXPECT_GE(timer.exactTime(), timer.engineTime());
}

// Each row: a block length given to updateTime, or a pass, and what follows.
TEST(VantorTimer, LongBlocksHandTheTimeToTheInternalTimerAndBack)
{
    enum Step { Block, Pass, Tick };
    struct Row {
        Step step;
        double seconds;
        double engineTimeAfter;
        bool internalRunningAfter;
    };
    const Row rows[] = {
        { Block, 0.2, 0.2, false }, // advances and asks for the internal timer
        { Block, 0.2, 0.4, false }, // still advances until the pass starts it
        { Pass, 0, 0.4, true },
        { Block, 0.2, 0.4, true }, // the internal timer advances now
        { Tick, 0, 0.5, true },
        { Tick, 0, 0.6, true },
        { Block, 0.1, 0.6, true }, // the first short block only clears the request
        { Tick, 0, 0.7, true }, // ticks still advance until the pass stops it
        { Pass, 0, 0.7, false },
        { Tick, 0, 0.7, false }, // a late tick does nothing
        { Block, 0.05, 0.75, false },
        { Block, VantorTimer::kInternalInterval, 0.75 + VantorTimer::kInternalInterval, false },
    };
    VantorTimer timer;
    int index = 0;
    for (const Row& row : rows) {
        switch (row.step) {
        case Block:
            timer.updateTime(row.seconds);
            break;
        case Pass:
            timer.process();
            break;
        case Tick:
            timer.internalUpdateTime();
            break;
        }
        EXPECT_NEAR(timer.engineTime(), row.engineTimeAfter, 1e-7) << "row " << index;
        EXPECT_EQ(timer.internalTimerRunning(), row.internalRunningAfter) << "row " << index;
        ++index;
    }
}

TEST(VantorTimer, TheInternalTimerAdvancesTimeOnTheMainThreadWhileBlocksAreLong)
{
    VantorTimer timer;
    timer.updateTime(0.5);
    timer.process();
    ASSERT_TRUE(timer.internalTimerRunning());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return timer.engineTime() > 0.75; }, std::chrono::seconds(30)));
    timer.updateTime(0.01);
    timer.process();
    EXPECT_FALSE(timer.internalTimerRunning());
}

TEST(VantorTimer, CallsPostedBeforeTheAudioThreadIsReadyWaitAndThenRunOldestFirst)
{
    VantorTimer timer;
    std::vector<int> idle;
    std::vector<int> render;
    for (int i = 0; i < 3; ++i) {
        timer.scheduleCallForIdleThread([&idle, i] { idle.push_back(i); });
        timer.scheduleCallForRenderThread([&render, i] { render.push_back(i); });
    }
    timer.process();
    timer.processScheduledIdleCalls();
    timer.processScheduledRealTimeCalls();
    EXPECT_TRUE(idle.empty());
    EXPECT_TRUE(render.empty());

    timer.setAudioThreadReady();
    timer.processScheduledRealTimeCalls();
    timer.process();
    EXPECT_EQ(idle, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(render, (std::vector<int> { 0, 1, 2 }));
    timer.process();
    timer.processScheduledRealTimeCalls();
    EXPECT_EQ(idle.size(), 3u) << "each call runs once";
    EXPECT_EQ(render.size(), 3u);
}

TEST(VantorTimer, AnEmptyCallIsRefusedWhenPostedAndTheRestOfTheBatchRuns)
{
    testsupport::LogCapture log;
    VantorTimer timer;
    timer.setAudioThreadReady();
    int ran = 0;
    timer.scheduleCallForRenderThread([&] { ++ran; });
    timer.scheduleCallForRenderThread({});
    timer.scheduleCallForRenderThread([&] { ++ran; });
    timer.scheduleCallForIdleThread({});
    timer.scheduleCallForIdleThread([&] { ++ran; });
    timer.processScheduledRealTimeCalls();
    timer.process();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(log.count(QStringLiteral("An empty call")), 2);
}

TEST(VantorTimer, TheAudioThreadsPartNeitherAllocatesNorLocks)
{
    ASSERT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    VantorTimer timer;
    timer.setAudioThreadReady();
    std::atomic<int> ran { 0 };
    for (int i = 0; i < 8; ++i)
        timer.scheduleCallForRenderThread([&ran, payload = std::vector<int>(64, i)] { ran += payload[0] >= 0; });
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 100; ++block) {
            timer.processScheduledRealTimeCalls();
            timer.updateTime(block % 10 == 0 ? 0.2 : 256.0 / 44100.0);
        }
        counts = scope.counts();
    });
    audio.join();
    EXPECT_EQ(ran.load(), 8);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    timer.process(); // frees the spent calls here
}

// Spent nodes are kept: once a round of posts has run (idle and render
// calls), the same number of posts again allocates nothing.
TEST(VantorTimer, PostingAgainReusesTheNodesOfCallsThatRan)
{
    ASSERT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    VantorTimer timer;
    timer.setAudioThreadReady();
    int ran = 0;
    const auto round = [&] {
        for (int i = 0; i < 100; ++i) {
            timer.scheduleCallForIdleThread([&ran] { ++ran; });
            timer.scheduleCallForRenderThread([&ran] { ++ran; });
        }
    };
    round();
    timer.processScheduledRealTimeCalls();
    timer.process();
    timer.process(); // the spent render calls come back on a later pass
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        round();
        counts = scope.counts();
    }
    timer.processScheduledRealTimeCalls();
    timer.process();
    EXPECT_EQ(ran, 400);
    EXPECT_EQ(counts.allocations, 0L);
}

TEST(VantorTimer, PostsFromManyThreadsAllRunInEachThreadsOrder)
{
    VantorTimer timer;
    timer.setAudioThreadReady();
    constexpr int kThreads = 4;
    constexpr int kCalls = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i)
                timer.scheduleCallForIdleThread([&seen, t, i] { seen[static_cast<size_t>(t)].push_back(i); });
        });
    std::atomic<bool> posted { false };
    std::thread joiner([&] {
        for (auto& p : posters)
            p.join();
        posted = true;
    });
    while (!posted)
        timer.process();
    joiner.join();
    timer.process();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(kCalls));
        for (int i = 0; i < kCalls; ++i)
            ASSERT_EQ(seen[static_cast<size_t>(t)][static_cast<size_t>(i)], i);
    }
}

TEST(VantorTimer, AReceiverThatStopsItselfIsCalledInThisPassAndGoneBeforeTheNext)
{
    VantorTimer timer;
    RecordingReceiver first;
    RecordingReceiver second;
    first.onUpdate = [&] { timer.unregisterReceiver(&first); };
    // Registered from inside a pass: waits for the next one.
    RecordingReceiver late;
    second.onUpdate = [&] { timer.registerReceiver(&late); };
    timer.registerReceiver(&first);
    timer.registerReceiver(&second);
    timer.updateTime(0.01);
    timer.process();
    EXPECT_EQ(first.times.size(), 1u);
    EXPECT_EQ(second.times.size(), 1u);
    EXPECT_TRUE(late.times.empty());
    timer.updateTime(0.01);
    timer.process();
    EXPECT_EQ(first.times.size(), 1u);
    EXPECT_EQ(second.times.size(), 2u);
    EXPECT_EQ(late.times.size(), 1u);
}

TEST(VantorTimer, TheLastRegistrationWinsAfterOneMadeDuringAPass)
{
    VantorTimer timer;
    RecordingReceiver receiver;
    RecordingReceiver stopper;
    stopper.onUpdate = [&] { timer.unregisterReceiver(&receiver); };
    timer.registerReceiver(&stopper);
    timer.registerReceiver(&receiver);
    timer.process(); // removed in the pass, before its turn
    EXPECT_TRUE(receiver.times.empty());
    timer.unregisterReceiver(&stopper);
    timer.registerReceiver(&receiver); // after the removal
    timer.process();
    EXPECT_EQ(receiver.times.size(), 1u);
}

// A receiver that another destroys in the same pass is never called again.
TEST(VantorTimer, AReceiverDestroyedInAPassIsNotCalledAfterwards)
{
    VantorTimer timer;
    struct Leaving : RecordingReceiver {
        explicit Leaving(VantorTimer& timer)
            : timer(timer)
        {
        }
        ~Leaving() override { timer.unregisterReceiver(this); }
        VantorTimer& timer;
    };
    RecordingReceiver destroyer;
    auto leaving = std::make_unique<Leaving>(timer);
    RecordingReceiver after;
    destroyer.onUpdate = [&] {
        leaving.reset();
        timer.registerReceiver(&after);
    };
    timer.registerReceiver(&destroyer);
    timer.registerReceiver(leaving.get());
    timer.process();
    EXPECT_FALSE(leaving);
    destroyer.onUpdate = nullptr;
    timer.process();
    EXPECT_EQ(destroyer.times.size(), 2u);
    EXPECT_EQ(after.times.size(), 1u);
}

// Advances engine time in blocks the audio thread handles itself.
void advanceTo(VantorTimer& timer, double target)
{
    while (timer.engineTime() < target)
        timer.updateTime(std::min(0.1, target - timer.engineTime()));
}

// Engine times of the passes after a start at about 0, and whether each fires.
TEST(TimedRepeater, FiresAtStartThenAfterTheDelayThenAtMostOncePerPassAPeriodApart)
{
    struct Row {
        double engineTime;
        bool fires;
    };
    const Row rows[] = {
        { 0.5, false },
        { 0.99, false },
        { 1.01, true },
        { 1.03, false },
        { 1.061, true },
        { 1.062, false },
        { 1.2, true },
        { 50.0, true }, // a far jump: one call
        { 50.0, false },
        { 50.02, false },
        { 50.06, true },
    };
    VantorTimer timer;
    int calls = 0;
    Vantor::Utils::TimedRepeater repeater(
        &timer, [&] { ++calls; }, 0.05, 1.0, true);
    repeater.start();
    EXPECT_EQ(calls, 1) << "at start";
    int expected = 1;
    for (const Row& row : rows) {
        advanceTo(timer, row.engineTime);
        timer.process();
        expected += row.fires;
        EXPECT_EQ(calls, expected) << "at " << row.engineTime;
    }
    repeater.stop();
    advanceTo(timer, 60.0);
    timer.process();
    EXPECT_EQ(calls, expected) << "stopped";
    repeater.start();
    EXPECT_EQ(calls, expected + 1) << "started again";
    advanceTo(timer, 60.5);
    timer.process();
    EXPECT_EQ(calls, expected + 1) << "the delay is re-armed";
    advanceTo(timer, 61.1);
    timer.process();
    EXPECT_EQ(calls, expected + 2);
}

TEST(TimedRepeater, StoppingInsideItsOwnCallEndsTheRepeats)
{
    VantorTimer timer;
    int calls = 0;
    std::unique_ptr<Vantor::Utils::TimedRepeater> repeater;
    repeater = std::make_unique<Vantor::Utils::TimedRepeater>(
        &timer,
        [&] {
            if (++calls == 2)
                repeater->stop();
        },
        0.05, 0.0, false);
    repeater->start();
    for (int i = 0; i < 5; ++i) {
        timer.updateTime(0.1);
        timer.process();
    }
    EXPECT_EQ(calls, 2);
}

} // namespace
