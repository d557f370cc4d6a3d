#include "decktestsupport.h"

#include "playback/deck/position/beatgridmodifier.h"
#include "playback/deck/position/guards.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/looprollmodifier.h"
#include "playback/deck/position/mutefadeoutmodifier.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/position/quickcuemodifier.h"
#include "playback/deck/position/rampdownmodifier.h"
#include "playback/deck/position/scratchmodifier.h"
#include "playback/deck/position/seekmodifier.h"
#include "playback/deck/position/slipmodemodifier.h"
#include "playback/deck/position/stacklisteners.h"
#include "playback/deck/position/syncmodifier.h"
#include "playback/deck/position/timestretchingmodifier.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace decktest;
using Side = EventManager::Side;

// A reader that stamps its jumps with the stack's call step.
class StampingReader : public BeatAudioReader
{
public:
    StampingReader(std::shared_ptr<MemorySampleProvider> p, PositionModifierStack* stack)
        : BeatAudioReader(p, false, 0)
        , m_stack(stack)
    {
    }
    void jumpTo(double const& beat) override
    {
        step = m_stack->nextCallStep();
        BeatAudioReader::jumpTo(beat);
    }
    long step = 0;

private:
    PositionModifierStack* m_stack;
};

// Records, on the audio side, the stack's jump notification and the play state.
class Listener
{
public:
    explicit Listener(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &Listener::onJump, Side::Audio);
        m_stack->eventManager()->subscribe(this, &Listener::onPlayState, Side::Audio);
        m_stack->eventManager()->subscribe(this, &Listener::onBeatChanged, Side::Idle);
        m_stack->eventManager()->subscribe(this, &Listener::onReachedEnd, Side::Idle);
    }
    ~Listener()
    {
        m_stack->eventManager()->unsubscribe(this, &Listener::onJump, Side::Audio);
        m_stack->eventManager()->unsubscribe(this, &Listener::onPlayState, Side::Audio);
        m_stack->eventManager()->unsubscribe(this, &Listener::onBeatChanged, Side::Idle);
        m_stack->eventManager()->unsubscribe(this, &Listener::onReachedEnd, Side::Idle);
    }
    void onJump(StackEvents::Jump*)
    {
        jumpStep = m_stack->nextCallStep();
        beatAtJump = m_stack->beat();
    }
    void onPlayState(PlaybackEvents::PlayStateChanged* e) { playStates.push_back(e->value); }
    void onBeatChanged(StackEvents::BeatChanged* e) { beats.push_back(e->value); }
    void onReachedEnd(StackEvents::ReachedEndEvent* e) { ends.push_back(e->value); }

    long jumpStep = 0;
    double beatAtJump = 0.0;
    std::vector<bool> playStates;
    std::vector<double> beats;
    std::vector<bool> ends;

private:
    PositionModifierStack* m_stack;
};

void startWith(PositionModifierStack& stack, std::shared_ptr<BeatAudioReaderBase> reader, ulvo::refptr<BeatGrid> grid)
{
    StackEvents::Start e;
    e.beatGrid = std::move(grid);
    e.reader = std::move(reader);
    stack.eventManager()->executeEventInAudio(&e);
}

TEST(PositionModifierStack, HoldsSixteenStagesInSlotOrderWithTheirTypeIds)
{
    PositionModifierStack stack(0, 4);
    for (int slot = 0; slot < PositionModifierStack::kSlots; ++slot) {
        ASSERT_NE(stack.modifier(slot), nullptr);
        EXPECT_EQ(stack.modifier(slot)->type(), slot);
    }
    EXPECT_EQ(stack.modifier(16), nullptr);
}

TEST(PositionModifierStack, BeforeAnyStartNoStageRunsAndTheBeatStaysZero)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(44100.0);
    stack.setBeatAudioReader(std::make_shared<BeatAudioReader>(constantTrack(44100, 44100.0, 1.0f), false, 0));
    send(stack, PlaybackEvents::Play(true));
    send(stack, PlaybackEvents::Stop());
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(stack.processStackReturnBeat(), 0.0);
    // The fade count waits for a running stack.
    EXPECT_EQ(stack.muteFadeOutModifier()->stopsSent(), 0u);
    EXPECT_FALSE(stack.running());
}

