// The loop automator's editor protocol: gesture blocks in, pattern steps,
// selections, display and status blocks out, and undo through its pattern
// model with a clock the test steps.
#include "soundengine/parts/midi/loopautomator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using LA = LoopAutomator;

struct Editor {
    Editor()
    {
        part.setHistoryClock([this] { return now; });
    }
    void edit(int command, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0)
    {
        const std::int32_t block[7] = { command, a, b, c, d, e, f };
        EXPECT_TRUE(part.setData(LA::kEditData, block, sizeof block));
    }
    void put(int lane, int step, int value)
    {
        edit(13, lane - view(), step, value);
        edit(4);
    }
    int view() { return static_cast<int>(std::lround(part.getParameter(LA::kViewLane) * 8.0f)); }
    LA::Step step(int lane, int s) const
    {
        return part.editedPatterns()[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(s)];
    }
    // Value steps of a lane as (step, value) pairs.
    std::vector<std::pair<int, int>> values(int lane) const
    {
        std::vector<std::pair<int, int>> out;
        const LA::SeqPatt p = part.editedPatterns()[static_cast<std::size_t>(lane)];
        for (int s = 0; s < LA::kSteps; ++s)
            if (p.steps[static_cast<std::size_t>(s)].hasValue())
                out.emplace_back(s, static_cast<int>(p.steps[static_cast<std::size_t>(s)].value));
        return out;
    }
    NewUndoableSequencerDataModel* model()
    {
        long size = 0;
        const char* data = part.getData(LA::kModelData, size);
        EXPECT_EQ(size, 16);
        NewUndoableSequencerDataModel* m = nullptr;
        std::memcpy(&m, data, sizeof m);
        return m;
    }

    LA part;
    double now = 100.0;
};

using Values = std::vector<std::pair<int, int>>;

