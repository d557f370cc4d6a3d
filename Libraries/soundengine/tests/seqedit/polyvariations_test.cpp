// The poly step sequencer's variations through its data interface: the
// attribute jitter with pinned draws, browsing back to the base byte for byte,
// the same seed giving the same variations, layered lanes kept together, the
// mean velocity kept, a selection limiting the change, the base's lifecycle
// and undo, the rhythm templates and the lane utilities with their bounds.
#include "polyseqsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace polyvariationstest
{

using polyseq::Rig;
using polyseq::Seq;
using Lane = Seq::DrumPattLane;
using Rect = Seq::SelectionRect;

constexpr long kLevel = Seq::kRandParamReorder + 1;
constexpr long kTiming = Seq::kRandParamReorder + 2;
constexpr long kPitch = Seq::kRandParamReorder + 3;
constexpr long kFilter = Seq::kRandParamReorder + 4;
constexpr long kDecay = Seq::kRandParamReorder + 5;
constexpr long kPan = Seq::kRandParamReorder + 6;

const Seq::DrumPatt& edited(Rig& rig)
{
    return rig.seq().pattern(rig.seq().editPattern());
}

const Lane& lane(Rig& rig, int l)
{
    return edited(rig).lanes[static_cast<std::size_t>(l)];
}

bool samePattern(const Seq::DrumPatt& a, const Seq::DrumPatt& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameLane(const Lane& a, const Lane& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<int> notes(const Lane& l)
{
    std::vector<int> out;
    for (int k = 0; k < Seq::kSteps; ++k) {
        if (l.steps[static_cast<std::size_t>(k)].hasNote())
            out.push_back(k);
    }
    return out;
}

// Notes on `steps` of lane `l` at `velocity`, as one editor command (activity and importance follow).
void put(Rig& rig, int l, std::initializer_list<int> steps, int velocity = 100)
{
    rig.seq().editCommand([&](Seq::DrumPatt& p) {
        for (const int k : steps) {
            Seq::DrumPattStep& s = p.lanes[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(k)];
            s.flags = 1;
            s.velocity = velocity;
        }
    });
}

void command(Rig& rig, long id)
{
    const std::int32_t ignored = 0;
    EXPECT_TRUE(rig.seq().setData(id, &ignored, 4));
}

int directions(Rig& rig)
{
    long size = 0;
    const char* reply = rig.seq().getData(Seq::kBrowseDirections, size);
    EXPECT_EQ(size, 4);
    std::int32_t value = -1;
    std::memcpy(&value, reply, 4);
    return value;
}

// A small drum pattern: kick, snare, hats at varied velocities, one triplet lane.
void fixture(Rig& rig)
{
    put(rig, 0, { 0, 16, 32, 48 }, 110);
    put(rig, 1, { 8, 24, 40, 56 }, 90);
    put(rig, 2, { 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60 }, 70);
    put(rig, 3, { 2, 6, 22, 38 }, 60);
    rig.seq().editCommand([&](Seq::DrumPatt& p) {
        p.lanes[4].stepLength = Seq::kTripletStep;
        rig.seq().calcLaneAtrributes(0, 4); // the lane's loop on its new grid
    });
    put(rig, 4, { 0, 6, 12, 18, 24, 30, 36, 42 }, 80);
}

// Variation switches as the part starts, with the depth given.
void switches(Rig& rig, float depth, bool reorder, bool level)
{
    rig.param(Seq::kRandomMode, depth);
    rig.param(Seq::kRandParamReorder, reorder ? 1.0f : 0.0f);
    rig.param(kLevel, level ? 1.0f : 0.0f);
}

TEST(PolyStepVariations, TheJitterMovesEachAttributeTowardsItsLimit)
{
    struct Case {
        long parameter;
        float draw;
        float start;
        float expected;
        const char* what;
    };
    // Depth 1: a draw r moves |r| of the way to the upper or the lower limit.
    const Case cases[] = {
        { kLevel, 0.5f, 100.0f, 113.0f, "velocity 100 + 0.5 x 27 = 113.5, truncated" },
        { kLevel, 1.0f, 100.0f, 127.0f, "velocity to its top" },
        { kLevel, -1.0f, 100.0f, 1.0f, "velocity at least 1" },
        { kTiming, 1.0f, 0.0f, 0.5f, "timing 0 to its top" },
        { kTiming, -0.5f, 0.0f, -0.25f, "timing halfway down" },
        { kPitch, -1.0f, -1.0f, -1.0f, "tuning at its bottom stays" },
        { kPitch, 0.5f, 0.0f, 0.5f, "tuning halfway up" },
        { kFilter, -0.5f, 0.5f, 0.25f, "filter halfway down" },
        { kDecay, 1.0f, 0.2f, 1.0f, "decay to its top" },
        { kPan, -1.0f, 0.6f, -1.0f, "pan to its bottom" },
    };
    for (const Case& c : cases) {
        Rig rig;
        switches(rig, 1.0f, false, false);
        rig.param(c.parameter, 1.0f);
        rig.seq().editCommand([&](Seq::DrumPatt& p) {
            Seq::DrumPattStep& s = p.lanes[0].steps[0];
            s.flags = 1;
            s.velocity = c.parameter == kLevel ? static_cast<int>(c.start) : 100;
            s.timing = c.parameter == kTiming ? c.start : 0.0f;
            s.tuning = c.parameter == kPitch ? c.start : 0.0f;
            s.filter = c.parameter == kFilter ? c.start : 1.0f;
            s.decay = c.parameter == kDecay ? c.start : 1.0f;
            s.pan = c.parameter == kPan ? c.start : 0.0f;
        });
        rig.seq().injectVariationDraws({ c.draw });
        command(rig, Seq::kRandomize);
        const Seq::DrumPattStep& s = lane(rig, 0).steps[0];
        const float got = c.parameter == kLevel ? static_cast<float>(s.velocity)
            : c.parameter == kTiming            ? s.timing
            : c.parameter == kPitch             ? s.tuning
            : c.parameter == kFilter            ? s.filter
            : c.parameter == kDecay             ? s.decay
                                                : s.pan;
        EXPECT_FLOAT_EQ(got, c.expected) << c.what;
        EXPECT_TRUE(s.hasNote()) << c.what;
    }
    // Depth 0 moves nothing, and steps without a note are never touched.
    Rig rig;
    switches(rig, 0.0f, false, true);
    put(rig, 0, { 0 }, 100);
    const Seq::DrumPatt before = edited(rig);
    rig.seq().injectVariationDraws({ 1.0f });
    command(rig, Seq::kRandomize);
    EXPECT_TRUE(samePattern(edited(rig), before));
}

TEST(PolyStepVariations, ThreeBrowseBacksReturnTheBaseByteForByte)
{
    Rig rig;
    rig.seq().setRandomSeed(11);
    switches(rig, 0.5f, true, true);
    fixture(rig);
    const Seq::DrumPatt base = edited(rig);
    EXPECT_EQ(directions(rig), 0) << "nothing to browse yet";
    std::vector<Seq::DrumPatt> variations;
    for (int i = 0; i < 3; ++i) {
        command(rig, Seq::kRandomize);
        variations.push_back(edited(rig));
        EXPECT_FALSE(samePattern(edited(rig), base)) << i;
    }
    EXPECT_EQ(directions(rig), 1) << "back only";
    command(rig, Seq::kBrowseBack);
    EXPECT_TRUE(samePattern(edited(rig), variations[1]));
    EXPECT_EQ(directions(rig), 3);
    command(rig, Seq::kBrowseBack);
    EXPECT_TRUE(samePattern(edited(rig), variations[0]));
    command(rig, Seq::kBrowseBack);
    EXPECT_TRUE(samePattern(edited(rig), base)) << "the pattern the variations started from";
    EXPECT_EQ(directions(rig), 2) << "forward only";
    command(rig, Seq::kBrowseBack); // beyond the start: nothing moves
    EXPECT_TRUE(samePattern(edited(rig), base));
    command(rig, Seq::kBrowseForward);
    EXPECT_TRUE(samePattern(edited(rig), variations[0]));
    // A randomise after browsing back stores after the state browsed to: forward browsing ends there.
    command(rig, Seq::kRandomize);
    EXPECT_EQ(directions(rig), 1);
    command(rig, Seq::kBrowseForward);
    command(rig, Seq::kBrowseBack);
    EXPECT_TRUE(samePattern(edited(rig), variations[0]));
    command(rig, Seq::kBrowseBack);
    EXPECT_TRUE(samePattern(edited(rig), base));
    EXPECT_TRUE(rig.seq().variationBaseSet()) << "browsing keeps the base";
}

TEST(PolyStepVariations, TheSameSeedGivesTheSameVariations)
{
    const auto run = [](std::uint32_t seed) {
        Rig rig;
        rig.seq().setRandomSeed(seed);
        switches(rig, 0.7f, true, true);
        rig.param(kTiming, 1.0f);
        rig.param(kPan, 1.0f);
        fixture(rig);
        std::vector<Seq::DrumPatt> out;
        for (int i = 0; i < 3; ++i) {
            command(rig, Seq::kRandomize);
            out.push_back(edited(rig));
        }
        return out;
    };
    const auto a = run(5);
    const auto b = run(5);
    const auto c = run(6);
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(samePattern(a[i], b[i])) << i;
        differing += samePattern(a[i], c[i]) ? 0 : 1;
    }
    EXPECT_GT(differing, 0) << "another seed, other variations";
}

TEST(PolyStepVariations, LanesKeepTheirMeanVelocityAndAtLeastTwoNotes)
{
    int checked = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        Rig rig;
        rig.seq().setRandomSeed(seed);
        // Level off: the jitter would move the means; the variation alone keeps them.
        switches(rig, seed % 2 ? 0.0f : 0.9f, true, false);
        fixture(rig);
        std::vector<float> before;
        for (int l = 0; l < 5; ++l)
            before.push_back(Seq::getAverageVelo(lane(rig, l)));
        command(rig, Seq::kRandomize);
        for (int l = 0; l < 5; ++l) {
            // Up to the truncation, unless a velocity had to be held at 1 or 127.
            const std::vector<int> at = notes(lane(rig, l));
            const bool held = std::any_of(at.begin(), at.end(), [&](int k) {
                const int v = lane(rig, l).steps[static_cast<std::size_t>(k)].velocity;
                return v == 1 || v == 127;
            });
            if (!held) {
                ++checked;
                EXPECT_NEAR(Seq::getAverageVelo(lane(rig, l)), before[static_cast<std::size_t>(l)], 1.0f)
                    << "seed " << seed << " lane " << l;
            }
            EXPECT_GE(Seq::countLaneEvents(lane(rig, l)), 2) << "seed " << seed << " lane " << l;
            for (const int k : notes(lane(rig, l))) {
                const int v = lane(rig, l).steps[static_cast<std::size_t>(k)].velocity;
                EXPECT_TRUE(v >= 1 && v <= 127) << v;
            }
        }
        for (int l = 5; l < Seq::kLanes; ++l)
            EXPECT_TRUE(notes(lane(rig, l)).empty()) << "an empty lane stays empty";
    }
    EXPECT_GT(checked, 20);
}

TEST(PolyStepVariations, LayeredLanesStayTogether)
{
    // Lanes 0 and 1 play one rhythm at 100 and 50: lane 1 follows lane 0's new content at half velocity.
    Rig rig;
    rig.seq().setRandomSeed(3);
    switches(rig, 0.8f, true, true);
    put(rig, 0, { 0, 8, 16, 24, 40 }, 100);
    put(rig, 1, { 0, 8, 16, 24, 40 }, 50);
    put(rig, 2, { 4, 12 }, 90);
    rig.seq().editCommand([](Seq::DrumPatt& p) { p.lanes[7].stepLength = Seq::kTripletStep; });
    command(rig, Seq::kRandomize);
    const Lane& a = lane(rig, 0);
    const Lane& b = lane(rig, 1);
    EXPECT_EQ(notes(a), notes(b));
    for (const int k : notes(a)) {
        const auto i = static_cast<std::size_t>(k);
        EXPECT_EQ(b.steps[i].velocity, static_cast<int>(std::trunc(a.steps[i].velocity * 0.5f))) << k;
        EXPECT_FLOAT_EQ(b.steps[i].timing, a.steps[i].timing);
    }
    // Empty lanes prove no layering: an empty triplet lane keeps its own grid.
    EXPECT_EQ(lane(rig, 7).stepLength, Seq::kTripletStep);

    // With new rhythms off, the relinking still copies the whole lane (all its attributes).
    Rig still;
    switches(still, 0.0f, false, true);
    put(still, 0, { 0, 16 }, 120);
    put(still, 3, { 0, 16 }, 60);
    still.seq().editCommand([](Seq::DrumPatt& p) {
        p.lanes[0].steps[16].tuning = 0.25f;
        p.lanes[3].steps[0].pan = -0.5f;
    });
    command(still, Seq::kRandomize);
    EXPECT_EQ(notes(lane(still, 3)), (std::vector<int> { 0, 16 }));
    EXPECT_EQ(lane(still, 3).steps[0].velocity, 60);
    EXPECT_FLOAT_EQ(lane(still, 3).steps[16].tuning, 0.25f);
    EXPECT_FLOAT_EQ(lane(still, 3).steps[0].pan, 0.0f) << "lane 0's attributes";
}

TEST(PolyStepVariations, ASelectionLimitsTheChangeToItsSteps)
{
    Rig rig;
    rig.seq().setRandomSeed(9);
    switches(rig, 1.0f, true, true);
    fixture(rig);
    // Lane 3, beats 0..2 (straight steps 0..15).
    const Rect rect { 1, 0, 3, 48, 4 };
    rig.seq().setSelectionsForEdit(&rect, 1);
    const Seq::DrumPatt before = edited(rig);
    bool changed = false;
    for (int round = 0; round < 4; ++round) {
        command(rig, Seq::kRandomize);
        for (int l = 0; l < Seq::kLanes; ++l) {
            for (int k = 0; k < Seq::kSteps; ++k) {
                const auto& now = edited(rig).lanes[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(k)];
                const auto& was = before.lanes[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(k)];
                const bool same = std::memcmp(&now, &was, sizeof now) == 0;
                if (l == 3 && k < 16)
                    changed = changed || !same;
                else
                    EXPECT_TRUE(same) << "lane " << l << " step " << k;
            }
        }
    }
    EXPECT_TRUE(changed) << "the selected steps took new content";
}

TEST(PolyStepVariations, TheBaseLastsUntilTheNextEditAndRandomisesAreOneUndoStep)
{
    Rig rig;
    rig.seq().setRandomSeed(21);
    switches(rig, 0.5f, true, true);
    fixture(rig);
    const Seq::DrumPatt first = edited(rig);
    EXPECT_FALSE(rig.seq().variationBaseSet());
    command(rig, Seq::kRandomize);
    EXPECT_TRUE(rig.seq().variationBaseSet());
    command(rig, Seq::kRandomize);
    // The edit's tag holds: both randomises merge with the last edit into one undo step.
    const int statesAfterTwo = rig.seq().undoStateCount(0);
    command(rig, Seq::kRandomize);
    EXPECT_EQ(rig.seq().undoStateCount(0), statesAfterTwo);
    // An edit clears the base: the next randomise starts from the edited pattern.
    put(rig, 5, { 0, 32 }, 100);
    EXPECT_FALSE(rig.seq().variationBaseSet());
    const Seq::DrumPatt second = edited(rig);
    command(rig, Seq::kRandomize);
    command(rig, Seq::kBrowseBack);
    EXPECT_TRUE(samePattern(edited(rig), second));
    EXPECT_FALSE(samePattern(edited(rig), first));
    // Undo clears it too.
    command(rig, Seq::kRandomize);
    rig.seq().doUndoStep();
    EXPECT_FALSE(rig.seq().variationBaseSet());
}

TEST(PolyStepVariations, EmptyPatternsAndShortLoopsEnd)
{
    Rig rig;
    switches(rig, 1.0f, true, true);
    rig.seq().calcLaneAveStepImportance(0, -1);
    const Seq::DrumPatt before = edited(rig);
    for (int i = 0; i < 3; ++i)
        command(rig, Seq::kRandomize);
    EXPECT_TRUE(samePattern(edited(rig), before)) << "nothing to vary";

    // A loop of one beat and lanes of two notes, with every blend weight 1 and
    // every template the nearest: the retries are capped.
    Rig small;
    switches(small, 0.0f, true, true);
    small.loop(0, 0, 1);
    put(small, 0, { 1, 3 }, 100);
    put(small, 1, { 5, 7 }, 100);
    small.seq().injectVariationDraws(std::vector<float>(4000, 0.0f));
    command(small, Seq::kRandomize);
    small.seq().injectVariationDraws(std::vector<float>(4000, 1.0f));
    command(small, Seq::kRandomize);
    for (int l = 0; l < 2; ++l)
        EXPECT_LE(lane(small, l).loopEnd, 8);
}

TEST(PolyStepVariations, TheTemplates)
{
    const Lane& straight3 = Seq::templateLane(false, 3);
    EXPECT_EQ(straight3.stepLength, Seq::kStraightStep);
    EXPECT_EQ(straight3.stepCount, 64);
    EXPECT_EQ(straight3.loopEnd, 64);
    EXPECT_EQ(straight3.active, 1);
    EXPECT_EQ(straight3.subStepsUsed, -1);
    EXPECT_EQ(straight3.steps[0].velocity, 50);
    EXPECT_EQ(straight3.steps[2].velocity, 100);
    EXPECT_EQ(straight3.steps[100].velocity, 50) << "repeats every 32 steps";
    EXPECT_EQ(straight3.steps[1].flags, 0u);
    EXPECT_EQ(straight3.steps[1].velocity, 100);
    EXPECT_EQ(notes(Seq::templateLane(false, 22)),
        (std::vector<int> {
            6, 8, 16, 18, 26, 28, 38, 40, 48, 50, 58, 60, 70, 72, 80, 82, 90, 92, 102, 104, 112, 114, 122, 124 }));
    const Lane& triplet15 = Seq::templateLane(true, 15);
    EXPECT_EQ(triplet15.stepLength, Seq::kTripletStep);
    EXPECT_EQ(triplet15.loopEnd, 48);
    EXPECT_EQ(notes(triplet15),
        (std::vector<int> { 0, 2, 8, 12, 20, 24, 26, 32, 36, 44, 48, 50, 56, 60, 68, 72, 74, 80, 84, 92 }));
    EXPECT_EQ(triplet15.steps[26].velocity, 50);
    EXPECT_EQ(Seq::templateLane(true, 3).steps[0].velocity, 50);
    EXPECT_EQ(Seq::templateLane(true, 3).steps[2].velocity, 100);
    for (int i = 0; i < 24; ++i) {
        for (const bool triplet : { false, true }) {
            Seq::LaneProperties p;
            Seq::calcLaneProperties(Seq::templateLane(triplet, i), p);
            const Seq::LaneProperties& stored = Seq::templateProperties(triplet, i);
            EXPECT_EQ(p.density, stored.density);
            EXPECT_EQ(p.metricWeight, stored.metricWeight);
            EXPECT_EQ(p.startAccent, stored.startAccent);
            if (triplet) {
                EXPECT_TRUE(std::all_of(Seq::templateLane(true, i).steps.begin() + 96,
                    Seq::templateLane(true, i).steps.end(), [](const Seq::DrumPattStep& s) { return !s.hasNote(); }));
            }
        }
    }
}

TEST(PolyStepVariations, ASimilarLaneIsOneOfTheNearestTemplates)
{
    Rig rig;
    Lane probe;
    probe.loopEnd = 64;
    for (const int k : { 0, 5, 16, 20, 33, 48 })
        probe.steps[static_cast<std::size_t>(k)].flags = 1;
    Seq::LaneProperties props;
    Seq::calcLaneProperties(probe, props);
    const auto distanceOf = [&](const Lane& l) {
        Seq::LaneProperties t;
        Seq::calcLaneProperties(l, t);
        return (props.density - t.density) * (props.density - t.density)
            + (props.metricWeight - t.metricWeight) * (props.metricWeight - t.metricWeight)
            + (props.startAccent - t.startAccent) * (props.startAccent - t.startAccent);
    };
    std::vector<float> distances;
    for (int i = 0; i < 24; ++i)
        distances.push_back(distanceOf(Seq::templateLane(false, i)));
    std::sort(distances.begin(), distances.end());
    // A draw of 0 picks the nearest; 1 with similarity 0.127 the fourth nearest (position trunc(3.048)).
    rig.seq().injectVariationDraws({ 0.0f, 1.0f });
    EXPECT_EQ(distanceOf(rig.seq().getRandomSimilarLane(props, 0.127f, false)), distances[0]);
    EXPECT_EQ(distanceOf(rig.seq().getRandomSimilarLane(props, 0.127f, false)), distances[3]);
    rig.seq().injectVariationDraws({});
    for (int i = 0; i < 200; ++i)
        EXPECT_LE(distanceOf(rig.seq().getRandomSimilarLane(props, 0.127f, false)), distances[3]);
}

TEST(PolyStepVariations, BlendingLanes)
{
    Rig rig;
    Lane dst;
    Lane src;
    dst.loopEnd = src.loopEnd = 32;
    const auto note = [](Lane& l, int k, int v) {
        l.steps[static_cast<std::size_t>(k)].flags = 1;
        l.steps[static_cast<std::size_t>(k)].velocity = v;
    };
    note(dst, 0, 80);
    note(dst, 4, 1);
    note(src, 0, 40);
    note(src, 8, 60);
    note(src, 40, 90); // outside the loop: ignored
    // Level off: the notes of both, the destination's velocity where both have one; velocity 1 is no note.
    rig.param(kLevel, 0.0f);
    Lane united = dst;
    rig.seq().addLane(united, src, 0.5f);
    EXPECT_EQ(notes(united), (std::vector<int> { 0, 8 }));
    EXPECT_EQ(united.steps[0].velocity, 80);
    EXPECT_EQ(united.steps[8].velocity, 60);
    EXPECT_EQ(united.steps[4].velocity, 100);
    // Level on: the velocities blended by the weight.
    rig.param(kLevel, 1.0f);
    Lane blended = dst;
    rig.seq().addLane(blended, src, 0.25f);
    EXPECT_EQ(notes(blended), (std::vector<int> { 0, 8 }));
    EXPECT_EQ(blended.steps[0].velocity, 70); // 40 x 0.25 + 80 x 0.75
    EXPECT_EQ(blended.steps[8].velocity, 15);

    // Modulation by the nearest source note: one note in the loop leaves 31 gaps, so a = 5.
    Lane m = dst;
    Lane one;
    one.loopEnd = 64;
    note(one, 4, 100);
    note(m, 10, 50);
    rig.seq().modulateLane(m, one, 0.5f);
    EXPECT_EQ(m.steps[0].velocity, 90); // k = 4: 100 / (4 / 5 + 1) = 100
    EXPECT_EQ(m.steps[10].velocity, 50); // k = 6: 100 / 2 = 50
    EXPECT_EQ(m.steps[4].velocity, 50) << "k = 0: 100 x 0.5 + 1 x 0.5, truncated";
    // An empty source leaves the destination as it was.
    Lane unchanged = dst;
    rig.seq().modulateLane(unchanged, Lane {}, 0.7f);
    EXPECT_TRUE(sameLane(unchanged, dst));
}

TEST(PolyStepVariations, LaneUtilities)
{
    Rig rig;
    Lane l;
    l.loopEnd = 16;
    EXPECT_EQ(Seq::getAverageVelo(l), 100.0f) << "no note";
    EXPECT_EQ(Seq::countLaneEvents(l), 0);
    EXPECT_FALSE(Seq::isLayerLane(l, Seq::templateLane(false, 0))) << "template 0 has notes at 4 and 12";
    for (const auto& [k, v] : { std::pair<int, int> { 0, 100 }, { 1, 50 }, { 2, 60 }, { 20, 120 } }) {
        l.steps[static_cast<std::size_t>(k)].flags = 1;
        l.steps[static_cast<std::size_t>(k)].velocity = v;
    }
    EXPECT_EQ(Seq::countLaneEvents(l), 3) << "step 20 is outside the loop";
    EXPECT_FLOAT_EQ(Seq::getAverageVelo(l), 70.0f);
    Lane empty;
    empty.loopEnd = 0;
    EXPECT_TRUE(Seq::isLayerLane(empty, l)) << "an empty range";

    Lane louder = l;
    Seq::changeAverageVelo(1.5f, louder);
    EXPECT_EQ(louder.steps[0].velocity, 127);
    EXPECT_EQ(louder.steps[1].velocity, 75);
    EXPECT_EQ(louder.steps[20].velocity, 127) << "all 128 steps";
    Seq::changeAverageVelo(0.0f, louder);
    EXPECT_EQ(louder.steps[1].velocity, 1);

    // Mean of all notes (100 + 50 + 60 + 120) / 4 = 82; factor 2 spreads around it.
    Lane spread = l;
    Seq::increaseLaneDynamics(spread, 2.0f);
    EXPECT_EQ(spread.steps[0].velocity, 118);
    EXPECT_EQ(spread.steps[1].velocity, 18);
    EXPECT_EQ(spread.steps[2].velocity, 38);
    EXPECT_EQ(spread.steps[20].velocity, 127);
    Lane silent;
    const Lane silentBefore = silent;
    Seq::increaseLaneDynamics(silent, 3.0f);
    EXPECT_TRUE(sameLane(silent, silentBefore)) << "no mean, no change";

    // Flags: bit 1 or 2 kept by a draw above 0.5, every other bit cleared; no note gives 0.
    Lane flags;
    flags.loopEnd = 5;
    flags.steps[0].flags = 3;
    flags.steps[1].flags = 3;
    flags.steps[2].flags = 5;
    flags.steps[3].flags = 0x11;
    flags.steps[4].flags = 0x10;
    rig.seq().injectVariationDraws({ 0.7f, 0.2f, 0.9f });
    rig.seq().smartRandomizeEventFlags(flags);
    EXPECT_EQ(flags.steps[0].flags, 3u);
    EXPECT_EQ(flags.steps[1].flags, 1u);
    EXPECT_EQ(flags.steps[2].flags, 5u);
    EXPECT_EQ(flags.steps[3].flags, 1u);
    EXPECT_EQ(flags.steps[4].flags, 0u);

    // Accents: straight 100, 20, 80, 20; a draw not above the threshold leaves the note.
    Lane accents = l;
    rig.seq().injectVariationDraws({ 0.9f, 0.9f, 0.1f });
    rig.seq().nicerLaneDynamic(accents, 0.5f, 1.0f);
    EXPECT_EQ(accents.steps[0].velocity, 100);
    EXPECT_EQ(accents.steps[1].velocity, 20);
    EXPECT_EQ(accents.steps[2].velocity, 60);
}

TEST(PolyStepVariations, ThinningRemovesWeakNotesOfCrowdedLanes)
{
    Rig rig;
    put(rig, 0, { 0, 8, 16, 24 }, 100);
    std::vector<int> all(64);
    std::iota(all.begin(), all.end(), 0);
    rig.seq().editCommand([&](Seq::DrumPatt& p) {
        for (const int k : all) {
            p.lanes[1].steps[static_cast<std::size_t>(k)].flags = 1;
            p.lanes[1].steps[static_cast<std::size_t>(k)].velocity = k % 8 == 0 ? 120 : 40;
        }
    });
    Seq::DrumPatt& edit = rig.seq().editablePattern(0);
    // Eight beats allow six notes: lane 0's four stay whatever the amount.
    const Lane four = edit.lanes[0];
    rig.seq().thinOutLane(edit.lanes[0], 10.0f, 0);
    EXPECT_TRUE(sameLane(edit.lanes[0], four));
    rig.seq().thinOutLane(edit.lanes[1], 1.0f, 1);
    const std::vector<int> left = notes(edit.lanes[1]);
    EXPECT_LT(left.size(), 64u);
    EXPECT_FALSE(left.empty());
    for (int k = 0; k < 64; ++k) {
        const auto& s = edit.lanes[1].steps[static_cast<std::size_t>(k)];
        if (!s.hasNote()) {
            EXPECT_EQ(s.velocity, 0) << k;
        }
    }
    // With Simplify 0 the permanent thinning changes nothing.
    const Seq::DrumPatt before = edited(rig);
    rig.seq().fixCurComplexity();
    EXPECT_TRUE(samePattern(edited(rig), before));
}

} // namespace polyvariationstest