struct ClampCase {
    double in;
    double stored;
};

TEST(PositionModifierStack, SetBeatClampsToTheValidRangeAndRefusesNonFiniteBeats)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(44100.0);
    const double length = 500.0 * 1323000.0;
    // A grid of 2 BPM over 500 beats (valid range [-10, 500]) over a silent
    // provider of that length, too long to hold in memory.
    class LongProvider : public BeatAudioReaderSampleProvider
    {
    public:
        explicit LongProvider(double length)
            : m_length(length)
        {
        }
        void createSpecialBufferAt(int, int) override { }
        bool isMarkerReadyAndRequestIfNeeded(int, int) override { return true; }
        bool isPositionStreamed(int) override { return true; }
        void readOneSample(double const&, unsigned int channels, float* frame) override
        {
            std::fill(frame, frame + channels, 0.0f);
        }
        double lengthInSamples() const override { return m_length; }
        double sampleRate() const override { return 44100.0; }
        unsigned int numChannels() const override { return 2; }

    private:
        double m_length;
    };
    startWith(stack, std::make_shared<BeatAudioReader>(std::make_shared<LongProvider>(length), false, 0),
        ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, length, 0.0, 2.0, true)));
    stack.calculateBeatBoundaries();
    ASSERT_DOUBLE_EQ(stack.lowestValidBeat(), -10.0);
    ASSERT_DOUBLE_EQ(stack.highestValidBeat(), 500.0);
    const ClampCase cases[]
        = { { 600.0, 500.0 }, { -20.0, -10.0 }, { 250.0, 250.0 }, { 500.0, 500.0 }, { -10.0, -10.0 } };
    for (const ClampCase& c : cases) {
        stack.setBeat(c.in);
        EXPECT_DOUBLE_EQ(stack.beat(), c.stored) << c.in;
        EXPECT_EQ(stack.isValidBeat(c.in), c.in == c.stored) << c.in;
    }
    stack.setBeat(42.0);
    struct RefusedCase {
        double in;
        const char* text;
    };
    const RefusedCase refused[] = { { std::numeric_limits<double>::quiet_NaN(), "currentBeat broken: nan" },
        { std::numeric_limits<double>::infinity(), "currentBeat broken: inf" },
        { -std::numeric_limits<double>::infinity(), "currentBeat broken: -inf" } };
    for (const RefusedCase& c : refused) {
        stack.setBeat(c.in);
        EXPECT_EQ(stack.beat(), 42.0);
        ASSERT_TRUE(stack.fault().raised());
        EXPECT_EQ(stack.fault().take().text(), QString::fromLatin1(c.text));
    }
}

TEST(PositionModifierStack, EveryStartResetsTheBeatToZero)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(44100.0);
    start(stack, constantTrack(44100 * 4, 44100.0, 1.0f), 120.0);
    block(stack, 10);
    stack.setBeat(3.0);
    start(stack, constantTrack(44100 * 4, 44100.0, 1.0f), 120.0);
    EXPECT_EQ(stack.beat(), 0.0);
    stack.setBeat(3.0);
    start(stack, constantTrack(44100 * 4, 44100.0, 1.0f), 120.0);
    EXPECT_EQ(stack.beat(), 0.0);
    EXPECT_TRUE(stack.running());
}

// The stack's call steps, in the order a jump must notify.
struct Steps {
    long grid, reader, firstStretch, loop, secondStretch, quickCue, scratch, jumpEvent, slip, ramp, sync;
};

Steps steps(PositionModifierStack& stack, const StampingReader& reader, const Listener& listener)
{
    return Steps { stack.beatGridModifier()->lastCall().step, reader.step,
        stack.timeStretchingModifier()->firstCallStep(), stack.loopModifier()->lastCall().step,
        stack.timeStretchingModifier()->lastCall().step, stack.quickCueModifier()->lastCall().step,
        stack.scratchModifier()->lastCall().step, listener.jumpStep, stack.slipModeModifier()->lastCall().step,
        stack.rampDownModifier()->lastCall().step, stack.syncModifier()->lastCall().step };
}

