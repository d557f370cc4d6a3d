#include "../deck/decktestsupport.h"

#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/seekmodifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace decktest;
using Side = EventManager::Side;
using ulvoDj::PlayDirection;

// Counts the search notices the seek stage sends.
class SeekListener
{
public:
    explicit SeekListener(PositionModifierStack* stack)
        : m_stack(stack)
    {
        m_stack->eventManager()->subscribe(this, &SeekListener::onStart, Side::Audio);
        m_stack->eventManager()->subscribe(this, &SeekListener::onStop, Side::Audio);
    }
    ~SeekListener()
    {
        m_stack->eventManager()->unsubscribe(this, &SeekListener::onStart, Side::Audio);
        m_stack->eventManager()->unsubscribe(this, &SeekListener::onStop, Side::Audio);
    }
    void onStart(SeekEvents::SeekStart*) { ++starts; }
    void onStop(SeekEvents::SeekStop*) { ++stops; }
    int starts = 0;
    int stops = 0;

private:
    PositionModifierStack* m_stack;
};

constexpr double kIncrement = 120.0 / 60.0 / 44100.0;

struct SeekDeck {
    PositionModifierStack stack { 0, 4 };
    std::shared_ptr<BeatAudioReader> reader;
    SeekListener listener { &stack };
    SeekDeck()
    {
        stack.setSampleRate(44100.0);
        reader = start(stack, positionTrack(44100 * 20, 44100.0), 120.0);
        stack.setBeat(10.0);
    }
    // The beats of n frames.
    std::vector<double> run(int n)
    {
        std::vector<double> beats;
        for (int i = 0; i < n; ++i)
            beats.push_back(frame(stack));
        return beats;
    }
};

// The frames (from 1) at which the beat moved by about a whole beat.
std::vector<int> jumpFrames(double from, const std::vector<double>& beats)
{
    std::vector<int> at;
    double previous = from;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        if (std::fabs(beats[i] - previous) > 0.5)
            at.push_back(static_cast<int>(i) + 1);
        previous = beats[i];
    }
    return at;
}

struct SeekCase {
    const char* name;
    bool playing;
    bool scratching;
    PlayDirection direction;
    bool forward;
    double jump; // per jump
    double creep; // per frame between jumps
};

TEST(SeekModifier, JumpsABeatAtOnceThenEvery2206FramesAndCreepsOnlyWhenPaused)
{
    const SeekCase cases[] = {
        { "forward while paused", false, false, PlayDirection::Forward, true, 1.0, kIncrement },
        { "backward while paused, playing forwards", false, false, PlayDirection::Forward, false, -1.0, kIncrement },
        { "forward while paused, playing backwards", false, false, PlayDirection::Backward, true, 1.0, -kIncrement },
        { "forward while playing", true, false, PlayDirection::Forward, true, 1.0, kIncrement },
        { "forward while scratching", false, true, PlayDirection::Forward, true, 1.0, 0.0 },
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        SeekDeck d;
        send(d.stack, PlaybackEvents::DirectionChange(c.direction, false));
        if (c.playing)
            send(d.stack, PlaybackEvents::Play(true));
        if (c.scratching)
            send(d.stack, ScratchEvents::Start());
        if (c.forward)
            send(d.stack, SeekEvents::ForwardStart());
        else
            send(d.stack, SeekEvents::BackwardStart());
        EXPECT_EQ(d.listener.starts, 1);
        EXPECT_TRUE(d.stack.seekModifier()->seeking());
        const std::vector<double> beats = d.run(4500);
        EXPECT_EQ(jumpFrames(10.0, beats), (std::vector<int> { 1, 2207, 4413 }));
        EXPECT_NEAR(beats[0], 10.0 + c.jump + c.creep, 1e-9);
        EXPECT_NEAR(beats[2205], 10.0 + c.jump + 2206 * c.creep, 1e-9);
        EXPECT_NEAR(beats[4499], 10.0 + 3 * c.jump + 4500 * c.creep, 1e-9);
    }
}