TEST(LoopAutomatorEdit, GestureBlocksChangeThePatterns)
{
    struct Case {
        const char* what;
        std::vector<std::array<int, 7>> commands;
        int lane;
        Values expected;
    };
    const std::vector<Case> cases = {
        { "draw adds a value", { { 13, 1, 3, 40, 0, 0, 0 } }, 1, { { 3, 40 } } },
        { "draw is clamped", { { 13, 0, 0, 250, 0, 0, 0 }, { 13, 0, 1, -300, 0, 0, 0 } }, 0,
            { { 0, 100 }, { 1, -100 } } },
        { "add sets the stored value's flag", { { 2, 2, 7, 0, 0, 0, 0 } }, 2, { { 7, 0 } } },
        { "delete clears it", { { 13, 0, 4, 20, 0, 0, 0 }, { 4, 0, 0, 0, 0, 0, 0 }, { 3, 0, 4, 0, 0, 0, 0 } }, 0, {} },
        { "erase spares the step added in the gesture", { { 2, 0, 5, 0, 0, 0, 0 }, { 1, 0, 5, 0, 0, 0, 0 } }, 0,
            { { 5, 0 } } },
        { "erase after the gesture end", { { 2, 0, 5, 0, 0, 0, 0 }, { 4, 0, 0, 0, 0, 0, 0 }, { 1, 0, 5, 0, 0, 0, 0 } },
            0, {} },
        { "single drag moves from the start value",
            { { 13, 0, 2, 10, 0, 0, 0 }, { 12, 0, 2, 0, 0, 0, 0 }, { 11, 0, 2, -10, 0, 0, 0 } }, 0, { { 2, 29 } } },
        { "fine drag", { { 13, 0, 2, 10, 0, 0, 0 }, { 12, 0, 2, 0, 0, 0, 0 }, { 11, 0, 2, -10, 0, 0, 1 } }, 0,
            { { 2, 14 } } },
        { "lane 50, step 40 and commands 0 and 48 change nothing",
            { { 13, 50, 3, 40, 0, 0, 0 }, { 13, 0, 40, 40, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0 }, { 48, 0, 1, 0, 0, 0, 0 },
                { 13, 0, -1, 40, 0, 0, 0 } },
            0, {} },
    };
    for (const Case& c : cases) {
        Editor ed;
        for (const auto& w : c.commands)
            ed.edit(w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
        EXPECT_EQ(ed.values(c.lane), c.expected) << c.what;
        for (int l = 0; l < LA::kLanes; ++l) {
            if (l != c.lane) {
                EXPECT_TRUE(ed.values(l).empty()) << c.what << " lane " << l;
            }
        }
    }
}

TEST(LoopAutomatorEdit, LaneHeaderCommandsAndTheResolutionTable)
{
    Editor ed;
    ed.edit(5, 2); // ping-pong
    ed.edit(6, 2); // follow loop
    ed.edit(7, 2); // ramp
    ed.edit(14, 2, 20); // loop start above the end: end - 1
    ed.edit(15, 3, 0); // loop end at the start: start + 1
    ed.edit(17, 4, 0, 6);
    ed.edit(17, 4, 0, 7); // refused: the table has seven entries
    ed.edit(17, 4, 0, -1);
    const LA::Patterns p = ed.part.editedPatterns();
    EXPECT_EQ(p[2].flags, 3);
    EXPECT_EQ(p[2].ramp, 1);
    EXPECT_EQ(p[2].loopStart, 15);
    EXPECT_EQ(p[3].loopEnd, 1);
    EXPECT_EQ(p[4].resolution, 6);
    ed.edit(15, 3, 99);
    EXPECT_EQ(ed.part.editedPatterns()[3].loopEnd, 32);
}

TEST(LoopAutomatorEdit, RectangleAndMovedSelection)
{
    Editor ed;
    ed.edit(18, 1, 2, 0x0304);
    ASSERT_EQ(ed.part.selectionCount(), 1);
    for (int l = 0; l < LA::kLanes; ++l) {
        for (int s = 0; s < LA::kSteps; ++s) {
            EXPECT_EQ(ed.part.isSelected(l, s), l >= 1 && l <= 3 && s >= 2 && s <= 5) << l << " " << s;
        }
    }
    long size = 0;
    const char* rects = ed.part.getData(LA::kSelectionData, size);
    ASSERT_EQ(size, 16);
    std::int32_t w[4];
    std::memcpy(w, rects, sizeof w);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(w[1], 1);
    EXPECT_EQ(w[2], 6);
    EXPECT_EQ(w[3], 4);

    // A value at lane 1 step 3 moves one step left; d = 0 empties the source.
    ed.put(1, 3, 55);
    ed.edit(21);
    ed.edit(20, 0, 0, 0x0081, 0);
    ed.edit(4);
    EXPECT_EQ(ed.values(1), (Values { { 2, 55 } }));
    EXPECT_EQ(ed.part.selection(0).stepStart, 1);
    // d = 1 copies one step right; the target rectangle is rewritten whole,
    // so the source step inside it takes what lay left of it (nothing).
    ed.edit(21);
    ed.edit(20, 0, 0, 0x0001, 1);
    ed.edit(4);
    EXPECT_EQ(ed.values(1), (Values { { 3, 55 } }));
    // A move down a lane (0x0100).
    ed.edit(21);
    ed.edit(20, 0, 0, 0x0100, 0);
    EXPECT_EQ(ed.values(1), (Values {}));
    EXPECT_EQ(ed.values(2), (Values { { 3, 55 } }));
}

TEST(LoopAutomatorEdit, ValueTransformationsOfTheSelection)
{
    struct Case {
        int command;
        Values before;
        Values after;
    };
    const std::vector<Case> cases = {
        { 28, { { 0, 5 }, { 4, 7 }, { 9, -3 } }, { { 0, -100 }, { 4, 0 }, { 9, 100 } } },
        { 29, { { 0, 5 }, { 4, 7 }, { 9, -3 } }, { { 0, 100 }, { 4, 0 }, { 9, -100 } } },
        { 26, { { 1, 10 }, { 2, 50 } }, { { 1, 0 }, { 2, 60 } } },
        { 27, { { 1, 10 }, { 2, 50 } }, { { 1, 16 }, { 2, 44 } } },
        { 25, { { 1, 10 }, { 2, 50 } }, { { 1, 30 }, { 2, 30 } } },
        { 23, { { 1, 10 }, { 2, 50 } }, { { 1, 0 }, { 2, 0 } } }, { 47, { { 1, 10 }, { 2, 50 } }, {} },
        { 28, { { 3, 40 } }, { { 3, 40 } } }, // a ramp needs two values
    };
    for (const Case& c : cases) {
        Editor ed;
        for (const auto& [s, v] : c.before)
            ed.put(5, s, v);
        ed.edit(33 + 5); // select lane 6
        ed.edit(c.command);
        EXPECT_EQ(ed.values(5), c.after) << c.command;
    }
}

TEST(LoopAutomatorEdit, CopyPasteInvertAndSelectAll)
{
    Editor ed;
    ed.put(0, 0, 10);
    ed.put(0, 1, 20);
    ed.edit(18, 0, 0, 0x0102); // steps 0..1 of lane 0
    ed.edit(45);
    ed.edit(18, 3, 8, 0x0101); // target lane 3 step 8
    ed.edit(46);
    EXPECT_EQ(ed.values(3), (Values { { 8, 10 }, { 9, 20 } }));
    EXPECT_EQ(ed.step(3, 8).flags, 1u); // the tag does not come along

    ed.edit(30);
    EXPECT_EQ(ed.part.selectionCount(), 1);
    EXPECT_TRUE(ed.part.isSelected(11, 31));
    ed.edit(31); // everything was selected: nothing is
    EXPECT_EQ(ed.part.selectionCount(), 0);
    ed.edit(18, 0, 0, 0x0102);
    ed.edit(31);
    EXPECT_FALSE(ed.part.isSelected(0, 0));
    EXPECT_TRUE(ed.part.isSelected(0, 2));
    EXPECT_TRUE(ed.part.isSelected(11, 31));
    // A scattered selection inverts into at most 16 rectangles.
    ed.edit(32);
    for (int s = 0; s < 32; s += 2) {
        ed.edit(18, s % 12, s, 0x0101);
        ed.edit(31);
        ed.edit(31);
    }
    ed.edit(31);
    EXPECT_LE(ed.part.selectionCount(), 16);
}

TEST(LoopAutomatorEdit, ViewCommandsStopAtTheirEnds)
{
    Editor ed;
    ed.edit(8);
    EXPECT_EQ(ed.view(), 0);
    for (int i = 0; i < 12; ++i)
        ed.edit(9);
    EXPECT_EQ(ed.view(), 8);
    ed.edit(10, 3);
    EXPECT_EQ(ed.view(), 3);
    ed.edit(10, 40);
    EXPECT_EQ(ed.view(), 8);
    // Lane arguments count from the first visible lane.
    ed.edit(10, 2);
    ed.edit(13, 1, 0, 33);
    EXPECT_EQ(ed.values(3), (Values { { 0, 33 } }));
}

TEST(LoopAutomatorEdit, UndoGroupsGesturesWithinTwoSecondsAndStoresTheInitialStateOnce)
{
    Editor ed;
    NewUndoableSequencerDataModel* model = ed.model();
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->undoAvailable());
    ed.put(0, 0, 10); // first gesture
    ed.now += 5.0;
    ed.put(0, 1, 20); // 5 s later: its own entry
    ed.now += 1.0;
    ed.put(0, 2, 30); // 1 s later: shares the entry before
    ASSERT_TRUE(model->undoAvailable());
    model->doUndoStep();
    EXPECT_EQ(ed.values(0), (Values { { 0, 10 } }));
    model->doUndoStep();
    EXPECT_EQ(ed.values(0), (Values {}));
    EXPECT_FALSE(model->undoAvailable());
    model->doUndoStep(); // at the end: nothing
    EXPECT_EQ(ed.values(0), (Values {}));
    ASSERT_TRUE(model->redoAvailable());
    model->doRedoStep();
    model->doRedoStep();
    EXPECT_EQ(ed.values(0), (Values { { 0, 10 }, { 1, 20 }, { 2, 30 } }));
    EXPECT_FALSE(model->redoAvailable());

    // A load empties the history; the initial state is not stored again, so
    // one change leaves nothing to undo.
    long size = 0;
    const char* block = ed.part.getData(LA::kPatternData, size);
    const std::vector<unsigned char> copy(block, block + size);
    ASSERT_TRUE(ed.part.setData(LA::kPatternData, copy.data(), size));
    EXPECT_FALSE(model->undoAvailable());
    ed.now += 10.0;
    ed.put(4, 4, 4);
    EXPECT_FALSE(model->undoAvailable());
}

