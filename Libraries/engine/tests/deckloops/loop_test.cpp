#include "../deck/decktestsupport.h"

#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/playbackmodifier.h"

#include <gtest/gtest.h>

namespace
{

using namespace decktest;
using Side = EventManager::Side;
using ulvoDj::LoopRegion;
using ulvoDj::PlayDirection;

template <class E> void sendInPlace(PositionModifierStack& stack, E& e)
{
    stack.eventManager()->executeEventInAudio(&e);
}

// Counts the loop notices of the audio side.
class LoopListener
{
public:
    explicit LoopListener(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &LoopListener::onChanged, Side::Audio);
        m_stack->eventManager()->subscribe(this, &LoopListener::onActive, Side::Audio);
    }
    ~LoopListener()
    {
        m_stack->eventManager()->unsubscribe(this, &LoopListener::onChanged, Side::Audio);
        m_stack->eventManager()->unsubscribe(this, &LoopListener::onActive, Side::Audio);
    }
    void onChanged(LoopEvents::LoopChanged* e)
    {
        ++changes;
        last = e->loop;
    }
    void onActive(LoopEvents::ActiveChangedEvent* e) { actives.push_back(e->value); }
    int changes = 0;
    LoopRegion last;
    std::vector<bool> actives;

private:
    PositionModifierStack* m_stack;
};

struct LoopDeck {
    PositionModifierStack stack { 0, 4 };
    std::shared_ptr<BeatAudioReader> reader;
    LoopListener listener { &stack };
    // 120 BPM at 44100 (a beat is 22050 frames), 60 seconds (120 beats).
    explicit LoopDeck(double quantiseBeats = 1.0, bool analysed = true)
    {
        stack.setSampleRate(44100.0);
        reader = start(stack, positionTrack(44100 * 60, 44100.0), 120.0);
        stack.beatQuantizer().setThirtysecondToQuantizeTo(static_cast<int>(quantiseBeats * 8.0));
        stack.beatQuantizer().setAnalyzed(analysed);
        if (analysed)
            send(stack, BeatGridEvents::Analyzed());
    }
    LoopModifier& loop() { return *stack.loopModifier(); }
    void direction(PlayDirection d) { send(stack, PlaybackEvents::DirectionChange(d, false)); }
    void play() { send(stack, PlaybackEvents::Play(true)); }
    void make(double s, double e)
    {
        auto c = LoopEvents::CreateLoopAt::create(s, e);
        ASSERT_TRUE(c);
        sendInPlace(stack, *c);
    }
    std::unique_ptr<LoopEvents::CreateAutoLoop> autoLoop(int index, bool fromStart)
    {
        auto e = LoopEvents::CreateAutoLoop::create(index, fromStart);
        EXPECT_TRUE(e);
        if (e)
            sendInPlace(stack, *e);
        return e;
    }
};

struct AutoCase {
    const char* name;
    PlayDirection direction;
    double beat;
    int index;
    bool fromStart;
    bool accepted;
    double start;
    double end;
};

TEST(LoopModifier, AutoLoopsArePlacedByDirectionAndFitTheValidBeats)
{
    const AutoCase cases[] = {
        { "forward, behind the play position", PlayDirection::Forward, 10.3, 7, false, true, 7.0, 11.0 },
        { "forward, from the start", PlayDirection::Forward, 10.3, 7, true, true, 10.0, 14.0 },
        { "backward, ahead in play direction", PlayDirection::Backward, 10.3, 7, false, true, 10.0, 14.0 },
        { "the largest size that fits", PlayDirection::Forward, 100.0, 11, true, true, 100.0, 116.0 },
        { "nothing fits at the end", PlayDirection::Forward, 120.0, 11, true, false, 0.0, 0.0 },
    };
    for (const AutoCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopDeck d;
        d.direction(c.direction);
        d.stack.setBeat(c.beat);
        const auto e = d.autoLoop(c.index, c.fromStart);
        EXPECT_EQ(e->accepted, c.accepted);
        EXPECT_EQ(d.loop().active(), c.accepted);
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(d.loop().startBeat(), c.start);
            EXPECT_DOUBLE_EQ(d.loop().endBeat(), c.end);
            EXPECT_DOUBLE_EQ(e->loop.start(), c.start);
            EXPECT_DOUBLE_EQ(e->loop.end(), c.end);
            EXPECT_EQ(d.stack.beat(), c.beat); // no jump
        }
    }
    QString error;
    EXPECT_FALSE(LoopEvents::CreateAutoLoop::create(12, false, &error));
    EXPECT_FALSE(LoopEvents::CreateAutoLoop::create(-1, false));
    EXPECT_FALSE(LoopEvents::ChangeAutoLoopLength::create(12, false));
    EXPECT_FALSE(error.isEmpty());
}

