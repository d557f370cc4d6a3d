// The alternation control (index stepping under minimum time and timeout,
// reset-after wrap, zones and parts destinations) and the chord generator
// (default minor triad, velocity limits, note-offs passing once).
#include "midirig2.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/midi/alternationcontrol.h"
#include "soundengine/parts/midi/midichord.h"

#include "ulvo/realtimescope.h"

#include <cmath>
#include <vector>

using namespace midiparts;

namespace
{

// The normalised value of a time on the exponential Min Time (0.001..1 s) or Max Time (0.3..30 s) law.
void setSeconds(qkDSP& part, long index, float seconds)
{
    const double low = index == AlternationControl::kMinTime ? 0.001 : 0.3;
    const double high = index == AlternationControl::kMinTime ? 1.0 : 30.0;
    part.setParameter(index, static_cast<float>(std::log(seconds / low) / std::log(high / low)));
}

template <typename R> void choose(R& rig, long index, int integer)
{
    const qkParameterInfo* info = rig.part().getParameterInfo(index);
    ASSERT_NE(info, nullptr);
    rig.part().setParameter(index, info->type->int2value(integer));
}

// The alternation value (index + 1) of every record the child received.
std::vector<int> alternations(const Recorder& recorder)
{
    std::vector<int> out;
    for (const Recorder::Message& m : recorder.messages)
        if (m.bytes[0] == ZqNoteOn::kStatus)
            out.push_back(readRecord(m).alternation - 1);
    return out;
}

struct AltRig : Rig<AlternationControl> {
    AltRig()
    {
        setSeconds(part(), AlternationControl::kMinTime, 0.1f);
        setSeconds(part(), AlternationControl::kMaxTime, 2.0f);
    }
    void noteEvery(float seconds, int count)
    {
        for (int k = 0; k < count; ++k) {
            (void)sendNoteOn(part(), 60);
            render(static_cast<long>(seconds * 44100.0f));
        }
    }
};

TEST(AlternationControl, StepsUnderMinimumTimeAndTimesOut)
{
    AltRig rig;
    long n = 0;
    const char* d = rig.part().getData(AlternationControl::kIndexData, n);
    ASSERT_EQ(*reinterpret_cast<const std::int32_t*>(d), 0);
    rig.noteEvery(0.5f, 5);
    rig.render(3 * 44100);
    rig.noteEvery(0.5f, 2);
    EXPECT_EQ(alternations(rig.recorder()), (std::vector<int> { 0, 1, 2, 3, 4, 0, 1 }));
    long size = 0;
    const char* data = rig.part().getData(AlternationControl::kIndexData, size);
    ASSERT_EQ(size, 4);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(data), 1);
}

TEST(AlternationControl, ResetAfterWrapsToTheFirstAlternation)
{
    AltRig rig;
    choose(rig, AlternationControl::kFirstAlt, 2);
    choose(rig, AlternationControl::kNumAlt, 4);
    rig.noteEvery(0.5f, 7);
    EXPECT_EQ(alternations(rig.recorder()), (std::vector<int> { 2, 3, 4, 5, 2, 3, 4 }));
}

TEST(AlternationControl, NotesCloserThanTheMinimumTimeShareOne)
{
    AltRig rig;
    rig.noteEvery(0.5f, 2); // 0, 1
    rig.noteEvery(0.05f, 2); // 2, then 0.05 s later still 2
    EXPECT_EQ(alternations(rig.recorder()), (std::vector<int> { 0, 1, 2, 2 }));
}

TEST(AlternationControl, KeyRangeAndManualReset)
{
    AltRig rig;
    choose(rig, AlternationControl::kLoKey, 48);
    choose(rig, AlternationControl::kHiKey, 72);
    rig.noteEvery(0.5f, 2);
    (void)sendNoteOn(rig.part(), 80); // outside: keeps the index
    (void)sendNoteOn(rig.part(), 40, 100, 20); // 40 + 20 is inside
    rig.render(44100);
    choose(rig, AlternationControl::kReset, 1);
    rig.noteEvery(0.5f, 1);
    EXPECT_EQ(alternations(rig.recorder()), (std::vector<int> { 0, 1, 1, 2, 0 }));
}

TEST(AlternationControl, PartsTakeTurnsAndAMutedChildSkipsItsTurn)
{
    MultiRig<AlternationControl> rig(3);
    setSeconds(rig.part(), AlternationControl::kMinTime, 0.1f);
    setSeconds(rig.part(), AlternationControl::kMaxTime, 2.0f);
    choose(rig, AlternationControl::kDest, 1);
    for (int k = 0; k < 4; ++k) {
        (void)sendNoteOn(rig.part(), 60 + k);
        rig.render(22050);
    }
    EXPECT_EQ(rig.recorder(0).notes(), (std::vector<int> { 60, 63 }));
    EXPECT_EQ(rig.recorder(1).notes(), (std::vector<int> { 61 }));
    EXPECT_EQ(rig.recorder(2).notes(), (std::vector<int> { 62 }));
    rig.nodes[2].chain->muted = true;
    (void)sendNoteOn(rig.part(), 70); // child 2's turn: nothing is sent
    rig.render(22050);
    EXPECT_EQ(rig.recorder(1).notes().size(), 1u);
    EXPECT_EQ(rig.recorder(0).notes().size() + rig.recorder(2).notes().size(), 3u);
}

