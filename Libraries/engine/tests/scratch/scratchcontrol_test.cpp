// The scratch hub and its sources over a real state map: the state table
// and what the receiver is told, the connection hand-over between the jog
// wheel and the mouse, touch-move placement and smoothing, jog nudges and
// time-out, mouse spins, bad inputs, and the audio work under the real-time
// guard.
#include "scratchtestsupport.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{

using scratchtest::Rig;
using State = ScratchControlBase::State;
using Calls = std::vector<std::string>;

// A jog wheel connected and put into `s` (through scratching when asked).
void connectAndEnter(Rig& r, State s)
{
    ASSERT_TRUE(r.jog().requestReceiverConnection());
    r.jog().setState(s);
    ASSERT_EQ(r.jog().state(), s);
    r.receiver.take();
}

TEST(ScratchControl, StateChangesTellTheReceiverWhatTheTableSays)
{
    struct Case {
        State from;
        State to;
        State after;
        Calls calls;
    };
    const Case cases[] = {
        { State::Idle, State::Nudging, State::Nudging, { "startNudging" } },
        { State::Idle, State::PausedMove, State::PausedMove, { "startPausedMove" } },
        { State::Idle, State::PhaseMove, State::PhaseMove, { "startPhaseMove" } },
        { State::Idle, State::Scratching, State::Scratching, { "startScratching" } },
        { State::Idle, State::RampUp, State::RampUp, { "startRampUp" } },
        { State::Idle, State::RampDown, State::RampDown, { "startRampDown" } },
        // From scratching only a stop or a spin is taken.
        { State::Scratching, State::Nudging, State::Scratching, {} },
        { State::Scratching, State::PausedMove, State::Scratching, {} },
        { State::Scratching, State::PhaseMove, State::Scratching, {} },
        { State::Scratching, State::RampUp, State::Scratching, {} },
        { State::Scratching, State::RampDown, State::Scratching, {} },
        { State::Scratching, State::ForwardSpin, State::ForwardSpin, {} },
        { State::Scratching, State::BackSpin, State::BackSpin, {} },
        { State::Scratching, State::Idle, State::Idle, { "stopScratching" } },
        // Spins and scratching pass into each other silently; a spin's end stops the scratch.
        { State::ForwardSpin, State::Scratching, State::Scratching, {} },
        { State::BackSpin, State::Scratching, State::Scratching, {} },
        { State::ForwardSpin, State::Idle, State::Idle, { "stopScratching" } },
        { State::BackSpin, State::ForwardSpinRampDown, State::ForwardSpinRampDown, { "stopScratching" } },
        // Nudging after a spin ramp-down is not announced again.
        { State::ForwardSpinRampDown, State::Nudging, State::Nudging, {} },
        { State::BackSpinRampDown, State::Nudging, State::Nudging, {} },
        { State::Nudging, State::PausedMove, State::PausedMove, { "stopNudging", "startPausedMove" } },
        { State::PausedMove, State::Idle, State::Idle, { "stopPausedMove" } },
        { State::PhaseMove, State::Idle, State::Idle, { "stopPhaseMove" } },
        { State::RampUp, State::RampDown, State::RampDown, { "stopRampUp", "startRampDown" } },
        { State::RampDown, State::Idle, State::Idle, { "stopRampDown" } },
        // The same state changes nothing.
        { State::Nudging, State::Nudging, State::Nudging, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Rig r;
        if (c.from != State::Idle) {
            if (c.from == State::ForwardSpin || c.from == State::BackSpin) {
                connectAndEnter(r, State::Scratching);
                r.jog().setState(c.from);
                r.receiver.take();
            } else {
                connectAndEnter(r, c.from);
            }
        } else {
            ASSERT_TRUE(r.jog().requestReceiverConnection());
        }
        r.jog().setState(c.to);
        EXPECT_EQ(r.jog().state(), c.after);
        EXPECT_EQ(r.receiver.take(), c.calls);
        // Back to idle, the connection is free again.
        if (c.after == State::Idle) {
            EXPECT_EQ(r.hub->connectedSource(), nullptr);
        }
    }
}

TEST(ScratchControl, WithoutTheConnectionAStateRequestDoesNothing)
{
    Rig r;
    r.jog().startScratching();
    EXPECT_EQ(r.jog().state(), State::Idle);
    EXPECT_TRUE(r.receiver.take().empty());
}

TEST(ScratchControl, AStopNudgingWhileScratchingStopsTheScratch)
{
    Rig r;
    connectAndEnter(r, State::Scratching);
    r.jog().stopNudging();
    EXPECT_EQ(r.jog().state(), State::Idle);
    EXPECT_EQ(r.receiver.take(), Calls { "stopScratching" });
}

TEST(ScratchControl, TheFirstSourceToAskHoldsTheConnectionUntilItIsIdle)
{
    Rig r;
    EXPECT_TRUE(r.jog().requestReceiverConnection());
    EXPECT_TRUE(r.jog().requestReceiverConnection()) << "asked again by its holder";
    EXPECT_FALSE(r.mouse().requestReceiverConnection());
    EXPECT_FALSE(r.hub->requestReceiverConnection(nullptr));
    EXPECT_EQ(r.mouse().receiver(), nullptr);
    EXPECT_EQ(r.jog().receiver(), &r.receiver);
    // A release by a source that does not hold it changes nothing.
    r.hub->releaseReceiverConnection(&r.mouse());
    EXPECT_EQ(r.hub->connectedSource(), &r.jog());
    r.jog().checkReleaseReceiverConnectionAndReset();
    EXPECT_EQ(r.hub->connectedSource(), nullptr);
    EXPECT_TRUE(r.mouse().requestReceiverConnection());
}

#ifdef NDEBUG
TEST(ScratchControl, ASourceUsesTheHubsCurrentReceiverAndOnlyWhileConnected)
{
    Rig r;
    scratchtest::RecordingReceiver other;
    EXPECT_EQ(r.jog().receiver(), nullptr);
    ASSERT_TRUE(r.jog().requestReceiverConnection());
    EXPECT_EQ(r.jog().receiver(), &r.receiver);
    // A receiver change while connected leaves no stale copy in the source.
    r.hub->setScratchReceiver(&other);
    EXPECT_EQ(r.jog().receiver(), &other);
    EXPECT_EQ(r.mouse().receiver(), nullptr);
    r.hub->setScratchReceiver(nullptr);
    EXPECT_EQ(r.jog().receiver(), nullptr);
    r.hub->setScratchReceiver(&r.receiver);
    r.jog().checkReleaseReceiverConnectionAndReset();
    EXPECT_EQ(r.jog().receiver(), nullptr) << "released";
}

TEST(ScratchControl, AReleaseWhileActingIsRefusedAndCountedNotThrown)
{
    Rig r;
    connectAndEnter(r, State::Scratching);
    EXPECT_NO_THROW(r.hub->releaseReceiverConnection(&r.jog()));
    EXPECT_EQ(r.hub->connectedSource(), &r.jog());
    EXPECT_EQ(r.jog().receiver(), &r.receiver);
    EXPECT_EQ(r.hub->refusedReleases(), 1);
    r.hub->idle();
}
#endif

TEST(ScratchControl, SpeedMultiplierIsOneUnderKeyLock)
{
    Rig r;
    r.hub->setTimeStretching(false);
    r.hub->setSpeedMultiplier(1.08);
    EXPECT_DOUBLE_EQ(r.hub->speedMultiplier(), 1.08);
    r.hub->setTimeStretching(true);
    EXPECT_DOUBLE_EQ(r.hub->speedMultiplier(), 1.0);
}

TEST(ScratchControl, APreferenceArrivesWithTheObserverPassNotAtConstruction)
{
    Rig r(44100.0f, false);
    EXPECT_EQ(r.jog().spinStopSpeedWhenPlaying(), 0.0);
    EXPECT_EQ(r.jog().stopTurnsPerMinute(), 0.0);
    EXPECT_EQ(r.jog().nudgeWait(), 0.0);
    EXPECT_EQ(r.jog().nudgeScaling(), 50.0);
    EXPECT_FALSE(r.jog().scratchEnabled()) << "on in the tree, off until reported";
    EXPECT_EQ(r.mouse().anglePerMillimeter(), 0.0);
    EXPECT_EQ(r.mouse().linearDecayThreshold(), 100.0);
    r.updateObservers();
    EXPECT_NEAR(r.jog().spinStopSpeedWhenPlaying(), 5.0, 1e-4);
    EXPECT_NEAR(r.jog().stopTurnsPerMinute(), 1.09, 1e-4);
    EXPECT_NEAR(r.jog().nudgeWait(), 0.2006, 1e-4);
    EXPECT_NEAR(r.jog().nudgeScaling(), 360.0, 1e-3);
    EXPECT_TRUE(r.jog().scratchEnabled());
    EXPECT_NEAR(r.mouse().anglePerMillimeter(), 2.5075, 1e-4);
    EXPECT_NEAR(r.mouse().decay(), 9.6, 1e-4);
    EXPECT_NEAR(r.mouse().linearDecayThreshold(), 110.0, 1e-3);
}

TEST(ScratchControl, TheReceiverIsSetOnceAndGetsItsDummyBackAtNull)
{
    Rig r;
    EXPECT_EQ(r.receiver.controlAudioInterface().get(), static_cast<ScratchControlAudioInterface*>(r.hub.get()));
    r.hub->setScratchReceiver(&r.receiver);
    EXPECT_EQ(r.receiver.controlAudioInterface().get(), static_cast<ScratchControlAudioInterface*>(r.hub.get()));
    r.hub->setScratchReceiver(nullptr);
    const ulvo::refptr<ScratchControlAudioInterface> dummy = r.receiver.controlAudioInterface();
    ASSERT_NE(dummy.get(), static_cast<ScratchControlAudioInterface*>(r.hub.get()));
    dummy->setTempo(128.0);
    EXPECT_EQ(dummy->tempo(), 128.0);
}

// --- touch-move ---

TEST(TouchMoveScratch, AFullTurnOfWheelMovesOnAPausedDeckPlayOneTurn)
{
    Rig r;
    r.setOn("ExternalScratchWheelTouch", true);
    r.block();
    EXPECT_EQ(r.jog().state(), State::Scratching);
    // 36 moves of 10 degrees, 50 ms apart; five 10 ms blocks each.
    for (int i = 0; i < 36; ++i) {
        r.wheel(1000.0f, 0.05 * (i + 1));
        r.blocks(5);
    }
    r.setOn("ExternalScratchWheelTouch", false);
    r.blocks(100);
    EXPECT_EQ(r.jog().state(), State::Idle);
    EXPECT_NEAR(r.receiver.played, 360.0, 3.6) << "one turn is 1.8 s of the track";
    const Calls calls = r.receiver.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "startScratching");
    EXPECT_EQ(calls.back(), "stopScratching");
}

