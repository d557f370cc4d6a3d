// Held grid edits on a built engine: the nudge buttons shift the grid
// continuously at 0.2 beats per second of engine time, one step per idle
// tick; the tempo buttons step by 0.001 BPM at the press, after a second,
// then every 0.05 s; and presses from a controller's thread reach the idle
// thread in their order with their values.

#include "gridedit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
constexpr double kBeatSeconds = 60.0 / 128.0;
constexpr double kIdleTick = 0.035;
} // namespace

TEST_F(GridEdit, HoldingANudgeButtonShiftsTheGridAtAFixedSpeed)
{
    buildWithGrid(128.0);
    // The engine time alone: the shift is then known to the tick, whatever
    // the host does between a time update and the idle pass.
    timer->setHostClockIncluded(false);
    const double start = downbeat();
    double moved = 0.0;
    for (const char* button : { "NudgePhaseForward", "NudgePhaseBackward" }) {
        hold(button, true);
        int ticks = 0;
        int updates = 0;
        double last = downbeat();
        for (double held = 0.0; held + kIdleTick <= 2.0; held += kIdleTick, ++ticks) {
            timer->updateTime(kIdleTick);
            grids->idle();
            roundTrip();
            if (downbeat() != last)
                ++updates;
            last = downbeat();
        }
        hold(button, false);
        advance(0.5, kIdleTick);
        const double previous = moved;
        moved = (downbeat() - start) / kBeatSeconds;
        // Up to the last tick before the release: just under 0.4 beats, and
        // the backward button takes it back at the same speed.
        // The downbeat is the grid's first one: it wraps within a bar.
        const double step = std::remainder(moved - previous, 4.0);
        EXPECT_NEAR(std::fabs(step), 0.2 * ticks * kIdleTick, 1e-6) << button;
        EXPECT_GE(std::fabs(step), 0.38) << button;
        EXPECT_EQ(updates, ticks) << "one grid update per idle tick";
        EXPECT_EQ(text(std::string("/Engine/Deck1/Track/") + button), "Off");
    }
    EXPECT_NEAR(std::remainder(moved, 4.0), 0.0, 0.01) << "back where it started";
}

TEST_F(GridEdit, UnloadingStopsAContinuousShift)
{
    buildWithGrid(128.0);
    hold("NudgePhaseForward", true);
    advance(0.2, kIdleTick);
    grids->fileUnLoaded();
    EXPECT_EQ(text("/Engine/Deck1/Track/NudgePhaseForward"), "Off");
    ASSERT_TRUE(grids->setBeatGrid(original, 4));
    const double start = downbeat();
    advance(0.5, kIdleTick);
    EXPECT_DOUBLE_EQ(downbeat(), start);
}

TEST_F(GridEdit, HeldTempoButtonsStepAtOnceAfterTheWaitAndThenRepeatedly)
{
    struct Case {
        const char* button;
        double sign;
    };
    buildWithGrid(128.0);
    // The repeaters' due times from engine time alone, whatever the host does.
    timer->setHostClockIncluded(false);
    for (const Case& c : { Case { "DecrementTempo", -1.0 }, Case { "IncrementTempo", 1.0 } }) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(grids->setBeatGrid(original, 4));
        const auto steps = [&] { return std::lround((tempo() - 128.0) / (c.sign * 0.001)); };
        timer->updateTime(0.0);
        hold(c.button, true);
        EXPECT_EQ(steps(), 1) << "at the press";
        advance(0.9, 0.09);
        EXPECT_EQ(steps(), 1) << "still waiting";
        advance(0.18, 0.09); // 1.08 s
        EXPECT_EQ(steps(), 2) << "after the wait";
        advance(0.04, 0.04); // 1.12 s
        EXPECT_EQ(steps(), 2) << "not yet 0.05 s later";
        advance(0.02, 0.02); // 1.14 s
        EXPECT_EQ(steps(), 3);
        advance(0.5, 0.05);
        const long held = steps();
        EXPECT_GE(held, 8) << "every 0.05 s, at most one step per pass";
        hold(c.button, false);
        advance(1.5, 0.05);
        EXPECT_EQ(steps(), held) << "a release stops the steps at once";
        EXPECT_EQ(text(std::string("/Engine/Deck1/Track/") + c.button), "Button Released");
    }
}

TEST_F(GridEdit, AShortTempoPressStepsOnce)
{
    buildWithGrid(128.0);
    hold("IncrementTempo", true);
    advance(0.5, 0.05);
    hold("IncrementTempo", false);
    advance(2.0, 0.05);
    EXPECT_NEAR(tempo(), 128.001, 1e-9);
}

TEST_F(GridEdit, SteppingTowardZeroStopsAtTheLastPositiveTempo)
{
    buildWithGrid(128.0);
    ASSERT_TRUE(grids->originalTempoChange(0.0015));
    hold("DecrementTempo", true);
    advance(2.0, 0.05);
    hold("DecrementTempo", false);
    EXPECT_NEAR(tempo(), 0.0005, 1e-9);
}

