// The poly step sequencer's selections and clipboard: the rubber band, moves,
// select commands, inversion within the 400 rectangles, the hit tests, and
// the tag, paste and revert operations.
#include "polyseqsupport.h"

#include <cmath>
#include <cstring>
#include <tuple>

namespace polyseq
{
namespace
{

using Rect = Seq::SelectionRect;

std::tuple<int, int, int, int, int> fields(const Rect& r)
{
    return { r.used, r.timeStart, r.laneStart, r.timeEnd, r.laneEnd };
}

// The pixel the rubber band reads as time unit u on bar 1.
int pixelOf(int unit)
{
    return static_cast<int>(std::lround(unit * 4.16667));
}

void tripletLane(Rig& rig, int lane)
{
    Seq::DrumPattLane& l = rig.seq().editablePattern(0).lanes[static_cast<std::size_t>(lane)];
    l.stepLength = Seq::kTripletStep;
}

TEST(PolyStepSelection, WholeLaneAndColumnOnBothGrids)
{
    Rig rig;
    rig.seq().selectWholeLane(3);
    EXPECT_EQ(rig.seq().selectionCount(), 1);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(1, 0, 3, 384, 4));
    EXPECT_TRUE(rig.seq().stepIsSelected(3, 0, false));
    EXPECT_TRUE(rig.seq().stepIsSelected(3, 127, false)); // time 381
    EXPECT_TRUE(rig.seq().stepIsSelected(3, 95, true));
    EXPECT_FALSE(rig.seq().stepIsSelected(3, 96, true)); // time 384
    EXPECT_FALSE(rig.seq().stepIsSelected(2, 0, false));
    EXPECT_FALSE(rig.seq().stepIsSelected(4, 0, false));

    rig.seq().selectColumn(10, Seq::kStraightStep);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(1, 30, 0, 34, 12));
    for (int lane = 0; lane < 12; ++lane) {
        EXPECT_TRUE(rig.seq().stepIsSelected(lane, 10, false));
        EXPECT_TRUE(rig.seq().stepIsSelected(lane, 11, false));
        EXPECT_FALSE(rig.seq().stepIsSelected(lane, 12, false));
        EXPECT_FALSE(rig.seq().stepIsSelected(lane, 7, true));
        EXPECT_TRUE(rig.seq().stepIsSelected(lane, 8, true)); // time 32
        EXPECT_FALSE(rig.seq().stepIsSelected(lane, 9, true));
    }
    rig.seq().selectColumn(10, Seq::kTripletStep);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(1, 40, 0, 45, 12));
}

TEST(PolyStepSelection, RubberBandFollowsThePointerBackPastItsAnchor)
{
    Rig rig;
    rig.seq().clearSelectionFlips();
    rig.seq().initSelection(42, 10); // unit 10, lane 0
    EXPECT_EQ(rig.seq().selectionCount(), 1);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(0, 10, 0, 10, 0));
    rig.seq().setSelection(-1000, 30); // lane edge to 1: a height but no width
    EXPECT_EQ(rig.seq().selectionCount(), 0);
    for (int u = 11; u <= 20; ++u)
        rig.seq().setSelection(pixelOf(u), 0);
    EXPECT_EQ(rig.seq().selectionCount(), 1);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(1, 10, 0, 20, 1));
    for (int u = 19; u >= 5; --u)
        rig.seq().setSelection(pixelOf(u), 0);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(1, 5, 0, 10, 1));
    // Past the old end again: the band flips back.
    rig.seq().setSelection(pixelOf(12), 0);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(1, 5, 0, 12, 1));

    // A second rectangle on bar 2 counts from its first update with both extents.
    rig.param(Seq::kViewBar, 1.0f / 3.0f);
    rig.seq().setCurrentSelection(1);
    rig.seq().clearSelectionFlips();
    // The scroll offset trunc(96 x 4.16667) = 400 reads back as unit trunc(95.99997) = 95.
    rig.seq().initSelection(0, 60); // unit 95, lane 2
    EXPECT_EQ(rig.seq().selectionCount(), 1);
    EXPECT_EQ(fields(rig.seq().selections()[1]), std::make_tuple(0, 95, 2, 95, 2));
    rig.seq().setSelection(pixelOf(4), 0);
    EXPECT_EQ(rig.seq().selectionCount(), 1);
    rig.seq().setSelection(-1000, 100);
    EXPECT_EQ(rig.seq().selectionCount(), 2);
    EXPECT_EQ(fields(rig.seq().selections()[1]), std::make_tuple(1, 95, 2, 100, 4));
    long size = 0;
    const char* data = rig.seq().getData(142, size);
    ASSERT_EQ(size, 4);
    std::int32_t count = 0;
    std::memcpy(&count, data, 4);
    EXPECT_EQ(count, 2);
}

