// The poly step sequencer's data model, parameter effects and lane state.
#include "polyseqsupport.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/qkparametertype.h"

#include <cmath>
#include <cstring>

namespace polyseq
{
namespace
{

TEST(PolyStepModel, TheFactoryMakesItWithItsTableAndEmptyPatterns)
{
    ZqPartFactory& factory = ZqPartFactory::builtIn();
    qkStreamInfo stream;
    std::unique_ptr<qkDSP> made = factory.create("PolyStepSequencer", nullptr, &stream);
    EXPECT_EQ(factory.partCategory("PolyStepSequencer"), 1);
    ASSERT_NE(dynamic_cast<Seq*>(made.get()), nullptr);
    Seq& seq = static_cast<Seq&>(*made);
    EXPECT_EQ(seq.getNumParameters(true), 110);
    EXPECT_EQ(seq.getNumParameters(false), 64);
    for (long i = 0; i < 110; ++i)
        EXPECT_EQ(seq.getParameter(i), Seq::PI()[i].defaultValue) << i;
    char text[kParameterTextSize] = {};
    seq.getParameterInfo(Seq::kLoopStart1)->type->value2string(text, seq.getParameter(Seq::kLoopStart1));
    EXPECT_STREQ(text, "1");
    seq.getParameterInfo(Seq::kLoopEnd1)->type->value2string(text, seq.getParameter(Seq::kLoopEnd1));
    EXPECT_STREQ(text, "9");
    EXPECT_STREQ(seq.getParameterInfo(Seq::kComplexity)->displayName, "Simplify");
    EXPECT_EQ(seq.getParameterIndex("Patt12", 0), 94);
    EXPECT_EQ(seq.getParameterInfo(95)->kind, static_cast<std::int32_t>(qkFourCC("text")));
    EXPECT_EQ(seq.getParameterInfo(83)->type, nullptr);
    EXPECT_EQ(sizeof(Seq::DrumPatt), 49496u);

    const auto allDefault = [&] {
        for (int p = 0; p < Seq::kPatterns; ++p) {
            for (const Seq::DrumPattLane& lane : seq.pattern(p).lanes) {
                if (lane.stepLength != 0.125f || lane.stepCount != 64)
                    return false;
                for (const Seq::DrumPattStep& s : lane.steps) {
                    if (!Seq::stepCompare(s, Seq::defaultStep()))
                        return false;
                }
            }
        }
        return true;
    };
    EXPECT_TRUE(allDefault());
    const Seq::DrumPattStep& d = Seq::defaultStep();
    EXPECT_EQ(std::vector<float>({ d.timing, d.decay, d.tuning, d.filter, d.pan, d.extraValue }),
        std::vector<float>({ 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f }));
    seq.editablePattern(3).lanes[2].steps[5].flags = 1;
    seq.initPatts();
    EXPECT_TRUE(allDefault());
    EXPECT_STREQ(seq.laneName(0), "Kick");
    EXPECT_STREQ(seq.laneName(2), "Clsd HH");
    EXPECT_STREQ(seq.laneName(3), "Lane 4");
    EXPECT_STREQ(seq.laneName(9), "Lane 10");
}

TEST(PolyStepModel, LanePropertiesOfAStraightLane)
{
    Seq::DrumPattLane lane;
    lane.loopStart = 0;
    lane.loopEnd = 64;
    for (int i = 0; i < 64; i += 8)
        lane.steps[static_cast<std::size_t>(i)].flags = 1;
    Seq::LaneProperties out;
    Seq::calcLaneProperties(lane, out);
    EXPECT_FLOAT_EQ(out.density, 0.4375f);
    EXPECT_FLOAT_EQ(out.metricWeight, 0.234375f);
    EXPECT_FLOAT_EQ(out.spare, 0.0f);
    EXPECT_FLOAT_EQ(out.startAccent, 0.2f);
    lane.loopEnd = 0; // an empty loop has no properties rather than a division by zero
    Seq::calcLaneProperties(lane, out);
    EXPECT_EQ(
        std::vector<float>({ out.density, out.metricWeight, out.spare, out.startAccent }), std::vector<float>(4, 0.0f));
}

TEST(PolyStepParameters, EffectsOfTheirValues)
{
    Rig rig;
    Seq& seq = rig.seq();
    for (const auto& [value, simplify] :
        { std::pair<float, float> { 0.0f, 0.0f }, { 0.1f, 0.578125f }, { 1.0f, 1.0f } }) {
        rig.param(Seq::kComplexity, value);
        EXPECT_NEAR(seq.simplify(), simplify, 1e-5f) << value;
    }
    for (const auto& [index, swing] : { std::pair<int, float> { 1, 0.125f }, { 2, 0.25f }, { 3, 0.5f }, { 4, 1.0f },
             { 5, 0.0f }, { 6, 0.0f }, { 7, 0.0f }, { 0, 0.0f } }) {
        rig.param(Seq::kGrooveMode, static_cast<float>(index) / 7.0f);
        EXPECT_EQ(seq.swingLength(), swing) << index;
    }
    rig.param(Seq::kIntensity, 0.0f);
    EXPECT_FLOAT_EQ(seq.intensity(), -1.0f);
    rig.param(Seq::kIntensity, 1.0f);
    EXPECT_FLOAT_EQ(seq.intensity(), 1.0f);
    EXPECT_FLOAT_EQ(seq.getVelocity(100.0f), 127.0f);
}

TEST(PolyStepParameters, SoloAndMuteResolveToLaneStates)
{
    Rig rig;
    rig.param(Seq::kSolo1 + 0, 1.0f);
    rig.param(Seq::kSolo1 + 2, 1.0f);
    rig.param(Seq::kMute1 + 2, 1.0f);
    const int expected[12] = { 1, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3 };
    for (int l = 0; l < 12; ++l)
        EXPECT_EQ(rig.seq().laneMuteState(l), expected[l]) << l;
    long size = 0;
    const auto* states = reinterpret_cast<const std::int32_t*>(rig.seq().getData(Seq::kLaneMuteStates, size));
    ASSERT_EQ(size, 48);
    EXPECT_EQ(std::vector<int>(states, states + 12), std::vector<int>(expected, expected + 12));
    rig.param(Seq::kSolo1 + 0, 0.0f);
    rig.param(Seq::kSolo1 + 2, 0.0f);
    EXPECT_EQ(rig.seq().laneMuteState(2), 2);
    EXPECT_EQ(rig.seq().laneMuteState(0), 0);

    // Only the lanes in state 0 or 1 sound.
    Rig play;
    play.steps(0, 0, { 0 });
    play.steps(0, 1, { 0 });
    play.steps(0, 2, { 0 });
    play.param(Seq::kSolo1 + 0, 1.0f);
    play.param(Seq::kSolo1 + 2, 1.0f);
    play.param(Seq::kMute1 + 2, 1.0f);
    play.note(36);
    play.render(512);
    const auto triggers = play.recorder().triggers();
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0][1], 48);
}

