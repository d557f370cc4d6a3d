// The poly step sequencer's pattern and step commands, sent as the editor
// sends them (the command record, data 119) and read back from the packed
// pattern the part hands out: velocity tools, clearing, revert, Simplify made
// permanent (on this part's own parameter inside a patch), the lane grid,
// lane audition, templates and attribute resets, random velocities from the
// part's generator, and that each edit is one undo step.
#include "polyseqsupport.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqutils.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace polypatterncommandstest
{

using polyseq::Rig;
using polyseq::Seq;
using Rect = Seq::SelectionRect;

void command(Seq& seq, int code, int a = 0, int b = 0)
{
    const std::int32_t record[3] = { code, a, b };
    EXPECT_TRUE(seq.setData(Seq::kCommandRecord, record, static_cast<long>(sizeof record)));
}

// The edit pattern as the part packs it for the patch.
std::unique_ptr<Seq::DrumPatt> dump(Seq& seq, int pattern = 0)
{
    long size = 0;
    const char* bytes = seq.getData(Seq::kPatt1 + pattern, size);
    auto out = std::make_unique<Seq::DrumPatt>();
    EXPECT_TRUE(Seq::unPackPatternData(reinterpret_cast<const unsigned char*>(bytes), size, *out));
    return out;
}

std::vector<unsigned char> packed(Seq& seq, int pattern = 0)
{
    long size = 0;
    const char* bytes = seq.getData(Seq::kPatt1 + pattern, size);
    return std::vector<unsigned char>(bytes, bytes + size);
}

Seq::DrumPattLane& lane(Rig& rig, int l)
{
    return rig.seq().editablePattern(rig.seq().editPattern()).lanes[static_cast<std::size_t>(l)];
}

// Notes of a dumped lane: (step, velocity).
std::vector<std::pair<int, int>> notes(const Seq::DrumPatt& patt, int l)
{
    std::vector<std::pair<int, int>> out;
    const Seq::DrumPattLane& ln = patt.lanes[static_cast<std::size_t>(l)];
    for (int k = 0; k < Seq::kSteps; ++k) {
        if (ln.steps[static_cast<std::size_t>(k)].hasNote())
            out.emplace_back(k, ln.steps[static_cast<std::size_t>(k)].velocity);
    }
    return out;
}

std::vector<int> steps(const Seq::DrumPatt& patt, int l)
{
    std::vector<int> out;
    for (const auto& n : notes(patt, l))
        out.push_back(n.first);
    return out;
}

void select(Seq& seq, std::initializer_list<Rect> rects)
{
    const std::vector<Rect> v(rects);
    seq.setSelectionsForEdit(v.data(), static_cast<int>(v.size()));
}

// Lane 0 holds notes of `velocities` on steps 0, 2, 4, …; lane 1 an unselected note of 90 on step 0.
void velocityFixture(Rig& rig, const std::vector<int>& velocities)
{
    for (std::size_t i = 0; i < velocities.size(); ++i)
        rig.steps(0, 0, { static_cast<int>(2 * i) }, velocities[i]);
    rig.steps(0, 1, { 0 }, 90);
}

TEST(PolyPatternCommands, VelocityTools)
{
    struct Case {
        int code;
        bool selected;
        std::vector<int> velocities;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { 59, true, { 100, 51, 50 }, { 67, 67, 67 } }, // 201 / 3
        { 59, false, { 100, 51, 50 }, { 100, 51, 50 } }, // nothing selected
        { 61, true, { 120, 40 }, { 127, 20 } }, // mean 80, × 1.5, kept within 1..127
        { 62, true, { 120, 40 }, { 108, 52 } }, // × 0.7
        { 61, true, { INT_MAX, -INT_MAX, 5 }, { 127, 1, 7 } }, // hostile values: no overflow
        { 62, false, { 120, 40 }, { 120, 40 } }, { 32, true, { 10 }, { 127 } }, // crescendo up over one note
        { 32, true, { 10, 10 }, { 64, 127 } }, { 33, true, { 10, 10 }, { 64, 1 } }, // down
    };
    for (const Case& c : cases) {
        Rig rig;
        velocityFixture(rig, c.velocities);
        if (c.selected)
            select(rig.seq(), { Rect { 1, 0, 0, 384, 1 } });
        command(rig.seq(), c.code);
        const auto patt = dump(rig.seq());
        std::vector<int> got;
        for (const auto& n : notes(*patt, 0))
            got.push_back(n.second);
        EXPECT_EQ(got, c.expected) << "code " << c.code;
        EXPECT_EQ(notes(*patt, 1), (std::vector<std::pair<int, int>> { { 0, 90 } })) << "code " << c.code;
        EXPECT_EQ(rig.seq().selectionCount(), c.selected ? 1 : 0);
    }
}

TEST(PolyPatternCommands, IncreaseLaneDynamicsKeepsALaneWithoutNotes)
{
    Rig rig;
    rig.steps(0, 0, { 0, 2 });
    lane(rig, 0).steps[0].velocity = 120;
    lane(rig, 0).steps[2].velocity = 40;
    lane(rig, 1).steps[4].velocity = 77; // a velocity on a step without a note
    PolyStepSequencer::increaseLaneDynamics(lane(rig, 0), 1.5f);
    PolyStepSequencer::increaseLaneDynamics(lane(rig, 1), 1.5f);
    PolyStepSequencer::increaseLaneDynamics(lane(rig, 0), NAN);
    EXPECT_EQ(lane(rig, 0).steps[0].velocity, 127);
    EXPECT_EQ(lane(rig, 0).steps[2].velocity, 20);
    EXPECT_EQ(lane(rig, 1).steps[4].velocity, 77);
    EXPECT_FALSE(lane(rig, 1).steps[4].hasNote());
}

TEST(PolyPatternCommands, Clearing)
{
    struct Case {
        int code;
        int viewBar;
        std::vector<int> straight; // lane 0 afterwards
        std::vector<int> triplet; // lane 1 afterwards
        int active; // of lane 2, whose one note on step 4 lies in the selection and in bar 0
    };
    // Lane 0 straight with notes 0, 31, 32, 63, 64; lane 1 triplet with 0, 23, 24, 47, 48.
    // The selection covers beats 0..2 of lanes 0..2 (straight steps 0..15, triplet 0..11).
    const Case cases[] = {
        { 12, 0, { 31, 32, 63, 64 }, { 23, 24, 47, 48 }, 0 },
        { 25, 0, { 31, 32, 63, 64 }, { 23, 24, 47, 48 }, 1 }, // the emptied lane stays active
        { 27, 1, { 0, 31, 64 }, { 0, 23, 48 }, 1 }, // bar 1: straight 32..63, triplet 24..47
        { 27, 0, { 32, 63, 64 }, { 24, 47, 48 }, 1 },
        { 26, 0, {}, {}, 0 },
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.loop(0, 12, 16);
        lane(rig, 1).stepLength = Seq::kTripletStep;
        rig.steps(0, 0, { 0, 31, 32, 63, 64 });
        rig.steps(0, 1, { 0, 23, 24, 47, 48 });
        rig.steps(0, 2, { 4 });
        rig.param(Seq::kViewBar, static_cast<float>(c.viewBar) / 3.0f);
        select(rig.seq(), { Rect { 1, 0, 0, 48, 3 } });
        command(rig.seq(), c.code);
        const auto patt = dump(rig.seq());
        EXPECT_EQ(steps(*patt, 0), c.straight) << "code " << c.code;
        EXPECT_EQ(steps(*patt, 1), c.triplet) << "code " << c.code;
        EXPECT_EQ(patt->lanes[1].stepLength, Seq::kTripletStep);
        EXPECT_EQ(patt->lanes[2].active, c.active) << "code " << c.code << " bar " << c.viewBar;
        EXPECT_EQ(patt->lanes[2].steps[4].hasNote(), c.code == 27 && c.viewBar == 1);
        if (c.code == 26) {
            for (const Seq::DrumPattLane& l : patt->lanes)
                EXPECT_EQ(l.active, 0);
            // The loop starts at beat 12: the view shows bar 4.
            EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kViewBar), 1.0f);
        }
        EXPECT_EQ(rig.seq().selectionCount(), 1);
    }
}