namespace polyvariationstest
{

TEST(PolyStepVariations, TheNextLaneInTime)
{
    Seq::DrumPatt p;
    for (auto& l : p.lanes)
        l.active = 1;
    p.lanes[1].stepLength = Seq::kTripletStep;
    p.lanes[5].active = 0;
    p.lanes[2].steps[3].timing = -0.5f;
    p.lanes[4].steps[0].timing = 1e6f;
    std::array<int, Seq::kLanes> at {};
    std::array<int, Seq::kLanes> ends {};
    struct Case {
        std::vector<std::pair<int, int>> pending; // lane, position
        int mode;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        { { { 3, 2 }, { 0, 2 } }, -1, 0, "a tie goes to the lower lane" },
        { { { 0, 3 }, { 1, 3 } }, -1, 0, "straight step 3 (0.375) before triplet step 3 (0.5)" },
        { { { 0, 3 }, { 2, 3 } }, -1, 2, "timing -0.5 comes first" },
        { { { 5, 0 }, { 6, 1 } }, -1, 6, "an inactive lane is skipped" },
        { { { 4, 0 } }, -1, -1, "pending, but not before 1000 beats" },
        { {}, -1, -2, "nothing pending" },
        { { { 0, 0 } }, 0, -2, "mode 0 answers at once" },
    };
    for (const Case& c : cases) {
        at.fill(0);
        ends.fill(0);
        for (const auto& [l, position] : c.pending) {
            at[static_cast<std::size_t>(l)] = position;
            ends[static_cast<std::size_t>(l)] = position + 1;
        }
        EXPECT_EQ(Seq::getNextLane(c.mode, p, at, ends), c.expected) << c.what;
    }
}

} // namespace polyvariationstest