TEST(SeekModifier, StopEndsTheSearchAndPressingAgainJumpsAtOnce)
{
    SeekDeck d;
    send(d.stack, SeekEvents::ForwardStart());
    (void)d.run(100);
    send(d.stack, SeekEvents::ForwardStop());
    EXPECT_EQ(d.listener.stops, 1);
    EXPECT_FALSE(d.stack.seekModifier()->seeking());
    const double held = d.stack.beat();
    const std::vector<double> still = d.run(3000);
    EXPECT_EQ(still.back(), held); // a paused deck stands again
    send(d.stack, SeekEvents::ForwardStart());
    const std::vector<double> again = d.run(1);
    EXPECT_NEAR(again[0], held + 1.0 + kIncrement, 1e-9);
    // A stop of the other direction is handled and announced too.
    send(d.stack, SeekEvents::BackwardStop());
    EXPECT_EQ(d.listener.stops, 2);
    EXPECT_TRUE(d.stack.seekModifier()->seeking());
}

TEST(SeekModifier, BackwardStartSwitchesTheNextJumpsDirection)
{
    SeekDeck d;
    send(d.stack, SeekEvents::ForwardStart());
    (void)d.run(10);
    send(d.stack, SeekEvents::BackwardStart());
    const double before = d.stack.beat();
    // The jump counter runs on: the next jump comes on frame 2207, one beat back.
    const std::vector<double> beats = d.run(2200);
    EXPECT_EQ(jumpFrames(before, beats), std::vector<int> { 2197 });
    EXPECT_NEAR(beats.back(), before - 1.0 + 2200 * kIncrement, 1e-9);
}

TEST(SeekModifier, JumpsStopAtTheEndsOfTheTrack)
{
    SeekDeck d;
    d.stack.setBeat(d.stack.highestValidBeat() - 0.5);
    send(d.stack, SeekEvents::ForwardStart());
    (void)d.run(5000);
    EXPECT_EQ(d.stack.beat(), d.stack.highestValidBeat());
    send(d.stack, SeekEvents::ForwardStop());
    d.stack.setBeat(d.stack.lowestValidBeat() + 0.5);
    send(d.stack, SeekEvents::BackwardStart());
    (void)d.run(5000);
    EXPECT_LT(d.stack.beat(), d.stack.lowestValidBeat() + 5000 * kIncrement);
    EXPECT_GE(d.stack.beat(), d.stack.lowestValidBeat());
}

TEST(SeekModifier, ResetEndsTheSearch)
{
    SeekDeck d;
    send(d.stack, SeekEvents::BackwardStart());
    d.stack.reset();
    EXPECT_FALSE(d.stack.seekModifier()->seeking());
    EXPECT_EQ(d.stack.seekModifier()->beatIncrement(), 0.0);
}

TEST(SeekRender, SeekingForwardWhilePlayingJumpsOneBeatEvery2206Frames)
{
    SeekDeck d;
    send(d.stack, PlaybackEvents::Play(true));
    (void)d.run(2000); // past the fade-in
    d.stack.setBeat(10.0);
    send(d.stack, SeekEvents::ForwardStart());
    std::vector<long> files;
    for (int i = 0; i < 6618; ++i) {
        float f[2];
        frame(d.stack, f);
        files.push_back(decodeFrame(f[0], f[1]));
    }
    // Frame 1 (index 0) plays file frame 10 beats + 1 beat + 1 frame on.
    EXPECT_EQ(files[0], 11 * 22050 + 1);
    for (std::size_t i = 1; i < files.size(); ++i) {
        const long step = files[i] - files[i - 1];
        const bool jumpFrame = i % 2206 == 0;
        ASSERT_EQ(step, jumpFrame ? 22051 : 1) << i;
    }
}

} // namespace