TEST(PositionModifierStack, AJumpNotifiesTheStagesInOrderAndSetsTheBeatBeforeSync)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(44100.0);
    auto reader = std::make_shared<StampingReader>(constantTrack(44100 * 30, 44100.0, 1.0f), &stack);
    startWith(stack, reader, ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 44100.0 * 30, 0.0, 120.0, true)));
    Listener listener(&stack);
    stack.calculateBeatBoundaries();
    stack.setBeat(10.0);

    for (const bool fromEvent : { false, true }) {
        SCOPED_TRACE(fromEvent ? "jumpEvent" : "jump");
        stack.setBeat(10.0);
        if (fromEvent)
            stack.jumpEvent(4.0, stack.playbackModifier());
        else
            stack.jump(4.0, stack.playbackModifier());
        const Steps s = steps(stack, *reader, listener);
        const std::vector<long> order = { s.grid, s.reader, s.firstStretch, s.loop, s.secondStretch, s.quickCue,
            s.scratch, s.jumpEvent, s.slip, s.ramp, s.sync };
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LT(order[i - 1], order[i]) << "notification " << i;
        EXPECT_EQ(stack.beatGridModifier()->lastCall().value, 14.0);
        EXPECT_EQ(stack.loopModifier()->lastCall().value, 4.0);
        EXPECT_EQ(stack.slipModeModifier()->lastCall().value, 14.0);
        EXPECT_EQ(stack.rampDownModifier()->lastCall().value, 14.0);
        EXPECT_EQ(listener.beatAtJump, 10.0); // the beat is set after the notification
        EXPECT_EQ(stack.beat(), 14.0);
        EXPECT_DOUBLE_EQ(reader->lastSamplePosition(), 14.0 * 22050.0);
    }
    // Only the event jump reaches the loop-roll stage.
    EXPECT_EQ(stack.loopRollModifier()->lastCall().calls, 1);
    EXPECT_LT(stack.loopRollModifier()->lastCall().step, stack.slipModeModifier()->lastCall().step);
    EXPECT_GT(stack.loopRollModifier()->lastCall().step, listener.jumpStep);
}

TEST(PositionModifierStack, IdlePublishesOneBeatChangePerChange)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(44100.0);
    Listener listener(&stack);
    start(stack, constantTrack(44100 * 4, 44100.0, 1.0f), 120.0);
    stack.idle();
    EXPECT_TRUE(listener.beats.empty());
    send(stack, PlaybackEvents::Play(true));
    block(stack, 512);
    stack.idle();
    stack.idle();
    ASSERT_EQ(listener.beats.size(), 1u);
    EXPECT_EQ(listener.beats[0], stack.beat());
    block(stack, 512);
    stack.idle();
    EXPECT_EQ(listener.beats.size(), 2u);
}

TEST(PositionModifierStack, PlayingBackwardsEndsAtTheStartNotAtTheEnd)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(44100.0);
    Listener listener(&stack);
    start(stack, constantTrack(44100, 44100.0, 1.0f), 120.0);
    stack.calculateBeatBoundaries();
    stack.setBeat(0.05);
    send(stack, PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Backward, false));
    send(stack, PlaybackEvents::Play(true));
    block(stack, 512);
    stack.idle();
    EXPECT_FALSE(stack.isAtEnd());
    // 0.05 beats is 1102.5 frames; two more blocks pass the start.
    block(stack, 512);
    block(stack, 512);
    stack.idle();
    EXPECT_LT(stack.beat(), 0.0);
    EXPECT_TRUE(stack.isAtEnd());
    ASSERT_EQ(listener.ends.size(), 1u);
    EXPECT_TRUE(listener.ends[0]);

    // Forward at the track's end, the other way round.
    send(stack, PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Forward, false));
    stack.setBeat(1.95);
    block(stack, 512);
    stack.idle();
    EXPECT_FALSE(stack.isAtEnd());
    block(stack, 512);
    block(stack, 512);
    stack.idle();
    EXPECT_TRUE(stack.isAtEnd());
    EXPECT_EQ(stack.beat(), stack.highestValidBeat());
}