TEST(LoopModifier, WrapsAtTheEndUnlessASearchOrARollRuns)
{
    for (const char* what : { "plain", "seek", "roll" }) {
        SCOPED_TRACE(what);
        LoopDeck d;
        d.make(4.0, 8.0);
        if (std::string(what) == "seek")
            send(d.stack, SeekEvents::SeekStart());
        if (std::string(what) == "roll")
            send(d.stack, LoopRollEvents::ActiveChanged(true));
        d.stack.setBeat(7.5);
        d.loop().process(d.stack.beat());
        d.stack.setBeat(8.0);
        d.loop().process(d.stack.beat());
        EXPECT_EQ(d.stack.beat(), std::string(what) == "plain" ? 4.0 : 8.0);
    }
}

struct LeaveCase {
    const char* name;
    int source;
    bool stays;
};

TEST(LoopModifier, CueJumpQuickCueAndSeekJumpsOutOfTheLoopDisableIt)
{
    const LeaveCase cases[] = {
        { "cue", 9, false },
        { "jump", 2, false },
        { "quick cue", 5, false },
        { "seek", 12, false },
        { "slicer", 6, true },
        { "loop roll", 7, true },
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopDeck d;
        d.make(4.0, 8.0);
        d.stack.setBeat(6.0);
        d.stack.jump(14.0, d.stack.modifier(c.source));
        EXPECT_EQ(d.loop().active(), c.stays);
        EXPECT_EQ(d.loop().loopEnabled(), c.stays);
    }
}

TEST(LoopModifier, TheSlicerKeepsTheLoopInactiveWhileItRuns)
{
    LoopDeck d;
    d.make(4.0, 8.0);
    send(d.stack, SlicerEvents::Activate());
    EXPECT_FALSE(d.loop().active());
    EXPECT_TRUE(d.loop().loopEnabled());
    send(d.stack, SlicerEvents::Deactivate());
    EXPECT_TRUE(d.loop().active());
    EXPECT_EQ(d.listener.actives, (std::vector<bool> { true, false, true }));
}

struct LoopInCase {
    const char* name;
    double quantise;
    double beat;
    bool accepted;
    double start;
    bool endSet;
    double end;
};

TEST(LoopModifier, LoopInTakesTheQuantisedBeatUnlessTooCloseToTheOut)
{
    const LoopInCase cases[] = {
        { "after the loop: a new start", 1.0, 12.2, true, 12.0, false, 0.0 },
        { "within 1/32 beat of the out", 0.0, 7.99, false, 4.0, true, 8.0 },
        { "inside the loop: moves the start", 0.0, 6.0, true, 6.0, true, 8.0 },
    };
    for (const LoopInCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopDeck d(c.quantise);
        d.make(4.0, 8.0);
        d.stack.setBeat(c.beat);
        LoopEvents::SetLoopIn in;
        sendInPlace(d.stack, in);
        EXPECT_EQ(in.accepted, c.accepted);
        EXPECT_DOUBLE_EQ(in.loop.start(), c.start);
        EXPECT_EQ(in.loop.endSet(), c.endSet);
        if (c.endSet) {
            EXPECT_DOUBLE_EQ(in.loop.end(), c.end);
        }
    }
    EXPECT_FALSE(LoopEvents::SetLoopIn::at(std::nan("")));
}