namespace polyvariationstest
{

TEST(PolyStepVariations, BrowsingActsOnlyOnThePatternTheVariationsCameFrom)
{
    Rig rig;
    rig.seq().setRandomSeed(2);
    switches(rig, 0.5f, true, true);
    fixture(rig);
    const Seq::DrumPatt base = edited(rig);
    command(rig, Seq::kRandomize);
    command(rig, Seq::kRandomize);
    const Seq::DrumPatt second = edited(rig);
    // On another pattern the states of pattern 0 would overwrite it: nothing to browse there.
    rig.param(Seq::kViewPatt, 1.0f / 11.0f);
    ASSERT_EQ(rig.seq().editPattern(), 1);
    put(rig, 0, { 0, 12 }, 90);
    const Seq::DrumPatt other = edited(rig);
    EXPECT_EQ(directions(rig), 0);
    command(rig, Seq::kBrowseBack);
    EXPECT_TRUE(samePattern(edited(rig), other));
    rig.param(Seq::kViewPatt, 0.0f);
    EXPECT_TRUE(samePattern(edited(rig), second));
    command(rig, Seq::kBrowseBack);
    command(rig, Seq::kBrowseBack);
    EXPECT_TRUE(samePattern(edited(rig), base));

    // A pattern key switching to another pattern starts the next variations afresh.
    command(rig, Seq::kRandomize);
    EXPECT_TRUE(rig.seq().variationBaseSet());
    rig.note(36 + 2);
    EXPECT_FALSE(rig.seq().variationBaseSet());
}

} // namespace polyvariationstest

