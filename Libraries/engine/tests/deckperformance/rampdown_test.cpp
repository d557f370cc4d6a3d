#include "performancerig.h"

#include "playback/deck/position/rampdownmodifier.h"
#include "playback/deck/position/scratchmodifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{

using namespace perftest;

RampDownModifier& ramp(Rig& r)
{
    return *r.stack.rampDownModifier();
}

void setRampTime(Rig& r, double seconds)
{
    RampDownEvents::ChangeRampTime e(seconds);
    r.stack.eventManager()->executeEventInIdle(e);
}

// Playing at 120 BPM from `from` for a while, then stopped.
double playThenStop(Rig& r, double from, double rampSeconds)
{
    setRampTime(r, rampSeconds);
    r.stack.setBeat(from);
    r.play();
    r.run(4096);
    r.stop();
    return r.stack.beat();
}

TEST(RampDown, AOneSecondBrakeAt120BpmGlidesAboutOneBeat)
{
    Rig r;
    const double stoppedAt = playThenStop(r, 10.0, 1.0);
    const long stopFrame = r.heard.frame;
    r.run(44100 + 100);
    ASSERT_EQ(r.heard.rampDowns.size(), 2u);
    EXPECT_TRUE(r.heard.rampDowns[0].value);
    EXPECT_EQ(r.heard.rampDowns[0].frame, stopFrame) << "announced in the first braking frame";
    EXPECT_FALSE(r.heard.rampDowns[1].value);
    EXPECT_NEAR(static_cast<double>(r.heard.rampDowns[1].frame - stopFrame), 44100.0, 2.0);
    // v = 1/22050 a frame over 44100 frames: v * 44100 / 2 = 1 beat.
    EXPECT_NEAR(r.stack.beat() - stoppedAt, 1.0, 1e-3);
    EXPECT_EQ(ramp(r).velocity(), 0.0);
    EXPECT_FALSE(ramp(r).framesWanted()) << "a deck at rest costs no frames";
}

TEST(RampDown, NoRampTimeMeansNoGlide)
{
    const struct {
        const char* what;
        double seconds;
    } rows[] = { { "zero", 0.0 }, { "negative", -1.0 }, { "not a number", std::nan("") },
        { "infinite", std::numeric_limits<double>::infinity() } };
    double runOutWithoutTime = -1.0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Rig r;
        const double stoppedAt = playThenStop(r, 10.0, row.seconds);
        EXPECT_EQ(ramp(r).rampDownTime(), 0.0);
        EXPECT_EQ(ramp(r).deceleration(), 0.0);
        // The playback stage's run-out still moves the deck while it fades.
        r.run(44100);
        const double runOut = r.stack.beat() - stoppedAt;
        EXPECT_LT(runOut, 0.2);
        EXPECT_TRUE(r.heard.rampDowns.empty());
        // Every stage reads a time that is no time alike: the run-out is the same.
        if (runOutWithoutTime < 0.0)
            runOutWithoutTime = runOut;
        EXPECT_GT(runOut, 0.0);
        EXPECT_DOUBLE_EQ(runOut, runOutWithoutTime);
    }
}

TEST(RampDown, ANewRampTimeReachesABrakeInProgressAtTheNextBlock)
{
    Rig r;
    static_cast<void>(playThenStop(r, 10.0, 1.0));
    r.run(100); // braking, inside a block
    const double before = ramp(r).deceleration();
    ASSERT_GT(before, 0.0);
    setRampTime(r, 2.0);
    EXPECT_EQ(ramp(r).deceleration(), before) << "the idle side leaves the brake to the audio side";
    r.run(412); // the rest of the block
    EXPECT_EQ(ramp(r).deceleration(), before);
    r.run(1); // the next block takes the time up
    // From here the deck stops over two seconds.
    EXPECT_NEAR(ramp(r).deceleration() * 2.0 * kRate / ramp(r).velocity(), 1.0, 1e-3);
    EXPECT_TRUE(ramp(r).inRampDownSent());
}

TEST(RampDown, ABrakeTimeThatComesWithTheStopBrakesFromTheDecksSpeed)
{
    // No time while playing: nothing was measured when the time and the stop come together.
    for (const auto direction : { ulvoDj::PlayDirection::Forward, ulvoDj::PlayDirection::Backward }) {
        SCOPED_TRACE(static_cast<int>(direction));
        Rig r;
        r.send(PlaybackEvents::DirectionChange(direction, false));
        r.stack.setBeat(50.0);
        r.play();
        r.run(4096);
        setRampTime(r, 1.0);
        r.stop();
        const double stoppedAt = r.stack.beat();
        r.run(44100 + 100);
        const double moved = r.stack.beat() - stoppedAt;
        EXPECT_NEAR(direction == ulvoDj::PlayDirection::Forward ? moved : -moved, 1.0, 1e-3);
        ASSERT_EQ(r.heard.rampDowns.size(), 2u);
        EXPECT_EQ(ramp(r).velocity(), 0.0);
    }
}