struct LoopOutCase {
    double in;
    double out;
    bool smart;
    double end;
};

TEST(LoopModifier, SmartLoopOutTakesThePowerOfTwoLengthNearest)
{
    const LoopOutCase cases[] = {
        { 0.0, 3.0, true, 2.0 },
        { 0.0, 3.1, true, 4.0 },
        { 1.0, 1.01, true, 1.0625 },
        { 0.0, 3.0, false, 3.0 },
    };
    for (const LoopOutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " to " << c.out << (c.smart ? " smart" : ""));
        LoopDeck d(0.0);
        d.stack.setBeat(c.in);
        LoopEvents::SetLoopIn in;
        sendInPlace(d.stack, in);
        d.stack.setBeat(c.out);
        LoopEvents::SetLoopOut out;
        out.smart = c.smart;
        sendInPlace(d.stack, out);
        EXPECT_TRUE(out.accepted);
        EXPECT_TRUE(d.loop().active());
        EXPECT_DOUBLE_EQ(d.loop().startBeat(), c.in);
        EXPECT_DOUBLE_EQ(d.loop().endBeat(), c.end);
    }
}

TEST(LoopModifier, HalvingStopsAtAThirtySecondAndStepsAutoSizesWhenAnalysed)
{
    {
        LoopDeck d;
        d.make(4.0, 4.03125);
        const int before = d.listener.changes;
        LoopEvents::HalveLoop halve;
        sendInPlace(d.stack, halve);
        EXPECT_FALSE(halve.accepted);
        EXPECT_EQ(d.listener.changes, before);
        EXPECT_DOUBLE_EQ(d.loop().endBeat(), 4.03125);
    }
    for (const bool analysed : { true, false }) {
        SCOPED_TRACE(analysed ? "analysed" : "not analysed");
        LoopDeck d(1.0, analysed);
        d.make(4.0, 7.0);
        LoopEvents::HalveAutoLoop halve;
        sendInPlace(d.stack, halve);
        EXPECT_TRUE(halve.accepted);
        EXPECT_DOUBLE_EQ(d.loop().loopRegion().length(), analysed ? 2.0 : 1.5);
        LoopEvents::DoubleAutoLoop twice;
        sendInPlace(d.stack, twice);
        EXPECT_TRUE(twice.accepted);
        EXPECT_DOUBLE_EQ(d.loop().loopRegion().length(), analysed ? 4.0 : 3.0);
    }
}

