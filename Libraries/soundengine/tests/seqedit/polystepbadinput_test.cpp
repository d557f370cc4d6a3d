// The poly step sequencer's editor protocol given bad input through its data
// interface: codes without a command, a lane grid for lane 12, short and
// missing records change nothing; a 401st rectangle, inverting a
// checkerboard, coordinates of ±1e6 and more, and randomising an empty
// pattern or a 2-beat loop leave every pattern valid, at most 400
// rectangles, and a part that still plays.
#include "../../fuzz/polystepeditscript.h"
#include "polyseqsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace polystepbadinput
{
namespace
{

using polyseq::Rig;
using polyseq::Seq;
using polystepedit::CommandRecord;
using polystepedit::kRandomise;
using polystepedit::kUndo;

// 400 single cells, alternating lanes column by column.
std::vector<Seq::SelectionRect> checkerboard()
{
    std::vector<Seq::SelectionRect> board;
    for (int t = 0; t < 384 && board.size() < Seq::kMaxSelections; ++t)
        for (int l = t % 2; l < Seq::kLanes && board.size() < Seq::kMaxSelections; l += 2)
            board.push_back({ 1, t, l, t + 1, l + 1 });
    return board;
}

enum class Start { Fixture, Empty, Checkerboard, TwoBeatLoop, FarView };
// Unchanged: the patterns byte for byte, the selections and the gesture state as they were.
enum class Outcome { Unchanged, Valid };

struct Case {
    const char* name;
    Start start;
    std::vector<CommandRecord> records;
    Outcome outcome;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> table {
        { "codes without a command", Start::Fixture,
            { { -1, 10, 14 }, { 90, 10, 14 }, { 1000, 10, 14 }, { 10, 0, 0 }, { 63, 0, 0 }, { INT_MIN, 0, 0 },
                { INT_MAX, 1, 1 }, { 13, 0, 0 }, { 75, 0, 0 } },
            Outcome::Unchanged },
        { "a lane grid for lane 12 and beyond", Start::Fixture,
            { { 82, 12, 0 }, { 82, 12, 2 }, { 82, 13, 1 }, { 82, INT_MAX, 3 } }, Outcome::Unchanged },
        { "a 401st rectangle by an extending rubber band", Start::Checkerboard,
            { { 80, 0, 0 }, { 3, 390, 40 }, { 1, 399, 0 }, { 2, 0, 90 }, { 0, 0, 0 }, { 80, 0, 0 }, { 3, 395, 100 },
                { 1, 300, 0 }, { 2, 0, 150 }, { 0, 0, 0 } },
            Outcome::Valid },
        { "a 401st rectangle by a column press", Start::Checkerboard,
            { { 77, 0, 0 }, { 3, 10, 14 }, { 2, 0, 4 }, { 0, 0, 0 }, { 80, 0, 0 }, { 3, 10, 40 }, { 0, 0, 0 } },
            Outcome::Valid },
        { "inverting a checkerboard", Start::Checkerboard, { { 45, 0, 0 }, { 45, 0, 0 }, { 45, 0, 0 } },
            Outcome::Valid },
        { "pasting into a checkerboard", Start::Checkerboard,
            { { 4, 0, 0 }, { 7, 0, 0 }, { 45, 0, 0 }, { 7, 0, 0 }, { 60, 0, 0 }, { 89, 0, 0 } }, Outcome::Valid },
        { "presses at ±1e6 and the ends of an int", Start::Fixture,
            { { 3, 1000000, 1000000 }, { 0, 0, 0 }, { 3, -1000000, -1000000 }, { 0, 0, 0 }, { 3, 10, 1000000 },
                { 0, 0, 0 }, { 3, 1000000, 14 }, { 0, 0, 0 }, { 3, INT_MAX, INT_MIN }, { 0, 0, 0 },
                { 3, INT_MIN, INT_MAX }, { 0, 0, 0 } },
            Outcome::Valid },
        { "a step drag to ±1e6", Start::Fixture,
            { { 3, 30, 14 }, { 2, 0, -1000000 }, { 2, 0, 1000000 }, { 1, 1000000, 0 }, { 1, -1000000, 0 }, { 0, 0, 0 },
                { 79, 0, 0 }, { 3, 30, 14 }, { 2, 0, INT_MIN }, { 2, 0, INT_MAX }, { 0, 0, 0 } },
            Outcome::Valid },
        { "a rubber band and a selection move to ±1e6", Start::Fixture,
            { { 3, 150, 40 }, { 1, 1000000, 0 }, { 2, 0, 1000000 }, { 0, 0, 0 }, { 3, 200, 60 }, { 1, -1000000, 0 },
                { 2, 0, -1000000 }, { 1, 1000000, 0 }, { 2, 0, 1000000 }, { 0, 0, 0 }, { 78, 0, 0 }, { 3, 200, 60 },
                { 1, INT_MAX, 0 }, { 2, 0, INT_MIN }, { 0, 0, 0 } },
            Outcome::Valid },
        { "an adjust-all drag to ±1e6", Start::Fixture,
            { { 80, 0, 0 }, { 3, 10, 14 }, { 2, 0, -1000000 }, { 1, 1000000, 0 }, { 0, 0, 0 }, { 80, 0, 0 },
                { 3, 10, 14 }, { 2, 0, 1000000 }, { 1, -1000000, 0 }, { 0, 0, 0 } },
            Outcome::Valid },
        { "the scroll bar dragged to ±1e6", Start::Fixture,
            { { 3, 405, 50 }, { 2, 0, 1000000 }, { 2, 0, -1000000 }, { 2, 0, INT_MIN }, { 0, 0, 0 } }, Outcome::Valid },
        { "presses past the last lane and bar of the view", Start::FarView,
            { { 3, 399, 155 }, { 2, 0, 4 }, { 0, 0, 0 }, { 3, 10, 1000000 }, { 2, 0, -1000000 }, { 0, 0, 0 },
                { 81, 0, 1000000 }, { 81, 0, -1000000 }, { 27, 0, 0 } },
            Outcome::Valid },
        { "a lane grid for every lane, the modes out of range", Start::Fixture,
            { { 82, -1, 0 }, { 82, -1, 7 }, { 82, -1, -3 }, { 82, 0, 1 }, { 82, -1, 3 } }, Outcome::Valid },
        { "a randomise of an empty pattern", Start::Empty, { { kRandomise, 0, 0 }, { kRandomise, 0, 0 } },
            Outcome::Valid },
        { "a randomise of a 2-beat loop", Start::TwoBeatLoop,
            { { kRandomise, 0, 0 }, { kRandomise, 0, 0 }, { kUndo, 0, 0 }, { 43, 0, 0 }, { kRandomise, 0, 0 } },
            Outcome::Valid },
    };
    return table;
}

void begin(Rig& rig, Start start)
{
    Seq& seq = rig.seq();
    seq.setRandomSeed(3);
    seq.setParameter(Seq::kRandomMode, 1.0f);
    for (int k = 0; k < 7; ++k)
        seq.setParameter(Seq::kRandParamReorder + k, 1.0f);
    if (start != Start::Empty)
        polystepedit::loadFixture(seq);
    if (start == Start::Empty) {
        seq.calcLaneAtrributes(0, -1);
        seq.calcLaneAveStepImportance(0, -1);
    }
    if (start == Start::Checkerboard) {
        const std::vector<Seq::SelectionRect> board = checkerboard();
        seq.setSelectionsForEdit(board.data(), static_cast<int>(board.size()));
    }
    if (start == Start::TwoBeatLoop)
        rig.loop(0, 0, 2);
    if (start == Start::FarView) {
        seq.setParameter(Seq::kViewBar, 1.0f);
        seq.setParameter(Seq::kViewLane, 1.0f);
    }
}

// What a command that does nothing must leave as it was.
struct Snapshot {
    explicit Snapshot(Seq& seq)
        : selectionCount(seq.selectionCount())
        , selections(seq.selections())
        , dragMode(seq.dragMode())
        , editTag(seq.editTag())
        , undoStates(seq.undoStateCount(seq.editPattern()))
    {
        for (int p = 0; p < Seq::kPatterns; ++p)
            patterns.push_back(seq.pattern(p));
    }
    std::vector<Seq::DrumPatt> patterns;
    int selectionCount;
    std::array<Seq::SelectionRect, Seq::kMaxSelections> selections;
    int dragMode;
    int editTag;
    int undoStates;
};

std::string differences(const Snapshot& a, const Snapshot& b)
{
    std::string out;
    for (int p = 0; p < Seq::kPatterns; ++p) {
        if (std::memcmp(&a.patterns[static_cast<std::size_t>(p)], &b.patterns[static_cast<std::size_t>(p)],
                sizeof(Seq::DrumPatt))
            != 0)
            out += " pattern " + std::to_string(p);
    }
    if (a.selectionCount != b.selectionCount
        || std::memcmp(a.selections.data(), b.selections.data(), sizeof a.selections) != 0)
        out += " selections";
    if (a.dragMode != b.dragMode)
        out += " drag mode";
    if (a.editTag != b.editTag)
        out += " edit tag";
    if (a.undoStates != b.undoStates)
        out += " undo states";
    return out;
}

TEST(PolyStepBadInput, CommandScriptsLeaveValidPatterns)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        double clock = 1000.0;
        Rig rig;
        Seq& seq = rig.seq();
        seq.setUndoClock([&clock] { return clock; });
        begin(rig, c.start);
        const Snapshot before(seq);
        for (const CommandRecord& r : c.records) {
            polystepedit::perform(seq, r, clock);
            const char* fault = polystepedit::partFault(seq);
            ASSERT_EQ(fault, nullptr) << fault << " after command " << r.code << " (" << r.a << ", " << r.b << ")";
            EXPECT_LT(seq.currentSelection(), Seq::kMaxSelections);
        }
        if (c.outcome == Outcome::Unchanged) {
            EXPECT_EQ(differences(before, Snapshot(seq)), "");
        }
        if (c.start == Start::TwoBeatLoop) {
            // The loop of the pattern's lanes stays the 2 beats: 16 straight steps, 12 triplet ones.
            EXPECT_EQ(seq.pattern(0).lanes[0].loopEnd, 16);
            EXPECT_EQ(seq.pattern(0).lanes[2].loopEnd, 12);
        }
        // The edited pattern plays (an empty one does not start).
        rig.note(36);
        rig.render(24000);
        EXPECT_EQ(seq.playing(), c.start != Start::Empty);
        EXPECT_EQ(polystepedit::partFault(seq), nullptr);
    }
}

