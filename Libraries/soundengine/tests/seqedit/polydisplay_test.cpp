// The poly step sequencer's editor display: the sprite lists against their
// rectangles, the pointer readout, the hit tests and the view scrolling.
#include "polyseqsupport.h"

#include <cstring>
#include <tuple>

namespace polyseq
{
namespace
{

using Sprite = Seq::Sprite;

std::tuple<int, int, int, int, int, int> fields(const Sprite& s)
{
    return { s.srcLeft, s.srcTop, s.srcRight, s.srcBottom, s.x, s.y };
}

template <std::size_t N> std::vector<Sprite> listed(const std::array<Sprite, N>& list)
{
    std::vector<Sprite> out;
    for (const Sprite& s : list) {
        if (s.srcLeft == -1)
            return out;
        out.push_back(s);
    }
    ADD_FAILURE() << "the list has no end record";
    return out;
}

template <std::size_t N> bool holds(const std::array<Sprite, N>& list, const Sprite& wanted)
{
    for (const Sprite& s : listed(list)) {
        if (fields(s) == fields(wanted))
            return true;
    }
    return false;
}

void page(Rig& rig, int p)
{
    rig.param(Seq::kViewPage, static_cast<float>(p) / 5.0f);
}

TEST(PolyStepDisplay, ListsHoldOnlyTheEndRecordAtConstructionAndTravelAsDataIds)
{
    Rig rig;
    const struct {
        long id;
        long bytes;
    } rows[] = { { Seq::kSelectionList, 1200 }, { Seq::kPlayingList, 1200 }, { Seq::kMainList, 28800 } };
    for (const auto& row : rows) {
        long size = 0;
        const char* data = rig.seq().getData(row.id, size);
        ASSERT_NE(data, nullptr) << row.id;
        EXPECT_EQ(size, row.bytes) << row.id;
        std::int32_t first = 0;
        std::memcpy(&first, data, 4);
        EXPECT_EQ(first, -1) << row.id;
    }
}

TEST(PolyStepDisplay, VelocityPageDrawsAFullBarForVelocity127)
{
    Rig rig;
    rig.steps(0, 0, { 0 }, 127);
    rig.seq().recalcGuiDisplay();
    const auto& list = rig.seq().mainList();
    // Row 0: the two scroll-bar sprites, then step 0.
    EXPECT_EQ(fields(list[0]), fields(Sprite { 63, 0, 68, 46, 406, 8 }));
    EXPECT_EQ(fields(list[1]), fields(Sprite { 63, 55, 68, 80, 406, 54 }));
    EXPECT_EQ(fields(list[2]), fields(Sprite { 40, 258, 53, 283, 3, 2 }));
    EXPECT_EQ(fields(list[3]), fields(Sprite { 1, 260, 12, 281, 4, 4 }));
    // Step 2 holds no note: the empty LED of column 1.
    EXPECT_EQ(fields(list[4]), fields(Sprite { 60, 258, 73, 283, 28, 2 }));
    // Six rows of two scroll sprites and 16 columns, no sub-steps in use.
    EXPECT_EQ(listed(list).size(), 6u * (2 + 16) + 1);
    EXPECT_EQ(rig.seq().mainList()[listed(list).size()].srcLeft, -1);
}

TEST(PolyStepDisplay, StateOffsetsMarkStepsOutsideTheLoopAndThinnedSteps)
{
    Rig rig;
    rig.loop(0, 0, 1); // straight steps 0..7 loop
    rig.steps(0, 0, { 0, 8 }, 127);
    rig.render(1, 1);
    rig.seq().recalcGuiDisplay();
    const auto& list = rig.seq().mainList();
    EXPECT_TRUE(holds(list, Sprite { 40, 258, 53, 283, 3, 2 })) << "inside the loop";
    // Step 8 (column 4, x 100) lies past the loop end: offset 150 although it holds a note.
    EXPECT_TRUE(holds(list, Sprite { 40, 408, 53, 433, 103, 2 }));
    EXPECT_TRUE(holds(list, Sprite { 1, 410, 12, 431, 104, 4 }));

    // Simplify at full thins a weak step inside the loop: offset 75.
    rig.loop(0, 0, 4);
    rig.steps(0, 1, { 0, 2 }, 20);
    rig.param(Seq::kComplexity, 1.0f);
    rig.seq().recalcGuiDisplay();
    bool thinned = false;
    for (const Sprite& s : listed(rig.seq().mainList()))
        thinned = thinned || (s.srcLeft == 40 && s.srcTop == 333 && s.x == 28 && s.y == 28);
    EXPECT_TRUE(thinned);
}

TEST(PolyStepDisplay, ValuePagesDrawTheirSpritesFieldByField)
{
    Rig rig;
    rig.steps(0, 0, { 0 }, 100);
    Seq::DrumPattStep& step = rig.seq().editablePattern(0).lanes[0].steps[0];
    step.timing = 0.5f;
    step.tuning = 0.5f;
    step.pan = -0.5f;
    step.decay = 0.25f; // 18 x 0.25 = 4.5: no half sprite
    step.filter = 0.75f; // 13.5: no half sprite either; 0.8 gives 14.4
    const struct {
        int page;
        std::vector<Sprite> sprites;
    } rows[] = {
        { Seq::kPageTiming, { { 52, 237, 73, 251, 4, 9 }, { 30, 239, 31, 249, 23, 11 } } },
        { Seq::kPageDecay, { { 40, 258, 53, 283, 3, 2 }, { 1, 274, 12, 281, 4, 18 } } },
        { Seq::kPageTuning, { { 39, 258, 54, 283, 2, 2 }, { 2, 266, 11, 271, 5, 10 }, { 22, 265, 31, 266, 5, 9 } } },
        { Seq::kPagePan, { { 39, 258, 54, 283, 2, 2 }, { 2, 270, 11, 275, 5, 14 }, { 22, 275, 31, 276, 5, 19 } } },
        { Seq::kPageVelocity, { { 40, 258, 53, 283, 3, 2 }, { 1, 264, 12, 281, 4, 8 }, { 60, 258, 73, 283, 28, 2 } } },
    };
    for (const auto& row : rows) {
        page(rig, row.page);
        rig.seq().recalcGuiDisplay();
        const auto& list = rig.seq().mainList();
        for (std::size_t n = 0; n < row.sprites.size(); ++n)
            EXPECT_EQ(fields(list[2 + n]), fields(row.sprites[n])) << "page " << row.page << " sprite " << n;
    }
    // Velocity 100: 18 x 100 / 127 = 14.17, no half sprite: the next sprite is column 1's.
    step.velocity = 110; // 15.59: the half sprite appears
    page(rig, Seq::kPageVelocity);
    rig.seq().recalcGuiDisplay();
    EXPECT_EQ(fields(rig.seq().mainList()[4]), fields(Sprite { 21, 262, 32, 263, 4, 6 }));
}

TEST(PolyStepDisplay, SubStepsAndTripletColumns)
{
    Rig rig;
    Seq::DrumPattLane& lane = rig.seq().editablePattern(0).lanes[0];
    lane.stepLength = Seq::kTripletStep;
    lane.loopStart = 0;
    lane.loopEnd = 96;
    lane.subStepsUsed = 1;
    rig.steps(0, 0, { 10, 11 }, 127);
    rig.seq().recalcGuiDisplay();
    const auto& list = rig.seq().mainList();
    // Column 5 of a triplet lane starts at x 33 x 5 + 10 / 6 = 166.
    EXPECT_TRUE(holds(list, Sprite { 40, 258, 53, 283, 169, 2 }));
    // Its sub-step 11 at x + 23, its bar at x + 5 + 21.
    EXPECT_TRUE(holds(list, Sprite { 53, 258, 60, 283, 189, 2 }));
    EXPECT_TRUE(holds(list, Sprite { 16, 260, 17, 281, 192, 4 }));
    // An empty sub-step of the straight lane 1 (sub-steps in use): {73, 258, 80, 283} at x + 18.
    Seq::DrumPattLane& straight = rig.seq().editablePattern(0).lanes[1];
    straight.subStepsUsed = 1;
    rig.seq().recalcGuiDisplay();
    EXPECT_TRUE(holds(rig.seq().mainList(), Sprite { 73, 258, 80, 283, 18, 28 }));
}

TEST(PolyStepDisplay, PlayingStepListFollowsPlaybackOnATripletLane)
{
    Rig rig;
    rig.loop(0, 0, 4);
    Seq::DrumPattLane& lane = rig.seq().editablePattern(0).lanes[0];
    lane.stepLength = Seq::kTripletStep;
    std::vector<int> all;
    rig.steps(0, 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 });
    rig.loop(0, 0, 4);
    rig.seq().recalcCurrentDisplayChanges();
    EXPECT_EQ(rig.seq().playingList()[0].srcLeft, -1) << "stopped: empty";
    rig.note(36);
    // A triplet step is 1/6 beat, 4000 frames at 120 bpm and 48 kHz: step 10 is the one waiting at 38000.
    rig.render(38000);
    ASSERT_TRUE(rig.seq().playing());
    long size = 0;
    const char* data = rig.seq().getData(Seq::kPlayingList, size);
    ASSERT_EQ(size, 1200);
    Sprite first;
    std::memcpy(&first, data, sizeof first);
    // u = 10: x = trunc(33.4 x 5) = 167.
    EXPECT_EQ(fields(first), fields(Sprite { 80, 258, 93, 283, 170, 2 }));
    EXPECT_EQ(rig.seq().playingList()[1].srcLeft, -1);
    page(rig, Seq::kPageTiming);
    rig.seq().recalcCurrentDisplayChanges();
    EXPECT_EQ(fields(rig.seq().playingList()[0]), fields(Sprite { 73, 237, 94, 251, 171, 9 }));
    // Another pattern on view: nothing plays there.
    rig.param(Seq::kViewPatt, 1.0f / 11.0f);
    rig.seq().recalcCurrentDisplayChanges();
    EXPECT_EQ(rig.seq().playingList()[0].srcLeft, -1);
}

TEST(PolyStepDisplay, PadPageHoldsOnlyTheEndRecordAndHitsNoLed)
{
    Rig rig;
    rig.steps(0, 0, { 0 }, 127);
    rig.seq().setViewPage(6);
    rig.seq().recalcGuiDisplay();
    EXPECT_EQ(rig.seq().mainList()[0].srcLeft, -1);
    EXPECT_EQ(rig.seq().calcCurCursor(12, 14), 1);
    EXPECT_FALSE(rig.seq().insideMainStepLED(20, 14, 32));
    EXPECT_FALSE(rig.seq().insideSubStepLED(40, 14, 32, 1));
}

TEST(PolyStepDisplay, CursorCodesAndTheReadout)
{
    Rig rig;
    auto* notices = new Notices;
    rig.seq().setObserver(notices);
    rig.steps(0, 0, { 0 }, 93);
    EXPECT_EQ(rig.seq().calcCurCursor(401, 10), -1);
    EXPECT_EQ(rig.seq().calcCurCursor(10, -1), -1);
    EXPECT_EQ(rig.seq().calcCurCursor(12, 14), 3);
    long size = 0;
    const char* data = rig.seq().getData(Seq::kDisplayMessage, size);
    ASSERT_EQ(size, 12);
    std::int32_t message[3] = {};
    std::memcpy(message, data, 12);
    EXPECT_EQ(message[0], 0);
    EXPECT_EQ(message[1], 93);
    EXPECT_EQ(message[2], 0);
    EXPECT_EQ(notices->count(qkFourCC("smdt")), 1);
    // An empty LED: 3 without a readout; between LEDs: 1.
    EXPECT_EQ(rig.seq().calcCurCursor(37, 14), 3);
    EXPECT_EQ(notices->count(qkFourCC("smdt")), 1);
    EXPECT_EQ(rig.seq().calcCurCursor(1, 14), 1);
    // Far-off pointers: no LED, no overflow.
    EXPECT_EQ(rig.seq().calcCurCursor(-1000000, 1000000), 1);
    EXPECT_EQ(rig.seq().calcCurCursor(-2000000000, 2000000000), 1);
    // The tools.
    rig.param(Seq::kEditTool, 0.5f);
    EXPECT_EQ(rig.seq().calcCurCursor(12, 14), 1);
    rig.param(Seq::kEditTool, 1.0f);
    EXPECT_EQ(rig.seq().calcCurCursor(12, 14), 4);
    // The decay page reads the field x 100.
    rig.param(Seq::kEditTool, 0.0f);
    rig.seq().editablePattern(0).lanes[0].steps[0].decay = 0.57f;
    page(rig, Seq::kPageDecay);
    EXPECT_EQ(rig.seq().calcCurCursor(12, 14), 3);
    (void)rig.seq().getData(Seq::kDisplayMessage, size);
    std::memcpy(message, rig.seq().getData(Seq::kDisplayMessage, size), 12);
    EXPECT_EQ(message[0], 3);
    EXPECT_EQ(message[1], 57);
}

TEST(PolyStepDisplay, HitTestsByPageAndLaneKind)
{
    Rig rig;
    const struct {
        int px, py, stepsPerBar;
        bool main, sub;
    } rows[] = {
        { 7, 6, 32, true, false },
        { 29, 22, 32, true, false },
        { 30, 14, 32, false, false },
        { 9, 14, 24, false, false },
        { 10, 14, 24, true, false },
        { 37, 14, 32, false, true },
        { 47, 14, 32, false, true },
        { 48, 14, 24, false, true },
        { 20, 5, 32, false, false },
        { 40, 23, 32, false, false },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rig.seq().insideMainStepLED(row.px, row.py, row.stepsPerBar), row.main) << row.px << "," << row.py;
        EXPECT_EQ(rig.seq().insideSubStepLED(row.px, row.py, row.stepsPerBar, 1), row.sub) << row.px << "," << row.py;
    }
    EXPECT_FALSE(rig.seq().insideSubStepLED(40, 14, 32, 0)) << "no sub-steps in use";
    page(rig, Seq::kPageTiming);
    EXPECT_TRUE(rig.seq().insideMainStepLED(43, 18, 32));
    EXPECT_FALSE(rig.seq().insideMainStepLED(43, 19, 32));
    EXPECT_FALSE(rig.seq().insideSubStepLED(40, 14, 32, 1));
}