TEST(TouchMoveScratch, TheIncrementsStopBeyondTheInterpolationLength)
{
    Rig r;
    r.setOn("ExternalScratchWheelTouch", true);
    r.block();
    r.wheel(1000.0f, 0.01);
    r.blocks(2);
    r.wheel(1000.0f, 0.02);
    r.block();
    EXPECT_GT(r.jog().currentStep(), 0.0);
    r.blocks(4); // past 1300 samples without an event
    EXPECT_EQ(r.jog().currentStep(), 0.0);
    EXPECT_EQ(r.jog().stepTarget(), 0.0);
    EXPECT_EQ(r.jog().turnsPerMinute(), 0.0);
    EXPECT_EQ(r.jog().state(), State::Scratching) << "a held wheel keeps scratching";
}

TEST(TouchMoveScratch, TheMaximumInterpolationLengthFollowsTheRate)
{
    struct Case {
        float rate;
        int jog;
        int mouse;
    };
    for (const Case c :
        { Case { 44100.0f, 1300, 4600 }, Case { 48000.0f, 1414, 5006 }, Case { 96000.0f, 2829, 10013 } }) {
        Rig r(c.rate);
        EXPECT_EQ(r.jog().maxInterpolationLength(), c.jog) << c.rate;
        EXPECT_EQ(r.mouse().maxInterpolationLength(), c.mouse) << c.rate;
    }
}