TEST(PolyPatternCommands, RevertToTheLoadedPattern)
{
    Rig rig;
    rig.loop(0, 0, 8);
    rig.steps(0, 0, { 0, 8 });
    rig.steps(0, 3, { 4 }, 60);
    const std::vector<unsigned char> loaded = packed(rig.seq());
    ASSERT_TRUE(rig.seq().setData(Seq::kPatt1, loaded.data(), static_cast<long>(loaded.size())));
    const float loopStart = rig.seq().getParameter(Seq::kLoopStart1);
    const float loopEnd = rig.seq().getParameter(Seq::kLoopEnd1);

    // Edited: lane 0 cleared, a note on lane 2, a louder note on lane 3, another loop.
    const auto edit = [&rig] {
        lane(rig, 0).steps[0].flags = 0;
        lane(rig, 0).steps[8].flags = 0;
        rig.steps(0, 2, { 16 });
        lane(rig, 3).steps[4].velocity = 127;
        rig.loop(0, 4, 12);
    };
    edit();
    // With a selection (lane 0 and lane 3): only the selected steps come back; the loop stays.
    select(rig.seq(), { Rect { 1, 0, 0, 384, 1 }, Rect { 1, 0, 3, 384, 4 } });
    command(rig.seq(), 11);
    auto patt = dump(rig.seq());
    EXPECT_EQ(steps(*patt, 0), (std::vector<int> { 0, 8 }));
    EXPECT_EQ(steps(*patt, 2), (std::vector<int> { 16 }));
    EXPECT_EQ(notes(*patt, 3), (std::vector<std::pair<int, int>> { { 4, 60 } }));
    EXPECT_EQ(rig.seq().selectionCount(), 2);
    EXPECT_FLOAT_EQ(rig.seq().loopStartBeat(0), 4.0f);

    // Without one: every step and the loop of the loaded pattern, and no selection afterwards.
    rig.seq().clearSelections();
    command(rig.seq(), 11);
    EXPECT_EQ(packed(rig.seq()), loaded);
    EXPECT_EQ(rig.seq().selectionCount(), 0);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kLoopStart1), loopStart);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kLoopEnd1), loopEnd);
    EXPECT_FLOAT_EQ(rig.seq().loopStartBeat(0), 0.0f);
    EXPECT_FLOAT_EQ(rig.seq().loopEndBeat(0), 8.0f);
    // Rectangle 0 keeps the whole grid.
    const Rect& r = rig.seq().selections()[0];
    EXPECT_EQ((std::array<int, 5> { r.used, r.timeStart, r.laneStart, r.timeEnd, r.laneEnd }),
        (std::array<int, 5> { 1, 0, 0, 384, 12 }));
}

