// The conditional group: key ranges with fades and wrapped ranges, the
// trigger modes (key-up decay, note-off under the pedal, condition A
// becoming true), the legato-interval condition, pass-through with the
// transpose, blocks beyond the prepared maximum and a clean audio thread.
#include "midirig2.h"

#include "soundengine/parts/midi/filtergroup.h"

#include "ulvo/realtimescope.h"

#include <cmath>
#include <vector>

using namespace midiparts;

namespace
{

struct GroupRig : Rig<FilterGroup> {
    GroupRig() { part().setParameter(FilterGroup::kFiltering, 1.0f); }
    void range(int condition, int low, int high, int fadeLow = 0, int fadeHigh = 0)
    {
        part().setParameter(FilterGroup::parameterOf(condition, FilterGroup::kRangeLow), low / 127.0f);
        part().setParameter(FilterGroup::parameterOf(condition, FilterGroup::kRangeHigh), high / 127.0f);
        part().setParameter(FilterGroup::parameterOf(condition, FilterGroup::kFadeLow), fadeLow / 127.0f);
        part().setParameter(FilterGroup::parameterOf(condition, FilterGroup::kFadeHigh), fadeHigh / 127.0f);
    }
    std::vector<ZqNoteOn> records() const
    {
        std::vector<ZqNoteOn> out;
        for (const Recorder::Message& m : const_cast<GroupRig*>(this)->recorder().messages)
            if (m.bytes[0] == ZqNoteOn::kStatus)
                out.push_back(readRecord(m));
        return out;
    }
    void clear() { recorder().messages.clear(); }
};

TEST(FilterGroup, KeyRangesWithFadesAndWraps)
{
    // (low, high, fade low, note, level; -1 dropped)
    struct Case {
        int low, high, fadeLow, note;
        float level;
    };
    const std::vector<Case> cases = {
        { 36, 48, 0, 36, 1.0f },
        { 36, 48, 0, 48, 1.0f },
        { 36, 48, 0, 49, -1.0f },
        { 36, 48, 0, 35, -1.0f },
        { 36, 48, 12, 36, -1.0f },
        { 36, 48, 12, 42, 0.5f },
        { 36, 48, 12, 48, 1.0f },
        { 60, 48, 0, 40, 1.0f }, // wrapped: outside the gap passes
        { 60, 48, 0, 70, 1.0f },
        { 60, 48, 0, 55, -1.0f },
    };
    for (const Case& c : cases) {
        GroupRig rig;
        rig.range(0, c.low, c.high, c.fadeLow);
        (void)sendNoteOn(rig.part(), c.note, 100);
        const auto got = rig.records();
        if (c.level < 0.0f) {
            EXPECT_TRUE(got.empty()) << c.low << ".." << c.high << " note " << c.note;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.note;
        EXPECT_EQ(got[0].note, c.note);
        EXPECT_EQ(got[0].velocity, 100);
        EXPECT_NEAR(got[0].gain, c.level, 1e-5f) << c.low << ".." << c.high << " note " << c.note;
        EXPECT_EQ(got[0].oneShot, 0);
    }
}

TEST(FilterGroup, KeyUpReissuesWithDecayedLevel)
{
    GroupRig rig;
    rig.choose(FilterGroup::kSendNoteOn, FilterGroup::kOnKeyUp);
    rig.part().setParameter(FilterGroup::kHoldTimeToLevel, 0.5f); // 1 s on the 0.01..100 s law
    (void)sendNoteOn(rig.part(), 60, 100);
    EXPECT_TRUE(rig.records().empty());
    rig.render(44100);
    (void)sendRaw(rig.part(), 0x80, 60, 0);
    const auto got = rig.records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].gain, 0.2f, 1e-3f);
    EXPECT_EQ(got[0].oneShot, 1);
    EXPECT_EQ(got[0].velocity, 99); // 100 s velocity decay
    // A key-up of a note the group does not hold is dropped.
    EXPECT_EQ(sendRaw(rig.part(), 0x80, 61, 0), 0);
    EXPECT_EQ(rig.records().size(), 1u);
}

TEST(FilterGroup, NoteOffsWaitWhileTheSustainPedalIsDown)
{
    GroupRig rig;
    rig.choose(FilterGroup::kSendNoteOn, FilterGroup::kOnNoteOff);
    (void)sendNoteOn(rig.part(), 60);
    (void)sendNoteOn(rig.part(), 64);
    (void)sendRaw(rig.part(), 0xB0, 64, 127);
    (void)sendRaw(rig.part(), 0x80, 60, 0);
    (void)sendRaw(rig.part(), 0x80, 64, 0);
    EXPECT_TRUE(rig.records().empty());
    (void)sendRaw(rig.part(), 0xB0, 64, 0);
    const auto got = rig.records();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].note, 64); // the last deferred first
    EXPECT_EQ(got[1].note, 60);
    EXPECT_EQ(got[0].oneShot, 1);
    // With the pedal up a note-off sounds at once.
    (void)sendNoteOn(rig.part(), 67);
    (void)sendRaw(rig.part(), 0x80, 67, 0);
    EXPECT_EQ(rig.records().size(), 3u);
}