TEST(PositionModifierStack, TheEmptyDeckNeverReportsItsEnd)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(44100.0);
    stack.setBeatAudioReader(std::make_shared<DummyBeatAudioReader>());
    Listener listener(&stack);
    StackEvents::Start e; // no grid: the dummy grid
    e.reader = std::make_shared<DummyBeatAudioReader>();
    stack.eventManager()->executeEventInAudio(&e);
    for (int i = 0; i < 5; ++i) {
        block(stack, 256);
        stack.idle();
    }
    EXPECT_TRUE(listener.ends.empty());
}

TEST(PlayStateGuard, SendsOneChangePerPlayStateChange)
{
    PositionModifierStack stack(0, 4);
    Listener listener(&stack);
    send(stack, PlaybackEvents::Stop());
    send(stack, PlaybackEvents::Play());
    send(stack, PlaybackEvents::Play(true));
    send(stack, PlaybackEvents::StopImmediately());
    send(stack, PlaybackEvents::Stop());
    EXPECT_EQ(listener.playStates, (std::vector<bool> { true, false }));
}

struct MuteCase {
    const char* what;
    bool playing, scratching, quickCue, rampDown, belowSpeed, moving;
    bool muted;
};

TEST(MuteGuard, MutesUnlessActiveAndMovingOrWhenBelowTheSpeedThreshold)
{
    const MuteCase cases[] = {
        { "stopped", false, false, false, false, false, false, true },
        { "stopped, moving", false, false, false, false, false, true, true },
        { "playing, standing", true, false, false, false, false, false, true },
        { "playing, moving", true, false, false, false, false, true, false },
        { "scratch held still", false, true, false, false, false, false, true },
        { "scratch moving", false, true, false, false, false, true, false },
        { "quick cue held, moving", false, false, true, false, false, true, false },
        { "ramp-down, moving", false, false, false, true, false, true, false },
        { "playing below speed", true, false, false, false, true, true, true },
        { "scratching below speed", false, true, false, false, true, true, false },
        { "ramp-down below speed", true, false, false, true, true, true, false },
    };
    for (const MuteCase& c : cases) {
        PositionModifierStack stack(0, 4);
        MuteGuard& g = *stack.muteGuard();
        send(stack, PlaybackEvents::PlayStateChanged(c.playing));
        if (c.scratching)
            send(stack, ScratchEvents::Start());
        send(stack, CueEvents::StateChanged(c.quickCue));
        send(stack, RampDownEvents::InRampDown(c.rampDown));
        send(stack, TimeStretchingEvents::BelowSpeedThresholdChanged(c.belowSpeed));
        g.setBeat(1.0);
        if (!c.moving)
            g.setBeat(1.0);
        EXPECT_EQ(g.muted(), c.muted) << c.what;
    }
}

TEST(MuteGuard, ANewReaderHearsTheMuteStateAtOnce)
{
    PositionModifierStack stack(0, 4);
    auto r = std::make_shared<BeatAudioReader>(constantTrack(100, 44100.0, 1.0f), false, 0);
    r->setMuted(false);
    stack.muteGuard()->reset();
    stack.muteGuard()->setBeatAudioReader(r);
    EXPECT_TRUE(r->muted());
    EXPECT_TRUE(MuteGuard::fuzzyEqual(0.0, 0.0));
    EXPECT_FALSE(MuteGuard::fuzzyEqual(0.0, 1e-300));
    EXPECT_TRUE(MuteGuard::fuzzyEqual(1.0, 1.0 + 1e-13));
}

