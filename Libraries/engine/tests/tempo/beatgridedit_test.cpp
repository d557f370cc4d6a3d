// Grid editing from the deck's "Track" properties on a built engine: the
// tempo entry, double and halve within the limits, refused tempi, whole-beat
// offsets and the reset; every edit replaces the grid with an edited copy.

#include "gridedit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

TEST_F(GridEdit, TheTempoEntryReTemposACopyAndBothPropertiesShowIt)
{
    buildWithGrid(128.0);
    EXPECT_NEAR(shown("OriginalTempo"), 128.0, 1e-3);
    setTempo(125.5f);
    EXPECT_NEAR(tempo(), 125.5, 1e-3);
    EXPECT_NEAR(shown("OriginalTempo"), 128.0, 1e-3) << "shown once the update comes back";
    roundTrip();
    EXPECT_NEAR(shown("OriginalTempo"), 125.5, 1e-3);
    EXPECT_NEAR(shown("OriginalTempoProxy"), 125.5, 1e-3);
    EXPECT_NEAR(original->getMeanTempoInBpm(), 128.0, 1e-9) << "the grid handed over is never edited";
    EXPECT_NE(grids->beatGrid().get(), original.get());

    const ulvo::refptr<BeatGrid> before = grids->beatGrid();
    setTempo(125.5002f); // inside the dead band
    EXPECT_EQ(grids->beatGrid().get(), before.get());
}

TEST_F(GridEdit, DoubleAndHalveStayWithinTheTempoLimits)
{
    buildWithGrid(128.0);
    EXPECT_EQ(grids->tempoLimits(), std::make_pair(30.0, 250.0)) << "the fallback limits without preferences";
    press("DoubleTempo");
    EXPECT_NEAR(tempo(), 128.0, 1e-9) << "256 is beyond 250";
    press("HalveTempo");
    EXPECT_NEAR(tempo(), 64.0, 1e-9);
    press("HalveTempo");
    EXPECT_NEAR(tempo(), 32.0, 1e-9);
    press("HalveTempo");
    EXPECT_NEAR(tempo(), 32.0, 1e-9) << "16 is below 30";
    press("DoubleTempo");
    EXPECT_NEAR(tempo(), 64.0, 1e-9);
    EXPECT_EQ(text("/Engine/Deck1/Track/DoubleTempo"), "Idle");
    EXPECT_TRUE(grids->isDoubleAllowed(125.0));
    EXPECT_FALSE(grids->isDoubleAllowed(125.5));
    EXPECT_TRUE(grids->isHalveAllowed(60.0));
    EXPECT_FALSE(grids->isHalveAllowed(59.9));
}

TEST_F(GridEdit, TemposAtOrBelowZeroOrNotFiniteAreRefused)
{
    buildWithGrid(128.0);
    for (const double bad :
        { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        EXPECT_FALSE(grids->originalTempoChange(bad)) << bad;
        EXPECT_NEAR(tempo(), 128.0, 1e-9) << bad;
    }
    // Stepping toward 0 stops at the last positive tempo.
    ASSERT_TRUE(grids->originalTempoChange(0.002));
    EXPECT_FALSE(grids->originalTempoChange(0.0));
    EXPECT_NEAR(tempo(), 0.002, 1e-9);
    EXPECT_TRUE(grids->originalTempoChange(128.0));
}

TEST_F(GridEdit, OffsetsMoveTheDownbeatByWholeBeatsAndResetRestoresTheGrid)
{
    buildWithGrid(128.0);
    const double beatSeconds = 60.0 / 128.0;
    const double start = grids->beatGrid()->positionInBeatsToPositionInSeconds(0.0);
    press("OffsetPhaseForward");
    const double moved = grids->beatGrid()->positionInBeatsToPositionInSeconds(0.0);
    EXPECT_NEAR(std::fabs(moved - start), beatSeconds, 1e-6);
    press("OffsetPhaseBackward");
    EXPECT_NEAR(grids->beatGrid()->positionInBeatsToPositionInSeconds(0.0), start, 1e-6);

    setTempo(100.0f);
    EXPECT_NEAR(tempo(), 100.0, 1e-3);
    press("ResetTempo");
    EXPECT_NEAR(tempo(), 128.0, 1e-6) << "back to the grid's initial state";
}

TEST_F(GridEdit, ChangesFromAnotherThreadAreCarriedOutOnIdle)
{
    buildWithGrid(128.0);
    std::thread controller([&] { setTempo(126.0f); });
    controller.join();
    EXPECT_NEAR(tempo(), 128.0, 1e-9) << "not yet: the change waits for the idle pass";
    timer->process();
    EXPECT_NEAR(tempo(), 126.0, 1e-3);
}

TEST_F(GridEdit, AnAnchorAnswerTheAudioSideDidNotAcceptChangesNothing)
{
    buildWithGrid(128.0);
    const ulvo::refptr<BeatGrid> before = grids->beatGrid();
    press("InsertAnchorAtPlayPosition");
    EXPECT_EQ(grids->beatGrid().get(), before.get()) << "the request waits for the audio side's answer";
    EXPECT_EQ(text("/Engine/Deck1/Track/InsertAnchorAtPlayPosition"), "");

    BeatGridEvents::InsertAnchorAtPlayPosition refused(0.0);
    grids->onInsertAnchorAtPlayPositionEvent(&refused);
    BeatGridEvents::DeleteAnchorAtPlayPosition refusedDelete(0.0);
    grids->onDeleteAnchorAtPlayPositionEvent(&refusedDelete);
    EXPECT_EQ(grids->beatGrid().get(), before.get()) << "no anchor at beat 0";
    EXPECT_FALSE(grids->beatGrid()->isAnchored());

    BeatGridEvents::InsertAnchorAtPlayPosition accepted(8.5);
    accepted.accepted = true;
    grids->onInsertAnchorAtPlayPositionEvent(&accepted);
    EXPECT_TRUE(grids->beatGrid()->isAnchored());
    EXPECT_FALSE(before->isAnchored()) << "the previous grid is untouched";

    BeatGridEvents::DeleteAnchorAtPlayPosition remove(8.5);
    remove.accepted = true;
    grids->onDeleteAnchorAtPlayPositionEvent(&remove);
    EXPECT_FALSE(grids->beatGrid()->isAnchored());
}

TEST_F(GridEdit, TapsAreTimedOnTheClockTheTimerUsesAtEachTap)
{
    buildWithGrid(128.0);
    ASSERT_TRUE(timer->hostClockIncluded());
    press("TapTempo"); // starts the series on the wall clock
    // A rig that leaves the host clock out later: the taps follow the
    // engine time from then on, the tap across the change starting anew.
    timer->setHostClockIncluded(false);
    for (int tap = 0; tap < 3; ++tap) {
        timer->updateTime(0.5);
        press("TapTempo");
    }
    EXPECT_NEAR(tempo(), 120.0, 1e-6) << "taps 0.5 s of engine time apart";
    // Back on the wall clock, the first tap only starts a new series.
    timer->setHostClockIncluded(true);
    timer->updateTime(0.5);
    press("TapTempo");
    EXPECT_NEAR(tempo(), 120.0, 1e-6);
    EXPECT_EQ(text("/Engine/Deck1/Track/TapTempo"), "Button Released");
}