TEST(PolyStepBadInput, ShortAndMissingCommandRecordsAreIgnored)
{
    Rig rig;
    Seq& seq = rig.seq();
    polystepedit::loadFixture(seq);
    const Snapshot before(seq);
    // The extend modifier (80) shows whether a record arrived: a whole one sets it.
    const CommandRecord extend { 80, 0, 0 };
    for (long size = 0; size < 12; ++size) {
        EXPECT_TRUE(seq.setData(Seq::kCommandRecord, &extend, size));
        EXPECT_FALSE(seq.extendModifier()) << size << " bytes";
    }
    EXPECT_TRUE(seq.setData(Seq::kCommandRecord, nullptr, 12));
    EXPECT_TRUE(seq.setData(Seq::kCommandRecord, nullptr, -1));
    const CommandRecord press { 3, 10, 14 };
    EXPECT_TRUE(seq.setData(Seq::kCommandRecord, &press, 11));
    EXPECT_EQ(differences(before, Snapshot(seq)), "");
    EXPECT_TRUE(seq.setData(Seq::kCommandRecord, &extend, 12));
    EXPECT_TRUE(seq.extendModifier());
    // A release (code 0) in a record longer than 12 bytes: the first three words count.
    const std::int32_t release[4] = { 0, 0, 0, 80 };
    EXPECT_TRUE(seq.setData(Seq::kCommandRecord, release, sizeof release));
    EXPECT_FALSE(seq.extendModifier());
    EXPECT_EQ(seq.dragMode(), -8);
}

} // namespace
} // namespace polystepbadinput