// A playing beat that the shortened loop leaves behind comes back by whole
// new lengths: a loop of none of the sizes halves to the size below, less
// than half of it (5.3 beats to 2), so one length back would still be past it.
TEST(LoopModifier, HalvingBringsAPlayingBeatBackByWholeNewLengths)
{
    struct Case {
        const char* name;
        PlayDirection direction;
        bool toTheSizeBelow; // HalveAutoLoop, else HalveLoop
        double start;
        double end;
        double beat;
        double expected;
    };
    const Case cases[] = {
        { "size below, forward", PlayDirection::Forward, true, 10.0, 15.3, 14.5, 10.5 },
        { "size below, backward", PlayDirection::Backward, true, 10.0, 15.3, 10.8, 14.8 },
        { "size below, inside", PlayDirection::Forward, true, 10.0, 15.3, 11.0, 11.0 },
        { "half, forward", PlayDirection::Forward, false, 4.0, 8.0, 7.0, 5.0 },
        { "half, backward", PlayDirection::Backward, false, 4.0, 8.0, 5.0, 7.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopDeck d;
        d.make(c.start, c.end);
        d.direction(c.direction);
        d.play();
        d.stack.setBeat(c.beat);
        if (c.toTheSizeBelow) {
            LoopEvents::HalveAutoLoop halve;
            sendInPlace(d.stack, halve);
            EXPECT_TRUE(halve.accepted);
        } else {
            LoopEvents::HalveLoop halve;
            sendInPlace(d.stack, halve);
            EXPECT_TRUE(halve.accepted);
        }
        const LoopRegion& loop = d.loop().loopRegion();
        EXPECT_NEAR(loop.length(), c.toTheSizeBelow ? 2.0 : 0.5 * (c.end - c.start), 1e-12);
        EXPECT_NEAR(d.stack.beat(), c.expected, 1e-9);
        EXPECT_TRUE(loop.isBeatPositionInLoop(d.stack.beat(), c.direction));
    }
}

TEST(LoopModifier, ReloopGoesToTheStartInPlayDirection)
{
    for (const PlayDirection dir : { PlayDirection::Forward, PlayDirection::Backward }) {
        LoopDeck d;
        d.make(4.0, 8.0);
        LoopEvents::Disable off;
        sendInPlace(d.stack, off);
        d.direction(dir);
        d.stack.setBeat(20.0);
        LoopEvents::Reloop reloop;
        sendInPlace(d.stack, reloop);
        EXPECT_TRUE(reloop.accepted);
        EXPECT_TRUE(d.loop().active());
        EXPECT_EQ(d.stack.beat(), dir == PlayDirection::Forward ? 4.0 : 8.0);
    }
}

TEST(LoopModifier, DeleteLoopOutWithoutAnOutChangesNothing)
{
    LoopDeck d;
    d.stack.setBeat(4.0);
    LoopEvents::SetLoopIn in;
    sendInPlace(d.stack, in);
    LoopEvents::DeleteLoopOut out;
    sendInPlace(d.stack, out);
    EXPECT_FALSE(out.accepted);
    EXPECT_TRUE(out.loop.startSet());
    EXPECT_DOUBLE_EQ(out.loop.start(), 4.0);
    EXPECT_FALSE(out.loop.endSet());
}

TEST(LoopModifier, EnableClosestTakesTheSavedLoopThatStartsFirstAhead)
{
    LoopDeck d;
    d.stack.setBeat(10.0);
    auto e = LoopEvents::EnableClosest::create({ LoopRegion(12.0, 16.0), LoopRegion(11.0, 13.0) });
    ASSERT_TRUE(e);
    sendInPlace(d.stack, *e);
    EXPECT_TRUE(e->accepted);
    EXPECT_TRUE(d.loop().active());
    EXPECT_DOUBLE_EQ(d.loop().startBeat(), 11.0);
    EXPECT_DOUBLE_EQ(d.loop().endBeat(), 13.0);
    QString error;
    EXPECT_FALSE(LoopEvents::EnableClosest::create({ LoopRegion(1.0, std::nan("")) }, &error));
    EXPECT_FALSE(error.isEmpty());
}

struct ShiftCase {
    const char* name;
    bool right;
    double start;
    double end;
};

TEST(LoopModifier, ShiftsMoveByTheLengthAndRefuseToLeaveTheTrack)
{
    const ShiftCase cases[] = {
        { "right", true, 8.0, 12.0 },
        { "left", false, 0.0, 4.0 },
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopDeck d;
        d.make(4.0, 8.0);
        d.stack.setBeat(5.0);
        if (c.right) {
            LoopEvents::ShiftRight e;
            sendInPlace(d.stack, e);
            EXPECT_TRUE(e.accepted);
        } else {
            LoopEvents::ShiftLeft e;
            sendInPlace(d.stack, e);
            EXPECT_TRUE(e.accepted);
        }
        EXPECT_DOUBLE_EQ(d.loop().startBeat(), c.start);
        EXPECT_DOUBLE_EQ(d.loop().endBeat(), c.end);
    }
    LoopDeck d;
    d.make(100.0, 119.0);
    LoopEvents::ShiftRight beyond;
    sendInPlace(d.stack, beyond);
    EXPECT_TRUE(beyond.accepted); // accepted, the loop unchanged
    EXPECT_DOUBLE_EQ(d.loop().startBeat(), 100.0);
}

struct ReplaceCase {
    const char* name;
    PlayDirection direction;
    double beat;
    double start;
    double end;
    double target;
};

TEST(LoopModifier, ChangeAutoLoopLengthReplacesAnOutsideBeatByTheWrittenFormula)
{
    // Forward: start + fmod(b > start ? b - end : b + end, size); backward: end - fmod(start + b, size).
    const ReplaceCase cases[] = {
        { "forward keeps the start", PlayDirection::Forward, 7.5, 4.0, 5.0, 4.0 + std::fmod(7.5 - 5.0, 1.0) },
        { "backward keeps the end", PlayDirection::Backward, 4.5, 7.0, 8.0, 8.0 - std::fmod(7.0 + 4.5, 1.0) },
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopDeck d;
        d.make(4.0, 8.0);
        d.direction(c.direction);
        d.play();
        d.stack.setBeat(c.beat);
        auto e = LoopEvents::ChangeAutoLoopLength::create(5, true);
        sendInPlace(d.stack, *e);
        EXPECT_TRUE(e->accepted);
        EXPECT_DOUBLE_EQ(d.loop().startBeat(), c.start);
        EXPECT_DOUBLE_EQ(d.loop().endBeat(), c.end);
        EXPECT_DOUBLE_EQ(d.stack.beat(), c.target);
    }
}

TEST(LoopModifier, AGridChangeKeepsTheLoopOnItsSamples)
{
    LoopDeck d;
    d.make(4.0, 8.0);
    auto e = BeatGridEvents::BeatGridUpdated::create(
        ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 44100.0 * 60, 0.0, 60.0, true)), 1.0, 2, 0);
    StackEvents::SetDeckIndex index(0);
    d.stack.eventManager()->executeEventInIdle(index);
    sendInPlace(d.stack, *e);
    EXPECT_DOUBLE_EQ(d.loop().startBeat(), 2.0);
    EXPECT_DOUBLE_EQ(d.loop().endBeat(), 4.0);
}