TEST(TouchMoveScratch, UnusableInputsAreDroppedAndNothingTurnsNonFinite)
{
    Rig r;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    r.setOn("ExternalScratchWheelTouch", true);
    r.block();
    r.jog().createAngleEventAtTime(nan, 0.01, AngleEvent::Move);
    r.jog().createAngleEventAtTime(1000.0, inf, AngleEvent::Move);
    r.jog().createAngleEventAtTime(1e60, 0.01, AngleEvent::Move);
    r.wheel(1000.0f, nan);
    r.block();
    EXPECT_EQ(r.jog().takeDroppedInputs(), 4);
    // Stamps far in the past and the future are placed within a block.
    r.wheel(1000.0f, -1e12);
    r.block();
    r.wheel(1000.0f, 1e300);
    r.block();
    r.wheel(1000.0f, 1e300 + 1.0);
    r.blocks(10);
    EXPECT_TRUE(std::isfinite(r.receiver.played));
    EXPECT_TRUE(std::isfinite(r.jog().angle()));
    // Three moves of 10 degrees, played up to the dead band and the lag of the smoothing.
    EXPECT_GT(r.receiver.played, 20.0);
    EXPECT_LE(r.receiver.played, 30.0 + TouchMoveScratchControl::kDeadBand);
    r.hub->idle();
}