TEST(PolyStepSelection, FarCoordinatesAndTheLastRectangleStayInTheGrid)
{
    Rig rig;
    rig.seq().setCurrentSelection(400);
    EXPECT_EQ(rig.seq().currentSelection(), 399) << "a 401st rectangle is never written";
    rig.seq().setCurrentSelection(-5);
    EXPECT_EQ(rig.seq().currentSelection(), 0);
    for (const int v : { -1000000, 1000000, -2000000000, 2000000000 }) {
        rig.seq().initSelection(v, v);
        rig.seq().setSelection(v, v);
        rig.seq().setSelection(-1000, v);
        rig.seq().startSelectionDrag(0, 0);
        rig.seq().moveSelection(v, v);
        rig.seq().moveSelection(-1000, v);
        const Rect& r = rig.seq().selections()[0];
        EXPECT_TRUE(r.timeStart >= 0 && r.timeStart <= 385 && r.timeEnd >= 0 && r.timeEnd <= 385) << v;
        EXPECT_TRUE(r.laneStart >= 0 && r.laneStart <= 12 && r.laneEnd >= 0 && r.laneEnd <= 12) << v;
        (void)rig.seq().isInsideSelection(v, v);
    }
}

TEST(PolyStepSelection, MovesClampEachEdgeAndTellTheReadout)
{
    Rig rig;
    auto* notices = new Notices;
    rig.seq().setObserver(notices);
    const Rect rects[] = { { 1, 360, 0, 380, 1 }, { 1, 0, 2, 12, 4 } };
    rig.seq().setSelectionsForEdit(rects, 2);
    rig.seq().startSelectionDrag(0, 0);
    rig.seq().moveSelection(pixelOf(40), 0);
    EXPECT_EQ(rig.seq().moveDeltaTime(), 40);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(1, 383, 0, 383, 1));
    EXPECT_EQ(fields(rig.seq().selections()[1]), std::make_tuple(1, 40, 2, 52, 4));
    EXPECT_EQ(notices->count(qkFourCC("smdt")), 2) << "once a rectangle";
    long size = 0;
    std::int32_t message[3] = {};
    std::memcpy(message, rig.seq().getData(Seq::kDisplayMessage, size), 12);
    EXPECT_EQ(message[0], 6);
    EXPECT_EQ(message[1], 40);
    EXPECT_EQ(message[2], 0);
    // Vertically from the saved copy: two lanes down, clamped at 12.
    rig.seq().moveSelection(-1000, 52);
    EXPECT_EQ(rig.seq().moveDeltaLanes(), 2);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(1, 383, 2, 383, 3));
    rig.seq().moveSelection(-1000, 26 * 10);
    EXPECT_EQ(fields(rig.seq().selections()[1]), std::make_tuple(1, 40, 12, 52, 12));
}