TEST(PolyStepParameters, LoopBeatsBecomeLaneBounds)
{
    Rig rig;
    rig.param(Seq::kLoopStart1, 3.0f / 16.0f); // beat 4 shown, pattern beat 3
    rig.param(Seq::kLoopEnd1, 8.0f / 16.0f);
    const Seq::DrumPatt& p = rig.seq().pattern(0);
    EXPECT_FLOAT_EQ(p.length, 5.0f);
    for (const Seq::DrumPattLane& lane : p.lanes) {
        EXPECT_EQ(lane.loopStart, 24);
        EXPECT_EQ(lane.loopEnd, 64);
        EXPECT_EQ(lane.stepCount, 40);
    }
    EXPECT_FLOAT_EQ(rig.seq().pattern(1).length, 8.0f);
}

TEST(PolyStepParameters, StepImportanceAndTheTripletVote)
{
    EXPECT_NEAR(Seq::stepImportance(0, 127, 0.125f), 0.86954f, 1e-6f);
    // The jitter comes from bits 8..15 of the product's bit pattern.
    const float u = 100.0f / 127.0f;
    const float w = 0.8f; // straight step 8
    const float product = 8.0f * (u * w);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &product, 4);
    const float expected = ((u + w) + static_cast<float>((bits >> 8) & 0xFF) * 0.3f / 255.0f) * 0.43477f;
    EXPECT_FLOAT_EQ(Seq::stepImportance(8, 100, 0.125f), expected);
    EXPECT_FLOAT_EQ(Seq::stepImportance(6, 127, Seq::kTripletStep),
        ((1.0f + 0.8f)
            + static_cast<float>(([] {
                  const float q = 6.0f * (1.0f * 0.8f);
                  std::uint32_t b = 0;
                  std::memcpy(&b, &q, 4);
                  return (b >> 8) & 0xFF;
              })())
                * 0.3f / 255.0f)
            * 0.43477f);
    for (const auto& [x, vote] : { std::pair<float, int> { 0.5f, 0 }, { 0.33f, 1 }, { 0.375f, -1 }, { 1.05f, 0 } })
        EXPECT_EQ(Seq::betterAsTriplet(x), vote) << x;
}