TEST_F(GridEdit, ControllerPressesReachTheIdleThreadInOrderWithTheirValues)
{
    buildWithGrid(128.0);
    // A mapping enters two tempi and taps the increment button, all before
    // the idle thread runs: each is handled, the held button with the value
    // it had when it was pressed.
    std::thread controller([&] {
        setTempo(126.0f);
        setTempo(127.0f);
        hold("IncrementTempo", true);
        hold("IncrementTempo", false);
        press("HalveTempo");
        hold("NudgePhaseForward", true);
        hold("NudgePhaseForward", false);
    });
    controller.join();
    EXPECT_NEAR(tempo(), 128.0, 1e-9) << "nothing before the idle pass";
    const double start = downbeat();
    timer->process();
    EXPECT_NEAR(tempo(), 127.001 * 0.5, 1e-6);
    advance(1.0, kIdleTick);
    EXPECT_NEAR(tempo(), 127.001 * 0.5, 1e-6) << "the increment was released";
    EXPECT_NEAR(downbeat(), start, 1e-9) << "the nudge was released before the idle pass";
    EXPECT_EQ(text("/Engine/Deck1/Track/HalveTempo"), "Idle");
}

TEST_F(GridEdit, AControllerPressOvertakenByAReleaseStartsNothing)
{
    // A mapping presses a hold button; before its press reaches the idle
    // thread the button is released there (on screen, by an unload or by
    // stopGridMove). The late press must not start a shift or repeat that
    // nothing would stop.
    struct Case {
        const char* button;
        const char* off;
        bool unload;
    };
    buildWithGrid(128.0);
    for (const Case& c : { Case { "NudgePhaseForward", "Off", false }, Case { "NudgePhaseBackward", "Off", true },
             Case { "IncrementTempo", "Button Released", false } }) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(grids->setBeatGrid(original, 4));
        std::thread controller([&] { hold(c.button, true); });
        controller.join();
        if (c.unload) {
            grids->fileUnLoaded();
            ASSERT_TRUE(grids->setBeatGrid(original, 4));
        } else if (std::string(c.button).rfind("Nudge", 0) == 0) {
            grids->stopGridMove();
        } else {
            hold(c.button, false);
        }
        const double start = downbeat();
        timer->process();
        const double tempoAfterPress = tempo();
        advance(2.0, kIdleTick);
        EXPECT_DOUBLE_EQ(downbeat(), start);
        EXPECT_DOUBLE_EQ(tempo(), tempoAfterPress) << "no repeats";
        EXPECT_NEAR(tempo(), std::string(c.button) == "IncrementTempo" ? 128.001 : 128.0, 1e-9)
            << "a tempo press still makes its one step";
        EXPECT_EQ(text(std::string("/Engine/Deck1/Track/") + c.button), c.off);
    }
}

TEST_F(GridEdit, ADeckTornDownWithATempoButtonHeldStopsStepping)
{
    buildWithGrid(128.0);
    const ulvo::refptr<BeatGridControl> kept(grids);
    timer->updateTime(0.0);
    hold("IncrementTempo", true);
    advance(1.5, 0.05);
    ASSERT_GT(tempo(), 128.002) << "the held button repeats";
    engine->deckControl(0)->prepareExit();
    EXPECT_EQ(text("/Engine/Deck1/Track/IncrementTempo"), "Button Released");
    const double atExit = tempo();
    advance(1.0, 0.05);
    EXPECT_DOUBLE_EQ(tempo(), atExit) << "the repeater stopped with the deck";
    // A mapping's press that comes afterwards starts nothing either.
    std::thread controller([&] { hold("IncrementTempo", true); });
    controller.join();
    advance(2.0, 0.05);
    EXPECT_DOUBLE_EQ(tempo(), atExit);
    // The deck goes; the grid control outlives it for a while, and the
    // timer's passes go on without calling into it.
    enginetest::shutDown(engine);
    engine = nullptr;
    for (int pass = 0; pass < 40; ++pass) {
        timer->updateTime(0.05);
        timer->process();
    }
    EXPECT_DOUBLE_EQ(kept->beatGrid()->getMeanTempoInBpm(), atExit);
}

TEST_F(GridEdit, SaveStateWithoutATrackDoesNothingAndReturnsToOff)
{
    buildWithGrid(128.0);
    hold("SaveState", true);
    const ulvo::refptr<Translator> t = translator("/Engine/Deck1/Track/SaveState");
    const auto* save = qobject_cast<TwoStateTranslator*>(t.get());
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->state());
}

TEST_F(GridEdit, UnloadingReleasesAHeldTempoButton)
{
    buildWithGrid(128.0);
    timer->setHostClockIncluded(false);
    for (const char* button : { "IncrementTempo", "DecrementTempo" }) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(grids->setBeatGrid(original, 4));
        roundTrip();
        timer->updateTime(0.0);
        hold(button, true);
        advance(1.5, 0.05);
        ASSERT_GT(std::fabs(tempo() - 128.0), 0.002) << "the held button repeats";
        grids->fileUnLoaded();
        EXPECT_EQ(text(std::string("/Engine/Deck1/Track/") + button), "Button Released");
        // The next track's grid is left as it came.
        ASSERT_TRUE(grids->setBeatGrid(original, 4));
        roundTrip();
        advance(2.0, 0.05);
        EXPECT_DOUBLE_EQ(tempo(), 128.0);
    }
}