TEST(TouchMoveScratch, RateZeroScratchesNothingAndTheHubRefusesBlocksTheDeckShouldHaveSplit)
{
    Rig r(0.0f);
    r.setOn("ExternalScratchWheelTouch", true);
    r.wheel(1000.0f, 0.01);
    r.blocks(10);
    EXPECT_EQ(r.receiver.sentFrames, 0u);
    EXPECT_EQ(r.receiver.played, 0.0);
    EXPECT_EQ(r.hub->connectedSource(), nullptr) << "no rate: nothing claimed, the mouse is not locked out";
    r.setOn("MouseScratchTouch", true);
    EXPECT_EQ(r.hub->connectedSource(), nullptr);

    Rig l;
    l.setOn("ExternalScratchWheelTouch", true);
    l.block(4096);
    // Never scratched in part: the track deck renders such a block in parts.
    EXPECT_EQ(l.receiver.sentFrames, 0u);
    l.hub->idle();
}

TEST(TouchMoveScratch, MovesQueuedAcrossAReleaseAreDroppedAtTheNextConnection)
{
    Rig r;
    // An input that passed the connection check just before the audio side
    // released: its move is queued under the ended generation.
    unsigned generation = 0;
    ASSERT_TRUE(r.jog().requestReceiverConnection(generation));
    r.blocks(40); // beyond the 300 ms timeout: released
    ASSERT_EQ(r.hub->connectedSource(), nullptr);
    r.jog().createAngleEventAtTime(36000.0, 0.05, AngleEvent::Move, generation);
    r.setOn("ExternalScratchWheelTouch", true);
    r.blocks(20);
    EXPECT_LT(std::fabs(r.receiver.played), 1.0) << "the stale turn is not replayed";
    EXPECT_EQ(r.jog().staleMoves(), 1);
    r.wheel(1000.0f, 0.3);
    r.blocks(20);
    EXPECT_GT(r.receiver.played, 5.0) << "moves of the new connection play";
    r.hub->idle();
}

// --- jog wheel ---