TEST(PolyPatternCommands, ApplySimplifyRemovesTheSilencedStepsAndResetsSimplify)
{
    Rig rig;
    // A strong downbeat and a weak off-beat note: full Simplify silences the weak one.
    rig.steps(0, 0, { 0 }, 127);
    rig.steps(0, 0, { 6 }, 20);
    rig.param(Seq::kComplexity, 1.0f);
    ASSERT_GT(rig.seq().simplify(), 0.99f);
    command(rig.seq(), 42);
    EXPECT_EQ(steps(*dump(rig.seq()), 0), (std::vector<int> { 0 }));
    EXPECT_EQ(rig.seq().getParameter(Seq::kComplexity), 0.0f);
    EXPECT_EQ(rig.seq().simplify(), 0.0f);

    // With Simplify 0 no step changes.
    rig.steps(0, 0, { 6 }, 20);
    const std::vector<unsigned char> before = packed(rig.seq());
    command(rig.seq(), 42);
    EXPECT_EQ(packed(rig.seq()), before);
}

// In a patch the reset goes to this part's own Simplify, not to whichever part follows it.
TEST(PolyPatternCommands, ApplySimplifyInAPatchResetsThisPartOnly)
{
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.setMaxFrames(256);
    const std::string text = "<ZqPatch><ZqPart Type='PolyStepSequencer'/><ZqPart Type='PolyStepSequencer'/></ZqPatch>";
    std::unique_ptr<ZqPatch> patch
        = ZqPatch::fromText(text.c_str(), static_cast<long>(text.size()), ZqPartFactory::builtIn(), nullptr, &stream);
    ASSERT_TRUE(patch);
    ASSERT_EQ(patch->numParts(), 2);
    auto* first = dynamic_cast<Seq*>(patch->getPartPointer(0));
    auto* second = dynamic_cast<Seq*>(patch->getPartPointer(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    patch->setPartParameter(0, Seq::kComplexity, 0.5f);
    patch->setPartParameter(1, Seq::kComplexity, 0.75f);
    const float other = second->getParameter(Seq::kComplexity);
    ASSERT_GT(other, 0.0f);
    command(*first, 42);
    EXPECT_EQ(first->getParameter(Seq::kComplexity), 0.0f);
    EXPECT_EQ(first->simplify(), 0.0f);
    EXPECT_EQ(second->getParameter(Seq::kComplexity), other);
}

TEST(PolyPatternCommands, LaneGrid)
{
    struct Case {
        int a;
        int b;
        std::array<float, 3> stepLength; // lanes 0, 3, 11 afterwards
        std::array<int, 3> subSteps;
        int lnct;
    };
    const float s = Seq::kStraightStep;
    const float t = Seq::kTripletStep;
    const Case cases[] = {
        { 3, 2, { s, t, s }, { 0, 1, 0 }, 1 },
        { 3, 0, { s, t, s }, { 0, 0, 0 }, 1 },
        { -1, 2, { t, t, t }, { 1, 1, 1 }, 1 },
        { -1, 3, { s, s, s }, { 1, 1, 1 }, 1 },
        { 3, 7, { s, s, s }, { 0, 0, 0 }, 1 }, // unknown mode: lanes kept, still recomputed
        { 12, 2, { s, s, s }, { 0, 0, 0 }, 0 }, // past the last lane: nothing at all
        { 1000, 0, { s, s, s }, { 0, 0, 0 }, 0 },
    };
    for (const Case& c : cases) {
        Rig rig;
        polyseq::Notices notices;
        rig.seq().addObserver(&notices);
        rig.loop(0, 0, 8);
        rig.steps(0, 3, { 2, 6, 40 });
        command(rig.seq(), 82, c.a, c.b);
        const auto patt = dump(rig.seq());
        const int lanes[3] = { 0, 3, 11 };
        for (int i = 0; i < 3; ++i) {
            const Seq::DrumPattLane& l = patt->lanes[static_cast<std::size_t>(lanes[i])];
            EXPECT_EQ(l.stepLength, c.stepLength[static_cast<std::size_t>(i)]) << c.a << "/" << c.b;
            EXPECT_EQ(l.subStepsUsed, c.subSteps[static_cast<std::size_t>(i)]) << c.a << "/" << c.b;
        }
        // The notes keep their indices; the loop in steps follows the grid (beats 0..8).
        EXPECT_EQ(steps(*patt, 3), (std::vector<int> { 2, 6, 40 }));
        EXPECT_EQ(patt->lanes[3].loopEnd, patt->lanes[3].stepLength == t ? 48 : 64);
        EXPECT_EQ(notices.count(qkFourCC("lnct")), c.lnct) << c.a;
        // Not an edit: no undo state.
        EXPECT_FALSE(rig.seq().undoAvailable());
        EXPECT_EQ(rig.seq().undoStateCount(0), 0);
        rig.seq().removeObserver(&notices);
    }
}

TEST(PolyPatternCommands, AuditionPlaysTheLaneAtTheNextBlock)
{
    for (const int a : { 4, -1, 12 }) {
        Rig rig;
        command(rig.seq(), 83, a);
        rig.render(256);
        int sounded = -1;
        int count = 0;
        for (const auto& m : rig.recorder().messages) {
            if (m.bytes[0] == 0x10) {
                sounded = m.bytes[1] - Seq::kLaneNoteBase;
                ++count;
            }
        }
        EXPECT_EQ(count, a == 4 ? 1 : 0) << a;
        if (a == 4) {
            EXPECT_EQ(sounded, 4);
        }
        // The request is served once.
        rig.render(256);
        int later = 0;
        for (const auto& m : rig.recorder().messages)
            later += m.bytes[0] == 0x10;
        EXPECT_EQ(later, count);
    }
}

TEST(PolyPatternCommands, TemplatesAndAttributeResets)
{
    struct Case {
        int code;
        std::vector<int> notes; // lane 0 afterwards
        int velocity; // of step 0 (or the first note)
        float timing; // of step 0
        float pan; // of step 0
    };
    const Case cases[] = {
        { 85, { 8, 24, 40, 56, 72, 88, 104, 120 }, 100, 0.0f, 0.0f }, // template 1
        { 84, { 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120 }, 100, 0.0f, 0.0f },
        { 34, { 0, 2 }, 100, 0.0f, 0.0f }, // every attribute
        { 35, { 0, 2 }, 100, 0.25f, -0.5f }, // velocity only
        { 36, { 0, 2 }, 30, 0.0f, -0.5f }, // timing only
        { 40, { 0, 2 }, 30, 0.25f, 0.0f }, // pan only
        { 41, { 0, 2 }, 30, 0.25f, -0.5f }, // extra value only
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.steps(0, 0, { 0, 2 }, 30);
        lane(rig, 0).steps[0].timing = 0.25f;
        lane(rig, 0).steps[0].pan = -0.5f;
        lane(rig, 0).steps[0].extraValue = 0.9f;
        rig.steps(0, 1, { 2 }, 30); // not selected
        select(rig.seq(), { Rect { 1, 0, 0, 384, 1 } });
        command(rig.seq(), c.code);
        const auto patt = dump(rig.seq());
        EXPECT_EQ(steps(*patt, 0), c.notes) << "code " << c.code;
        const Seq::DrumPattStep& first = patt->lanes[0].steps[static_cast<std::size_t>(c.notes.front())];
        EXPECT_EQ(first.velocity, c.velocity) << "code " << c.code;
        EXPECT_FLOAT_EQ(patt->lanes[0].steps[0].timing, c.timing) << "code " << c.code;
        EXPECT_FLOAT_EQ(patt->lanes[0].steps[0].pan, c.pan) << "code " << c.code;
        if (c.code == 41 || c.code == 34) {
            EXPECT_FLOAT_EQ(patt->lanes[0].steps[0].extraValue, 0.5f);
        }
        EXPECT_EQ(notes(*patt, 1), (std::vector<std::pair<int, int>> { { 2, 30 } })) << "code " << c.code;
    }
}

TEST(PolyPatternCommands, RandomVelocitiesDrawFromThePartsGenerator)
{
    // A seed whose first draw lies below 1/127: that note's velocity becomes 0.
    std::uint32_t seed = 1;
    for (;; ++seed) {
        ZqRandom probe(seed);
        if (unipolarRandom(probe) * 127.0f < 1.0f)
            break;
    }
    Rig rig;
    rig.steps(0, 0, { 0, 2, 4 });
    rig.steps(0, 5, { 10 }, 90);
    rig.steps(0, 7, { 1 }, 90); // not selected
    select(rig.seq(), { Rect { 1, 0, 0, 384, 6 } });
    rig.seq().setRandomSeed(seed);
    command(rig.seq(), 60);
    ZqRandom expected(seed);
    const auto patt = dump(rig.seq());
    std::vector<std::pair<int, int>> want;
    for (const int k : { 0, 2, 4 })
        want.emplace_back(k, static_cast<int>(std::trunc(unipolarRandom(expected) * 127.0f)));
    EXPECT_EQ(want.front().second, 0);
    EXPECT_EQ(notes(*patt, 0), want);
    EXPECT_EQ(notes(*patt, 5),
        (std::vector<std::pair<int, int>> { { 10, static_cast<int>(std::trunc(unipolarRandom(expected) * 127.0f)) } }));
    EXPECT_EQ(notes(*patt, 7), (std::vector<std::pair<int, int>> { { 1, 90 } }));

    // The same seed gives the same velocities.
    Rig again;
    again.steps(0, 0, { 0, 2, 4 });
    again.steps(0, 5, { 10 }, 90);
    again.steps(0, 7, { 1 }, 90);
    select(again.seq(), { Rect { 1, 0, 0, 384, 6 } });
    again.seq().setRandomSeed(seed);
    command(again.seq(), 60);
    EXPECT_EQ(packed(again.seq()), packed(rig.seq()));
}

// The editor's draws and the Random groove's do not share a generator: the
// groove plays the same whether or not random velocities are drawn meanwhile.
TEST(PolyPatternCommands, RandomVelocitiesLeaveTheRandomGrooveAlone)
{
    const auto play = [](bool drawing) {
        Rig rig;
        rig.seq().setRandomSeed(7);
        rig.steps(0, 0, { 0, 4, 8, 12, 16, 20, 24, 28 });
        rig.steps(0, 1, { 2 });
        rig.param(Seq::kGrooveMode, 1.0f); // Random
        select(rig.seq(), { Rect { 1, 0, 1, 384, 2 } }); // lane 1 only
        rig.note(36);
        for (int block = 0; block < 200; ++block) {
            if (drawing)
                command(rig.seq(), 60);
            rig.render(256);
        }
        std::vector<long> frames;
        for (const auto& t : rig.recorder().triggers()) {
            if (t[1] == Seq::kLaneNoteBase)
                frames.push_back(t[0]);
        }
        return frames;
    };
    const std::vector<long> quiet = play(false);
    ASSERT_GE(quiet.size(), 4u);
    EXPECT_EQ(play(true), quiet);
}

TEST(PolyPatternCommands, EachEditIsOneUndoStepAndAnUnchangedOneNone)
{
    Rig rig;
    double now = 100.0;
    rig.seq().setUndoClock([&now] { return now; });
    velocityFixture(rig, { 100, 51, 50 });
    const std::vector<unsigned char> base = packed(rig.seq());

    // Nothing selected: the velocity tools change nothing and store nothing to undo.
    for (const int code : { 12, 25, 32, 33, 34, 59, 60, 61, 62, 84 })
        command(rig.seq(), code);
    EXPECT_EQ(packed(rig.seq()), base);
    EXPECT_FALSE(rig.seq().undoAvailable());

    select(rig.seq(), { Rect { 1, 0, 0, 384, 1 } });
    command(rig.seq(), 59);
    now += 3.0;
    command(rig.seq(), 26);
    EXPECT_TRUE(steps(*dump(rig.seq()), 0).empty());
    rig.seq().doUndoStep();
    EXPECT_EQ(notes(*dump(rig.seq()), 0), (std::vector<std::pair<int, int>> { { 0, 67 }, { 2, 67 }, { 4, 67 } }));
    rig.seq().doUndoStep();
    EXPECT_EQ(packed(rig.seq()), base);
    EXPECT_FALSE(rig.seq().undoAvailable());
    rig.seq().doRedoStep();
    EXPECT_EQ(notes(*dump(rig.seq()), 0), (std::vector<std::pair<int, int>> { { 0, 67 }, { 2, 67 }, { 4, 67 } }));
}

TEST(PolyPatternCommands, CodesWithoutACommandChangeNothing)
{
    Rig rig;
    velocityFixture(rig, { 100, 51, 50 });
    select(rig.seq(), { Rect { 1, 0, 0, 384, 1 } });
    const std::vector<unsigned char> base = packed(rig.seq());
    for (const int code : { -1, 10, 63, 90, 1000, INT_MIN, INT_MAX })
        command(rig.seq(), code, 1000000, -1000000);
    EXPECT_EQ(packed(rig.seq()), base);
    EXPECT_FALSE(rig.seq().undoAvailable());
    EXPECT_EQ(rig.seq().selectionCount(), 1);
}

// What a command changes reaches playback at the next block, re-aligned, and
// the audio thread carries it out without allocating, waiting or logging.
TEST(PolyPatternCommands, ChangesReachPlaybackAtTheNextBlock)
{
    const long beat = 24000; // 48 kHz at 120 bpm
    std::vector<int> even;
    for (int k = 0; k < Seq::kSteps; k += 2)
        even.push_back(k);
    const auto triggersAfter = [](Rig& rig, long from) {
        std::vector<long> frames;
        for (const auto& t : rig.recorder().triggers()) {
            if (t[0] >= from)
                frames.push_back(t[0]);
        }
        return frames;
    };
    ulvo::RealtimeScope::Counts counts;
    {
        // Straight eighths, then the lane turned triplet while it plays: a third of a beat apart.
        Rig rig;
        for (const int k : even)
            rig.steps(0, 0, { k });
        rig.loop(0, 0, 16);
        rig.note(36);
        rig.render(beat);
        ASSERT_TRUE(rig.seq().playing());
        auto frames = triggersAfter(rig, 0);
        ASSERT_GE(frames.size(), 4u);
        EXPECT_NEAR(frames[1] - frames[0], beat / 4, 1);
        command(rig.seq(), 82, 0, 0);
        {
            const ulvo::RealtimeScope scope;
            rig.render(2 * beat);
            counts = scope.counts();
        }
        frames = triggersAfter(rig, 2 * beat);
        ASSERT_GE(frames.size(), 3u);
        EXPECT_NEAR(frames[1] - frames[0], beat / 3, 1);
        EXPECT_NEAR(frames[2] - frames[1], beat / 3, 1);
        EXPECT_TRUE(rig.seq().playing());

        // Cleared: nothing sounds after the next block.
        command(rig.seq(), 26);
        rig.render(2 * beat);
        EXPECT_TRUE(triggersAfter(rig, 3 * beat + 256).empty());
    }
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace polypatterncommandstest