TEST(MuteGuard, TakesSettledBeatsUpToTheOneThatStartsOrStopsTheMovement)
{
    struct Case {
        const char* what;
        std::vector<double> beats;
        unsigned int taken;
    };
    // The guard stands at beat 1.0 before each run.
    const Case cases[] = {
        { "standing still", { 1.0, 1.0, 1.0 }, 3 },
        { "starting to move", { 1.0, 1.0, 1.001, 1.002 }, 2 },
        { "moving at once", { 1.5, 1.6 }, 0 },
        { "no beats", {}, 0 },
    };
    for (const Case& c : cases) {
        PositionModifierStack stack(0, 4);
        MuteGuard& g = *stack.muteGuard();
        g.setBeat(1.0);
        g.setBeat(1.0);
        const unsigned int taken = g.takeSettledBeats(c.beats.data(), static_cast<unsigned int>(c.beats.size()));
        EXPECT_EQ(taken, c.taken) << c.what;
        // What is left goes through setBeat, as frame by frame: the guard ends
        // where setBeat alone would have left it.
        PositionModifierStack reference(0, 4);
        MuteGuard& r = *reference.muteGuard();
        r.setBeat(1.0);
        r.setBeat(1.0);
        for (const double b : c.beats)
            r.setBeat(b);
        for (std::size_t k = taken; k < c.beats.size(); ++k)
            g.setBeat(c.beats[k]);
        EXPECT_EQ(
            g.settledAt(c.beats.empty() ? 1.0 : c.beats.back()), r.settledAt(c.beats.empty() ? 1.0 : c.beats.back()))
            << c.what;
    }
    // A moving guard takes the beats while they keep moving and stops at one
    // that stands.
    PositionModifierStack stack(0, 4);
    MuteGuard& g = *stack.muteGuard();
    g.setBeat(1.0);
    g.setBeat(1.1);
    const double beats[] = { 1.2, 1.3, 1.3, 1.4 };
    EXPECT_EQ(g.takeSettledBeats(beats, 4), 2u);
}

TEST(PositionModifierStack, RunsStagesAheadOfFramesOnlyWhileTheyTouchNothingButTheBeat)
{
    PositionModifierStack stack(0, 4);
    stack.setSampleRate(44100.0);
    EXPECT_FALSE(stack.framesTouchOnlyTheStack()) << "a stack that does not run";
    start(stack, constantTrack(44100 * 4, 44100.0, 1.0f), 120.0);
    send(stack, PlaybackEvents::Play(true));
    block(stack, 64);
    ASSERT_TRUE(stack.running());
    EXPECT_TRUE(stack.framesTouchOnlyTheStack()) << "plain play";

    // The stages with frame steps of their own never run ahead.
    for (PositionModifierBase* stage : std::initializer_list<PositionModifierBase*> { stack.quickCueModifier(),
             stack.seekModifier(), stack.slipModeModifier(), stack.loopModifier(), stack.loopRollModifier(),
             stack.syncModifier(), stack.scratchModifier(), stack.rampDownModifier() })
        EXPECT_FALSE(stage->processTouchesOnlyTheStack()) << stage->type();
    EXPECT_TRUE(stack.playbackModifier()->processTouchesOnlyTheStack());
    EXPECT_TRUE(stack.timeStretchingModifier()->processTouchesOnlyTheStack()) << "no fader";

    // A seek adds its stage to the frame steps: the stack no longer runs ahead.
    send(stack, SeekEvents::ForwardStart());
    block(stack, 64);
    EXPECT_FALSE(stack.framesTouchOnlyTheStack()) << "seeking";
    send(stack, SeekEvents::ForwardStop());
    block(stack, 64);
    EXPECT_TRUE(stack.framesTouchOnlyTheStack()) << "after the seek";

    // The two halves give what a whole frame step gives.
    PositionModifierStack reference(0, 4);
    reference.setSampleRate(44100.0);
    start(reference, constantTrack(44100 * 4, 44100.0, 1.0f), 120.0);
    send(reference, PlaybackEvents::Play(true));
    block(reference, 64);
    reference.setBeat(stack.beat());
    for (int i = 0; i < 100; ++i) {
        const double whole = reference.processStackReturnBeat();
        const double ahead = stack.advanceStagesReturnBeat();
        stack.muteGuard()->setBeat(ahead);
        ASSERT_EQ(ahead, whole) << i;
    }
    EXPECT_EQ(stack.muteGuard()->muted(), reference.muteGuard()->muted());
}