TEST(FilterGroup, ConditionATrueReissuesHeldNotesOnceOnEnteringTheRange)
{
    GroupRig rig;
    rig.choose(FilterGroup::kSendNoteOn, FilterGroup::kOnConditionATrue);
    rig.choose(FilterGroup::parameterOf(0, FilterGroup::kType), FilterGroup::kModWheel);
    rig.range(0, 64, 127);
    (void)sendNoteOn(rig.part(), 60);
    (void)sendNoteOn(rig.part(), 64);
    EXPECT_TRUE(rig.records().empty());
    (void)sendRaw(rig.part(), 0xB0, 1, 30);
    EXPECT_TRUE(rig.records().empty());
    (void)sendRaw(rig.part(), 0xB0, 1, 100);
    auto got = rig.records();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].note, 60);
    EXPECT_EQ(got[1].note, 64);
    (void)sendRaw(rig.part(), 0xB0, 1, 110); // moving within the range
    EXPECT_EQ(rig.records().size(), 2u);
    (void)sendRaw(rig.part(), 0xB0, 1, 10);
    (void)sendRaw(rig.part(), 0xB0, 1, 90);
    EXPECT_EQ(rig.records().size(), 4u);
    long size = 0;
    const char* inputs = rig.part().getData(FilterGroup::kLastInputsData, size);
    ASSERT_EQ(size, 12);
    float a = 0.0f;
    std::memcpy(&a, inputs, 4);
    EXPECT_NEAR(a, 90.0f / 127.0f, 1e-6f);
}

TEST(FilterGroup, LegatoIntervalNeedsAnotherNote)
{
    GroupRig rig;
    rig.choose(FilterGroup::parameterOf(0, FilterGroup::kType), FilterGroup::kLegatoInterval);
    (void)sendNoteOn(rig.part(), 60);
    EXPECT_TRUE(rig.records().empty());
    EXPECT_EQ(rig.part().conditionFactor(0), 0.0f);
    // A note that passed (the condition switched off for it) is one to step from.
    const long active = FilterGroup::parameterOf(0, FilterGroup::kActive);
    rig.part().setParameter(active, 0.0f);
    (void)sendNoteOn(rig.part(), 62);
    rig.part().setParameter(active, 1.0f);
    (void)sendNoteOn(rig.part(), 66);
    ASSERT_EQ(rig.records().size(), 2u);
    EXPECT_EQ(rig.records()[1].note, 66);
    EXPECT_EQ(rig.part().conditionFactor(0), 1.0f);
}

TEST(FilterGroup, PassesThroughWithTheTransposeAndNoteOffsInNoteOnMode)
{
    GroupRig rig;
    rig.choose(FilterGroup::kTranspose, 2);
    rig.choose(FilterGroup::kOctave, 1);
    rig.part().setParameter(FilterGroup::kFiltering, 0.0f);
    (void)sendNoteOn(rig.part(), 60, 90, 1);
    ASSERT_EQ(rig.records().size(), 1u);
    EXPECT_EQ(rig.records()[0].keyOffset, 15);
    rig.part().setParameter(FilterGroup::kFiltering, 1.0f);
    rig.range(0, 0, 50);
    (void)sendNoteOn(rig.part(), 40, 90, 1);
    ASSERT_EQ(rig.records().size(), 2u);
    EXPECT_EQ(rig.records()[1].keyOffset, 15);
    (void)sendRaw(rig.part(), 0x80, 40, 0);
    (void)sendRaw(rig.part(), 0x80, 70, 0); // outside the range: still passed as a note-off
    EXPECT_EQ(rig.recorder().noteOffs().size(), 2u);
}

TEST(FilterGroup, BlocksBeyondThePreparedMaximumGoInPiecesAndStayClean)
{
    GroupRig rig;
    rig.recorder().record = false;
    rig.render(512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int block = 0; block < 20; ++block) {
            for (int k = 0; k < 8; ++k) {
                (void)sendNoteOn(rig.part(), 40 + (block + k) % 30);
                (void)sendRaw(rig.part(), 0x80, 40 + (block + k + 3) % 30, 0);
            }
            rig.render(512);
        }
        rig.render(10000, 10000); // beyond the stream's 4096
        counts = scope.counts();
    }
    EXPECT_EQ(rig.recorder().rendered, 512 + 20 * 512 + 10000);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace
