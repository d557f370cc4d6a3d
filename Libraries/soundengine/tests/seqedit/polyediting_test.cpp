// The poly step sequencer's edits inside the selections: the drag table and
// the sub-step timing rule, step ranges on both grids, moving events across
// grids, crescendos, attribute resets, templates, lane rotation with wrap,
// bounds of hostile rectangles and that every edit is undoable.
#include "polyseqsupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace polyeditingtest
{

using polyseq::Rig;
using polyseq::Seq;
using Rect = Seq::SelectionRect;

Seq::DrumPattLane& lane(Rig& rig, int l)
{
    return rig.seq().editablePattern(rig.seq().editPattern()).lanes[static_cast<std::size_t>(l)];
}

Seq::DrumPattStep& step(Rig& rig, int l, int k)
{
    return lane(rig, l).steps[static_cast<std::size_t>(k)];
}

std::vector<int> notes(Rig& rig, int l)
{
    std::vector<int> out;
    for (int k = 0; k < Seq::kSteps; ++k) {
        if (step(rig, l, k).hasNote())
            out.push_back(k);
    }
    return out;
}

void select(Rig& rig, std::initializer_list<Rect> rects)
{
    const std::vector<Rect> v(rects);
    rig.seq().setSelectionsForEdit(v.data(), static_cast<int>(v.size()));
}

TEST(PolyStepEditing, StepRangesOnBothGrids)
{
    struct Case {
        int timeStart;
        int timeEnd;
        float stepLength;
        int first;
        int end;
    };
    const Case cases[] = {
        { 2, 12, Seq::kTripletStep, 0, 3 }, // a half step rounds down
        { 6, 12, Seq::kTripletStep, 1, 3 },
        { 2, 12, Seq::kStraightStep, 1, 4 },
        { 0, 384, Seq::kStraightStep, 0, 128 },
        { 0, 384, Seq::kTripletStep, 0, 96 },
        { -1000000, 1000000, Seq::kStraightStep, 0, 128 }, // kept on the lane
        { 30, 34, Seq::kStraightStep, 10, 11 },
    };
    for (const Case& c : cases) {
        const auto range = Seq::stepRange(Rect { 1, c.timeStart, 0, c.timeEnd, 1 }, c.stepLength);
        EXPECT_EQ(range.first, c.first) << c.timeStart;
        EXPECT_EQ(range.second, c.end) << c.timeEnd;
    }
}

TEST(PolyStepEditing, TimingDragSetsSubStepsToTheMean)
{
    Rig rig;
    rig.steps(0, 0, { 0, 4, 126 });
    step(rig, 0, 2).timing = 0.1f;
    step(rig, 0, 4).timing = 0.4f;
    select(rig, { Rect { 1, 0, 0, 384, 1 } });
    rig.seq().setViewPage(Seq::kPageTiming);
    rig.seq().startSelectionDrag(100, 50);
    rig.seq().setReadoutStep(0, 0);
    rig.seq().changeAllStepsInideSelections(110, 50);
    EXPECT_FLOAT_EQ(step(rig, 0, 0).timing, 0.2f);
    EXPECT_FLOAT_EQ(step(rig, 0, 4).timing, 0.5f); // 0.6 clamped
    EXPECT_FLOAT_EQ(step(rig, 0, 126).timing, 0.2f);
    EXPECT_FLOAT_EQ(step(rig, 0, 2).timing, 0.1f); // no note: unchanged
    EXPECT_FLOAT_EQ(step(rig, 0, 1).timing, 0.15f);
    EXPECT_FLOAT_EQ(step(rig, 0, 3).timing, 0.3f);
    EXPECT_FLOAT_EQ(step(rig, 0, 127).timing, 0.2f); // between 126 and 0
    // 10 × 0.02 in single precision lies just below 0.2: the readout truncates to 19.
    EXPECT_EQ(rig.seq().displayMessage(), (std::array<std::int32_t, 3> { { 1, 19, 0 } }));
    // The drag recomputes from its start instead of accumulating.
    rig.seq().changeAllStepsInideSelections(110, 50);
    EXPECT_FLOAT_EQ(step(rig, 0, 0).timing, 0.2f);

    // A horizontal drag on the velocity page changes nothing.
    rig.seq().setViewPage(Seq::kPageVelocity);
    rig.seq().changeAllStepsInideSelections(150, 50);
    EXPECT_FLOAT_EQ(step(rig, 0, 0).timing, 0.2f);
}

TEST(PolyStepEditing, VerticalDragTable)
{
    struct Case {
        int page;
        bool fine;
        int dy;
        float expected;
    };
    const Case cases[] = {
        { Seq::kPageVelocity, false, 30, 40.0f },
        { Seq::kPageVelocity, true, 30, 85.0f },
        { Seq::kPageVelocity, false, -100, 127.0f },
        { Seq::kPageVelocity, false, 100, 1.0f },
        { Seq::kPageDecay, false, 10, 0.8f },
        { Seq::kPageFilter, true, 40, 0.8f },
        { Seq::kPageTuning, false, -10, 0.4f },
        { Seq::kPagePan, false, 1000000, -1.0f },
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.steps(0, 2, { 6 });
        select(rig, { Rect { 1, 18, 2, 21, 3 } });
        rig.seq().setViewPage(c.page);
        rig.seq().setFineAdjust(c.fine);
        rig.seq().setReadoutStep(2, 6);
        rig.seq().startSelectionDrag(0, 0);
        rig.seq().changeAllStepsInideSelections(-1000, c.dy);
        const Seq::DrumPattStep& s = step(rig, 2, 6);
        const float values[] = { static_cast<float>(s.velocity), s.timing, s.decay, s.filter, s.tuning, s.pan };
        EXPECT_NEAR(values[c.page], c.expected, 1e-5) << c.page << " " << c.dy;
    }
}

TEST(PolyStepEditing, MoveEventsKeepsStepParity)
{
    struct Case {
        int timeOffset;
        int laneOffset;
        bool tripletTarget;
        int expected; // where the note at step 8 lands; -1: off the lane
    };
    const Case cases[] = {
        { 3, 0, false, 10 },
        { -3, 0, false, 8 },
        { 6, 0, false, 10 },
        { 0, 1, true, 6 },
        { 1000000, 0, false, -1 },
        { 0, 100, false, -1 },
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.steps(0, 0, { 8 });
        if (c.tripletTarget)
            lane(rig, 1).stepLength = Seq::kTripletStep;
        select(rig, { Rect { 1, 0, 0, 384, 1 } });
        rig.seq().startSelectionDrag(0, 0);
        rig.seq().moveEvents(c.timeOffset, c.laneOffset);
        const int target = c.laneOffset == 1 ? 1 : 0;
        if (c.expected >= 0) {
            EXPECT_TRUE(step(rig, target, c.expected).hasNote()) << c.timeOffset;
        } else {
            EXPECT_EQ(notes(rig, 0), std::vector<int> { 8 }) << c.timeOffset; // nothing written elsewhere
        }
    }
}

TEST(PolyStepEditing, CrescendosOverSelectedNotes)
{
    struct Case {
        std::vector<int> steps;
        bool down;
        std::vector<int> velocities;
    };
    const Case cases[] = {
        { { 4 }, false, { 127 } },
        { { 4, 8 }, false, { 64, 127 } },
        { { 4, 8 }, true, { 64, 1 } },
    };
    for (const Case& c : cases) {
        Rig rig;
        for (const int k : c.steps)
            rig.steps(0, 5, { k });
        rig.steps(0, 6, { 4 }); // not selected
        select(rig, { Rect { 1, 0, 5, 384, 6 } });
        rig.seq().crescendoSelections(c.down);
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(step(rig, 5, c.steps[i]).velocity, c.velocities[i]);
        EXPECT_EQ(step(rig, 6, 4).velocity, 100);
    }
}

TEST(PolyStepEditing, ClearAttributesAndClearing)
{
    Rig rig;
    rig.steps(0, 0, { 2 }, 30);
    step(rig, 0, 2).pan = 0.7f;
    step(rig, 0, 2).decay = 0.2f;
    step(rig, 0, 4).velocity = 10; // no note
    select(rig, { Rect { 1, 0, 0, 15, 1 } });
    rig.seq().clearAttributes(0, 6);
    EXPECT_FLOAT_EQ(step(rig, 0, 2).pan, 0.0f);
    EXPECT_FLOAT_EQ(step(rig, 0, 2).decay, 0.2f);
    EXPECT_EQ(step(rig, 0, 2).velocity, 30);
    rig.seq().clearAttributes(0, 0);
    EXPECT_EQ(step(rig, 0, 2).velocity, 100);
    EXPECT_EQ(step(rig, 0, 4).velocity, 100); // a step without a note too
    EXPECT_FLOAT_EQ(step(rig, 0, 2).decay, 1.0f);
    EXPECT_TRUE(step(rig, 0, 2).hasNote()); // flags never change
    rig.seq().clearAttributes(0, 8); // unknown code: nothing
    rig.seq().clearAllStepsInideSelections();
    EXPECT_TRUE(notes(rig, 0).empty());
}

TEST(PolyStepEditing, TemplatesAndClearingHighlighted)
{
    Rig rig;
    rig.steps(0, 0, { 0, 1, 9 });
    select(rig, { Rect { 1, 0, 0, 384, 1 } });
    rig.seq().insertTemplateIntoSelection(1);
    std::vector<int> expected;
    for (int k = 8; k < 128; k += 16)
        expected.push_back(k);
    EXPECT_EQ(notes(rig, 0), expected);
    EXPECT_EQ(expected.back(), 120);
    rig.seq().insertTemplateIntoSelection(6); // no such template
    EXPECT_EQ(notes(rig, 0), expected);
    const Seq::DrumPattLane& t5 = Seq::insertTemplate(5);
    EXPECT_EQ(t5.steps[4].velocity, 50);
    EXPECT_EQ(t5.steps[2].velocity, 100);

    const Rect part[] = { Rect { 1, 0, 0, 96, 1 } };
    select(rig, { part[0] });
    rig.seq().clearHighLightedEvents(rig.seq().selections().data());
    EXPECT_EQ(notes(rig, 0).front(), 40);
}

TEST(PolyStepEditing, NudgesWrapWithinTheLoop)
{
    Rig rig;
    rig.steps(0, 0, { 0, 62 });
    lane(rig, 1).stepLength = Seq::kTripletStep;
    lane(rig, 1).stepCount = 48;
    lane(rig, 1).loopEnd = 48;
    rig.steps(0, 1, { 3, 100 }); // 100 lies outside the loop
    rig.seq().nudgeSteps(true, false);
    EXPECT_EQ(notes(rig, 0), (std::vector<int> { 0, 2 }));
    EXPECT_EQ(notes(rig, 1), (std::vector<int> { 5, 100 }));
    rig.seq().nudgeSteps(false, true);
    EXPECT_EQ(notes(rig, 1), (std::vector<int> { 47, 100 })); // 5 - 6 + 48: a beat back, wrapped
    EXPECT_EQ(notes(rig, 0), (std::vector<int> { 56, 58 })); // a straight beat is 8 steps, within 0..64
}

TEST(PolyStepEditing, EmptySelectionChangesNothingAndAddsNoUndoState)
{
    Rig rig;
    rig.steps(0, 0, { 8 });
    rig.seq().startSelectionDrag(0, 0);
    rig.seq().moveEvents(6, 1);
    rig.seq().crescendoSelections(true);
    rig.seq().insertTemplateIntoSelection(4);
    rig.seq().clearAllStepsInideSelections();
    rig.seq().clearAttributes(0, 0);
    rig.seq().setViewPage(Seq::kPageVelocity);
    rig.seq().changeAllStepsInideSelections(-1000, 30);
    EXPECT_EQ(notes(rig, 0), std::vector<int> { 8 });
    EXPECT_EQ(step(rig, 0, 8).velocity, 100);
    EXPECT_EQ(rig.seq().undoStateCount(0), 0);
}

TEST(PolyStepEditing, HostileRectanglesStayOnTheLanesAndEditsUndo)
{
    Rig rig;
    rig.seq().setUndoClock([] { return 0; });
    rig.steps(0, 0, { 8 });
    select(rig, { Rect { 1, -1000000, -50, 1000000, 500 }, Rect { 1, 5000, 20, -5000, 30 } });
    rig.seq().setViewPage(Seq::kPageVelocity);
    rig.seq().startSelectionDrag(0, 0);
    rig.seq().changeAllStepsInideSelections(-1000, 30);
    EXPECT_EQ(step(rig, 0, 8).velocity, 40);
    rig.seq().insertTemplateIntoSelection(0);
    rig.seq().crescendoSelections(false);
    rig.seq().moveEvents(-1000000, -1000000);
    rig.seq().nudgeSteps(true, true);
    rig.seq().clearHighLightedEvents(rig.seq().selections().data());
    rig.seq().clearHighLightedEvents(nullptr);
    rig.seq().clearAllStepsInideSelections();
    EXPECT_TRUE(notes(rig, 11).empty());
    EXPECT_TRUE(rig.seq().undoAvailable());
    for (int i = 0; i < 40 && rig.seq().undoAvailable(); ++i)
        rig.seq().doUndoStep();
    EXPECT_EQ(notes(rig, 0), std::vector<int> { 8 });
    EXPECT_EQ(step(rig, 0, 8).velocity, 100);
}

} // namespace polyeditingtest
