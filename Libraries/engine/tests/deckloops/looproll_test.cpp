#include "../deck/decktestsupport.h"

#include "playback/deck/position/looprollmodifier.h"
#include "playback/deck/position/playbackmodifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace decktest;
using Side = EventManager::Side;
using ulvoDj::PlayDirection;

// What the audio side announces about rolls.
class RollListener
{
public:
    explicit RollListener(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &RollListener::onActive, Side::Audio);
    }
    ~RollListener() { m_stack->eventManager()->unsubscribe(this, &RollListener::onActive, Side::Audio); }
    void onActive(LoopRollEvents::ActiveChanged* e) { states.push_back(e->value); }
    std::vector<bool> states;

private:
    PositionModifierStack* m_stack;
};

struct RollDeck {
    PositionModifierStack stack { 0, 4 };
    std::shared_ptr<BeatAudioReader> reader;
    RollListener listener { &stack };
    // 120 BPM at 44100: a beat is 22050 frames.
    explicit RollDeck(bool analysed = true)
    {
        stack.setSampleRate(44100.0);
        reader = start(stack, positionTrack(44100 * 20, 44100.0), 120.0);
        stack.beatQuantizer().setAnalyzed(analysed);
    }
    LoopRollEvents::DividerChange divider(int n)
    {
        std::unique_ptr<LoopRollEvents::DividerChange> e = LoopRollEvents::DividerChange::create(n);
        EXPECT_TRUE(e);
        stack.eventManager()->executeEventInAudio(e.get());
        return *e;
    }
    LoopRollModifier& roll() { return *stack.loopRollModifier(); }
};

struct RollStartCase {
    const char* name;
    bool analysed;
    PlayDirection direction;
    double beat;
    int divider;
    double start;
    double end;
};

TEST(LoopRollModifier, StartsAtTheQuantisedPositionInThePlayDirection)
{
    const RollStartCase cases[] = {
        { "forward, a beat", true, PlayDirection::Forward, 10.1, 4, 10.0, 11.0 },
        { "forward, a 32nd behind the quarter", true, PlayDirection::Forward, 10.3, 128, 10.5, 10.53125 },
        { "forward, nearest quarter ahead", true, PlayDirection::Forward, 10.9, 4, 11.0, 12.0 },
        { "backward, a beat", true, PlayDirection::Backward, 10.1, 4, 9.0, 10.0 },
        { "backward, a 32nd ahead of the quarter", true, PlayDirection::Backward, 10.2, 128, 9.96875, 10.0 },
        { "not analysed", false, PlayDirection::Forward, 10.1, 8, 10.1, 10.6 },
    };
    for (const RollStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        RollDeck d(c.analysed);
        send(d.stack, PlaybackEvents::DirectionChange(c.direction, false));
        d.stack.setBeat(c.beat);
        const LoopRollEvents::DividerChange e = d.divider(c.divider);
        EXPECT_TRUE(e.accepted);
        EXPECT_TRUE(e.rollActive);
        EXPECT_DOUBLE_EQ(e.rollStart, c.start);
        EXPECT_DOUBLE_EQ(e.rollEnd, c.end);
        EXPECT_TRUE(d.roll().active());
        EXPECT_DOUBLE_EQ(d.roll().startBeat(), c.start);
        EXPECT_DOUBLE_EQ(d.roll().endBeat(), c.end);
        EXPECT_EQ(d.listener.states, std::vector<bool> { true });
    }
}

struct WrapCase {
    const char* name;
    PlayDirection direction;
    double from;
    double reached;
    double wrapsTo;
};

TEST(LoopRollModifier, FoldsTheBeatBackAtTheRollEnd)
{
    const WrapCase cases[] = {
        { "forward", PlayDirection::Forward, 10.1, 11.0, 10.0 },
        { "backward", PlayDirection::Backward, 10.1, 9.0, 10.0 },
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        RollDeck d;
        send(d.stack, PlaybackEvents::DirectionChange(c.direction, false));
        d.stack.setBeat(c.from);
        (void)d.divider(4);
        d.stack.setBeat(c.reached);
        d.stack.loopRollModifier()->process(d.stack.beat());
        EXPECT_DOUBLE_EQ(d.stack.beat(), c.wrapsTo);
    }
}

TEST(LoopRollModifier, ChangesLengthAndEndsOnDividerZero)
{
    RollDeck d;
    d.stack.setBeat(10.1);
    (void)d.divider(4);
    LoopRollEvents::DividerChange shorter = d.divider(8);
    EXPECT_TRUE(shorter.rollActive);
    EXPECT_DOUBLE_EQ(shorter.rollStart, 10.0);
    EXPECT_DOUBLE_EQ(shorter.rollEnd, 10.5);
    LoopRollEvents::DividerChange end = d.divider(0);
    EXPECT_TRUE(end.accepted);
    EXPECT_FALSE(end.rollActive);
    EXPECT_DOUBLE_EQ(end.rollStart, 10.0);
    EXPECT_DOUBLE_EQ(end.rollEnd, 10.5);
    EXPECT_EQ(d.listener.states, (std::vector<bool> { true, false }));
    EXPECT_FALSE(d.roll().active());
    EXPECT_EQ(d.roll().divider(), 0);

    // Backward the end stays where it was.
    RollDeck b;
    send(b.stack, PlaybackEvents::DirectionChange(PlayDirection::Backward, false));
    b.stack.setBeat(10.1);
    (void)b.divider(4);
    const LoopRollEvents::DividerChange half = b.divider(8);
    EXPECT_DOUBLE_EQ(half.rollStart, 9.5);
    EXPECT_DOUBLE_EQ(half.rollEnd, 10.0);
}

