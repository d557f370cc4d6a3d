#include "performancerig.h"

#include "playback/deck/position/slipmodemodifier.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using namespace perftest;

SlipModeModifier& slip(Rig& r)
{
    return *r.stack.slipModeModifier();
}

TEST(SlipMode, AScratchOfTwoBeatsReturnsTheDeckToWhereItWouldHaveBeen)
{
    Rig r;
    r.send(SlipModeEvents::ActiveChangeEvent(true));
    r.stack.setBeat(10.0);
    r.play();
    r.run(1000);
    const double start = r.stack.beat();
    r.send(ScratchEvents::Start());
    ASSERT_TRUE(slip(r).inSlipModeAction());
    EXPECT_EQ(slip(r).slipModePosition(), start) << "an action starts where the deck stands";
    const long frames = 44100; // two beats at 120 BPM
    double previous = slip(r).slipModePosition();
    for (long i = 0; i < frames; i += 441) {
        r.run(441);
        EXPECT_NEAR(slip(r).slipModePosition() - previous, 441 * kPerFrame, 1e-9);
        previous = slip(r).slipModePosition();
    }
    EXPECT_NEAR(r.stack.beat(), start, 1e-12) << "nothing moves the scratched deck here";
    r.send(ScratchEvents::Stop());
    EXPECT_FALSE(slip(r).inSlipModeAction());
    EXPECT_NEAR(r.stack.beat(), start + 2.0, 1e-6);
    EXPECT_EQ(r.heard.actions, (std::vector<bool> { true, false }));
}

TEST(SlipMode, APauseAfterPlayingRunsThePositionOnAndPlayReturnsToIt)
{
    Rig r;
    r.send(SlipModeEvents::ActiveChangeEvent(true));
    r.stack.setBeat(20.0);
    r.play();
    r.run(2000);
    r.stop();
    EXPECT_EQ(r.heard.pauses, std::vector<bool> { true });
    EXPECT_TRUE(slip(r).inSlipModeAction());
    const double paused = slip(r).slipModePosition();
    r.run(22050 * 4); // the stop fade, then four beats standing
    EXPECT_NEAR(slip(r).slipModePosition(), paused + 22050 * 4 * kPerFrame, 1e-6);
    r.play();
    EXPECT_FALSE(slip(r).inSlipModeAction());
    EXPECT_EQ(r.heard.pauses, (std::vector<bool> { true, false }));
    EXPECT_NEAR(r.stack.beat(), paused + 4.0, 1e-6);
}

TEST(SlipMode, SwitchedOnWhileStoppedItFollowsTheBeatUntilTheDeckPlayed)
{
    Rig r;
    r.stack.setBeat(5.0);
    r.send(SlipModeEvents::ActiveChangeEvent(true));
    EXPECT_FALSE(slip(r).inSlipModeAction());
    EXPECT_FALSE(slip(r).wasPlayingSinceActivation());
    r.stack.setBeat(7.0);
    r.run(100);
    EXPECT_EQ(slip(r).slipModePosition(), 7.0);
    EXPECT_TRUE(r.heard.pauses.empty());
}

