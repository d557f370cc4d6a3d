#include "decktestsupport.h"

#include "playback/deck/position/mutefadeoutmodifier.h"
#include "playback/deck/position/playbackmodifier.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using namespace decktest;
using Side = EventManager::Side;

// Counts MuteFadeOutEvents::Stop and, for each, the frame it came on.
class FadeStops
{
public:
    explicit FadeStops(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &FadeStops::onStop, Side::Audio);
    }
    ~FadeStops() { m_stack->eventManager()->unsubscribe(this, &FadeStops::onStop, Side::Audio); }
    void onStop(MuteFadeOutEvents::Stop*) { frames.push_back(frame); }
    long frame = 0; // the frame being processed, from 1 after the stop
    std::vector<long> frames;

private:
    PositionModifierStack* m_stack;
};

// Renders frames, numbering them for the fade counter.
void frames(PositionModifierStack& stack, FadeStops& stops, long n)
{
    for (long i = 0; i < n; ++i) {
        ++stops.frame;
        frame(stack);
    }
}

struct Played {
    PositionModifierStack stack { 0, 4 };
    std::shared_ptr<BeatAudioReader> reader;
    explicit Played(double rate, bool playing = true)
    {
        stack.setSampleRate(rate);
        reader = start(stack, constantTrack(static_cast<long>(rate) * 30, rate, 1.0f), 120.0);
        stack.calculateBeatBoundaries();
        if (playing) {
            send(stack, PlaybackEvents::Play(true));
            for (int i = 0; i < 2000; ++i)
                frame(stack);
        }
    }
};

struct FadeCase {
    double rate;
    unsigned int frames;
};

TEST(MuteFadeOutModifier, AStopEndsTheFadeOnTheFrameTheReaderReports)
{
    for (const FadeCase c : { FadeCase { 44100.0, 881 }, FadeCase { 48000.0, 959 } }) {
        SCOPED_TRACE(c.rate);
        Played p(c.rate);
        FadeStops stops(&p.stack);
        ASSERT_EQ(p.reader->muteGain(), 1.0f);
        EXPECT_EQ(p.reader->muteFadeLengthSamples(), c.frames);
        send(p.stack, PlaybackEvents::Stop());
        EXPECT_TRUE(p.stack.playbackModifier()->runningOut());
        frames(p.stack, stops, 3000);
        ASSERT_EQ(stops.frames, (std::vector<long> { static_cast<long>(c.frames) }));
        EXPECT_FALSE(p.stack.playbackModifier()->runningOut());
        EXPECT_EQ(p.stack.playbackModifier()->beatIncrement(), 0.0);
    }
}

TEST(MuteFadeOutModifier, ASilentReaderEndsOnTheFirstFrame)
{
    Played p(44100.0, false);
    FadeStops stops(&p.stack);
    ASSERT_EQ(p.reader->muteGain(), 0.0f);
    send(p.stack, PlaybackEvents::StopImmediately());
    frames(p.stack, stops, 10);
    EXPECT_EQ(stops.frames, (std::vector<long> { 1 }));
}

TEST(MuteFadeOutModifier, APlayInBetweenSendsNothing)
{
    Played p(44100.0);
    FadeStops stops(&p.stack);
    send(p.stack, PlaybackEvents::Stop());
    frames(p.stack, stops, 100);
    send(p.stack, PlaybackEvents::Play(true));
    frames(p.stack, stops, 3000);
    EXPECT_TRUE(stops.frames.empty());
    EXPECT_TRUE(p.stack.playbackModifier()->playing());
}

TEST(MuteFadeOutModifier, ASecondStopRestartsTheCountWithTheThenCurrentLength)
{
    Played p(44100.0);
    FadeStops stops(&p.stack);
    send(p.stack, PlaybackEvents::Stop());
    frames(p.stack, stops, 400);
    const unsigned int remaining = p.reader->muteFadeLengthSamples();
    EXPECT_LT(remaining, 881u);
    EXPECT_GT(remaining, 400u);
    stops.frame = 0;
    send(p.stack, PlaybackEvents::Stop());
    frames(p.stack, stops, 3000);
    EXPECT_EQ(stops.frames, (std::vector<long> { static_cast<long>(remaining) }));
}

