// The poly step sequencer's pointer gestures through the command record
// (data 119: code, a, b): scripts of presses, moves and releases against a
// small fixture, checked on the pattern's steps, the selection count, the
// readout and the view; one undo step per drag; hostile coordinates; and
// position follow holding off while a drag lasts.
#include "polyseqsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace polygesturestest
{

using polyseq::Rig;
using polyseq::Seq;
using Rect = Seq::SelectionRect;
using Command = std::array<int, 3>;

void run(Seq& seq, const std::vector<Command>& script)
{
    for (const Command& c : script) {
        const std::int32_t record[3] = { c[0], c[1], c[2] };
        EXPECT_TRUE(seq.setData(Seq::kCommandRecord, record, sizeof record));
    }
}

const Seq::DrumPattStep& stepOf(Rig& rig, int lane, int step)
{
    return rig.seq()
        .pattern(rig.seq().editPattern())
        .lanes[static_cast<std::size_t>(lane)]
        .steps[static_cast<std::size_t>(step)];
}

int viewLane(Rig& rig)
{
    return static_cast<int>(std::lround(rig.seq().getParameter(Seq::kViewLane) * 6.0f));
}

struct StepCheck {
    int lane;
    int step;
    bool note;
    int velocity = -1; // -1: not checked
    float timing = NAN; // NaN: not checked
};

struct Case {
    const char* name;
    int page = Seq::kPageVelocity;
    int tool = Seq::kSmartTool;
    int viewBar = 0;
    std::vector<std::pair<int, int>> notes; // lane, step of velocity 100 in the fixture
    std::vector<Rect> selection;
    std::vector<Command> script;
    std::vector<StepCheck> steps;
    int selectionCount = -1; // -1: not checked
    std::array<int, 2> readout { { -1, 0 } }; // kind -1: not checked
    int dragMode = -8;
};

TEST(PolyStepGestures, CommandScripts)
{
    const Case cases[] = {
        { "a press on the main LED switches an empty step on; release keeps it", Seq::kPageVelocity, Seq::kSmartTool, 0,
            {}, {}, { { 3, 10, 14 }, { 0, 0, 0 } }, { { 0, 0, true, 100 } }, 0 },
        { "a second click removes the note", Seq::kPageVelocity, Seq::kSmartTool, 0, { { 0, 0 } }, {},
            { { 3, 10, 14 }, { 0, 0, 0 } }, { { 0, 0, false } } },
        { "a vertical move up by 10 px adds 20", Seq::kPageVelocity, Seq::kSmartTool, 0, {}, {},
            { { 3, 10, 14 }, { 2, 0, 4 }, { 0, 0, 0 } }, { { 0, 0, true, 120 } }, 0, { { 0, 120 } } },
        { "fine adjust adds 5", Seq::kPageVelocity, Seq::kSmartTool, 0, {}, {},
            { { 79, 0, 0 }, { 3, 10, 14 }, { 2, 0, 4 }, { 0, 0, 0 } }, { { 0, 0, true, 105 } }, 0, { { 0, 105 } } },
        { "moving down lowers the velocity, never below 0", Seq::kPageVelocity, Seq::kSmartTool, 0, {}, {},
            { { 3, 10, 14 }, { 2, 0, 1000000 }, { 0, 0, 0 } }, { { 0, 0, true, 0 } } },
        { "a horizontal move on the Velocity page is no drag: the click removes the note", Seq::kPageVelocity,
            Seq::kSmartTool, 0, { { 0, 0 } }, {}, { { 3, 10, 14 }, { 1, 40, 0 }, { 0, 0, 0 } }, { { 0, 0, false } } },
        { "a vertical move on the Timing page is no drag either", Seq::kPageTiming, Seq::kSmartTool, 0, { { 0, 0 } },
            {}, { { 3, 10, 14 }, { 2, 0, 4 }, { 0, 0, 0 } }, { { 0, 0, false } } },
        { "a timing drag of +10 px: +0.1, the sub-steps on both sides the mean", Seq::kPageTiming, Seq::kSmartTool, 0,
            { { 0, 0 }, { 0, 2 }, { 0, 126 } }, {}, { { 3, 10, 14 }, { 1, 20, 0 }, { 0, 0, 0 } },
            { { 0, 0, true, 100, 0.1f }, { 0, 1, false, -1, 0.05f }, { 0, 127, false, -1, 0.05f },
                { 0, 2, true, 100, 0.0f } },
            0, { { 1, 10 } } },
        { "the timing drag is held within half a step", Seq::kPageTiming, Seq::kSmartTool, 0, { { 0, 0 } }, {},
            { { 3, 10, 14 }, { 1, -1000000, 0 }, { 0, 0, 0 } }, { { 0, 0, true, 100, -0.5f } }, 0, { { 1, -50 } } },
        { "the Delete tool on an empty step changes nothing", Seq::kPageVelocity, Seq::kDeleteTool, 0, { { 0, 2 } }, {},
            { { 3, 10, 14 }, { 0, 0, 0 } }, { { 0, 0, false }, { 0, 2, true } } },
        { "the Delete tool removes the note under its fine step", Seq::kPageVelocity, Seq::kDeleteTool, 0,
            { { 0, 2 }, { 0, 3 } }, {}, { { 3, 30, 14 }, { 0, 0, 0 } }, { { 0, 2, false }, { 0, 3, true } } },
        { "the Delete tool inside a selection clears every step in it", Seq::kPageVelocity, Seq::kDeleteTool, 0,
            { { 0, 0 }, { 1, 2 }, { 0, 20 } }, { Rect { 1, 0, 0, 24, 2 } }, { { 3, 10, 14 }, { 0, 0, 0 } },
            { { 0, 0, false }, { 1, 2, false }, { 0, 20, true } }, 1 },
        { "a rubber band without a move leaves no rectangle", Seq::kPageVelocity, Seq::kSelectTool, 0, {}, {},
            { { 3, 100, 30 }, { 0, 0, 0 } }, {}, 0 },
        { "a rubber band drawn over two lanes", Seq::kPageVelocity, Seq::kSelectTool, 0, {}, {},
            { { 3, 100, 30 }, { 1, 200, 0 }, { 2, 0, 60 }, { 0, 0, 0 } }, {}, 1 },
        { "the Smart tool off the LEDs starts a rubber band", Seq::kPageVelocity, Seq::kSmartTool, 0, {}, {},
            { { 3, 10, 3 }, { 1, 120, 0 }, { 2, 0, 40 } }, {}, 1, { { -1, 0 } }, -5 },
        { "a selection move by 100 px takes the note one beat on", Seq::kPageVelocity, Seq::kSmartTool, 0, { { 0, 0 } },
            { Rect { 1, 0, 0, 12, 1 } }, { { 3, 10, 3 }, { 1, 110, 0 }, { 0, 0, 0 } },
            { { 0, 0, false }, { 0, 8, true, 100 } }, 1 },
        { "with the reset modifier the move copies", Seq::kPageVelocity, Seq::kSmartTool, 0, { { 0, 0 } },
            { Rect { 1, 0, 0, 12, 1 } }, { { 78, 0, 0 }, { 3, 10, 3 }, { 1, 110, 0 }, { 0, 0, 0 } },
            { { 0, 0, true }, { 0, 8, true, 100 } }, 1 },
        { "a selection moved down one lane", Seq::kPageVelocity, Seq::kSmartTool, 0, { { 0, 0 } },
            { Rect { 1, 0, 0, 12, 1 } }, { { 3, 10, 3 }, { 2, 0, 29 }, { 0, 0, 0 } },
            { { 0, 0, false }, { 1, 0, true, 100 } }, 1 },
        { "moving a selection on the Pan page changes nothing", Seq::kPagePan, Seq::kSmartTool, 0, { { 0, 0 } },
            { Rect { 1, 0, 0, 12, 1 } }, { { 3, 10, 3 }, { 1, 110, 0 }, { 2, 0, 60 }, { 0, 0, 0 } },
            { { 0, 0, true }, { 0, 8, false } }, 1 },
        { "extend selects the whole lane; the drag adjusts every note in it", Seq::kPageVelocity, Seq::kSmartTool, 0,
            { { 0, 0 }, { 0, 8 }, { 1, 0 } }, {}, { { 80, 0, 0 }, { 3, 10, 14 }, { 2, 0, 4 }, { 0, 0, 0 } },
            { { 0, 0, true, 120 }, { 0, 8, true, 120 }, { 1, 0, true, 100 } }, 1, { { 0, 120 } } },
        { "extend and reset select the column and start the adjust-all drag", Seq::kPageVelocity, Seq::kSmartTool, 2,
            {}, {}, { { 77, 0, 0 }, { 3, 10, 14 } }, { { 0, 64, false } }, 1, { { -1, 0 } }, 1000 },
        { "reset alone puts the page's value back", Seq::kPageTiming, Seq::kSmartTool, 0, { { 0, 0 } }, {},
            { { 3, 10, 14 }, { 1, 40, 0 }, { 0, 0, 0 }, { 78, 0, 0 }, { 3, 10, 14 }, { 0, 0, 0 } },
            { { 0, 0, true, 100, 0.0f } } },
        { "codes 10, 63, 90, -1 and 1000 do nothing", Seq::kPageVelocity, Seq::kSmartTool, 0, { { 0, 0 } }, {},
            { { 10, 10, 14 }, { 63, 10, 14 }, { 90, 10, 14 }, { -1, 10, 14 }, { 1000, 10, 14 } },
            { { 0, 0, true, 100 } }, 0 },
        { "moves and a release while idle change nothing", Seq::kPageVelocity, Seq::kSmartTool, 0, { { 0, 0 } }, {},
            { { 1, 100, 0 }, { 2, 0, 100 }, { 0, 0, 0 } }, { { 0, 0, true, 100 } }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Seq& seq = rig.seq();
        for (const auto& [lane, step] : c.notes)
            rig.steps(0, lane, { step });
        seq.setViewPage(c.page);
        seq.setParameter(Seq::kEditTool, static_cast<float>(c.tool) / 2.0f);
        seq.setParameter(Seq::kViewBar, static_cast<float>(c.viewBar) / 3.0f);
        if (!c.selection.empty())
            seq.setSelectionsForEdit(c.selection.data(), static_cast<int>(c.selection.size()));
        run(seq, c.script);
        for (const StepCheck& s : c.steps) {
            const Seq::DrumPattStep& got = stepOf(rig, s.lane, s.step);
            EXPECT_EQ(got.hasNote(), s.note) << "lane " << s.lane << " step " << s.step;
            if (s.velocity >= 0) {
                EXPECT_EQ(got.velocity, s.velocity) << "lane " << s.lane << " step " << s.step;
            }
            if (!std::isnan(s.timing)) {
                EXPECT_NEAR(got.timing, s.timing, 1e-5f) << "lane " << s.lane << " step " << s.step;
            }
        }
        if (c.selectionCount >= 0) {
            EXPECT_EQ(seq.selectionCount(), c.selectionCount);
        }
        if (c.readout[0] >= 0) {
            EXPECT_EQ(seq.displayMessage()[0], c.readout[0]);
            EXPECT_EQ(seq.displayMessage()[1], c.readout[1]);
        }
        EXPECT_EQ(seq.dragMode(), c.dragMode);
    }
}

TEST(PolyStepGestures, TheValuePagesDragTheirOwnValueAndPublishTheReadout)
{
    struct PageCase {
        int page;
        bool fine;
        int y; // the move from the press at y 14
        float value;
        int kind;
    };
    const PageCase cases[] = {
        { Seq::kPageDecay, false, 64, 0.0f, 3 },
        { Seq::kPageDecay, false, 4, 1.0f, 3 }, // held within 0..1
        { Seq::kPageFilter, true, 114, 0.5f, 5 },
        { Seq::kPageTuning, false, 39, -1.0f, 2 },
        { Seq::kPageTuning, true, 4, 0.1f, 2 },
        { Seq::kPagePan, false, -36, 1.0f, 4 },
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.page * 10 + c.y);
        Rig rig;
        auto* notices = new polyseq::Notices;
        rig.seq().setObserver(notices);
        rig.steps(0, 0, { 0 });
        rig.seq().setViewPage(c.page);
        std::vector<Command> script;
        if (c.fine)
            script.push_back({ 79, 0, 0 });
        script.insert(script.end(), { { 3, 10, 14 }, { 2, 0, c.y }, { 0, 0, 0 } });
        run(rig.seq(), script);
        const Seq::DrumPattStep& s = stepOf(rig, 0, 0);
        ASSERT_TRUE(s.hasNote()) << "a drag keeps the note";
        const float got = c.page == Seq::kPageDecay ? s.decay
            : c.page == Seq::kPageFilter            ? s.filter
            : c.page == Seq::kPageTuning            ? s.tuning
                                                    : s.pan;
        EXPECT_NEAR(got, c.value, 1e-5f);
        EXPECT_EQ(s.velocity, 100) << "only the page's value moves";
        EXPECT_EQ(rig.seq().displayMessage()[0], c.kind);
        EXPECT_EQ(rig.seq().displayMessage()[1], static_cast<int>(std::trunc(got * 100.0f)));
        EXPECT_EQ(notices->count(qkFourCC("smdt")), 1);
    }
}

TEST(PolyStepGestures, TheColumnOfTheBarOnView)
{
    Rig rig;
    Seq& seq = rig.seq();
    seq.setParameter(Seq::kViewBar, 2.0f / 3.0f);
    run(seq, { { 77, 0, 0 }, { 3, 10, 14 } });
    ASSERT_EQ(seq.selectionCount(), 1);
    const Rect& r = seq.selections()[0];
    EXPECT_EQ((std::array<int, 5> { { r.used, r.timeStart, r.laneStart, r.timeEnd, r.laneEnd } }),
        (std::array<int, 5> { { 1, 192, 0, 196, 12 } }));
    EXPECT_EQ(seq.dragMode(), 1000);
    run(seq, { { 0, 0, 0 } });
    EXPECT_FALSE(seq.extendModifier());
    EXPECT_FALSE(seq.resetModifier());
    EXPECT_FALSE(seq.fineAdjust());
}

TEST(PolyStepGestures, TheScrollBar)
{
    struct ScrollCase {
        const char* name;
        int startLane;
        std::vector<Command> script;
        int lane;
    };
    const ScrollCase cases[] = {
        { "the button above at lane 0 stays", 0, { { 3, 400, 5 }, { 0, 0, 0 } }, 0 },
        { "the button below at lane 6 stays", 6, { { 3, 400, 150 }, { 0, 0, 0 } }, 6 },
        { "the button above", 3, { { 3, 400, 9 } }, 2 },
        { "the button below", 3, { { 3, 400, 142 } }, 4 },
        { "a drag of 44 px down from lane 2", 2, { { 3, 400, 50 }, { 2, 0, 94 }, { 0, 0, 0 } }, 4 },
        { "a drag of 1000 px stops at lane 6", 2, { { 3, 400, 50 }, { 2, 0, 1050 }, { 0, 0, 0 } }, 6 },
        { "a drag far up stops at lane 0", 2, { { 3, 400, 50 }, { 2, 0, -1000000 } }, 0 },
        { "a horizontal move does not scroll", 2, { { 3, 400, 50 }, { 1, 1000, 0 } }, 2 },
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.seq().setParameter(Seq::kViewLane, static_cast<float>(c.startLane) / 6.0f);
        run(rig.seq(), c.script);
        EXPECT_EQ(viewLane(rig), c.lane);
        EXPECT_FALSE(rig.seq().undoAvailable()) << "scrolling records nothing";
    }
}

TEST(PolyStepGestures, AWholeDragIsOneUndoStep)
{
    Rig rig;
    Seq& seq = rig.seq();
    double now = 1000.0;
    seq.setUndoClock([&now] { return now; });
    // The press switches the step on; the moves come 3 s apart, all under the press's tag.
    run(seq, { { 3, 10, 14 } });
    now += 3.0;
    run(seq, { { 2, 0, 4 } });
    now += 3.0;
    run(seq, { { 2, 0, -6 }, { 0, 0, 0 } });
    EXPECT_EQ(stepOf(rig, 0, 0).velocity, 127);
    ASSERT_TRUE(seq.undoAvailable());
    seq.doUndoStep();
    EXPECT_FALSE(stepOf(rig, 0, 0).hasNote());
    EXPECT_FALSE(seq.undoAvailable()) << "the whole drag was one step";
    seq.doRedoStep();
    EXPECT_EQ(stepOf(rig, 0, 0).velocity, 127);

    // A second gesture 3 s later is a step of its own.
    now += 3.0;
    run(seq, { { 3, 60, 14 }, { 0, 0, 0 } });
    EXPECT_TRUE(stepOf(rig, 0, 4).hasNote());
    seq.doUndoStep();
    EXPECT_FALSE(stepOf(rig, 0, 4).hasNote());
    EXPECT_EQ(stepOf(rig, 0, 0).velocity, 127);
    EXPECT_TRUE(seq.undoAvailable());
}

TEST(PolyStepGestures, ASelectionMoveIsOneUndoStepAndUndoEmptiesTheSelection)
{
    Rig rig;
    Seq& seq = rig.seq();
    double now = 1000.0;
    seq.setUndoClock([&now] { return now; });
    rig.steps(0, 0, { 0 });
    const Rect r { 1, 0, 0, 12, 1 };
    seq.setSelectionsForEdit(&r, 1);
    run(seq, { { 3, 10, 3 } });
    for (int x = 20; x <= 110; x += 10) {
        now += 3.0;
        run(seq, { { 1, x, 0 } });
    }
    run(seq, { { 0, 0, 0 } });
    EXPECT_TRUE(stepOf(rig, 0, 8).hasNote());
    EXPECT_FALSE(stepOf(rig, 0, 0).hasNote());
    EXPECT_EQ(seq.selections()[0].timeStart, 24);
    seq.doUndoStep();
    EXPECT_TRUE(stepOf(rig, 0, 0).hasNote());
    EXPECT_FALSE(stepOf(rig, 0, 8).hasNote());
    EXPECT_FALSE(seq.undoAvailable());
    EXPECT_EQ(seq.selectionCount(), 0) << "undo empties the selection";
}

TEST(PolyStepGestures, ExtendingTheSelectionKeepsTheRectanglesAndNeverPasses400)
{
    Rig rig;
    Seq& seq = rig.seq();
    seq.setParameter(Seq::kEditTool, 0.5f); // the Select tool
    // Two rectangles, then an extend click without a drag: both stay.
    run(seq, { { 3, 10, 3 }, { 1, 50, 0 }, { 2, 0, 30 }, { 0, 0, 0 } });
    run(seq, { { 80, 0, 0 }, { 3, 200, 3 }, { 1, 250, 0 }, { 2, 0, 30 }, { 0, 0, 0 } });
    EXPECT_EQ(seq.selectionCount(), 2);
    run(seq, { { 80, 0, 0 }, { 3, 300, 3 }, { 0, 0, 0 } });
    EXPECT_EQ(seq.selectionCount(), 2);
    // An extend drag along one row only (no lane covered) keeps both as well.
    run(seq, { { 80, 0, 0 }, { 3, 300, 3 }, { 1, 350, 0 }, { 0, 0, 0 } });
    EXPECT_EQ(seq.selectionCount(), 2);
    // With all 400 in use the extend press redraws the last one.
    std::vector<Rect> full(Seq::kMaxSelections, Rect { 1, 0, 0, 1, 1 });
    seq.setSelectionsForEdit(full.data(), static_cast<int>(full.size()));
    run(seq, { { 80, 0, 0 }, { 3, 200, 3 }, { 1, 250, 0 }, { 2, 0, 60 } });
    EXPECT_EQ(seq.selectionCount(), Seq::kMaxSelections);
    EXPECT_EQ(seq.currentSelection(), Seq::kMaxSelections - 1);
    EXPECT_EQ(seq.selections()[Seq::kMaxSelections - 1].timeStart, 47);
    run(seq, { { 0, 0, 0 } });
    EXPECT_EQ(seq.selectionCount(), Seq::kMaxSelections);
}

TEST(PolyStepGestures, HostileCoordinatesTouchNoStep)
{
    const int far = 1000000;
    const std::vector<Command> presses = { { 3, -far, 14 }, { 3, far - 1, far }, { 3, -far, far }, { 3, 10, far },
        { 3, 399, 14 }, { 3, -30, 14 }, { 3, 0, 1 }, { 3, 10, 0 }, { 3, 10, -far } };
    for (const int tool : { Seq::kSmartTool, Seq::kSelectTool, Seq::kDeleteTool }) {
        for (const int page : { Seq::kPageVelocity, Seq::kPageTiming, Seq::kPagePan, Seq::kPagePads }) {
            Rig rig;
            Seq& seq = rig.seq();
            seq.setParameter(Seq::kEditTool, static_cast<float>(tool) / 2.0f);
            seq.setViewPage(page);
            seq.setParameter(Seq::kViewLane, 1.0f);
            seq.setParameter(Seq::kViewBar, 1.0f);
            for (const Command& p : presses) {
                run(seq, { p, { 1, far, 0 }, { 2, 0, -far }, { 1, -far, 0 }, { 2, 0, far }, { 0, 0, 0 } });
                for (int l = 0; l < Seq::kLanes; ++l)
                    for (int k = 0; k < Seq::kSteps; ++k)
                        EXPECT_FALSE(stepOf(rig, l, k).hasNote()) << tool << " " << page << " " << l << " " << k;
                EXPECT_LE(seq.selectionCount(), Seq::kMaxSelections);
                EXPECT_EQ(seq.dragMode(), -8);
            }
        }
    }
}

TEST(PolyStepGestures, PositionFollowHoldsOffWhileDragging)
{
    Rig rig;
    Seq& seq = rig.seq();
    rig.steps(0, 0, { 0, 8, 16, 24, 32, 40 });
    rig.loop(0, 0, 16);
    seq.setParameter(Seq::kPosFollow, 1.0f);
    seq.setParameter(Seq::kEditTool, 0.5f);
    run(seq, { { 3, 100, 30 } }); // a rubber band in progress
    rig.note(36);
    rig.render(48000 * 3); // six beats at 120 bpm
    ASSERT_TRUE(seq.playing());
    EXPECT_EQ(seq.getParameter(Seq::kViewBar), 0.0f) << "the view stays under the pointer";
    run(seq, { { 0, 0, 0 } });
    rig.render(256);
    EXPECT_NEAR(seq.getParameter(Seq::kViewBar), 1.0f / 3.0f, 1e-6f) << "and follows again after the release";
}

} // namespace polygesturestest
