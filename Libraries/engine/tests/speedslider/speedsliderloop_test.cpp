// The neutral blink and the tempo flash under the real main event loop, and
// the render thread's reads while the fader moves.
#include "deferringstatemap.h"
#include "speedslidertestsupport.h"

#include "testsupport/pumpuntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using speedslidertest::Rig;
using Clock = std::chrono::steady_clock;

// Records every announcement of a two-state: its state and when.
class TwoStateLog : public Property::Observer, public ulvo::refcounted
{
public:
    struct Entry {
        Clock::time_point at;
        bool on;
    };

    explicit TwoStateLog(ulvo::refptr<Property> property)
        : m_property(std::move(property))
    {
        m_property->addObserver(this);
    }

    void stateChanged(Property*) override
    {
        const auto twoState
            = speedslidertest::translatorAt<TwoStateTranslator>(m_property->stateMap().get(), m_property->path());
        entries.push_back({ Clock::now(), twoState && twoState->state() });
    }

    // The number of changes of the state among the entries.
    int toggles() const
    {
        int count = 0;
        for (std::size_t i = 1; i < entries.size(); ++i)
            count += entries[i].on != entries[i - 1].on ? 1 : 0;
        return count;
    }

    std::vector<Entry> entries;

private:
    const ulvo::refptr<Property> m_property;
};

// Lets posted calls and a running blink finish.
void settle(const SpeedSliderControl& slider)
{
    testsupport::pumpFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !slider.neutralFilter().isHolding(); }));
}

TEST(SpeedSliderLoop, ACrossingBlinksTheNeutralIndicatorForAtLeastFiveMilliseconds)
{
    Rig rig;
    rig.moveFader(0.51f);
    settle(*rig.slider);
    int resets = 0;
    QObject::connect(&rig.slider->neutralFilter(), &TimedSimpleFilter::reset, [&] { ++resets; });
    const ulvo::refptr<TwoStateLog> log(new TwoStateLog(rig.map->findProperty("/Engine/Deck1/SpeedNeutral")));

    rig.moveFader(0.49f);
    EXPECT_FALSE(rig.neutral()) << "the move itself shows the true state";
    // The blink lights it from the next turn of the loop and holds it; the
    // log, not a poll, says when (one slow turn may run both the blink and
    // its end).
    const auto firstOn
        = [&] { return std::find_if(log->entries.begin(), log->entries.end(), [](const auto& e) { return e.on; }); };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return firstOn() != log->entries.end(); }));
    if (rig.slider->neutralFilter().isHolding()) {
        rig.slider->updateSpeedNeutral();
        EXPECT_TRUE(rig.neutral()) << "refused while the blink holds";
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return resets == 1
            && std::find_if(firstOn(), log->entries.end(), [](const auto& e) { return !e.on; }) != log->entries.end();
    }));
    EXPECT_FALSE(rig.neutral());

    // On and off once each in the log, at least 5 ms apart.
    const auto on = firstOn();
    ASSERT_NE(on, log->entries.end());
    const auto off = std::find_if(on, log->entries.end(), [](const auto& e) { return !e.on; });
    ASSERT_NE(off, log->entries.end());
    EXPECT_GE(off->at - on->at, std::chrono::milliseconds(SpeedSliderControl::kNeutralBlinkMilliseconds));
    EXPECT_TRUE(rig.slider->neutralFilter().passes());
}

TEST(SpeedSliderLoop, LandingOnNeutralDoesNotBlink)
{
    Rig rig;
    rig.moveFader(0.49f);
    settle(*rig.slider);
    int resets = 0;
    QObject::connect(&rig.slider->neutralFilter(), &TimedSimpleFilter::reset, [&] { ++resets; });

    rig.moveFader(0.5f);
    EXPECT_TRUE(rig.neutral()) << "a neutral fader lights it at once";
    bool held = false;
    testsupport::pumpUntil(
        [&] {
            held = held || rig.slider->neutralFilter().isHolding();
            return false;
        },
        std::chrono::milliseconds(50));
    EXPECT_FALSE(held);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(rig.neutral());
}

