#include "performancerig.h"

#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/slicermodifier.h"
#include "playback/deck/position/slipmodemodifier.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace perftest;
using ulvoDj::PlayDirection;

SlicerModifier& slicer(Rig& r)
{
    return *r.stack.slicerModifier();
}

bool activate(Rig& r, bool fixed)
{
    r.send(SlicerEvents::Fixed(fixed));
    SlicerEvents::Activate e;
    r.stack.eventManager()->executeEventInAudio(&e);
    return e.accepted;
}

void pad(Rig& r, unsigned int n)
{
    r.send(SlicerEvents::PlaySlice::create(n));
}

// Plays on for a number of beats at 120 BPM, and one frame more.
void runBeats(Rig& r, double beats)
{
    r.run(std::lround(beats * 22050.0) + 1);
}

TEST(Slicer, TheRegionLiesOnTheBarGridAtThePlayPosition)
{
    const struct {
        double beat;
        PlayDirection direction;
        bool playing;
        double start;
    } rows[] = {
        { 13.5, PlayDirection::Forward, false, 12.0 },
        { 15.2, PlayDirection::Forward, true, 16.0 },
        { 13.5, PlayDirection::Backward, false, 8.0 },
        { 12.5, PlayDirection::Backward, true, 4.0 },
        { 14.9, PlayDirection::Forward, true, 12.0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.beat);
        Rig r;
        r.send(PlaybackEvents::DirectionChange(row.direction, false));
        if (row.playing)
            r.play();
        r.stack.setBeat(row.beat);
        ASSERT_TRUE(activate(r, true));
        EXPECT_EQ(slicer(r).currentRegion().start(), row.start);
        EXPECT_EQ(slicer(r).currentRegion().end(), row.start + 8.0);
        EXPECT_TRUE(slicer(r).currentRegion().active());
        ASSERT_FALSE(r.heard.regions.empty());
        EXPECT_EQ(r.heard.regions.back().start(), row.start) << "the slip stage hears the region";
    }
}

TEST(Slicer, ARegionOffTheTrackLeavesTheSlicerOffAndTheLoopOn)
{
    Rig r;
    r.send(LoopEvents::CreateLoopAt::create(116.0, 118.0));
    r.stack.setBeat(116.5);
    r.run(10);
    const bool loopOn = r.stack.loopModifier()->active();
    ASSERT_TRUE(loopOn);
    EXPECT_FALSE(activate(r, true));
    EXPECT_FALSE(slicer(r).active());
    EXPECT_EQ(r.stack.loopModifier()->active(), loopOn) << "a refused slicer leaves the loop alone";
}

TEST(Slicer, APadLoopsItsSliceWhileHeldAndTheReleaseReturnsTheDeck)
{
    Rig r;
    r.stack.setBeat(13.0);
    r.play();
    ASSERT_TRUE(activate(r, true));
    r.run(28665); // to 14.3
    ASSERT_NEAR(r.stack.beat(), 14.3, 1e-6);
    r.reader->requests.clear();
    pad(r, 5);
    EXPECT_EQ(slicer(r).sliceLoopRegion().start(), 14.0);
    EXPECT_EQ(slicer(r).sliceLoopRegion().end(), 15.0);
    ASSERT_EQ(r.reader->requests.size(), 1u);
    EXPECT_EQ(r.reader->requests[0].beat, 14.0);
    EXPECT_EQ(r.reader->requests[0].purpose, 45);
    ASSERT_EQ(r.heard.sliceLoops.size(), 1u);
    EXPECT_TRUE(r.heard.sliceLoops[0].active());
    EXPECT_TRUE(r.stack.slipModeModifier()->inSlipModeAction());

    // At 15 the deck goes to the region's start + 5 and loops there.
    runBeats(r, 0.7);
    EXPECT_NEAR(r.stack.beat(), 17.0, 1e-3);
    EXPECT_EQ(slicer(r).sliceLoopRegion().start(), 17.0);
    for (int i = 0; i < 3; ++i) {
        r.run(22050);
        EXPECT_GE(r.stack.beat(), 17.0);
        EXPECT_LT(r.stack.beat(), 18.0);
    }
    // Pad 2 while 5 loops: the loop moves at its next end.
    pad(r, 2);
    EXPECT_EQ(slicer(r).sliceLoopRegion().start(), 17.0);
    runBeats(r, 1.0 - (r.stack.beat() - 17.0));
    EXPECT_NEAR(r.stack.beat(), 14.0, 1e-3);

    // Released: the loop runs to its end, then the deck is where it would have been.
    const double slipBefore = r.stack.slipModeBeat();
    r.send(SlicerEvents::StopSlicing());
    runBeats(r, 1.0 - (r.stack.beat() - 14.0));
    ASSERT_GE(r.heard.sliceLoops.size(), 2u);
    EXPECT_FALSE(r.heard.sliceLoops.back().active());
    EXPECT_FALSE(r.stack.slipModeModifier()->inSlipModeAction());
    const double expected = slipBefore + (15.0 - 14.0) * 1.0; // one more beat played
    // The slip position ran inside the fixed region, so compare within it.
    const double inRegion = 12.0 + std::fmod(expected - 12.0, 8.0);
    EXPECT_NEAR(r.stack.beat(), inRegion, 0.01);
}