namespace polyvariationstest
{

TEST(PolyStepVariations, ADamagedPatternVariesWithoutOverflow)
{
    Rig rig;
    rig.seq().setRandomSeed(13);
    rig.param(Seq::kRandomMode, 1.0f);
    for (long p = Seq::kRandParamReorder; p <= Seq::kRandParamFlm; ++p)
        rig.param(p, 1.0f);
    const float nan = std::nanf("");
    const std::int32_t velocities[] = { 2147483647, -2147483647 - 1, -5, 0, 1000, 127 };
    const float values[] = { nan, 1e30f, -1e30f, 0.5f, -0.25f, 2.0f };
    rig.seq().editCommand([&](Seq::DrumPatt& p) {
        for (std::size_t l = 0; l < Seq::kLanes; ++l) {
            for (std::size_t k = 0; k < Seq::kSteps; k += 1 + l % 3) {
                Seq::DrumPattStep& s = p.lanes[l].steps[k];
                s.flags = 1u | (k % 5 == 0 ? 2u : 0u) | (k % 7 == 0 ? 4u : 0u);
                s.velocity = velocities[(k + l) % 6];
                s.timing = values[k % 6];
                s.tuning = values[(k + 1) % 6];
                s.pan = values[(k + 2) % 6];
                s.filter = values[(k + 3) % 6];
                s.decay = values[(k + 4) % 6];
            }
        }
        p.lanes[1] = p.lanes[0]; // layers of each other, with velocities of opposite signs
        p.lanes[1].steps[0].velocity = -2147483647 - 1;
    });
    for (int i = 0; i < 6; ++i) {
        command(rig, i % 3 == 2 ? Seq::kBrowseBack : Seq::kRandomize);
        for (const Lane& l : edited(rig).lanes) {
            for (const Seq::DrumPattStep& s : l.steps) {
                if (s.hasNote()) {
                    EXPECT_LE(s.velocity, 127);
                }
            }
        }
    }
}

} // namespace polyvariationstest