TEST(PolyStepSelection, InvertCoversTheRestAndNeverPassesTheArray)
{
    Rig rig;
    rig.seq().selectWholeLane(0);
    rig.seq().invertSelection();
    ASSERT_EQ(rig.seq().selectionCount(), 1);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(0, 0, 1, 384, 12));
    rig.seq().clearSelections();
    rig.seq().invertSelection();
    ASSERT_EQ(rig.seq().selectionCount(), 1);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(0, 0, 0, 384, 12));
    // Column-major: free runs of a column stretched right while the whole run stays free.
    const Rect middle[] = { { 1, 10, 3, 20, 5 } };
    rig.seq().setSelectionsForEdit(middle, 1);
    rig.seq().invertSelection();
    ASSERT_EQ(rig.seq().selectionCount(), 4);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(0, 0, 0, 10, 12));
    EXPECT_EQ(fields(rig.seq().selections()[1]), std::make_tuple(0, 10, 0, 384, 3));
    EXPECT_EQ(fields(rig.seq().selections()[2]), std::make_tuple(0, 10, 5, 384, 12));
    EXPECT_EQ(fields(rig.seq().selections()[3]), std::make_tuple(0, 20, 3, 384, 5));

    // A checkerboard of 400 single cells: its inverse would need more rectangles than the array holds.
    std::vector<Rect> board;
    for (int t = 0; t < 384 && board.size() < 400; ++t)
        for (int l = (t % 2); l < 12 && board.size() < 400; l += 2)
            board.push_back({ 1, t, l, t + 1, l + 1 });
    rig.seq().setSelectionsForEdit(board.data(), static_cast<int>(board.size()));
    rig.seq().invertSelection();
    EXPECT_EQ(rig.seq().selectionCount(), 400);
    for (const Rect& r : rig.seq().selections()) {
        EXPECT_LT(r.timeStart, r.timeEnd);
        EXPECT_LT(r.laneStart, r.laneEnd);
        // No inverse rectangle overlaps a cell of the board.
        for (const Rect& b : board)
            ASSERT_FALSE(b.timeStart < r.timeEnd && r.timeStart < b.timeEnd && b.laneStart < r.laneEnd
                && r.laneStart < b.laneEnd);
    }
}

TEST(PolyStepSelection, HitTestsAndEdges)
{
    Rig rig;
    EXPECT_EQ(rig.seq().getSelectionsTop(), 0) << "nothing selected: 0, not 10000";
    EXPECT_EQ(rig.seq().getSelectionsLeft(), 0);
    EXPECT_FALSE(rig.seq().anyStepSelected());
    const Rect rects[] = { { 1, 30, 5, 40, 7 }, { 1, 12, 8, 20, 9 } };
    rig.seq().setSelectionsForEdit(rects, 2);
    EXPECT_EQ(rig.seq().getSelectionsTop(), 5);
    EXPECT_EQ(rig.seq().getSelectionsLeft(), 12);
    EXPECT_TRUE(rig.seq().anyStepSelected());
    EXPECT_TRUE(rig.seq().areaSelected(30, 5, 40, 7));
    EXPECT_TRUE(rig.seq().areaSelected(32, 6, 35, 7));
    EXPECT_FALSE(rig.seq().areaSelected(12, 5, 40, 9)) << "across two rectangles";
    // Pixels: unit 30 is 125.0001 px, lane 5 starts at 131 (26 x 5 + 1); both ends inclusive.
    EXPECT_TRUE(rig.seq().isInsideSelection(126, 131));
    EXPECT_FALSE(rig.seq().isInsideSelection(125, 131));
    EXPECT_TRUE(rig.seq().isInsideSelection(166, 183));
    EXPECT_FALSE(rig.seq().isInsideSelection(124, 140));
    EXPECT_FALSE(rig.seq().isInsideSelection(130, 184));
    rig.param(Seq::kViewLane, 5.0f / 6.0f); // rows scroll: lane 5 is row 0
    EXPECT_TRUE(rig.seq().isInsideSelection(130, 1));
}