TEST(AlternationControl, SyncSwapsTheDisplayTypeOfThisPartOnly)
{
    AltRig a;
    AltRig b;
    const qkParameterType* seconds = b.part().getParameterInfo(AlternationControl::kMinTime)->type;
    a.part().setParameter(AlternationControl::kSyncMinTime, 1.0f);
    EXPECT_NE(a.part().getParameterInfo(AlternationControl::kMinTime)->type, seconds);
    EXPECT_EQ(b.part().getParameterInfo(AlternationControl::kMinTime)->type, seconds);
    EXPECT_EQ(AlternationControl::PI()[AlternationControl::kMinTime].type, seconds);
    // 1/16 (item 6) at 120 bpm, 44.1 kHz: a quarter beat, 5512 frames.
    choose(a, AlternationControl::kMinTime, 6);
    a.noteEvery(0.12f, 2);
    a.noteEvery(0.13f, 1);
    EXPECT_EQ(alternations(a.recorder()), (std::vector<int> { 0, 0, 1 }));
}

TEST(AlternationControl, RandomFirstStaysWithinItsRange)
{
    AltRig rig;
    choose(rig, AlternationControl::kFirstAlt, AlternationControl::kRandomFirst);
    for (int k = 0; k < 40; ++k) {
        rig.render(3 * 44100, 4096);
        (void)sendNoteOn(rig.part(), 60);
    }
    for (int index : alternations(rig.recorder())) {
        EXPECT_GE(index, 0);
        EXPECT_LE(index, 10);
    }
}

struct ChordRig : Rig<MidiChord> {
};

TEST(MidiChord, DefaultsMakeAMinorTriadAndOffsetsLimitVelocity)
{
    ChordRig rig;
    (void)sendNoteOn(rig.part(), 60, 100);
    (void)sendRaw(rig.part(), 0x80, 60, 0);
    const auto& got = rig.recorder().messages;
    ASSERT_EQ(got.size(), 4u);
    const int transposes[] = { 0, 3, 7 };
    for (int k = 0; k < 3; ++k) {
        const ZqNoteOn r = readRecord(got[static_cast<std::size_t>(k)]);
        EXPECT_EQ(r.status, ZqNoteOn::kStatus);
        EXPECT_EQ(r.note, 60);
        EXPECT_EQ(r.keyOffset, transposes[k]);
        EXPECT_EQ(r.velocity, 100);
        EXPECT_FLOAT_EQ(r.tune, 0.0f);
    }
    EXPECT_EQ(got[3].bytes[0], 0x80);
    EXPECT_EQ(got[3].bytes[1], 60);

    rig.recorder().messages.clear();
    choose(rig, 3, 64); // Vel1 +64
    choose(rig, 7, -64); // Vel2 -64
    rig.part().setParameter(10, 1.0f); // Cent3 +100: one semitone
    (void)sendNoteOn(rig.part(), 60, 100, 2);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(readRecord(got[0]).velocity, 127);
    EXPECT_EQ(readRecord(got[1]).velocity, 36);
    EXPECT_EQ(readRecord(got[0]).keyOffset, 2);
    EXPECT_EQ(readRecord(got[2]).keyOffset, 9);
    EXPECT_FLOAT_EQ(readRecord(got[2]).tune, 1.0f);
    rig.recorder().messages.clear();
    (void)sendNoteOn(rig.part(), 60, 10);
    EXPECT_EQ(readRecord(got[1]).velocity, 1); // raised to at least 1
}

TEST(MidiParts, FactoryBuildsTheProcessors)
{
    for (const char* type : { "AlternationControl", "MidiChord" }) {
        qkStreamInfo stream;
        auto part = ZqPartFactory::builtIn().create(type, nullptr, &stream);
        EXPECT_NE(part, nullptr) << type;
    }
}

TEST(MidiParts, ProcessorsAreRealtimeClean)
{
    AltRig alt;
    ChordRig chord;
    alt.recorder().record = false;
    chord.recorder().record = false;
    alt.render(512);
    chord.render(512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int k = 0; k < 16; ++k) {
            (void)sendNoteOn(alt.part(), 40 + k);
            (void)sendNoteOn(chord.part(), 40 + k);
            alt.render(2048);
            chord.render(512);
        }
        counts = scope.counts();
    }
    EXPECT_GE(chord.recorder().received, 48);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace
