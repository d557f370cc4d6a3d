// Which grid edits the deck offers: the editable marks of the thirteen edit
// properties for a deck without a track, an unanchored grid played forward
// and backward, and an anchored grid, and what a press does where nothing is
// offered.

#include "gridedit.h"

#include "engine/sync/decksynccontrol.h"
#include "playback/deck/events/deckevents.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
const std::vector<std::string> kMarks = { "OffsetPhaseBackward", "OffsetPhaseForward", "NudgePhaseBackward",
    "NudgePhaseForward", "OriginalTempoProxy", "DoubleTempo", "HalveTempo", "DecrementTempo", "IncrementTempo",
    "TapTempo", "ResetTempo", "InsertAnchorAtPlayPosition", "DeleteAnchorAtPlayPosition" };

std::set<std::string> allBut(const std::set<std::string>& left)
{
    std::set<std::string> marks(kMarks.begin(), kMarks.end());
    for (const std::string& name : left)
        marks.erase(name);
    return marks;
}

enum class GridState { NoTrack, Forward, Backward, Anchored, Unloaded };

struct MarksCase {
    const char* name;
    GridState setup;
    std::set<std::string> editable;
};

struct GridMarks : GridEdit, ::testing::WithParamInterface<MarksCase> {
    void play(ulvoDj::PlayDirection direction) const
    {
        PlaybackEvents::DirectionChange change(direction, false);
        grids->onPlayDirectionChange(&change);
    }
    void prepare(GridState setup)
    {
        if (setup == GridState::NoTrack) {
            buildDeck();
            return;
        }
        buildWithGrid(128.0);
        play(setup == GridState::Backward ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward);
        if (setup == GridState::Anchored) {
            BeatGridEvents::InsertAnchorAtPlayPosition anchor(8.5);
            anchor.accepted = true;
            grids->onInsertAnchorAtPlayPositionEvent(&anchor);
            ASSERT_TRUE(grids->beatGrid()->isAnchored());
            roundTrip();
        }
        if (setup == GridState::Unloaded)
            grids->fileUnLoaded();
    }
};
} // namespace

TEST_P(GridMarks, OnlyTheEditsThatApplyAreOffered)
{
    prepare(GetParam().setup);
    for (const std::string& name : kMarks)
        EXPECT_EQ(editable(name), GetParam().editable.count(name) == 1) << name;
}

INSTANTIATE_TEST_SUITE_P(Grids, GridMarks,
    ::testing::Values(MarksCase { "NoTrack", GridState::NoTrack, {} },
        // 256 is beyond the 250 BPM limit; 64 is within 30.
        MarksCase { "Forward", GridState::Forward, allBut({ "DeleteAnchorAtPlayPosition", "DoubleTempo" }) },
        // Playing backward the limits are not looked at.
        MarksCase { "Backward", GridState::Backward, allBut({ "DeleteAnchorAtPlayPosition" }) },
        MarksCase { "Anchored", GridState::Anchored,
            { "ResetTempo", "InsertAnchorAtPlayPosition", "DeleteAnchorAtPlayPosition" } },
        MarksCase { "Unloaded", GridState::Unloaded, {} }),
    [](const ::testing::TestParamInfo<MarksCase>& info) { return std::string(info.param.name); });

TEST_F(GridEdit, ANewDeckShowsTheStandardTempo)
{
    buildDeck();
    EXPECT_NEAR(shown("OriginalTempo"), 120.0, 1e-3);
    EXPECT_FALSE(grids->beatGrid());
}

TEST_F(GridEdit, DoublingBeyondTheLimitChangesNothingInEitherDirection)
{
    buildWithGrid(128.0);
    for (const ulvoDj::PlayDirection direction : { ulvoDj::PlayDirection::Forward, ulvoDj::PlayDirection::Backward }) {
        PlaybackEvents::DirectionChange change(direction, false);
        grids->onPlayDirectionChange(&change);
        press("DoubleTempo");
        EXPECT_NEAR(tempo(), 128.0, 1e-9);
        EXPECT_EQ(text("/Engine/Deck1/Track/DoubleTempo"), "Idle");
    }
}

TEST_F(GridEdit, AnAnchoredGridDoesNotMove)
{
    buildWithGrid(128.0);
    BeatGridEvents::InsertAnchorAtPlayPosition anchor(8.5);
    anchor.accepted = true;
    grids->onInsertAnchorAtPlayPositionEvent(&anchor);
    const ulvo::refptr<BeatGrid> anchored = grids->beatGrid();
    press("OffsetPhaseForward");
    grids->moveGrid(1.0, 0);
    hold("NudgePhaseForward", true);
    advance(0.5, 0.035);
    hold("NudgePhaseForward", false);
    EXPECT_EQ(grids->beatGrid().get(), anchored.get());
    // The reset returns to the grid's initial anchors, and everything is
    // offered again.
    press("ResetTempo");
    EXPECT_FALSE(grids->beatGrid()->isAnchored());
    roundTrip();
    EXPECT_TRUE(editable("OffsetPhaseForward"));
    EXPECT_FALSE(editable("DeleteAnchorAtPlayPosition"));
}

TEST_F(GridEdit, TapTempoIsOfferedOnlyWhileAllowed)
{
    buildWithGrid(128.0);
    grids->setTapTempoEditable(false);
    EXPECT_FALSE(editable("TapTempo"));
    grids->setTapTempoEditable(true);
    EXPECT_TRUE(editable("TapTempo"));
    // Switching sync off offers the tap again.
    grids->setTapTempoEditable(false);
    const ulvo::refptr<DeckSyncControl> sync = engine->deckControl(0)->trackDeckControl()->deckSyncControl();
    ASSERT_TRUE(sync);
    sync->disableSync();
    EXPECT_TRUE(editable("TapTempo"));
    grids->fileUnLoaded();
    grids->setTapTempoEditable(true);
    EXPECT_FALSE(editable("TapTempo")) << "no grid to tap";
}

TEST_F(GridEdit, ChangesThatOnlyPresentAValueAreNotPresses)
{
    buildWithGrid(128.0);
    const ulvo::refptr<Translator> t = translator("/Engine/Deck1/Track/HalveTempo");
    auto* side = dynamic_cast<ExternalControllerTranslator*>(t.get());
    ASSERT_TRUE(side);
    // Change type 8 is the flashing mark's: no press, whatever the value.
    side->setValue(1.0f, TakeOver::kNone, 8);
    EXPECT_NEAR(tempo(), 128.0, 1e-9);
    side->setValue(1.0f, TakeOver::kNone, 0);
    EXPECT_NEAR(tempo(), 64.0, 1e-9);
}