TEST(PolyStepSelection, SelectionListAndCursorInTheView)
{
    Rig rig;
    rig.seq().selectWholeLane(1);
    rig.seq().recalcGuiDisplay();
    const Seq::Sprite& r = rig.seq().selectionList()[0];
    EXPECT_EQ(std::make_tuple(r.srcLeft, r.srcTop, r.srcRight, r.srcBottom, r.x), std::make_tuple(1, 27, 403, 53, 0));
    EXPECT_EQ(rig.seq().selectionList()[1].srcLeft, -1);
    // Between the LEDs inside the selection: 0; over an empty LED there: 0; outside: 1.
    EXPECT_EQ(rig.seq().calcCurCursor(1, 40), 0);
    EXPECT_EQ(rig.seq().calcCurCursor(12, 40), 0);
    EXPECT_EQ(rig.seq().calcCurCursor(1, 70), 1);
    rig.steps(0, 1, { 0 });
    EXPECT_EQ(rig.seq().calcCurCursor(12, 40), 3) << "a noted LED in the selection";
    // Re-initialising clears the selection.
    float v = 1.0f;
    EXPECT_TRUE(rig.seq().setData(Seq::kReinitialise, &v, 4));
    EXPECT_EQ(rig.seq().selectionCount(), 0);
}

TEST(PolyStepSelection, PasteOffsetsRoundAwayFromZero)
{
    const struct {
        int offset;
        int lands;
    } rows[] = { { -4, 15 }, { 4, 17 }, { 5, 18 }, { 0, 16 }, { -5, 14 }, { 1, 16 } };
    for (const auto& row : rows) {
        Rig rig;
        rig.steps(0, 2, { 16 }, 90);
        Seq::DrumPatt clip = rig.seq().pattern(0);
        rig.seq().selectWholeLane(2);
        rig.seq().tagSelectedEvents(clip);
        rig.seq().editablePattern(0).lanes[2].steps[16] = Seq::defaultStep();
        rig.seq().pasteIntoSelection(clip, row.offset, 0);
        const auto& steps = rig.seq().pattern(0).lanes[2].steps;
        for (int j = 0; j < Seq::kSteps; ++j) {
            EXPECT_EQ(steps[static_cast<std::size_t>(j)].hasNote(), j == row.lands) << row.offset << " step " << j;
        }
        EXPECT_EQ(steps[static_cast<std::size_t>(row.lands)].velocity, 90);
        EXPECT_EQ(steps[static_cast<std::size_t>(row.lands)].flags & 0x10u, 0u) << "the tag is not pasted";
    }
}

TEST(PolyStepSelection, TaggedEmptyStepsClearAndLanesMapIndexToIndex)
{
    Rig rig;
    rig.steps(0, 0, { 2, 3, 4 }, 80);
    tripletLane(rig, 5);
    Seq::DrumPatt clip = Seq::DrumPatt {};
    clip.lanes[0].steps[2].flags = 0x10; // tagged, no note: clears
    clip.lanes[0].steps[3].flags = 0; // untagged: leaves
    clip.lanes[0].steps[5] = Seq::defaultStep();
    clip.lanes[0].steps[5].flags = 0x11;
    clip.lanes[0].steps[5].velocity = 33;
    rig.seq().pasteIntoSelection(clip, 0, 0);
    const auto& lane0 = rig.seq().pattern(0).lanes[0].steps;
    EXPECT_FALSE(lane0[2].hasNote());
    EXPECT_TRUE(lane0[3].hasNote());
    EXPECT_TRUE(lane0[4].hasNote());
    EXPECT_EQ(lane0[5].velocity, 33);
    // Onto the triplet lane 5: the same index; off the grid: dropped.
    rig.seq().pasteIntoSelection(clip, 0, 5);
    EXPECT_EQ(rig.seq().pattern(0).lanes[5].steps[5].velocity, 33);
    const Seq::DrumPatt before = rig.seq().pattern(0);
    for (const int lanes : { 12, -1, -100, 1000000 })
        rig.seq().pasteIntoSelection(clip, 0, lanes);
    for (const int time : { 1000000, -1000000, 2000000000, -2000000000 })
        rig.seq().pasteIntoSelection(clip, time, 0);
    EXPECT_EQ(std::memcmp(&before, &rig.seq().pattern(0), sizeof before), 0);

    // pasteEvents writes the clip's notes over the same places and leaves the rest.
    Seq::DrumPatt notes = Seq::DrumPatt {};
    notes.lanes[0].steps[100].flags = 1;
    notes.lanes[0].steps[100].velocity = 7;
    rig.seq().pasteEvents(notes);
    EXPECT_EQ(rig.seq().pattern(0).lanes[0].steps[100].velocity, 7);
    EXPECT_TRUE(rig.seq().pattern(0).lanes[0].steps[4].hasNote());
}

