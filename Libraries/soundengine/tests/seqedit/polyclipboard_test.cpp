// The poly step sequencer's selection and clipboard commands, sent as the
// editor sends them (command records through data 119): copy and paste of
// the selection across bars and lanes, of whole patterns with their loop and
// of one bar across straight and triplet lanes; the select commands, grid
// positions, inversion and deselect; pastes kept inside the lanes and steps;
// one undo step for each paste and none for the rest.
#include "polyseqsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace polyclipboardtest
{

using polyseq::Notices;
using polyseq::Rig;
using polyseq::Seq;
using Rect = Seq::SelectionRect;

void command(Rig& rig, int code, int a = 0, int b = 0)
{
    const std::int32_t record[3] = { code, a, b };
    EXPECT_TRUE(rig.seq().setData(Seq::kCommandRecord, record, sizeof record));
}

void viewBar(Rig& rig, int bar)
{
    rig.param(Seq::kViewBar, static_cast<float>(bar) / 3.0f);
}

void viewPattern(Rig& rig, int pattern)
{
    rig.param(Seq::kViewPatt, static_cast<float>(pattern) / 11.0f);
}

const Seq::DrumPattLane& lane(Rig& rig, int l, int pattern = -1)
{
    return rig.seq().pattern(pattern < 0 ? rig.seq().editPattern() : pattern).lanes[static_cast<std::size_t>(l)];
}

std::vector<int> notes(Rig& rig, int l, int pattern = -1)
{
    std::vector<int> out;
    for (int k = 0; k < Seq::kSteps; ++k) {
        if (lane(rig, l, pattern).steps[static_cast<std::size_t>(k)].hasNote())
            out.push_back(k);
    }
    return out;
}

void triplet(Rig& rig, int pattern, int l)
{
    rig.seq().editablePattern(pattern).lanes[static_cast<std::size_t>(l)].stepLength = Seq::kTripletStep;
}

void select(Rig& rig, const std::vector<Rect>& rects)
{
    rig.seq().setSelectionsForEdit(rects.data(), static_cast<int>(rects.size()));
}

std::tuple<int, int, int, int, int> fields(const Rect& r)
{
    return { r.used, r.timeStart, r.laneStart, r.timeEnd, r.laneEnd };
}

// Command scripts over one small fixture: lane 0 straight {0, 8, 33}, lane 1
// triplet {0, 6, 25}, lane 2 straight {4}; a loop of four bars.
TEST(PolyStepClipboard, CommandScriptsOverAFixturePattern)
{
    constexpr int kViewBar = 10000; // not a command: the script's view bar change (a = bar)
    struct Command {
        int code;
        int a;
        int b;
    };
    struct Case {
        const char* what;
        std::vector<Command> script;
        std::vector<std::pair<int, std::vector<int>>> lanes; // the lanes that change, with their notes
        int count;
    };
    const Case cases[] = {
        { "bar 1 of every lane, pasted from lane 2 in bar 3",
            { { 44, 0, 0 }, { 4, 0, 0 }, { kViewBar, 2, 0 }, { 49, 0, 0 }, { 7, 0, 0 } },
            { { 2, { 4, 64, 72 } }, { 3, { 64, 70 } }, { 4, { 68 } } }, 1 },
        { "the triplet lane whole onto straight lane 11", { { 48, 0, 0 }, { 4, 0, 0 }, { 58, 0, 0 }, { 7, 0, 0 } },
            { { 11, { 0, 6, 25 } } }, 1 },
        { "bar 1 copied and pasted into bar 2", { { 6, 0, 0 }, { kViewBar, 1, 0 }, { 9, 0, 0 } },
            { { 0, { 0, 8, 32, 40 } }, { 1, { 0, 6, 24, 30 } }, { 2, { 4, 36 } } }, 0 },
        { "a pattern pasted over itself", { { 5, 0, 0 }, { 8, 0, 0 } }, {}, 0 },
        { "every beat of everything", { { 43, 0, 0 }, { 70, 0, 0 } }, {}, 12 * 16 },
        { "the lane at y 30", { { 81, 0, 30 } }, {}, 1 },
        { "lane 0 inverted", { { 47, 0, 0 }, { 45, 0, 0 } }, {}, 1 },
        { "select all, then deselect", { { 43, 0, 0 }, { 76, 0, 0 } }, {}, 0 },
        { "codes without a command",
            { { 43, 0, 0 }, { -1, 0, 0 }, { 10, 5, 5 }, { 63, 0, 0 }, { 90, 0, 0 }, { 1000, 0, 0 }, { 7, 0, 0 } }, {},
            1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.loop(0, 0, 16);
        triplet(rig, 0, 1);
        rig.steps(0, 0, { 0, 8, 33 });
        rig.steps(0, 1, { 0, 6, 25 });
        rig.steps(0, 2, { 4 });
        std::vector<std::vector<int>> expected;
        for (int l = 0; l < Seq::kLanes; ++l)
            expected.push_back(notes(rig, l));
        for (const auto& [l, n] : c.lanes)
            expected[static_cast<std::size_t>(l)] = n;
        for (const Command& k : c.script) {
            if (k.code == kViewBar)
                viewBar(rig, k.a);
            else
                command(rig, k.code, k.a, k.b);
        }
        for (int l = 0; l < Seq::kLanes; ++l)
            EXPECT_EQ(notes(rig, l), expected[static_cast<std::size_t>(l)]) << "lane " << l;
        EXPECT_EQ(rig.seq().selectionCount(), c.count);
    }
}

TEST(PolyStepClipboard, ASelectionPastesAsManyBarsAndLanesOnAsTheViewAndSelectionMoved)
{
    Rig rig;
    rig.loop(0, 0, 16);
    rig.steps(0, 2, { 0, 4, 31, 32 }, 90); // 32 lies in bar 2, outside the copy
    rig.steps(0, 3, { 2 }, 70);
    rig.steps(0, 4, { 0 }); // below the selection
    rig.steps(0, 5, { 65, 100 }); // 65 is under the pasted bar, 100 past it
    select(rig, { { 1, 0, 2, 96, 4 } }); // bar 1 of lanes 2..3

    command(rig, 4);
    EXPECT_EQ(notes(rig, 2), (std::vector<int> { 0, 4, 31, 32 })); // copying changes nothing
    EXPECT_EQ(rig.seq().undoStateCount(0), 0);
    const int tag = rig.seq().editTag();

    viewBar(rig, 2);
    command(rig, 52); // select lane 5
    command(rig, 7);
    EXPECT_EQ(rig.seq().editTag(), tag + 1);
    // Two bars (64 steps) later and three lanes lower; the copied empty steps clear what was there.
    EXPECT_EQ(notes(rig, 5), (std::vector<int> { 64, 68, 95, 100 }));
    EXPECT_EQ(notes(rig, 6), (std::vector<int> { 66 }));
    EXPECT_EQ(lane(rig, 5).steps[68].velocity, 90);
    EXPECT_EQ(lane(rig, 6).steps[66].velocity, 70);
    EXPECT_EQ(lane(rig, 5).steps[68].flags, 1u); // the clipboard's tag does not travel
    EXPECT_EQ(lane(rig, 6).active, 1); // the lane that gained notes runs
    EXPECT_EQ(notes(rig, 2), (std::vector<int> { 0, 4, 31, 32 }));
    EXPECT_EQ(notes(rig, 4), (std::vector<int> { 0 }));

    // The paste is one undo step; the clipboard stays for a second paste.
    rig.seq().doUndoStep();
    EXPECT_EQ(notes(rig, 5), (std::vector<int> { 65, 100 }));
    EXPECT_TRUE(notes(rig, 6).empty());
    EXPECT_FALSE(rig.seq().undoAvailable());
    command(rig, 52);
    command(rig, 7);
    EXPECT_EQ(notes(rig, 6), (std::vector<int> { 66 }));

    // Without a current selection the first copied lane lands on lane 0.
    command(rig, 76);
    command(rig, 7);
    EXPECT_EQ(notes(rig, 0), (std::vector<int> { 64, 68, 95 }));
    EXPECT_EQ(notes(rig, 1), (std::vector<int> { 66 }));

    // A copy without a selection leaves an empty clipboard: its paste writes nothing.
    command(rig, 4);
    viewBar(rig, 0);
    command(rig, 7);
    EXPECT_EQ(notes(rig, 0), (std::vector<int> { 64, 68, 95 }));
    EXPECT_EQ(notes(rig, 2), (std::vector<int> { 0, 4, 31, 32 }));
}

TEST(PolyStepClipboard, APasteWhilePlayingIsHeardFromTheNextBlock)
{
    Rig rig;
    rig.loop(0, 0, 4);
    rig.steps(0, 2, { 0, 8, 16, 24 });
    rig.note(36); // start pattern 1
    rig.render(24000);
    const auto lane3 = [&rig] {
        int n = 0;
        for (const auto& t : rig.recorder().triggers())
            n += t[1] == Seq::kLaneNoteBase + 3 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(lane3(), 0);
    command(rig, 49);
    command(rig, 4);
    command(rig, 50);
    command(rig, 7);
    EXPECT_EQ(notes(rig, 3), (std::vector<int> { 0, 8, 16, 24 }));
    rig.render(96000); // one bar at 120 beats a minute: the lane's four steps, give or take the edges
    EXPECT_GE(lane3(), 3);
}

TEST(PolyStepClipboard, PastesNeverWriteOutsideTheLanesOrSteps)
{
    Rig rig;
    rig.loop(0, 0, 16);
    rig.steps(0, 0, { 10, 127 });
    rig.steps(0, 1, { 5 });
    command(rig, 43); // everything, from lane 0
    command(rig, 4);

    // Lane 0 onto lane 11, lane 1 would be lane 12; three bars on, step 127 would be 223.
    Seq::DrumPatt before = rig.seq().pattern(0);
    viewBar(rig, 3);
    command(rig, 58);
    command(rig, 7);
    EXPECT_EQ(notes(rig, 11), (std::vector<int> { 106 }));
    for (std::size_t l = 0; l < 11; ++l) {
        for (std::size_t k = 0; k < Seq::kSteps; ++k)
            ASSERT_TRUE(Seq::stepCompare(lane(rig, static_cast<int>(l)).steps[k], before.lanes[l].steps[k]))
                << l << " " << k;
    }

    // Copied at bar 4 and pasted at bar 1: 96 steps back, step 5 would be -91.
    rig.seq().editablePattern(0) = before;
    select(rig, { { 1, 0, 0, 384, 2 } });
    command(rig, 4);
    viewBar(rig, 0);
    command(rig, 7);
    // Steps 96..127 land on 0..31 (127 on 31, the empty ones clearing 10); 32..127 are not written.
    EXPECT_EQ(notes(rig, 0), (std::vector<int> { 31, 127 }));
    EXPECT_TRUE(notes(rig, 1).empty()); // its one note left the lane; the tagged empty steps cleared it
}

TEST(PolyStepClipboard, APatternCopyPastesWithItsLoopAndLeavesNoTagsForAPasteSelection)
{
    Rig rig;
    rig.loop(0, 0, 8);
    rig.loop(1, 0, 16);
    rig.steps(0, 0, { 0, 8 });
    rig.steps(0, 7, { 3 });
    rig.steps(1, 2, { 40 });
    command(rig, 5);

    // A paste selection after a pattern copy writes only tagged steps: none.
    viewPattern(rig, 1);
    command(rig, 43);
    command(rig, 7);
    EXPECT_EQ(notes(rig, 2), (std::vector<int> { 40 }));
    EXPECT_TRUE(notes(rig, 0).empty());

    command(rig, 8);
    EXPECT_EQ(notes(rig, 0), (std::vector<int> { 0, 8 }));
    EXPECT_EQ(notes(rig, 7), (std::vector<int> { 3 }));
    EXPECT_TRUE(notes(rig, 2).empty());
    EXPECT_EQ(rig.seq().loopEndBeat(1), rig.seq().loopEndBeat(0));
    EXPECT_EQ(rig.seq().getParameter(Seq::kLoopEnd1 + 1), rig.seq().getParameter(Seq::kLoopEnd1));
    EXPECT_EQ(lane(rig, 0).loopEnd, lane(rig, 0, 0).loopEnd);
    EXPECT_EQ(notes(rig, 0, 0), (std::vector<int> { 0, 8 })); // the source stays

    rig.seq().doUndoStep();
    EXPECT_EQ(notes(rig, 2), (std::vector<int> { 40 }));
    EXPECT_TRUE(notes(rig, 0).empty());
}

TEST(PolyStepClipboard, ABarCopyCarriesEachLanesGridIntoTheTarget)
{
    Rig rig;
    rig.loop(0, 0, 16);
    rig.loop(1, 0, 16);
    triplet(rig, 0, 1);
    rig.steps(0, 0, { 0, 5, 31, 32 }); // 32 is bar 2
    rig.steps(0, 1, { 0, 7, 23, 24 }); // triplet: 24 is bar 2
    rig.steps(0, 2, { 1 });
    command(rig, 6);

    rig.steps(1, 0, { 63, 64, 96 });
    rig.steps(1, 1, { 50 });
    viewPattern(rig, 1);
    viewBar(rig, 2);
    command(rig, 9);
    // Lane 0 takes the copy's 32 steps, lane 1 the next 24 and becomes triplet; one bar each.
    EXPECT_EQ(notes(rig, 0), (std::vector<int> { 63, 64, 69, 95, 96 }));
    EXPECT_EQ(lane(rig, 1).stepLength, Seq::kTripletStep);
    EXPECT_EQ(notes(rig, 1), (std::vector<int> { 48, 55, 71 }));
    EXPECT_EQ(lane(rig, 1).loopEnd, 96); // the lane's loop follows its new grid
    EXPECT_EQ(notes(rig, 2), (std::vector<int> { 65 }));
    EXPECT_EQ(notes(rig, 0, 0), (std::vector<int> { 0, 5, 31, 32 }));

    // A second paste in the last bar.
    viewBar(rig, 3);
    command(rig, 9);
    EXPECT_EQ(notes(rig, 2), (std::vector<int> { 65, 97 }));
    EXPECT_EQ(notes(rig, 1), (std::vector<int> { 48, 55, 71, 72, 79, 95 }));
}

TEST(PolyStepClipboard, SelectCommandsReplaceTheSelection)
{
    struct Case {
        const char* what;
        int code;
        int b;
        int bar;
        int viewLane;
        int count;
        std::tuple<int, int, int, int, int> first;
    };
    const Case cases[] = {
        { "select all", 43, 0, 0, 0, 1, { 1, 0, 0, 384, 12 } },
        { "select bar 2", 44, 0, 1, 0, 1, { 1, 96, 0, 192, 12 } },
        { "select bar 4", 44, 0, 3, 0, 1, { 1, 288, 0, 384, 12 } },
        { "select lane 0", 47, 0, 0, 0, 1, { 1, 0, 0, 384, 1 } },
        { "select lane 11", 58, 0, 0, 0, 1, { 1, 0, 11, 384, 12 } },
        { "lane at y 30, view lane 6", 81, 30, 0, 6, 1, { 1, 0, 7, 384, 8 } },
        { "lane at y 0", 81, 0, 0, 0, 1, { 1, 0, 0, 384, 1 } },
        { "lane at y 200, view lane 6", 81, 200, 0, 6, 2, { 1, 10, 3, 20, 5 } },
        { "lane at y 1e6", 81, 1000000, 0, 0, 2, { 1, 10, 3, 20, 5 } },
        { "lane at y -1e6", 81, -1000000, 0, 6, 2, { 1, 10, 3, 20, 5 } },
        { "invert", 45, 0, 0, 0, 6, { 0, 0, 0, 10, 12 } }, { "deselect", 76, 0, 0, 0, 0, { 0, 0, 0, 0, 0 } },
        { "empty the rectangles", 46, 0, 0, 0, 2, { 0, 0, 0, 0, 0 } },
        { "grid position 0", 70, 0, 0, 0, 0, { 0, 0, 0, 0, 0 } }, // no beat fits in 10..20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        viewBar(rig, c.bar);
        rig.param(Seq::kViewLane, static_cast<float>(c.viewLane) / 6.0f);
        select(rig, { { 1, 10, 3, 20, 5 }, { 1, 100, 0, 101, 1 } });
        const int tag = rig.seq().editTag();
        command(rig, c.code, 0, c.b);
        EXPECT_EQ(rig.seq().selectionCount(), c.count);
        EXPECT_EQ(fields(rig.seq().selections()[0]), c.first);
        EXPECT_EQ(rig.seq().editTag(), tag + (c.code == 76 ? 1 : 0));
        EXPECT_EQ(rig.seq().undoStateCount(0), 0);
    }
}

TEST(PolyStepClipboard, EmptiedRectanglesKeepTheirCountButSelectNothing)
{
    Rig rig;
    select(rig, { { 1, 0, 0, 384, 12 }, { 1, 0, 0, 96, 1 }, { 1, 5, 5, 50, 6 } });
    command(rig, 46);
    EXPECT_EQ(rig.seq().selectionCount(), 3);
    for (int l = 0; l < Seq::kLanes; ++l) {
        for (int k = 0; k < Seq::kSteps; ++k)
            ASSERT_FALSE(rig.seq().stepIsSelected(l, k, false)) << l << " " << k;
    }
    // Deselect then empties it; a second one changes nothing but the tag.
    command(rig, 76);
    EXPECT_EQ(rig.seq().selectionCount(), 0);
    const int tag = rig.seq().editTag();
    command(rig, 76);
    EXPECT_EQ(rig.seq().editTag(), tag + 1);
    EXPECT_EQ(rig.seq().selectionCount(), 0);
}

TEST(PolyStepClipboard, GridPositionsKeepTheCellsTheSelectionCovers)
{
    struct Case {
        const char* what;
        int code;
        std::vector<Rect> selection;
        bool tripletLane1;
        int count;
        std::tuple<int, int, int, int, int> first;
        std::tuple<int, int, int, int, int> last;
    };
    const std::vector<Rect> all { { 1, 0, 0, 384, 12 } };
    const Case cases[] = {
        { "every beat of everything", 70, all, false, 12 * 16, { 1, 0, 0, 6, 1 }, { 1, 360, 11, 366, 12 } },
        { "every beat of bar 2", 70, { { 1, 96, 0, 192, 12 } }, false, 12 * 4, { 1, 96, 0, 102, 1 },
            { 1, 168, 11, 174, 12 } },
        { "beats two and four over 20..40", 71, { { 1, 20, 0, 40, 1 } }, false, 1, { 1, 24, 0, 30, 1 },
            { 1, 24, 0, 30, 1 } },
        { "two rectangles meet a cell only whole", 70, { { 1, 0, 0, 3, 1 }, { 1, 3, 0, 6, 1 } }, false, 0,
            { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 } },
        { "triplet thirds of lane 1", 72, { { 1, 0, 1, 384, 2 } }, true, 16, { 1, 16, 1, 24, 2 },
            { 1, 376, 1, 384, 2 } },
        { "straight eighths-after of lane 1", 74, { { 1, 0, 1, 384, 2 } }, false, 32, { 1, 6, 1, 12, 2 },
            { 1, 378, 1, 384, 2 } },
        { "every eighth of everything: 384 at most", 73, all, false, 384, { 1, 0, 0, 6, 1 }, { 1, 372, 11, 378, 12 } },
        { "nothing selected", 70, {}, false, 0, { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        if (c.tripletLane1)
            triplet(rig, 0, 1);
        select(rig, c.selection);
        command(rig, c.code);
        const int n = rig.seq().selectionCount();
        ASSERT_EQ(n, c.count);
        EXPECT_EQ(fields(rig.seq().selections()[0]), c.first);
        EXPECT_EQ(fields(rig.seq().selections()[static_cast<std::size_t>(n > 0 ? n - 1 : 0)]), c.last);
        for (std::size_t k = static_cast<std::size_t>(n); k < Seq::kMaxSelections; ++k)
            ASSERT_EQ(fields(rig.seq().selections()[k]), std::make_tuple(0, 0, 0, 0, 0)) << k;
    }

    // Every beat keeps a main step and its sub-step selected.
    Rig rig;
    command(rig, 47);
    command(rig, 70);
    EXPECT_TRUE(rig.seq().stepIsSelected(0, 0, false));
    EXPECT_TRUE(rig.seq().stepIsSelected(0, 1, false));
    EXPECT_FALSE(rig.seq().stepIsSelected(0, 2, false));
    EXPECT_TRUE(rig.seq().stepIsSelected(0, 8, false));
    EXPECT_FALSE(rig.seq().stepIsSelected(1, 0, false));
}

TEST(PolyStepClipboard, InvertingACheckerboardKeepsTheFirst400Rectangles)
{
    Rig rig;
    std::vector<Rect> board;
    for (int t = 0; board.size() < Seq::kMaxSelections; ++t) {
        for (int l = t % 2; l < Seq::kLanes && board.size() < Seq::kMaxSelections; l += 2)
            board.push_back({ 1, t, l, t + 1, l + 1 });
    }
    select(rig, board);
    command(rig, 45);
    ASSERT_EQ(rig.seq().selectionCount(), Seq::kMaxSelections);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(0, 0, 1, 1, 2));
    for (const Rect& r : rig.seq().selections()) {
        ASSERT_LT(r.timeStart, r.timeEnd);
        ASSERT_LE(r.timeEnd, 384);
        ASSERT_LT(r.laneStart, r.laneEnd);
        ASSERT_LE(r.laneEnd, Seq::kLanes);
    }
    // Inverting nothing selects everything as one rectangle.
    command(rig, 76);
    command(rig, 45);
    EXPECT_EQ(rig.seq().selectionCount(), 1);
    EXPECT_EQ(fields(rig.seq().selections()[0]), std::make_tuple(0, 0, 0, 384, 12));
}

// Only the pastes are undoable edits; the redraw (the "disp" notice at idle) follows each command's kind.
TEST(PolyStepClipboard, OnlyPastesAreUndoableEditsAndEachCommandRedrawsAsItShould)
{
    struct Case {
        int code;
        int b;
        bool selected;
        bool edit;
        bool redraw;
    };
    const Case cases[] = { { 4, 0, true, false, false }, { 5, 0, true, false, false }, { 6, 0, true, false, false },
        { 7, 0, true, true, true }, { 8, 0, true, true, true }, { 9, 0, true, true, true },
        { 43, 0, true, false, true }, { 44, 0, true, false, true }, { 45, 0, true, false, true },
        { 46, 0, true, false, true }, { 50, 0, true, false, true }, { 72, 0, true, false, true },
        { 76, 0, true, false, true }, { 76, 0, false, false, false }, { 81, 80, true, false, true },
        { 81, 400, true, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << c.code << " at y " << c.b << (c.selected ? " with" : " without") << " a selection");
        Rig rig;
        rig.loop(0, 0, 16);
        rig.steps(0, 3, { 0, 2 });
        select(rig, { { 1, 0, 3, 96, 4 } });
        command(rig, 4);
        command(rig, 5);
        command(rig, 6);
        viewBar(rig, 1);
        if (!c.selected)
            command(rig, 76);
        auto* notices = new Notices;
        rig.seq().setObserver(notices);
        rig.seq().idle();
        const int drawn = notices->count(qkFourCC("disp"));
        const int before = rig.seq().undoStateCount(0);
        command(rig, c.code, 0, c.b);
        rig.seq().idle();
        EXPECT_EQ(rig.seq().undoStateCount(0) > before, c.edit);
        EXPECT_EQ(notices->count(qkFourCC("disp")) > drawn, c.redraw);
    }
}

} // namespace polyclipboardtest