TEST(RampDown, ABackwardBrakeEndsAtRest)
{
    Rig r;
    r.send(PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Backward, false));
    const double stoppedAt = playThenStop(r, 50.0, 1.0);
    r.run(44100 * 2);
    EXPECT_NEAR(stoppedAt - r.stack.beat(), 1.0, 1e-3);
    EXPECT_EQ(ramp(r).velocity(), 0.0);
    const double rest = r.stack.beat();
    r.run(1000);
    EXPECT_EQ(r.stack.beat(), rest) << "never turns into forward movement";
}

TEST(RampDown, StopsThatMustNotGlideCancelTheBrake)
{
    const struct {
        const char* what;
        std::function<void(Rig&)> stop;
    } rows[] = {
        { "scratch end",
            [](Rig& r) {
                r.send(ScratchEvents::Start());
                r.run(100);
                r.stop();
                r.send(ScratchEvents::Stop());
            } },
        { "search end", [](Rig& r) { r.stop(), r.send(SeekEvents::SeekStop()); } },
        { "held quick cue released",
            [](Rig& r) {
                r.send(CueEvents::StateChanged(true));
                r.stop();
                r.run(100);
                r.send(CueEvents::StateChanged(false));
            } },
        { "a jump of the jump stage", [](Rig& r) { r.stop(), r.stack.jumpEvent(2.0, r.stack.modifier(2)); } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Rig r;
        setRampTime(r, 1.0);
        r.stack.setBeat(20.0);
        r.play();
        r.run(4096);
        row.stop(r);
        const double at = r.stack.beat();
        r.run(2);
        EXPECT_EQ(ramp(r).velocity(), 0.0);
        EXPECT_LT(r.stack.beat() - at, 0.01);
        EXPECT_FALSE(ramp(r).inRampDownSent());
    }
}

TEST(RampDown, JumpsOfTheLoopingStagesKeepTheBrake)
{
    const struct {
        int slot;
        bool keeps;
    } rows[] = { { 8, true }, { 7, true }, { 4, true }, { 6, true }, { 10, false }, { 12, false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slot);
        Rig r;
        playThenStop(r, 20.0, 1.0);
        r.run(1000);
        ASSERT_NE(ramp(r).velocity(), 0.0);
        r.stack.jump(-1.0, r.stack.modifier(row.slot));
        r.run(2);
        EXPECT_EQ(ramp(r).velocity() != 0.0, row.keeps);
    }
}

TEST(RampDown, HalvingTheTempoHalvesTheBrake)
{
    Rig r;
    playThenStop(r, 20.0, 1.0);
    r.run(1000);
    const double v = ramp(r).velocity();
    const double d = ramp(r).deceleration();
    r.send(PlaybackEvents::TempoChange::create(kBpm / 2.0));
    EXPECT_DOUBLE_EQ(ramp(r).velocity(), v / 2.0);
    EXPECT_DOUBLE_EQ(ramp(r).deceleration(), d / 2.0);
}

TEST(RampDown, TheGlideStopsAtTheTracksEnd)
{
    Rig r;
    playThenStop(r, 119.8, 2.0);
    r.run(44100 * 3);
    EXPECT_EQ(r.stack.beat(), r.stack.highestValidBeat());
    EXPECT_FALSE(r.stack.fault().raised());
}

TEST(RampDown, APlatterRampingDownIsAnnouncedAndBlocksAPausedMove)
{
    Rig r;
    r.send(ScratchEvents::RampDownStart());
    ASSERT_EQ(r.heard.rampDowns.size(), 1u);
    EXPECT_TRUE(r.heard.rampDowns[0].value);
    r.send(ScratchEvents::StartMovePaused());
    EXPECT_FALSE(r.stack.scratchModifier()->movingPaused());
    r.send(ScratchEvents::RampDownStop());
    r.send(ScratchEvents::StartMovePaused());
    EXPECT_TRUE(r.stack.scratchModifier()->movingPaused());
    r.send(ScratchEvents::RampDownStart());
    EXPECT_TRUE(r.stack.scratchModifier()->movingPaused()) << "a running paused move is not ended";
}

} // namespace
