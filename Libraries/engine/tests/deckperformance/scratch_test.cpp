#include "performancerig.h"

#include "playback/deck/position/scratchmodifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{

using namespace perftest;
using ulvoDj::PlayDirection;

ScratchModifier& platter(Rig& r)
{
    return *r.stack.scratchModifier();
}

TEST(Scratch, OneDegreeIsAHundredthOfABeatAt120Bpm)
{
    EXPECT_DOUBLE_EQ(ScratchModifier::angleToBeat(1.0, 120.0), 0.01);
    EXPECT_DOUBLE_EQ(ScratchModifier::angleToBeat(360.0, 120.0), 3.6);
    EXPECT_DOUBLE_EQ(ScratchModifier::beatToAngle(3.6, 120.0), 360.0);
    const double angles[] = { -720.0, -1.5, 0.0, 0.001, 33.3, 360.0, 1e4 };
    const double tempos[] = { 0.5, 60.0, 120.0, 174.0, 999.0 };
    for (const double a : angles)
        for (const double bpm : tempos)
            EXPECT_NEAR(ScratchModifier::beatToAngle(ScratchModifier::angleToBeat(a, bpm), bpm), a,
                1e-12 * std::max(1.0, std::fabs(a)))
                << a << " at " << bpm;
}

TEST(Scratch, ThePlatterMovesTheDeckOneAngleAFrameAndHoldsItWhenTheBufferIsEmpty)
{
    Rig r;
    r.stack.setBeat(10.0);
    r.run(1);
    std::vector<double> angles(100, 1.0);
    r.send(ScratchEvents::Start());
    platter(r).setScratchAngleData(angles.data(), 100);
    r.run(100);
    EXPECT_NEAR(r.stack.beat(), 11.0, 1e-9) << "a hundred degrees: one beat";
    r.run(50);
    EXPECT_NEAR(r.stack.beat(), 11.0, 1e-9) << "an exhausted buffer skips the frames";

    // A full turn backward: 3.6 beats, and the reversal in its first frame.
    std::vector<double> back(360, -1.0);
    platter(r).setScratchAngleData(back.data(), 360);
    const long first = r.heard.frame;
    r.run(360);
    EXPECT_NEAR(r.stack.beat(), 11.0 - 3.6, 1e-9);
    ASSERT_EQ(r.heard.directions.size(), 1u);
    EXPECT_EQ(r.heard.directions[0].value, PlayDirection::Backward);
    EXPECT_EQ(r.heard.directions[0].frame, first);

    // A stop drops the buffer: nothing moves until a new one arrives.
    platter(r).setScratchAngleData(angles.data(), 100);
    r.send(ScratchEvents::Stop());
    r.send(ScratchEvents::Start());
    const double held = r.stack.beat();
    r.run(50);
    EXPECT_EQ(r.stack.beat(), held);
}

TEST(Scratch, AStopOfEveryPlatterPhaseClearsTheBuffer)
{
    struct Phase {
        const char* what;
        std::function<void(Rig&)> start, stop;
    };
    const Phase phases[] = {
        { "scratch", [](Rig& r) { r.send(ScratchEvents::Start()); }, [](Rig& r) { r.send(ScratchEvents::Stop()); } },
        { "ramp up", [](Rig& r) { r.send(ScratchEvents::RampUpStart()); },
            [](Rig& r) { r.send(ScratchEvents::RampUpStop()); } },
        { "ramp down", [](Rig& r) { r.send(ScratchEvents::RampDownStart()); },
            [](Rig& r) { r.send(ScratchEvents::RampDownStop()); } },
    };
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.what);
        Rig r;
        r.stack.setBeat(10.0);
        std::vector<double> angles(100, 2.0);
        p.start(r);
        platter(r).setScratchAngleData(angles.data(), 100);
        r.run(10);
        EXPECT_NEAR(r.stack.beat(), 10.2, 1e-9);
        p.stop(r);
        EXPECT_FALSE(platter(r).scratching());
        p.start(r);
        r.run(10);
        EXPECT_NEAR(r.stack.beat(), 10.2, 1e-9);
    }
}

TEST(Scratch, ABrokenAngleMovesNothing)
{
    Rig r;
    r.stack.setBeat(10.0);
    std::vector<double> angles = { 1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1.0 };
    r.send(ScratchEvents::Start());
    platter(r).setScratchAngleData(angles.data(), 4);
    r.run(4);
    EXPECT_NEAR(r.stack.beat(), 10.02, 1e-9);
    EXPECT_FALSE(r.stack.fault().raised());
}

TEST(Scratch, PlayingBackwardAfterForwardIsAReversalAJumpIsNot)
{
    Rig r;
    r.stack.setBeat(30.0);
    r.play();
    r.run(1000);
    r.stack.jump(-5.0, r.stack.modifier(12));
    r.run(100);
    EXPECT_TRUE(r.heard.directions.empty()) << "a jump backward is no reversal";
    r.stop();
    r.run(44100); // the run-out and the fade
    r.send(PlaybackEvents::DirectionChange(PlayDirection::Backward, false));
    r.run(100);
    EXPECT_TRUE(r.heard.directions.empty()) << "a standing deck keeps its direction";
    r.play();
    const long first = r.heard.frame;
    r.run(100);
    ASSERT_EQ(r.heard.directions.size(), 1u);
    EXPECT_EQ(r.heard.directions[0].value, PlayDirection::Backward);
    EXPECT_EQ(r.heard.directions[0].frame, first);
    EXPECT_EQ(platter(r).direction(), PlayDirection::Backward);
}

TEST(Scratch, APausedMoveFollowsThePlatterWhileTheDeckStands)
{
    Rig r;
    r.stack.setBeat(10.0);
    std::vector<double> angles(10, 10.0);
    r.send(ScratchEvents::StartMovePaused());
    platter(r).setScratchAngleData(angles.data(), 10);
    r.run(10);
    EXPECT_NEAR(r.stack.beat(), 11.0, 1e-9);
    r.send(ScratchEvents::StopMovePaused());
    platter(r).setScratchAngleData(angles.data(), 10);
    r.run(10);
    EXPECT_NEAR(r.stack.beat(), 11.0, 1e-9);
}

} // namespace