TEST(PolyStepDisplay, ViewScrollsByABarOrALaneWhileADragPassesTheEdge)
{
    Rig rig; // 48 kHz
    rig.seq().setDragOrigin(100, 50);
    rig.seq().changeCurrentView(false, 409);
    EXPECT_NEAR(rig.seq().getParameter(Seq::kViewBar), 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(rig.seq().dragOriginX(), -300);
    EXPECT_EQ(rig.seq().scrollHoldOff(), 19200);
    rig.seq().changeCurrentView(false, -9);
    EXPECT_EQ(rig.seq().getParameter(Seq::kViewBar), 0.0f);
    EXPECT_EQ(rig.seq().dragOriginX(), 100);
    rig.seq().changeCurrentView(true, 157);
    EXPECT_NEAR(rig.seq().getParameter(Seq::kViewLane), 1.0f / 6.0f, 1e-6f);
    EXPECT_EQ(rig.seq().dragOriginY(), 24);
    EXPECT_EQ(rig.seq().scrollHoldOff(), 9600);
    rig.render(9000, 1000);
    EXPECT_EQ(rig.seq().scrollHoldOff(), 600) << "the render counts it down";
    rig.render(1000, 1000);
    EXPECT_EQ(rig.seq().scrollHoldOff(), 0);

    // On bar 4 a far-right drag changes nothing and starts no timer.
    Rig last;
    last.param(Seq::kViewBar, 1.0f);
    last.seq().setDragOrigin(5, 5);
    last.seq().changeCurrentView(false, 1000000);
    EXPECT_EQ(last.seq().getParameter(Seq::kViewBar), 1.0f);
    EXPECT_EQ(last.seq().dragOriginX(), 5);
    EXPECT_EQ(last.seq().scrollHoldOff(), 0);
    last.seq().changeCurrentView(true, -2); // not below -2
    EXPECT_EQ(last.seq().scrollHoldOff(), 0);
}

TEST(PolyStepDisplay, GridControlsAndTheBitmapFill)
{
    Rig rig;
    int count = 0;
    rig.seq().drawGrid(count, 2, true, true);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fields(rig.seq().mainList()[0]), fields(Sprite { 0, 232, 15, 244, 404, 54 }));
    EXPECT_EQ(fields(rig.seq().mainList()[1]), fields(Sprite { 15, 245, 30, 257, 404, 67 }));
    rig.seq().drawGrid(count, 0, false, false);
    EXPECT_EQ(fields(rig.seq().mainList()[2]), fields(Sprite { 15, 232, 30, 244, 404, 2 }));
    EXPECT_EQ(fields(rig.seq().mainList()[3]), fields(Sprite { 0, 245, 15, 257, 404, 15 }));

    std::vector<unsigned char> mask(384 * 12, 0);
    Seq::fillBitmap(mask.data(), 1, 2, 3, 5);
    int marked = 0;
    for (int r = 0; r < 384; ++r)
        for (int c = 0; c < 12; ++c)
            marked += mask[static_cast<std::size_t>(r * 12 + c)];
    EXPECT_EQ(marked, 6);
    EXPECT_EQ(mask[1 * 12 + 2], 1);
    EXPECT_EQ(mask[2 * 12 + 4], 1);
    EXPECT_EQ(mask[3 * 12 + 2], 0);
    Seq::fillBitmap(mask.data(), 3, 2, 3, 5); // empty
    Seq::fillBitmap(mask.data(), -5, -5, 100000, 100000); // clamped to the mask
    EXPECT_EQ(mask.back(), 1);
}

TEST(PolyStepDisplay, IdleRebuildsAMarkedDisplayAndTellsDispThenRand)
{
    Rig rig;
    auto* notices = new Notices;
    rig.seq().setObserver(notices);
    rig.steps(0, 0, { 0 }, 127);
    page(rig, Seq::kPageVelocity);
    rig.seq().idle();
    ASSERT_EQ(notices->count(qkFourCC("disp")), 1);
    std::size_t disp = 0;
    for (std::size_t n = 0; n < notices->data.size(); ++n)
        disp = notices->data[n] == static_cast<int>(qkFourCC("disp")) ? n : disp;
    ASSERT_LT(disp + 1, notices->data.size());
    EXPECT_EQ(notices->data[disp + 1], static_cast<int>(qkFourCC("rand")));
    EXPECT_TRUE(holds(rig.seq().mainList(), Sprite { 1, 260, 12, 281, 4, 4 }));
    rig.seq().idle();
    EXPECT_EQ(notices->count(qkFourCC("disp")), 1) << "nothing marked, nothing rebuilt";
}

} // namespace
} // namespace polyseq