TEST(JogWheelScratch, NudgeFactorsFollowTurnsScalingAndSensitivity)
{
    Rig r;
    // The factor is read from the turns per minute measured in the last block.
    struct Case {
        unsigned sensitivity;
        double hundredthsPerBlock; // every 10 ms block
        double low;
        double high;
    };
    r.play(true);
    r.blocks(1);
    for (int i = 1; i <= 40; ++i) {
        r.wheel(100.0f, 0.01 * i);
        r.block();
    }
    ASSERT_EQ(r.jog().state(), State::Nudging) << "after the nudge wait of moves on a playing deck";
    const double t = r.jog().turnsPerMinute();
    EXPECT_NEAR(t, 100.0 * 0.01 / 0.01 * 60.0 / 360.0, 2.0) << "1 degree every 10 ms";
    EXPECT_NEAR(r.receiver.lastNudge, 1.0 + t / 360.0, 1e-9);
    for (const auto& [index, factor] : { std::pair { 0u, 0.5 }, { 1u, 0.75 }, { 3u, 1.25 }, { 2u, 1.0 } }) {
        r.jog().setNudgeSensitivity(index);
        EXPECT_EQ(r.jog().sensitivityFactor(), factor);
    }
    r.jog().setNudgeSensitivity(4);
    EXPECT_EQ(r.jog().sensitivityFactor(), 1.0) << "index 4 is ignored";
    r.jog().setNudgeSensitivity(3);
    r.block();
    EXPECT_GE(r.receiver.lastNudge, 1.0);
    EXPECT_LE(r.receiver.lastNudge, 2.0);
    // Backward: 1 - c / 2.
    for (int i = 41; i <= 60; ++i) {
        r.wheel(-3000.0f, 0.01 * i);
        r.block();
    }
    EXPECT_LT(r.jog().turnsPerMinute(), 0.0);
    EXPECT_NEAR(r.receiver.lastNudge, 0.5, 1e-9) << "far past the scaling";
    // 300 ms without a move ends the nudge and frees the connection.
    r.blocks(35);
    EXPECT_EQ(r.jog().state(), State::Idle);
    EXPECT_EQ(r.hub->connectedSource(), nullptr);
}

TEST(JogWheelScratch, ScratchDisabledIgnoresATouchOnAPlayingDeckOnly)
{
    Rig r;
    r.setOn("ExternalScratchWheelScratchEnable", false);
    EXPECT_FALSE(r.jog().scratchEnabled());
    r.play(true);
    r.setOn("Play", true);
    r.setOn("ExternalScratchWheelTouch", true);
    r.block();
    EXPECT_EQ(r.jog().state(), State::Idle);
    EXPECT_FALSE(r.jog().wheelTouched());
    r.setOn("ExternalScratchWheelTouch", false);
    r.setOn("Play", false);
    r.play(false);
    r.setOn("ExternalScratchWheelTouch", true);
    r.block();
    EXPECT_EQ(r.jog().state(), State::Scratching);
}

TEST(JogWheelScratch, AHeldStillWheelKeepsScratchingPastTheTimeout)
{
    Rig r;
    r.setOn("ExternalScratchWheelTouch", true);
    r.blocks(60);
    EXPECT_EQ(r.jog().state(), State::Scratching);
    EXPECT_EQ(r.hub->connectedSource(), &r.jog());
}

TEST(JogWheelScratch, APhaseMoveReportsTheAngleChangeAndStopsAfterTheTimeout)
{
    Rig r;
    r.wheel(250.0f, 0.01, "ExternalScratchWheelPhaseMove");
    r.block();
    EXPECT_EQ(r.jog().state(), State::PhaseMove);
    r.block();
    EXPECT_NEAR(r.receiver.phase, 2.5, 1e-6);
    r.wheel(-100.0f, 0.02, "ExternalScratchWheelPhaseMove");
    r.blocks(2);
    EXPECT_NEAR(r.receiver.phase, 1.5, 1e-6);
    r.blocks(35);
    EXPECT_EQ(r.jog().state(), State::Idle);
    const Calls calls = r.receiver.take();
    EXPECT_EQ(calls, (Calls { "startPhaseMove", "stopPhaseMove" }));
}

TEST(JogWheelScratch, ARateChangeWhileScratchingStopsAndResets)
{
    Rig r;
    r.setOn("ExternalScratchWheelTouch", true);
    r.wheel(1000.0f, 0.01);
    r.blocks(3);
    ASSERT_EQ(r.jog().state(), State::Scratching);
    r.receiver.take();
    r.hub->setSamplerate(48000.0f);
    r.block();
    EXPECT_EQ(r.jog().state(), State::Idle);
    EXPECT_EQ(r.jog().angle(), 0.0);
    EXPECT_EQ(r.jog().maxInterpolationLength(), 1414);
    EXPECT_EQ(r.receiver.take(), (Calls { "stopScratching", "stopScratching" }));
}

