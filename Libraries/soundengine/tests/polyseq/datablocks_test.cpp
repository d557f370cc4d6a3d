// The poly step sequencer's data blocks: packed patterns (sizes, round
// trips, hostile blocks), lane names, the small ids and the commands.
#include "polyseqsupport.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace polyseq
{
namespace
{

std::vector<unsigned char> packed(Seq& seq, int pattern)
{
    long size = 0;
    const char* data = seq.getData(Seq::kPatt1 + pattern, size);
    return std::vector<unsigned char>(data, data + size);
}

// A pattern with a bit of everything: lanes straight and triplet, sub-steps, attributes.
void fill(Seq::DrumPatt& p)
{
    p.length = 6.0f;
    for (int l = 0; l < 12; ++l) {
        Seq::DrumPattLane& lane = p.lanes[static_cast<std::size_t>(l)];
        lane.stepLength = l % 3 == 2 ? Seq::kTripletStep : Seq::kStraightStep;
        lane.loopStart = 0;
        lane.loopEnd = l % 3 == 2 ? 36 : 48;
        lane.stepCount = lane.loopEnd;
        lane.active = 1;
        lane.subStepsUsed = l % 2;
        for (int i = l; i < 128; i += 5 + l) {
            Seq::DrumPattStep& s = lane.steps[static_cast<std::size_t>(i)];
            s.flags = 1;
            s.velocity = 20 + i;
            s.timing = 0.1f * static_cast<float>(l % 4) - 0.15f;
            s.tuning = 0.25f;
            s.pan = -0.5f;
            s.filter = 0.6f;
            s.decay = 0.4f;
            s.extraValue = 0.3f;
        }
    }
}

TEST(PolyStepData, PackedSizesFromEmptyToFull)
{
    Rig rig;
    EXPECT_EQ(packed(rig.seq(), 0).size(), 530u);
    Seq::DrumPatt& full = rig.seq().editablePattern(1);
    for (Seq::DrumPattLane& lane : full.lanes)
        for (Seq::DrumPattStep& s : lane.steps)
            s.velocity = 1;
    EXPECT_EQ(packed(rig.seq(), 1).size(), 49682u);
    Seq::DrumPatt& one = rig.seq().editablePattern(2);
    one.lanes[0].steps[9].extraValue = 0.4f;
    const auto bytes = packed(rig.seq(), 2);
    EXPECT_EQ(bytes.size(), 530u + 32u);
    EXPECT_EQ(bytes[50 + 24 + 1], 0x02) << "group 1 stores step 9";
    one.lanes[0].steps[9] = Seq::defaultStep();
    one.lanes[0].steps[9].tuning = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(packed(rig.seq(), 2).size(), 530u + 32u) << "a NaN is always stored";
}

TEST(PolyStepData, PackUnpackRoundTripsAndRestoresRecomputeImportance)
{
    Rig rig;
    fill(rig.seq().editablePattern(4));
    rig.seq().editablePattern(4).aveImportance.fill(0.123f);
    const auto first = packed(rig.seq(), 4);

    Rig other;
    ASSERT_TRUE(other.seq().setData(Seq::kPatt1 + 7, first.data(), static_cast<long>(first.size())));
    const Seq::DrumPatt& a = rig.seq().pattern(4);
    const Seq::DrumPatt& b = other.seq().pattern(7);
    EXPECT_EQ(b.length, 6.0f);
    for (int l = 0; l < 12; ++l) {
        const auto& la = a.lanes[static_cast<std::size_t>(l)];
        const auto& lb = b.lanes[static_cast<std::size_t>(l)];
        EXPECT_EQ(std::memcmp(&la, &lb, 24), 0) << l;
        for (int i = 0; i < 128; ++i)
            EXPECT_TRUE(Seq::stepCompare(la.steps[static_cast<std::size_t>(i)], lb.steps[static_cast<std::size_t>(i)]));
        EXPECT_NE(b.aveImportance[static_cast<std::size_t>(l)], 0.123f) << "recomputed, not as stored";
    }
    // The part's own form goes round byte for byte.
    const auto second = packed(other.seq(), 7);
    Rig third;
    ASSERT_TRUE(third.seq().setData(Seq::kPatt1, second.data(), static_cast<long>(second.size())));
    EXPECT_EQ(packed(third.seq(), 0), second);
}

TEST(PolyStepData, ARestoreEmptiesThatPatternsUndoHistory)
{
    Rig rig;
    const unsigned char on[1] = { 1 };
    const unsigned char off[1] = { 0 };
    ASSERT_TRUE(rig.seq().setData(Seq::kRecordCommand, on, 1));
    rig.note(48);
    rig.render(256);
    ASSERT_TRUE(rig.seq().setData(Seq::kRecordCommand, off, 1));
    rig.render(256);
    EXPECT_TRUE(rig.seq().pattern(0).lanes[0].steps[0].hasNote());
    EXPECT_EQ(rig.seq().undoStateCount(0), 2);
    const auto bytes = packed(Rig().seq(), 0);
    ASSERT_TRUE(rig.seq().setData(Seq::kPatt1, bytes.data(), static_cast<long>(bytes.size())));
    EXPECT_FALSE(rig.seq().pattern(0).lanes[0].steps[0].hasNote());
    EXPECT_EQ(rig.seq().undoStateCount(0), 0);
}

TEST(PolyStepData, HostileBlocksLeaveThePatternAlone)
{
    Rig source;
    fill(source.seq().editablePattern(0));
    const auto bytes = packed(source.seq(), 0);
    Rig rig;
    fill(rig.seq().editablePattern(2));
    rig.seq().editablePattern(2).lanes[5].steps[3].velocity = 77;
    const auto before = packed(rig.seq(), 2);
    // Every cut short of the whole block is refused.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        (void)rig.seq().setData(Seq::kPatt1 + 2, bytes.data(), static_cast<long>(cut));
        ASSERT_EQ(packed(rig.seq(), 2), before) << cut;
    }
    EXPECT_TRUE(rig.seq().setData(Seq::kPatt1 + 2, nullptr, 0));
    EXPECT_EQ(packed(rig.seq(), 2), before);

    // Lane headers are clamped: a loop end of 500, a NaN step length.
    std::vector<unsigned char> bad = packed(Rig().seq(), 0);
    const std::int32_t end = 500;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(bad.data() + 50 + 12, &end, 4);
    std::memcpy(bad.data() + 50 + 40, &nan, 4);
    ASSERT_TRUE(rig.seq().setData(Seq::kPatt1 + 3, bad.data(), static_cast<long>(bad.size())));
    const Seq::DrumPatt& p = rig.seq().pattern(3);
    EXPECT_EQ(p.lanes[0].loopEnd, 128);
    EXPECT_EQ(p.lanes[0].stepCount, 128 - p.lanes[0].loopStart);
    EXPECT_EQ(p.lanes[1].stepLength, 0.125f);
}

TEST(PolyStepData, LaneNames)
{
    Rig rig;
    const std::string taken(61, 'a');
    const std::string refused(62, 'b');
    EXPECT_TRUE(rig.seq().setData(Seq::kLaneName1 + 4, taken.c_str(), static_cast<long>(taken.size() + 1)));
    EXPECT_EQ(std::string(rig.seq().laneName(4)), taken);
    EXPECT_TRUE(rig.seq().setData(Seq::kLaneName1 + 4, refused.c_str(), static_cast<long>(refused.size() + 1)));
    EXPECT_EQ(std::string(rig.seq().laneName(4)), taken);
    long size = 0;
    const char* name = rig.seq().getData(Seq::kLaneName1 + 4, size);
    EXPECT_EQ(size, 62);
    EXPECT_EQ(std::string(name), taken);
    EXPECT_TRUE(rig.seq().setData(Seq::kLaneName1 + 4, nullptr, 0));
    EXPECT_EQ(std::string(rig.seq().laneName(4)), taken);
    EXPECT_EQ(rig.seq().skinOffset(), 0);
    EXPECT_TRUE(rig.seq().setData(Seq::kLaneName1 + 11, "SVW", 4));
    EXPECT_EQ(rig.seq().skinOffset(), 100);
}

TEST(PolyStepData, SmallIdsAndTheirRefusals)
{
    Rig rig;
    Seq& seq = rig.seq();
    const std::vector<unsigned char> zeros(200, 0);
    EXPECT_FALSE(seq.setData(Seq::kOpaqueBlock, zeros.data(), 63));
    EXPECT_TRUE(seq.setData(Seq::kOpaqueBlock, zeros.data(), 64));
    EXPECT_TRUE(seq.setData(Seq::kAttributeRecords, zeros.data(), 100));
    EXPECT_EQ(seq.attributeRecordCount(), 2);
    EXPECT_TRUE(seq.setData(Seq::kAttributeRecords, zeros.data(), 43));
    EXPECT_EQ(seq.attributeRecordCount(), 2) << "43 bytes change nothing";
    for (const long id : { 122L, 123L, 130L, 133L })
        EXPECT_TRUE(seq.setData(id, nullptr, 0)) << id;
    EXPECT_EQ(seq.getParameter(Seq::kLoopEnd1), 0.5f);
    EXPECT_FALSE(seq.setData(qkFourCC("Zqxx"), zeros.data(), 4));

    long size = 77;
    EXPECT_EQ(seq.getData(qkFourCC("curp"), size), nullptr);
    EXPECT_EQ(size, 77) << "the size is left as it was";
    const auto* position = reinterpret_cast<const float*>(seq.getData(Seq::kPlayPosition, size));
    ASSERT_EQ(size, 4);
    EXPECT_EQ(*position, -100.0f);
    const auto* beat = reinterpret_cast<const std::int32_t*>(seq.getData(qkFourCC("beat"), size));
    EXPECT_EQ(*beat, -1);
    const auto* one = seq.getData(Seq::kResetNonSaveableParams, size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(*one, 1);
    EXPECT_EQ(seq.getData(999, size), nullptr);
    EXPECT_EQ(size, 0);

    Seq::DrumPattLane& lane = seq.editablePattern(0).lanes[0];
    lane.subStepsUsed = 1;
    seq.editablePattern(0).lanes[1].stepLength = Seq::kTripletStep;
    const auto* kinds = reinterpret_cast<const std::int32_t*>(seq.getData(Seq::kLaneKinds, size));
    ASSERT_EQ(size, 48);
    EXPECT_EQ(kinds[0], 3);
    EXPECT_EQ(kinds[1], 0);
    EXPECT_EQ(kinds[2], 1);

    const unsigned char byte[1] = { 9 };
    EXPECT_TRUE(seq.setData(Seq::kKeptByte, byte, 1));
    EXPECT_EQ(*seq.getData(Seq::kKeptByte, size), 9);
}

TEST(PolyStepData, PositionsWhilePlaying)
{
    Rig rig;
    rig.steps(0, 0, { 0, 8 });
    rig.loop(0, 0, 4);
    rig.note(36);
    rig.render(24000 + 256); // a beat and a block
    long size = 0;
    const auto* curp = reinterpret_cast<const float*>(rig.seq().getData(qkFourCC("curp"), size));
    ASSERT_NE(curp, nullptr);
    EXPECT_NEAR(*curp, (24000 + 256) / 24000.0, 1e-3);
    const auto* fraction = reinterpret_cast<const float*>(rig.seq().getData(Seq::kPlayPosition, size));
    EXPECT_NEAR(*fraction, (24000 + 256) / 24000.0 / 4.0, 1e-3);
    const auto* left = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("lpfr"), size));
    EXPECT_NEAR(*left, 4 * 24000 - 24000 - 256, 2);
    const auto* beat = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("beat"), size));
    EXPECT_EQ(*beat, 1);
    const auto* tran = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("tran"), size));
    ASSERT_EQ(size, 28);
    EXPECT_EQ(tran[1], 1);
}