TEST(PolyStepParameters, AverageImportanceAndSimplifyThinLowStepsFirst)
{
    Rig rig;
    rig.steps(0, 0, { 0, 8, 16, 24 }, 127);
    rig.steps(0, 0, { 2, 6 }, 30);
    const float ave = rig.seq().pattern(0).aveImportance[0];
    EXPECT_GT(ave, Seq::stepImportance(2, 30, 0.125f));
    EXPECT_FLOAT_EQ(rig.seq().pattern(0).aveImportance[1], 0.5f);
    rig.loop(0, 0, 4);
    rig.param(Seq::kComplexity, 0.5f);
    rig.note(36);
    rig.render(48000 * 2);
    std::vector<long> notes;
    for (const auto& t : rig.recorder().triggers())
        notes.push_back(t[0]);
    // The loud main steps stay; the quiet off-steps go.
    EXPECT_EQ(notes, (std::vector<long> { 0, 24000, 48000, 72000 }));
}

TEST(PolyStepParameters, CleanUpTimingMovesSubStepsToMainSteps)
{
    Rig rig;
    Seq::DrumPattLane& lane = rig.seq().editablePattern(0).lanes[0];
    lane.steps[3].flags = 1;
    lane.steps[3].timing = -0.3f; // 2.7: towards step 2, which is taken, so it stays
    lane.steps[5].flags = 1;
    lane.steps[5].timing = -0.2f; // 4.8: step 4
    lane.steps[9].flags = 1;
    lane.steps[9].timing = 0.2f; // 9.2: step 10
    lane.steps[2].flags = 1;
    lane.steps[2].timing = 0.3f;
    lane.active = 1;
    lane.subStepsUsed = 1;
    rig.seq().cleanUpTiming(0);
    EXPECT_TRUE(lane.steps[2].hasNote());
    EXPECT_TRUE(lane.steps[3].hasNote());
    EXPECT_TRUE(lane.steps[4].hasNote());
    EXPECT_FALSE(lane.steps[5].hasNote());
    EXPECT_TRUE(lane.steps[10].hasNote());
    EXPECT_FALSE(lane.steps[9].hasNote());
    for (const Seq::DrumPattStep& s : lane.steps)
        EXPECT_EQ(s.timing, 0.0f);
    EXPECT_EQ(lane.subStepsUsed, 1);
}

TEST(PolyStepParameters, TheCadGridMarksEighthCells)
{
    Rig rig;
    rig.steps(0, 0, { 0, 5, 127 });
    rig.steps(0, 1, { 4 });
    rig.render(1, 1); // playback takes the edits over
    rig.seq().recalcCADstate();
    EXPECT_EQ(rig.seq().cadCell(0, 0), 2);
    EXPECT_EQ(rig.seq().cadCell(0, 1), 2);
    EXPECT_EQ(rig.seq().cadCell(0, 31), 2);
    EXPECT_EQ(rig.seq().cadCell(0, 2), 0);
    EXPECT_EQ(rig.seq().cadCell(1, 1), 2);
    long size = 0;
    const auto* info = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("CADi"), size));
    ASSERT_EQ(size, 20);
    EXPECT_EQ(std::vector<int>(info, info + 5), (std::vector<int> { 2, 1, 5, 8, 0 }));
    const auto* grid = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("CADs"), size));
    ASSERT_EQ(size, 160);
    EXPECT_EQ(grid[0], 2);
    EXPECT_EQ(grid[1], 2);
    EXPECT_EQ(grid[8], 0);
}

TEST(PolyStepParameters, IdleTurnsFlagsIntoNotices)
{
    Rig rig;
    auto* notices = new Notices;
    rig.seq().setObserver(notices);
    rig.param(Seq::kSolo1 + 4, 1.0f); // "lnct" at once
    EXPECT_EQ(notices->count(qkFourCC("lnct")), 1);
    EXPECT_EQ(notices->parameters.back(), Seq::kSolo1 + 4);
    rig.steps(0, 0, { 0 });
    rig.note(36);
    rig.render(256);
    rig.seq().idle();
    EXPECT_GE(notices->count(qkFourCC("tran")), 1);
    EXPECT_GE(notices->count(qkFourCC("dpch")), 1);
    EXPECT_GE(notices->count(qkFourCC("lnct")), 2);
    const std::size_t before = notices->data.size();
    rig.seq().idle();
    EXPECT_EQ(notices->data.size(), before) << "a flag is delivered once";
}

TEST(PolyStepParameters, KeyFollowCannotBeTurnedOff)
{
    Rig rig;
    rig.param(Seq::kKeyFollow, 0.0f);
    rig.steps(3, 0, { 0 });
    rig.note(39);
    rig.render(256);
    EXPECT_EQ(rig.seq().playPattern(), 3);
    EXPECT_EQ(rig.seq().editPattern(), 3);
}

} // namespace
} // namespace polyseq