TEST(PositionModifierStack, ARunOfFramesAdvancedStageByStageGivesTheBeatsOfFrameSteps)
{
    // Two stacks over readers with faders (the time-stretching stage then
    // runs per frame after the playback stage): one advanced frame by frame,
    // one in runs, through plain play, a tempo correction and a jump.
    const auto provider = constantTrack(44100 * 8, 44100.0, 1.0f);
    const auto make = [&](PositionModifierStack& stack) {
        stack.setSampleRate(44100.0);
        startWith(stack, std::make_shared<BeatAudioReader>(provider, true, 0),
            ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, provider->lengthInSamples(), 0.0, 120.0, true)));
        send(stack, PlaybackEvents::Play(true));
        stack.eventManager()->processAudioEvents();
        stack.preAudioUpdate();
        stack.calculateBeatBoundaries();
    };
    PositionModifierStack frames(0, 4);
    PositionModifierStack runs(0, 4);
    make(frames);
    make(runs);
    ASSERT_EQ(runs.frameStageCount(), 2);
    ASSERT_TRUE(runs.framesTouchOnlyTheStack());
    const auto compare = [&](const char* what) {
        for (int r = 0; r < 5; ++r) {
            std::array<double, 64> beats {};
            runs.advanceStagesOverRun(beats.data(), static_cast<unsigned int>(beats.size()));
            for (std::size_t k = 0; k < beats.size(); ++k)
                ASSERT_EQ(beats[k], frames.processStackReturnBeat()) << what << ", run " << r << " frame " << k;
        }
        EXPECT_EQ(runs.beat(), frames.beat()) << what;
    };
    compare("plain play");
    for (PositionModifierStack* stack : { &frames, &runs }) {
        auto correction = PlaybackEvents::TempoCorrection::create(1.013);
        stack->eventManager()->executeEventInAudio(correction.get());
    }
    compare("a tempo correction");
    for (PositionModifierStack* stack : { &frames, &runs })
        send(*stack, JumpEvents::Jump(3.25));
    compare("after a jump");
    EXPECT_GT(runs.beat(), 3.25);
}

TEST(OtherStackListener, KeepsWhichDecksItFollowsAndItsOwnIndex)
{
    EventManager manager;
    OtherStackListener listener(&manager, 4);
    for (unsigned int i = 0; i < 4; ++i) {
        StackEvents::DeckIndexAspect a(i);
        EXPECT_FALSE(listener.isLocalStack(&a)) << i;
    }
    StackEvents::StartListeningToOtherDeck two(2);
    StackEvents::StartListeningToOtherDeck four(4);
    manager.executeEventInIdle(two);
    manager.executeEventInIdle(four);
    StackEvents::DeckIndexAspect a2(2);
    StackEvents::DeckIndexAspect a4(4);
    StackEvents::DeckIndexAspect a1(1);
    EXPECT_TRUE(listener.isListeningToOtherStack(&a2));
    EXPECT_FALSE(listener.isListeningToOtherStack(&a4));
    EXPECT_FALSE(listener.isListeningToOtherStack(&a1));
    StackEvents::StopListeningToOtherDeck stopTwo(2);
    manager.executeEventInIdle(stopTwo);
    EXPECT_FALSE(listener.isListeningToOtherStack(&a2));
    StackEvents::SetDeckIndex index(1);
    manager.executeEventInIdle(index);
    EXPECT_TRUE(listener.isLocalStack(&a1));
    EXPECT_FALSE(listener.isLocalStack(&a2));
}

TEST(PlayDirectionObserver, FollowsTheScratchDirectionOnlyWhileScratching)
{
    EventManager manager;
    const auto observer = std::make_unique<PlayDirectionObserver>(&manager);
    auto exec = [&](auto e) { manager.executeEventInAudio(&e); };
    exec(PlaybackEvents::DirectionChange(ulvoDj::PlayDirection::Backward, false));
    EXPECT_EQ(observer->scratchAwareDirection(), ulvoDj::PlayDirection::Backward);
    exec(ScratchEvents::Start());
    exec(ScratchEvents::DirectionChange(ulvoDj::PlayDirection::Forward));
    EXPECT_EQ(observer->scratchAwareDirection(), ulvoDj::PlayDirection::Forward);
    exec(ScratchEvents::Stop());
    exec(ScratchEvents::DirectionChange(ulvoDj::PlayDirection::Forward));
    EXPECT_EQ(observer->scratchAwareDirection(), ulvoDj::PlayDirection::Backward);
    observer->reset();
    EXPECT_EQ(observer->direction(), ulvoDj::PlayDirection::Forward);
}

} // namespace