TEST(PlaybackModifier, AdvancesByTheTempoPerFrameSignedByDirection)
{
    Played p(44100.0, false);
    const double inc = 120.0 / 60.0 / 44100.0;
    send(p.stack, PlaybackEvents::Play(true));
    EXPECT_EQ(p.stack.playbackModifier()->beatIncrement(), inc);
    p.stack.setBeat(1.0);
    for (int i = 0; i < 1000; ++i) {
        const double before = p.stack.beat();
        ASSERT_EQ(frame(p.stack), before + inc);
    }
    send(p.stack, PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Backward, false));
    for (int i = 0; i < 1000; ++i) {
        const double before = p.stack.beat();
        ASSERT_EQ(frame(p.stack), before - inc);
    }
    auto nudge = NudgeEvents::Nudge::create(1.5);
    p.stack.eventManager()->executeEventInAudio(nudge.get());
    auto tempo = PlaybackEvents::TempoChange::create(140.0);
    p.stack.eventManager()->executeEventInAudio(tempo.get());
    auto correction = PlaybackEvents::TempoCorrection::create(0.5);
    p.stack.eventManager()->executeEventInAudio(correction.get());
    EXPECT_DOUBLE_EQ(p.stack.playbackModifier()->beatIncrement(), -140.0 * 1.5 * 0.5 / 60.0 / 44100.0);
}

TEST(PlaybackModifier, ValuesThatAreNotFiniteNeverBecomeEvents)
{
    for (const double v : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        EXPECT_EQ(PlaybackEvents::TempoChange::create(v), nullptr);
        EXPECT_EQ(PlaybackEvents::TempoCorrection::create(v), nullptr);
        EXPECT_EQ(NudgeEvents::Nudge::create(-v), nullptr);
    }
    ASSERT_NE(PlaybackEvents::TempoChange::create(0.0), nullptr);
}

TEST(PlaybackModifier, APlayWaitsForTheBufferUnlessForced)
{
    for (const bool force : { false, true }) {
        SCOPED_TRACE(force ? "forced" : "waiting");
        PositionModifierStack stack(0, 4);
        stack.setSampleRate(44100.0);
        auto provider = constantTrack(44100, 44100.0, 1.0f);
        provider->setStreamedFrames(0);
        start(stack, provider, 120.0);
        stack.calculateBeatBoundaries();
        PlaybackEvents::Play play(force);
        stack.eventManager()->executeEventInAudio(&play);
        EXPECT_EQ(play.accepted, force);
        EXPECT_EQ(stack.playbackModifier()->playing(), force);
        for (int i = 0; i < 100; ++i)
            frame(stack);
        if (force) {
            EXPECT_GT(stack.beat(), 0.0);
            continue;
        }
        EXPECT_EQ(stack.beat(), 0.0);
        provider->setStreamedFrames(44100);
        // The first streamed frame starts the deck and already advances.
        EXPECT_EQ(frame(stack), 120.0 / 60.0 / 44100.0);
        EXPECT_TRUE(stack.playbackModifier()->playing());
    }
}

struct StopCase {
    const char* what;
    double rampTime;
    bool motor;
    bool immediately;
    bool runsOut;
};

TEST(PlaybackModifier, AStopRunsOutUnlessABrakeOrTheMotorTakesOver)
{
    const StopCase cases[] = {
        { "plain stop", 0.0, false, false, true },
        { "stop with a brake time", 0.5, false, false, false },
        { "stop with the motor on", 0.0, true, false, false },
        { "immediate stop with a brake time", 0.5, false, true, true },
        { "immediate stop with the motor on", 0.0, true, true, true },
    };
    for (const StopCase& c : cases) {
        Played p(44100.0);
        RampDownEvents::ChangeRampTime ramp(c.rampTime);
        p.stack.eventManager()->executeEventInIdle(ramp);
        send(p.stack, MotorStateChangeEvent(c.motor));
        if (c.immediately)
            send(p.stack, PlaybackEvents::StopImmediately());
        else
            send(p.stack, PlaybackEvents::Stop());
        EXPECT_FALSE(p.stack.playbackModifier()->playing()) << c.what;
        EXPECT_EQ(p.stack.playbackModifier()->beatIncrement() != 0.0, c.runsOut) << c.what;
    }
}

