// The way back of a grid update on a built engine: the deck's own updates,
// those of a deck it follows and those of a deck it does not follow.

#include "tempoengine.h"

#include "engine/deck/beatgridcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <gtest/gtest.h>

namespace
{

struct GridUpdate : TempoEngine {
    ulvo::refptr<TrackDeckControl> deck(unsigned index) const
    {
        return engine->deckControl(static_cast<int>(index))->trackDeckControl();
    }
    BeatGridControl& grids(unsigned index) const { return *deck(index)->beatGridControl(); }
    EventManager& events(unsigned index) const { return *deck(index)->trackDeck()->eventManager(); }
    // One block's audio side and the idle pass on both decks.
    void roundTrip() const
    {
        for (unsigned d = 0; d < 2; ++d)
            events(d).processAudioEvents();
        for (unsigned d = 0; d < 2; ++d)
            events(d).idle();
    }
    static ulvo::refptr<BeatGrid> grid(double bpm)
    {
        return ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 44100.0 * 60.0, 0.0, bpm, true));
    }
};

} // namespace

TEST_F(GridUpdate, AFollowedDecksGridBecomesThisDecksAndAnUnfollowedOneIsIgnored)
{
    build();
    const ulvo::refptr<BeatGrid> own = grid(124.0);
    ASSERT_TRUE(grids(1).setBeatGrid(own, 4));
    roundTrip();
    EXPECT_EQ(grids(1).beatGrid(), own);

    // Deck 2 hears deck 1's manager but does not follow deck 1 yet.
    grids(1).otherStackListener()->registerToOtherStack(&events(0));
    const ulvo::refptr<BeatGrid> first = grid(128.0);
    ASSERT_TRUE(grids(0).setBeatGrid(first, 2));
    roundTrip();
    EXPECT_EQ(grids(0).beatGrid(), first);
    EXPECT_EQ(grids(1).beatGrid(), own) << "not followed: ignored";

    // Following deck 1 (two decks on one track), deck 2 takes its grid over.
    StackEvents::StartListeningToOtherDeck follow(0);
    events(1).executeEventInIdle(follow);
    const ulvo::refptr<BeatGrid> second = grid(130.0);
    ASSERT_TRUE(grids(0).setBeatGrid(second, 2));
    roundTrip();
    EXPECT_EQ(grids(0).beatGrid(), second);
    EXPECT_EQ(grids(1).beatGrid(), second);
    EXPECT_NEAR(deck(1)->speedSliderControl()->originalBPM(), 130.0, 1e-9);

    grids(1).otherStackListener()->unregisterFromOtherStack(&events(0));
    const ulvo::refptr<BeatGrid> third = grid(132.0);
    ASSERT_TRUE(grids(0).setBeatGrid(third, 2));
    roundTrip();
    EXPECT_EQ(grids(1).beatGrid(), second) << "no longer subscribed";
}

TEST_F(GridUpdate, AFaderMovedWhileAnUpdateIsUnderWayKeepsItsPlace)
{
    build();
    const ulvo::refptr<SpeedSliderControl> fader = deck(0)->speedSliderControl();
    ASSERT_TRUE(grids(0).setBeatGrid(grid(120.0), 4));
    roundTrip();
    EXPECT_NEAR(fader->originalBPM(), 120.0, 1e-9);
    EXPECT_NEAR(fader->speedMultiplier(), 1.0, 1e-9);

    // The update leaves with multiplier 1; the fader moves before it is back.
    ASSERT_TRUE(grids(0).setBeatGrid(grid(125.0), 4));
    fader->setSpeedMultiplier(0.96, false);
    roundTrip();
    EXPECT_NEAR(fader->originalBPM(), 125.0, 1e-9);
    EXPECT_NEAR(fader->speedMultiplier(), 0.96, 1e-6) << "the sync root got the grid's tempo at the fader's multiplier";
}