TEST(PolyStepData, TransportCommandsArePostedToTheNextBlock)
{
    Rig rig;
    rig.steps(2, 0, { 0 });
    rig.param(Seq::kViewPatt, 2.0f / 11.0f);
    EXPECT_EQ(rig.seq().playPattern(), 2) << "stopped: the playing pattern follows the editor";
    ASSERT_TRUE(rig.seq().setData(qkFourCC("play"), nullptr, 0));
    EXPECT_EQ(rig.seq().latchState(), 1);
    EXPECT_FALSE(rig.seq().playing());
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    ASSERT_TRUE(rig.seq().setData(qkFourCC("stop"), nullptr, 0));
    EXPECT_EQ(rig.seq().latchState(), 0);
    EXPECT_TRUE(rig.seq().playing());
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());

    rig.param(Seq::kLatch, 1.0f);
    ASSERT_TRUE(rig.seq().setData(131, nullptr, 0));
    EXPECT_EQ(rig.seq().latchState(), 2);
    rig.render(256);
    ASSERT_TRUE(rig.seq().setData(qkFourCC("Zqzz"), nullptr, 0));
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());

    const std::int32_t pattern = 2;
    ASSERT_TRUE(rig.seq().setData(qkFourCC("patt"), &pattern, 4));
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    long size = 0;
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("patt"), size)), 2);
    const unsigned char stopAll[1] = { 1 };
    ASSERT_TRUE(rig.seq().setData(qkFourCC("prer"), stopAll, 1));
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
}

TEST(PolyStepData, ReinitialiseGivesFourBeatLoops)
{
    Rig rig;
    rig.steps(5, 3, { 7 });
    const float v = 4.0f;
    ASSERT_TRUE(rig.seq().setData(Seq::kReinitialise, &v, 4));
    for (int p = 0; p < 12; ++p) {
        EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kLoopEnd1 + p), 0.25f);
        const Seq::DrumPatt& patt = rig.seq().pattern(p);
        EXPECT_FLOAT_EQ(patt.length, 4.0f);
        EXPECT_TRUE(patt.lanes[0].steps[0].hasNote());
        EXPECT_EQ(patt.lanes[0].steps[0].velocity, 0);
        EXPECT_EQ(patt.lanes[0].active, 1);
        EXPECT_FALSE(patt.lanes[3].steps[7].hasNote());
    }
}

} // namespace
} // namespace polyseq