TEST(Slicer, PlayingBackwardASliceStartsAtItsEnd)
{
    Rig r;
    r.send(PlaybackEvents::DirectionChange(PlayDirection::Backward, false));
    r.stack.setBeat(18.7);
    r.play();
    ASSERT_TRUE(activate(r, true));
    EXPECT_EQ(slicer(r).currentRegion().start(), 12.0);
    pad(r, 2);
    EXPECT_EQ(slicer(r).sliceLoopRegion().start(), 18.0);
    runBeats(r, 0.7); // past 18, backward
    EXPECT_EQ(slicer(r).sliceLoopRegion().start(), 14.0);
    EXPECT_NEAR(r.stack.beat(), 15.0, 1e-3);
    for (int i = 0; i < 3; ++i) {
        r.run(22050 / 2);
        EXPECT_GT(r.stack.beat(), 14.0);
        EXPECT_LE(r.stack.beat(), 15.0);
    }
    // A quarter-beat loop from the next end on: backward it repeats from its own end.
    r.send(SlicerEvents::Halve());
    r.send(SlicerEvents::Halve());
    runBeats(r, r.stack.beat() - 14.0);
    EXPECT_EQ(slicer(r).sliceLoopRegion().end(), 14.25);
    for (int i = 0; i < 4; ++i) {
        r.run(22050 / 10);
        EXPECT_GT(r.stack.beat(), 14.0);
        EXPECT_LE(r.stack.beat(), 14.25);
    }
}

TEST(Slicer, HalvingAndDoublingTheSliceLoopStopAtTheirLimits)
{
    Rig r;
    for (int i = 0; i < 2; ++i)
        r.send(SlicerEvents::Halve());
    EXPECT_EQ(slicer(r).sliceLoopLength(), 0.25);
    for (int i = 0; i < 3; ++i)
        r.send(SlicerEvents::Halve());
    EXPECT_EQ(slicer(r).sliceLoopLength(), 0.125);
    for (int i = 0; i < 5; ++i)
        r.send(SlicerEvents::Double());
    EXPECT_EQ(slicer(r).sliceLoopLength(), 1.0);

    // Two halvings take effect at the next end of the slice loop.
    r.stack.setBeat(13.0);
    r.play();
    ASSERT_TRUE(activate(r, true));
    pad(r, 1);
    r.send(SlicerEvents::Halve());
    r.send(SlicerEvents::Halve());
    EXPECT_EQ(slicer(r).sliceLength(), 1.0);
    runBeats(r, 1.0);
    EXPECT_EQ(slicer(r).sliceLength(), 0.25);
    EXPECT_EQ(slicer(r).sliceLoopRegion().length(), 0.25);
    EXPECT_EQ(slicer(r).sliceLoopRegion().start(), 13.0);
    r.run(22050);
    EXPECT_GE(r.stack.beat(), 13.0);
    EXPECT_LT(r.stack.beat(), 13.25);
}

TEST(Slicer, APadOutsideTheEightSlicesIsRefusedWhenTheEventIsMade)
{
    EXPECT_FALSE(SlicerEvents::PlaySlice::create(8));
    EXPECT_FALSE(SlicerEvents::PlaySlice::create(static_cast<unsigned int>(-1)));
    ASSERT_TRUE(SlicerEvents::PlaySlice::create(7));
    EXPECT_EQ(SlicerEvents::PlaySlice::create(7)->slice(), 7u);
}

TEST(Slicer, FixedModeLoopsTheRegionRunningModeMovesItOn)
{
    {
        SCOPED_TRACE("fixed");
        Rig r;
        r.stack.setBeat(16.0);
        r.play();
        ASSERT_TRUE(activate(r, true));
        runBeats(r, 8.0);
        EXPECT_NEAR(r.stack.beat(), 16.0, 1e-3);
        EXPECT_EQ(slicer(r).currentRegion().start(), 16.0);
    }
    {
        SCOPED_TRACE("running");
        Rig r;
        r.stack.setBeat(16.0);
        r.play();
        ASSERT_TRUE(activate(r, false));
        runBeats(r, 8.01);
        EXPECT_EQ(slicer(r).currentRegion().start(), 24.0);
        EXPECT_EQ(slicer(r).workingRegion().start(), 24.0);
        EXPECT_EQ(r.heard.forcedToFixed, 0);
        r.idle();
        ASSERT_FALSE(r.heard.idleRegions.empty());
        EXPECT_EQ(r.heard.idleRegions.back().start(), 24.0);
    }
    {
        SCOPED_TRACE("running near the end");
        Rig r;
        r.stack.setBeat(104.0);
        r.play();
        ASSERT_TRUE(activate(r, false));
        EXPECT_EQ(r.heard.forcedToFixed, 0);
        runBeats(r, 8.01);
        EXPECT_EQ(slicer(r).currentRegion().start(), 112.0);
        EXPECT_GE(r.heard.forcedToFixed, 1) << "the region after [112, 120] would leave the track";
    }
}