TEST(PlaybackModifier, ScratchingHoldsTheIncrementAtZeroWhileTheFieldsChange)
{
    Played p(44100.0);
    send(p.stack, ScratchEvents::Start());
    auto tempo = PlaybackEvents::TempoChange::create(90.0);
    p.stack.eventManager()->executeEventInAudio(tempo.get());
    send(p.stack, PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Backward, false));
    EXPECT_EQ(p.stack.playbackModifier()->beatIncrement(), 0.0);
    send(p.stack, ScratchEvents::Stop());
    EXPECT_EQ(p.stack.playbackModifier()->beatIncrement(), -90.0 / 60.0 / 44100.0);
}

TEST(PlaybackModifier, NoAdvanceOnTheFrameAfterAJumpFromAnEvent)
{
    Played p(44100.0);
    const double inc = p.stack.playbackModifier()->beatIncrement();
    p.stack.jumpEvent(2.0, nullptr);
    const double target = p.stack.beat();
    EXPECT_EQ(frame(p.stack), target);
    EXPECT_EQ(frame(p.stack), target + inc);
    // A jump made outside an event handler leaves the next advance alone.
    p.stack.jump(2.0, nullptr);
    const double jumped = p.stack.beat();
    EXPECT_EQ(frame(p.stack), jumped + inc);
}

TEST(PlaybackModifier, ResetKeepsTheTempo)
{
    Played p(44100.0);
    auto tempo = PlaybackEvents::TempoChange::create(128.0);
    p.stack.eventManager()->executeEventInAudio(tempo.get());
    start(p.stack, constantTrack(44100, 44100.0, 1.0f), 120.0);
    EXPECT_EQ(p.stack.playbackModifier()->tempo(), 128.0);
    EXPECT_FALSE(p.stack.playbackModifier()->playing());
    EXPECT_EQ(p.stack.playbackModifier()->beatIncrement(), 0.0);
}

} // namespace

namespace
{

// Hears a stop after everything the stack made, and records what it finds.
class LateStopListener
{
public:
    explicit LateStopListener(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &LateStopListener::onStop, EventManager::Side::Audio);
    }
    ~LateStopListener()
    {
        m_stack->eventManager()->unsubscribe(this, &LateStopListener::onStop, EventManager::Side::Audio);
    }
    void onStop(PlaybackEvents::Stop* e)
    {
        fading = m_stack->muteFadeOutModifier()->inFadeOut();
        playbackStopped = !m_stack->playbackModifier()->playing();
        guardStopped = !m_stack->playStateGuard()->playing();
        accepted = e->accepted;
    }
    bool fading = false, playbackStopped = false, guardStopped = false, accepted = false;

private:
    PositionModifierStack* m_stack;
};

TEST(PositionModifierStack, StagesHearAStopBeforeTheGuardsAndTheGuardsBeforeLaterListeners)
{
    Played p(44100.0);
    LateStopListener late(&p.stack);
    ASSERT_TRUE(p.stack.playStateGuard()->playing());
    send(p.stack, PlaybackEvents::Stop());
    EXPECT_TRUE(late.fading);
    EXPECT_TRUE(late.playbackStopped);
    EXPECT_TRUE(late.guardStopped);
    EXPECT_TRUE(late.accepted);
    // The fade's length was taken at full gain, before the guard muted the reader.
    EXPECT_TRUE(p.reader->muted());
    FadeStops stops(&p.stack);
    frames(p.stack, stops, 1000);
    EXPECT_EQ(stops.frames, (std::vector<long> { 881 }));
}

} // namespace