// --- mouse and hand-over ---

TEST(MouseScratch, AMouseTouchIsDroppedWhileTheJogHoldsTheConnection)
{
    Rig r;
    r.wheel(500.0f, 0.01);
    r.block();
    ASSERT_EQ(r.hub->connectedSource(), &r.jog());
    EXPECT_EQ(r.jog().state(), State::PausedMove);
    r.setOn("MouseScratchTouch", true);
    r.block();
    EXPECT_EQ(r.mouse().state(), State::Idle);
    r.setOn("MouseScratchTouch", false);
    // 300 ms after its last move the jog wheel lets go.
    r.blocks(31);
    EXPECT_EQ(r.hub->connectedSource(), nullptr);
    r.setOn("MouseScratchTouch", true);
    r.block();
    EXPECT_EQ(r.hub->connectedSource(), &r.mouse());
    EXPECT_EQ(r.mouse().state(), State::Scratching);
    // And now the wheel's moves are dropped.
    r.wheel(500.0f, 0.5);
    r.block();
    EXPECT_EQ(r.jog().state(), State::Idle);
}

TEST(MouseScratch, AReleaseWhileMovingSpinsOnAndRampsDownOnAPlayingDeck)
{
    Rig r;
    r.play(true);
    r.setOn("MouseScratchTouch", true);
    r.block();
    ASSERT_EQ(r.mouse().state(), State::Scratching);
    for (int i = 0; i < 20; ++i) {
        r.mouseMove(3.0f);
        r.block();
    }
    ASSERT_GT(r.mouse().turnsPerMinute(), 40.0);
    r.setOn("MouseScratchTouch", false);
    r.block();
    EXPECT_EQ(r.mouse().state(), State::ForwardSpin);
    std::vector<int> seen;
    for (int i = 0; i < 400 && r.mouse().state() != State::Idle; ++i) {
        if (seen.empty() || seen.back() != r.mouse().state())
            seen.push_back(r.mouse().state());
        r.block();
    }
    EXPECT_EQ(seen, (std::vector<int> { State::ForwardSpin, State::ForwardSpinRampDown }));
    EXPECT_EQ(r.mouse().state(), State::Idle);
    EXPECT_EQ(r.hub->connectedSource(), nullptr);
    const Calls calls = r.receiver.take();
    EXPECT_EQ(calls, (Calls { "startScratching", "stopScratching" }));
}

TEST(MouseScratch, MovesWithoutThePreferenceMoveNothing)
{
    Rig r(44100.0f, false);
    r.setOn("MouseScratchTouch", true);
    r.block();
    for (int i = 0; i < 10; ++i) {
        r.mouseMove(3.0f);
        r.block();
    }
    EXPECT_EQ(r.receiver.played, 0.0);
}

// --- threads and the real-time guard ---

TEST(ScratchRealtime, EverySourcesAudioRunsWithoutAllocationLockWaitOrLog)
{
    Rig r;
    r.setOn("ExternalScratchWheelTouch", true);
    r.block();
    std::thread input([&r] {
        for (int i = 0; i < 200; ++i)
            r.wheel(300.0f, 0.002 * i);
    });
    long frames = 0;
    ulvo::RealtimeScope scope;
    while (frames < 44100 * 2) {
        r.block(256);
        frames += 256;
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    input.join();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.logCalls, 0);
    EXPECT_EQ(counts.lockWaits, 0);

    Rig m;
    m.play(true);
    m.setOn("MouseScratchTouch", true);
    m.block();
    for (int i = 0; i < 10; ++i) {
        m.mouseMove(3.0f);
        m.block();
    }
    m.setOn("MouseScratchTouch", false);
    ulvo::RealtimeScope spin;
    for (int i = 0; i < 200; ++i)
        m.block();
    EXPECT_TRUE(spin.counts().clean());
    EXPECT_EQ(m.mouse().state(), State::Idle);
}

} // namespace