TEST(Slicer, TheSliceStartsArePreBuffered)
{
    const struct {
        bool fixed;
        PlayDirection direction;
        std::size_t count;
        double first, step;
    } rows[] = { { true, PlayDirection::Forward, 8, 16.0, 1.0 }, { false, PlayDirection::Forward, 16, 16.0, 1.0 },
        { true, PlayDirection::Backward, 8, 24.0, -1.0 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        Rig r;
        r.send(PlaybackEvents::DirectionChange(row.direction, false));
        r.stack.setBeat(row.direction == PlayDirection::Forward ? 16.5 : 23.5);
        r.reader->requests.clear();
        ASSERT_TRUE(activate(r, row.fixed));
        ASSERT_EQ(r.reader->requests.size(), row.count);
        for (std::size_t i = 0; i < row.count; ++i) {
            EXPECT_EQ(r.reader->requests[i].beat, row.first + static_cast<double>(i) * row.step) << i;
            EXPECT_EQ(r.reader->requests[i].purpose, 29 + static_cast<int>(i)) << i;
        }
    }
}

TEST(Slicer, ThePublishedSliceRunsOneToEightWhilePlaying)
{
    Rig r;
    r.stack.setBeat(16.0);
    ASSERT_TRUE(activate(r, true));
    r.run(512);
    r.idle();
    EXPECT_TRUE(r.heard.activeSlices.empty()) << "0 while stopped";
    r.play();
    for (int beat = 0; beat < 8; ++beat) {
        r.run(11025);
        r.idle();
        r.run(11025);
    }
    r.idle();
    std::vector<unsigned int> expected = { 1, 2, 3, 4, 5, 6, 7, 8 };
    expected.push_back(1); // the loop back to the region's start
    ASSERT_GE(r.heard.activeSlices.size(), 8u);
    EXPECT_EQ(std::vector<unsigned int>(r.heard.activeSlices.begin(), r.heard.activeSlices.begin() + 8),
        std::vector<unsigned int>(expected.begin(), expected.begin() + 8));
    r.stop();
    r.idle();
    EXPECT_EQ(r.heard.activeSlices.back(), 0u);
}

TEST(Slicer, AReloadIsPublishedAsNoRegionAndNoSlice)
{
    Rig r;
    r.stack.setBeat(16.0);
    ASSERT_TRUE(activate(r, true));
    r.play();
    r.run(11025);
    r.idle();
    ASSERT_FALSE(r.heard.idleRegions.empty());
    ASSERT_TRUE(r.heard.idleRegions.back().active());
    ASSERT_FALSE(r.heard.activeSlices.empty());
    ASSERT_NE(r.heard.activeSlices.back(), 0u);
    r.load();
    r.run(512);
    r.idle();
    EXPECT_FALSE(r.heard.idleRegions.back().active()) << "the idle side learns the region is gone";
    EXPECT_EQ(r.heard.activeSlices.back(), 0u);
}

TEST(Slicer, SwitchingOffEndsTheRegionAndTheSliceLoopAction)
{
    Rig r;
    r.stack.setBeat(13.0);
    r.play();
    ASSERT_TRUE(activate(r, true));
    pad(r, 3);
    ASSERT_TRUE(r.stack.slipModeModifier()->inSlipModeAction());
    r.send(SlicerEvents::Deactivate());
    EXPECT_FALSE(slicer(r).active());
    EXPECT_FALSE(slicer(r).currentRegion().active());
    EXPECT_FALSE(r.stack.slipModeModifier()->inSlipModeAction());
    EXPECT_FALSE(slicer(r).framesWanted());
    EXPECT_FALSE(slicer(r).slicing());
    EXPECT_FALSE(slicer(r).sliceLoopRegion().active());
    ASSERT_FALSE(r.heard.sliceLoops.empty());
    EXPECT_FALSE(r.heard.sliceLoops.back().active());

    // On again with the pad never released: the deck plays on, unlooped.
    ASSERT_TRUE(activate(r, false));
    const double from = r.stack.beat();
    r.run(22050 * 2);
    EXPECT_NEAR(r.stack.beat(), from + 2.0, 1e-3);
    EXPECT_FALSE(slicer(r).sliceLoopRegion().active());
}

} // namespace