TEST(SpeedSliderLoop, FlashTogglesEveryHalfBeat)
{
    Rig rig; // 120 BPM: four toggles a second
    const ulvo::refptr<TwoStateLog> log(new TwoStateLog(rig.map->findProperty("/Engine/Deck1/TempoSyncedFlashState")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log->toggles() >= 7; }));
    std::vector<double> intervals;
    for (std::size_t i = 1; i < log->entries.size(); ++i)
        intervals.push_back(
            std::chrono::duration<double, std::milli>(log->entries[i].at - log->entries[i - 1].at).count());
    // The median is what a late wake-up under load does not move.
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    const double median = intervals[intervals.size() / 2];
    const double perSecond = 1000.0 / median;
    EXPECT_GE(perSecond, 3.0);
    EXPECT_LE(perSecond, 5.0);
    EXPECT_GE(median, 249.0); // never early

    // A new tempo is taken up from the next toggle.
    rig.slider->setOriginalBPM(60.0);
    const int before = log->toggles();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log->toggles() >= before + 3; }));
    const auto& entries = log->entries;
    const double last
        = std::chrono::duration<double, std::milli>(entries.back().at - entries[entries.size() - 2].at).count();
    EXPECT_GE(last, 499.0);
}

TEST(SpeedSliderLoop, RenderThreadReadsAreRealtimeSafeWhileTheFaderMoves)
{
    Rig rig;
    rig.deck->loaded = true;
    rig.slider->setOriginalBPM(125.0);
    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 };
    std::atomic<bool> outOfRange { false };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&] {
        ulvo::RealtimeScope scope;
        while (!stop.load(std::memory_order_acquire)) {
            const double m = rig.slider->speedMultiplier();
            const double bpm = rig.slider->currentBPM();
            if (!(m >= 0.92 - 1e-9 && m <= 1.08 + 1e-9) || !(bpm >= 115.0 - 1e-6 && bpm <= 135.0 + 1e-6))
                outOfRange.store(true, std::memory_order_relaxed);
            reads.fetch_add(1, std::memory_order_relaxed);
        }
        counts = scope.counts();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return reads.load() > 0; }));
    for (int i = 0; i < 2000; ++i)
        rig.moveFader(static_cast<float>(i % 101) / 100.0f);
    stop.store(true, std::memory_order_release);
    render.join();

    EXPECT_FALSE(outOfRange.load());
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
    EXPECT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
}

} // namespace

namespace
{

using statetest::DeferringStateMap;

TEST(SpeedSliderLoop, AControllerThreadsMoveIsTakenUpOnTheMainThread)
{
    const ulvo::refptr<StateMap> map(new DeferringStateMap);
    map->captureIdleThreadId();
    const EnginePreferences preferences(map.get());
    speedslidertest::registerShippedPreferences(map.get(), preferences);
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<speedslidertest::DeckStandIn> deck(new speedslidertest::DeckStandIn(engine.get(), map.get()));
    const ulvo::refptr<SpeedSliderControl> slider(
        new SpeedSliderControl(deck.get(), map.get(), preferences, 0, nullptr));
    const auto speed = speedslidertest::translatorAt<NormalizedFloatTranslator>(map.get(), "/Engine/Deck1/Speed");
    const auto range = speedslidertest::translatorAt<StringListTranslator>(map.get(), "/Engine/Deck1/SpeedRange");

    std::thread midi([&] {
        speed->setValue(1.0f, TakeOver::kNone, 0);
        range->setCurrentIdx(3);
    });
    midi.join();
    EXPECT_DOUBLE_EQ(slider->speedMultiplier(), 1.0) << "nothing happens on the controller's thread";

    map->sendQueuedStateChanges();
    // The fader's move, then the range step with nothing loaded: the fader stays at ±20.
    EXPECT_NEAR(slider->speedMultiplier(), 1.2, 1e-6);
    EXPECT_EQ(deck->tempi.size(), 1u);
    slider->prepareExit();
}

TEST(SpeedSliderLoop, AStoreOfANewTypeFromAnotherThreadIsTakenUpOnTheMainThread)
{
    Rig rig;
    rig.moveFader(0.75f);
    const ulvo::refptr<Property> speed = rig.map->findProperty("/Engine/Deck1/Speed");
    std::thread peer([&] {
        rig.map->sendStateReplace(speed.get(), TwoStateTranslator::createInitialState(true, false, "Off", "On", false));
    });
    peer.join();
    EXPECT_FALSE(rig.slider->speedIsNeutral()) << "the main thread's handle is not touched from the peer";
    // Once the main thread turns, the fader reads as missing (neutral: not a fader any more).
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rig.slider->speedIsNeutral(); }));
    EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), 1.04);
}

} // namespace