TEST(PolyStepSelection, RevertsAndDeletes)
{
    Rig rig;
    rig.steps(0, 0, { 0, 8 }, 100);
    rig.steps(0, 1, { 0 }, 100);
    const Seq::DrumPatt original = rig.seq().pattern(0);
    rig.seq().selectWholeLane(0);

    Seq::DrumPatt kept = original;
    rig.seq().deleteUnSelectedEvents(kept);
    EXPECT_TRUE(kept.lanes[0].steps[8].hasNote());
    EXPECT_FALSE(kept.lanes[1].steps[0].hasNote());

    Seq::DrumPatt tagged = original;
    rig.seq().tagSelectedEvents(tagged);
    EXPECT_EQ(tagged.lanes[0].steps[5].flags, 0x10u) << "tagged with or without a note";
    EXPECT_EQ(tagged.lanes[1].steps[0].flags, 1u);

    // revertSelection: lane 0 back from the original; lane 1 stays edited.
    rig.seq().editablePattern(0).lanes[0].steps[0].velocity = 5;
    rig.seq().editablePattern(0).lanes[1].steps[0].velocity = 6;
    rig.seq().revertSelection(original);
    EXPECT_EQ(rig.seq().pattern(0).lanes[0].steps[0].velocity, 100);
    EXPECT_EQ(rig.seq().pattern(0).lanes[1].steps[0].velocity, 6);

    Seq::DrumPatt destination = rig.seq().pattern(0);
    rig.seq().revertUnselectedEvents(destination, original);
    EXPECT_EQ(destination.lanes[1].steps[0].velocity, 100);

    // revertPatt2InitialState: the snapshot's steps, today's active flags.
    rig.seq().startSelectionDrag(0, 0);
    rig.seq().editSnapshot().lanes[1].active = 0;
    rig.seq().editablePattern(0).lanes[0].steps[8] = Seq::defaultStep();
    rig.seq().editablePattern(0).lanes[2].active = 1;
    rig.seq().revertPatt2InitialState();
    EXPECT_TRUE(rig.seq().pattern(0).lanes[0].steps[8].hasNote());
    EXPECT_EQ(rig.seq().pattern(0).lanes[1].active, 1);
    EXPECT_EQ(rig.seq().pattern(0).lanes[2].active, 1);
}

TEST(PolyStepSelection, TheClipboardStartsAsStraightEmptyLanes)
{
    Rig rig;
    for (const Seq::DrumPattLane& lane : rig.seq().patternClipboard().lanes) {
        EXPECT_EQ(lane.stepLength, Seq::kStraightStep);
        EXPECT_EQ(lane.stepCount, 32);
        EXPECT_EQ(lane.loopStart, 0);
        EXPECT_EQ(lane.loopEnd, 32);
        EXPECT_TRUE(Seq::stepCompare(lane.steps[0], Seq::defaultStep()));
    }
}

} // namespace
} // namespace polyseq