namespace polyvariationstest
{

TEST(PolyStepVariations, RetriesAreCappedAndKeepTheLastAttempt)
{
    // A triplet lane looping one beat (steps 0..5) with two notes. Every blend
    // weight 1 and every draw of a template the nearest: each attempt leaves
    // the nearest template's content, and no template near it has a note in
    // steps 0..5, so the lane can never get its two notes back.
    Rig rig;
    switches(rig, 0.0f, true, true);
    rig.loop(0, 0, 1);
    rig.seq().editCommand([&](Seq::DrumPatt& p) {
        p.lanes[0].stepLength = Seq::kTripletStep;
        rig.seq().calcLaneAtrributes(0, 0);
        for (const int k : { 1, 3 }) {
            p.lanes[0].steps[static_cast<std::size_t>(k)].flags = 1;
            p.lanes[0].steps[static_cast<std::size_t>(k)].velocity = 100;
        }
    });
    ASSERT_EQ(lane(rig, 0).loopEnd, 6);
    std::vector<float> draws { 0.0f }; // the current pattern, not the base
    for (int attempt = 0; attempt < 40; ++attempt)
        draws.insert(draws.end(), { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f });
    rig.seq().injectVariationDraws(draws);
    command(rig, Seq::kRandomize);
    EXPECT_TRUE(notes(lane(rig, 0)).empty()) << "the last attempt is kept";
}

} // namespace polyvariationstest