TEST(LoopRollModifier, EndWithoutARollIsAcceptedAndAnnounced)
{
    RollDeck d;
    const LoopRollEvents::DividerChange e = d.divider(0);
    EXPECT_TRUE(e.accepted);
    EXPECT_FALSE(e.rollActive);
    EXPECT_EQ(d.listener.states, std::vector<bool> { false });
}

TEST(LoopRollModifier, NegativeDividerIsRefusedWhenTheEventIsMade)
{
    QString error;
    EXPECT_FALSE(LoopRollEvents::DividerChange::create(-4, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(LoopRollEvents::DividerChange::create(0));
}

struct CarryCase {
    const char* name;
    int sourceSlot;
    double start;
    double end;
};

TEST(LoopRollModifier, CueAndQuickCueJumpsCarryTheRollOthersLeaveIt)
{
    const CarryCase cases[] = {
        { "quick cue", 5, 32.0, 33.0 },
        { "cue", 9, 32.0, 33.0 },
        { "jump stage", 2, 10.0, 11.0 },
        { "playback", 3, 10.0, 11.0 },
    };
    for (const CarryCase& c : cases) {
        SCOPED_TRACE(c.name);
        RollDeck d;
        d.stack.setBeat(10.1);
        (void)d.divider(4);
        d.stack.jumpEvent(32.0 - d.stack.beat(), d.stack.modifier(c.sourceSlot));
        EXPECT_DOUBLE_EQ(d.roll().startBeat(), c.start);
        EXPECT_DOUBLE_EQ(d.roll().endBeat(), c.end);
    }
}

TEST(LoopRollModifier, ScratchingWrapsInTheScratchDirection)
{
    RollDeck d;
    d.stack.setBeat(10.1);
    (void)d.divider(4);
    send(d.stack, ScratchEvents::Start());
    send(d.stack, ScratchEvents::DirectionChange(PlayDirection::Backward));
    EXPECT_EQ(d.roll().currentDirection(), PlayDirection::Backward);
    d.stack.setBeat(10.0);
    d.roll().process(d.stack.beat());
    EXPECT_DOUBLE_EQ(d.stack.beat(), 11.0);
    send(d.stack, ScratchEvents::Stop());
    EXPECT_EQ(d.roll().currentDirection(), PlayDirection::Forward);
}

TEST(LoopRollModifier, ResetDropsTheRollWithoutAnEvent)
{
    RollDeck d;
    d.stack.setBeat(10.1);
    (void)d.divider(4);
    d.stack.reset();
    EXPECT_FALSE(d.roll().active());
    EXPECT_EQ(d.roll().divider(), 0);
    EXPECT_EQ(d.listener.states, std::vector<bool> { true });
}

// Renders the position-encoding track and returns the file frame of each output frame.
std::vector<long> renderFrames(PositionModifierStack& stack, long frames)
{
    std::vector<long> out;
    out.reserve(static_cast<std::size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        float f[2];
        frame(stack, f);
        out.push_back(decodeFrame(f[0], f[1]));
    }
    return out;
}

TEST(LoopRollRender, ARollOfABeatKeepsTheDeckInsideItsFramesUntilItEnds)
{
    RollDeck d;
    send(d.stack, PlaybackEvents::Play(true));
    (void)renderFrames(d.stack, 2000); // past the fade-in
    d.stack.setBeat(10.1);
    (void)d.divider(4);
    // Two and a half beats of rolling: every frame within beat 10's frames,
    // each one frame on from the last, modulo the roll's 22050 frames. The
    // beat runs in steps of 1/22050 that are not exact in binary, so the
    // cycle can stand a hair short of the whole frames and the frame before
    // a wrap read (interpolated) as 242550; nowhere else.
    const std::vector<long> rolled = renderFrames(d.stack, 55125);
    long wraps = 0;
    for (std::size_t i = 0; i < rolled.size(); ++i) {
        ASSERT_GE(rolled[i], 220500) << i;
        const bool beforeWrap = i + 1 < rolled.size() && rolled[i + 1] < rolled[i];
        ASSERT_LE(rolled[i], beforeWrap ? 242550 : 242549) << i;
        if (i == 0)
            continue;
        const bool wrapped = rolled[i] < rolled[i - 1];
        wraps += wrapped ? 1 : 0;
        ASSERT_EQ(rolled[i], rolled[i - 1] + 1 - (wrapped ? 22050 : 0)) << i;
    }
    EXPECT_EQ(wraps, 2);
    (void)d.divider(0);
    const std::vector<long> after = renderFrames(d.stack, 30000);
    EXPECT_GT(after.back(), 242549);
}

} // namespace