TEST(LoopAutomatorEdit, DisplayAndStatusBlocks)
{
    Editor ed;
    ed.put(0, 2, 40);
    ed.put(0, 6, -20);
    ed.edit(15, 0, 8); // loop 0..8
    long size = 0;
    const char* display = ed.part.getData(LA::kDisplayData, size);
    ASSERT_EQ(size, 3440);
    std::int32_t word = 0;
    EXPECT_EQ(display[4], 1);
    std::memcpy(&word, display + 16, 4);
    EXPECT_EQ(word, 8);
    std::memcpy(&word, display + 40, 4);
    EXPECT_EQ(word, 2); // value steps inside the loop
    const char* step2 = display + 92 + 2 * 24;
    EXPECT_EQ(step2[0], 1);
    std::memcpy(&word, step2 + 4, 4);
    EXPECT_EQ(word, 40);
    std::memcpy(&word, step2 + 12, 4);
    EXPECT_EQ(word, 4); // to step 6
    std::memcpy(&word, step2 + 16, 4);
    EXPECT_EQ(word, -20);
    // Step 6's next value lies beyond the loop end: 2 steps to the end, and
    // the wrap segment interpolates (-20 → 40 over 4 steps, 2 of them).
    const char* step6 = display + 92 + 6 * 24;
    std::memcpy(&word, step6 + 12, 4);
    EXPECT_EQ(word, 2);
    std::memcpy(&word, display + 44 + 4, 4);
    EXPECT_EQ(word, 10);
    std::memcpy(&word, display + 44 + 12, 4);
    EXPECT_EQ(word, 2);
    std::memcpy(&word, display + 92 + 12 * 24 + 12, 4);
    EXPECT_EQ(word, -1); // outside the loop

    const char* status = ed.part.getData(LA::kStatusData, size);
    ASSERT_EQ(size, 48);
    std::memcpy(&word, status, 4);
    EXPECT_EQ(word, -1); // not running (no render yet)
    std::memcpy(&word, status + 28, 4);
    EXPECT_EQ(word, 1); // the 'CADi' words 0, 0, 1, 1, 2
    const char* info = ed.part.getData(LA::kCadInfoData, size);
    ASSERT_EQ(size, 20);
    std::memcpy(&word, info + 16, 4);
    EXPECT_EQ(word, 2);
}

} // namespace