TEST(SlipMode, SwitchingOffEndsAScratchOrAPauseWhereTheDeckStands)
{
    const struct {
        const char* what;
        std::function<void(Rig&)> action;
    } rows[] = {
        { "scratch", [](Rig& r) { r.send(ScratchEvents::Start()); } },
        { "pause", [](Rig& r) { r.stop(); } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Rig r;
        r.send(SlipModeEvents::ActiveChangeEvent(true));
        r.stack.setBeat(30.0);
        r.play();
        r.run(1000);
        row.action(r);
        ASSERT_TRUE(slip(r).inSlipModeAction());
        r.run(5000);
        const double here = r.stack.beat();
        r.send(SlipModeEvents::ActiveChangeEvent(false));
        EXPECT_FALSE(slip(r).inSlipModeAction());
        EXPECT_EQ(r.stack.beat(), here);
        EXPECT_EQ(slip(r).slipModePosition(), here);
    }
}

TEST(SlipMode, ARollReturnsThePlayingDeckAlsoWithSlipModeOff)
{
    for (const bool slipOn : { false, true }) {
        SCOPED_TRACE(slipOn ? "slip on" : "slip off");
        Rig r;
        r.send(SlipModeEvents::ActiveChangeEvent(slipOn));
        r.stack.setBeat(40.0);
        r.play();
        r.run(1000);
        const double start = r.stack.beat();
        auto roll = LoopRollEvents::DividerChange::create(16); // a quarter beat
        r.stack.eventManager()->executeEventInAudio(roll.get());
        ASSERT_TRUE(slip(r).inSlipModeAction());
        r.run(22050 * 3);
        EXPECT_LT(r.stack.beat(), start + 0.5) << "the roll holds the deck";
        auto end = LoopRollEvents::DividerChange::create(0);
        r.stack.eventManager()->executeEventInAudio(end.get());
        EXPECT_NEAR(r.stack.beat(), start + 3.0, 1e-6);
    }
}

TEST(SlipMode, SwitchingOffDuringARollRestartsThePositionFromTheBeat)
{
    Rig r;
    r.send(SlipModeEvents::ActiveChangeEvent(true));
    r.stack.setBeat(40.0);
    r.play();
    r.run(1000);
    auto roll = LoopRollEvents::DividerChange::create(4);
    r.stack.eventManager()->executeEventInAudio(roll.get());
    r.run(22050 * 2);
    const double here = r.stack.beat();
    r.send(SlipModeEvents::ActiveChangeEvent(false));
    EXPECT_TRUE(slip(r).inSlipModeAction()) << "the roll goes on";
    r.run(22050);
    auto end = LoopRollEvents::DividerChange::create(0);
    r.stack.eventManager()->executeEventInAudio(end.get());
    EXPECT_NEAR(r.stack.beat(), here + 1.0, 1e-6);
}

TEST(SlipMode, JumpsDuringAnActionMoveThePositionByTheirStage)
{
    const struct {
        const char* what;
        int slot;
        bool fromEvent;
        double expectedShift; // NaN: the position goes to the target
    } rows[] = {
        { "jump stage", 2, true, std::nan("") },
        { "cue stage", 9, true, std::nan("") },
        { "sync stage", 10, false, 4.0 },
        { "loop stage", 8, false, 0.0 },
        { "quick cue stage on a playing deck", 5, true, 0.0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Rig r;
        r.send(SlipModeEvents::ActiveChangeEvent(true));
        r.stack.setBeat(50.0);
        r.play();
        r.run(100);
        r.send(ScratchEvents::Start());
        r.run(100);
        const double before = slip(r).slipModePosition();
        PositionModifierBase* source = r.stack.modifier(row.slot);
        if (row.fromEvent)
            r.stack.jumpEvent(4.0, source);
        else
            r.stack.jump(4.0, source);
        const double target = r.stack.beat();
        if (std::isnan(row.expectedShift)) {
            EXPECT_EQ(slip(r).slipModePosition(), target);
            r.run(1);
            EXPECT_EQ(slip(r).slipModePosition(), target) << "the next advance is skipped once";
            r.run(1);
            EXPECT_NEAR(slip(r).slipModePosition(), target + kPerFrame, 1e-12);
        } else {
            EXPECT_EQ(slip(r).slipModePosition(), before + row.expectedShift);
        }
    }
}

TEST(SlipMode, ALoopWrapsThePositionDuringAnAction)
{
    Rig r;
    LoopEvents::LoopChanged loop;
    loop.loop = ulvoDj::LoopRegion(60.0, 61.0);
    loop.loop.setActive(true, 60.0, ulvoDj::PlayDirection::Forward);
    r.stack.setBeat(60.25);
    r.send(SlipModeEvents::ActiveChangeEvent(true));
    r.play();
    r.send(loop);
    r.run(10);
    r.send(ScratchEvents::Start());
    r.run(22050); // one beat: the position passes 61 once
    ASSERT_EQ(r.heard.loopJumps.size(), 1u);
    EXPECT_NEAR(r.heard.loopJumps[0], -1.0, 1e-9);
    EXPECT_GE(slip(r).slipModePosition(), 60.0);
    EXPECT_LT(slip(r).slipModePosition(), 61.0);
}

TEST(SlipMode, ABleepRunsThePositionForwardWhileTheDeckPlaysBackward)
{
    Rig r;
    r.stack.setBeat(70.0);
    r.play();
    r.run(100);
    const double start = r.stack.beat();
    r.send(PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Backward, true));
    ASSERT_TRUE(slip(r).inSlipModeAction());
    EXPECT_EQ(slip(r).direction(), ulvoDj::PlayDirection::Forward);
    r.run(22050);
    EXPECT_NEAR(r.stack.beat(), start - 1.0, 1e-6);
    EXPECT_NEAR(slip(r).slipModePosition(), start + 1.0, 1e-6);
    r.send(PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Forward, true));
    EXPECT_FALSE(slip(r).inSlipModeAction());
    EXPECT_NEAR(r.stack.beat(), start + 1.0, 1e-6);
}

TEST(SlipMode, ThePositionStaysInsideTheTrack)
{
    Rig r;
    r.send(SlipModeEvents::ActiveChangeEvent(true));
    r.stack.setBeat(119.5);
    r.play();
    r.run(10);
    r.send(ScratchEvents::Start());
    r.run(22050 * 2);
    EXPECT_LE(slip(r).slipModePosition(), r.stack.highestValidBeat());
    r.send(SlipModeEvents::OffsetSlipModePosition::create(1000.0));
    EXPECT_EQ(slip(r).slipModePosition(), r.stack.highestValidBeat());
    r.send(ScratchEvents::Stop());
    EXPECT_EQ(r.stack.beat(), r.stack.highestValidBeat());
}

TEST(SlipMode, IdlePublishesTheActionAndThePositionOncePerChange)
{
    Rig r;
    r.send(SlipModeEvents::ActiveChangeEvent(true));
    r.stack.setBeat(10.0);
    r.play();
    r.run(512);
    r.idle();
    r.idle();
    EXPECT_TRUE(r.heard.idleActions.empty());
    ASSERT_EQ(r.heard.slipBeats.size(), 1u);
    r.send(ScratchEvents::Start());
    r.run(512);
    r.idle();
    r.idle();
    EXPECT_EQ(r.heard.idleActions, std::vector<bool> { true });
    EXPECT_EQ(r.heard.slipBeats.size(), 2u);
    EXPECT_EQ(slip(r).slipModeBeatSent(), slip(r).slipModePosition());
    EXPECT_EQ(r.stack.slipModeBeat(), slip(r).slipModePosition());
    EXPECT_TRUE(r.stack.isSlipModeActive());
}

TEST(SlipMode, ReleasingToTheCueEndsTheRunningState)
{
    Rig r;
    r.send(SlipModeEvents::ActiveChangeEvent(true));
    r.stack.setBeat(10.0);
    r.play();
    r.run(512);
    r.stop();
    ASSERT_TRUE(slip(r).inSlipModeAction());
    r.send(CueEvents::ReleaseCue::create(4.0));
    EXPECT_FALSE(slip(r).wasPlayingSinceActivation());
    EXPECT_FALSE(slip(r).inSlipModeAction());
    EXPECT_EQ(r.heard.pauses, (std::vector<bool> { true, false }));
}

} // namespace