// The file frame of each rendered frame.
std::vector<long> render(PositionModifierStack& stack, long frames)
{
    std::vector<long> out;
    for (long i = 0; i < frames; ++i) {
        float f[2];
        frame(stack, f);
        out.push_back(decodeFrame(f[0], f[1]));
    }
    return out;
}

// Checks that every rendered frame lies in the loop's file frames and is
// one frame on from the last, modulo the loop's length; returns the wraps.
// The beat runs in steps of 1/22050 that are not exact in binary, so the
// cycle can stand a hair short of the whole frames: the frame before a wrap
// may then read (interpolated) as the loop's end frame, and the wrap lands
// one frame in.
long checkCycle(const std::vector<long>& files, long first, long frames)
{
    long wraps = 0;
    for (std::size_t i = 1; i < files.size(); ++i) {
        const bool wrapped = files[i] < files[i - 1];
        wraps += wrapped ? 1 : 0;
        EXPECT_EQ(files[i], files[i - 1] + 1 - (wrapped ? frames : 0)) << i;
        EXPECT_GE(files[i], first) << i;
        EXPECT_LE(files[i], first + frames) << i;
        if (wrapped) {
            EXPECT_LE(files[i], first + 1) << i;
        }
    }
    return wraps;
}

TEST(LoopRender, AnAutoLoopHalvedAndDoubledWrapsOnExactFrames)
{
    LoopDeck d;
    d.play();
    (void)render(d.stack, 2000); // past the fade-in
    d.stack.setBeat(10.3);
    (void)d.autoLoop(7, true); // 10 to 14
    std::vector<long> files = render(d.stack, 22050 * 5);
    EXPECT_EQ(files.front(), static_cast<long>(10.3 * 22050) + 1);
    EXPECT_EQ(checkCycle(files, 10 * 22050, 4 * 22050), 1);
    LoopEvents::HalveAutoLoop halve; // 10 to 12
    sendInPlace(d.stack, halve);
    files = render(d.stack, 22050 * 5);
    EXPECT_GE(checkCycle(files, 10 * 22050, 2 * 22050), 2);
    LoopEvents::DoubleAutoLoop twice; // 10 to 14 again
    sendInPlace(d.stack, twice);
    files = render(d.stack, 22050 * 8);
    EXPECT_GE(checkCycle(files, 10 * 22050, 4 * 22050), 1);
}

} // namespace
