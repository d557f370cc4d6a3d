// The legato interval control: the part choice by interval, the delayed
// note-off cut into the block at its frame, fall-back to held notes, a wrong
// layout, and the bounds of its tables.
#include "midirig2.h"

#include "soundengine/parts/midi/legatointervalcontrol.h"

#include "ulvo/realtimescope.h"

#include <string>
#include <tuple>
#include <vector>

using namespace midiparts;
using Legato = LegatoIntervalControl;

namespace
{

// D = -5, U = 5 and both extra parts: 13 children.
struct LegatoRig : MultiRig<Legato> {
    explicit LegatoRig(int children = 13, float rate = 44100.0f)
        : MultiRig<Legato>(children, rate)
    {
    }
    void wait(int milliseconds)
    {
        part().setParameter(Legato::kNoteChokeTime, static_cast<float>(milliseconds) / 1000.0f);
    }
    // The index of the only child that received note-on `note`, -1 for none, -2 for several.
    int partOf(int note)
    {
        int found = -1;
        for (int k = 0; k < static_cast<int>(nodes.size()) - 1; ++k) {
            for (int got : recorder(k).notes()) {
                if (got == note)
                    found = found == -1 ? k : -2;
            }
        }
        return found;
    }
    std::string partText()
    {
        long size = 0;
        const char* text = part().getData(Legato::kPartTextData, size);
        return size == Legato::kTextBytes ? std::string(text) : std::string("?");
    }
};

TEST(LegatoIntervalControl, ChoosesThePartByInterval)
{
    // (previous, note, part, text)
    const std::vector<std::tuple<int, int, int, const char*>> cases = {
        { 60, 64, 10, "Interval +4" },
        { 60, 72, 12, "Extra Up Interv." },
        { 60, 53, 1, "Extra Down Interv." },
        { 60, 57, 4, "Interval -3" },
        { 60, 55, 2, "Interval -5" },
        { 60, 65, 11, "Interval +5" },
        { 60, 61, 7, "Interval +1" },
    };
    for (const auto& [previous, note, expected, text] : cases) {
        LegatoRig rig;
        ASSERT_TRUE(rig.part().layoutValid());
        (void)sendNoteOn(rig.part(), previous);
        EXPECT_EQ(rig.partOf(previous), 0);
        EXPECT_EQ(rig.partText(), "Normal");
        (void)sendNoteOn(rig.part(), note);
        EXPECT_EQ(rig.partOf(note), expected) << previous << " -> " << note;
        EXPECT_EQ(rig.partText(), text);
    }
}

TEST(LegatoIntervalControl, ARepeatedNoteAndTheTransposedNoteGoToTheirParts)
{
    LegatoRig rig;
    (void)sendNoteOn(rig.part(), 60);
    (void)sendNoteOn(rig.part(), 60);
    EXPECT_EQ(rig.recorder(0).notes(), (std::vector<int> { 60, 60 }));
    // 58 + 2 is the same key: part 0 again; 58 + 6 is +4.
    (void)sendNoteOn(rig.part(), 58, 100, 2);
    (void)sendNoteOn(rig.part(), 58, 100, 6);
    EXPECT_EQ(rig.recorder(0).notes().size(), 3u);
    EXPECT_EQ(rig.recorder(10).notes(), (std::vector<int> { 58 }));
}

TEST(LegatoIntervalControl, TheDelayedNoteOffIsCutIntoTheBlockAtItsFrame)
{
    for (float rate : { 44100.0f, 48000.0f }) {
        for (long block : { 64L, 512L, 1024L }) {
            LegatoRig rig(13, rate);
            rig.wait(100);
            rig.part().reset(&rig.stream);
            (void)sendNoteOn(rig.part(), 60);
            rig.render(1000, block);
            const long start = rig.recorder(0).rendered;
            (void)sendNoteOn(rig.part(), 64);
            rig.render(12000, block);
            const long wait = static_cast<long>(0.1f * rate);
            EXPECT_EQ(rig.recorder(0).noteOffs(), (std::vector<std::array<long, 2>> { { start + wait, 60 } }))
                << rate << " " << block;
            EXPECT_TRUE(rig.recorder(10).noteOffs().empty());
            EXPECT_EQ(rig.part().pendingCount(), 0);
        }
    }
}

TEST(LegatoIntervalControl, ReleasingTheNewerNoteFallsBackToTheOlder)
{
    LegatoRig rig;
    rig.wait(100);
    rig.part().reset(&rig.stream);
    (void)sendNoteOn(rig.part(), 60);
    (void)sendNoteOn(rig.part(), 64); // 60's note-off pending on part 0
    (void)sendRaw(rig.part(), 0x80, 64, 0);
    // 60 comes back for its interval from 64 (-4: part 3), and 64 is released late on part 10.
    EXPECT_EQ(rig.recorder(3).notes(), (std::vector<int> { 60 }));
    EXPECT_EQ(rig.part().chosenPart(), 3);
    EXPECT_EQ(rig.part().pendingCount(), 2);

    // Back to a note still pending on the part it would choose: the note-off is
    // cancelled and nothing is re-sent.
    LegatoRig again;
    again.wait(100);
    again.part().reset(&again.stream);
    (void)sendNoteOn(again.part(), 60);
    (void)sendNoteOn(again.part(), 64); // 60 pending on part 0
    (void)sendNoteOn(again.part(), 60); // 64 pending on part 10; 60 repeats from 64: part 3, not pending there
    EXPECT_EQ(again.recorder(3).notes(), (std::vector<int> { 60 }));
    (void)sendNoteOn(again.part(), 64); // 64 after 60: part 10, where its note-off is pending
    EXPECT_EQ(again.recorder(10).notes(), (std::vector<int> { 64 }));
    again.render(8000);
    EXPECT_TRUE(again.recorder(10).noteOffs().empty());
}

TEST(LegatoIntervalControl, AWrongChildCountSendsEverythingToPartZero)
{
    LegatoRig rig(12);
    rig.wait(10);
    rig.part().reset(&rig.stream);
    EXPECT_FALSE(rig.part().layoutValid());
    long size = 0;
    EXPECT_EQ(*rig.part().getData(Legato::kValidData, size), 0);
    for (int note : { 60, 64, 72, 50 })
        (void)sendNoteOn(rig.part(), note);
    rig.render(4096);
    EXPECT_EQ(rig.recorder(0).notes(), (std::vector<int> { 60, 64, 72, 50 }));
    EXPECT_EQ(rig.recorder(0).noteOffs().size(), 3u);
    for (int k = 1; k < 12; ++k)
        EXPECT_TRUE(rig.recorder(k).messages.empty()) << k;
}

TEST(LegatoIntervalControl, NotesOutsideTheTablesAndAFullPendingList)
{
    LegatoRig rig;
    rig.wait(1000);
    rig.part().reset(&rig.stream);
    (void)sendNoteOn(rig.part(), 100, 100, 100); // 200: part 0, not followed
    EXPECT_EQ(rig.recorder(0).notes(), (std::vector<int> { 100 }));
    EXPECT_EQ(rig.part().chosenPart(), -1);
    (void)sendRaw(rig.part(), 0x80, 100, 0);

    for (int note = 0; note < 128; ++note)
        (void)sendNoteOn(rig.part(), note);
    EXPECT_EQ(rig.part().pendingCount(), Legato::kPendingCapacity);
    for (int k = 0; k < 13; ++k)
        rig.recorder(k).messages.clear();
    (void)sendNoteOn(rig.part(), 125); // 127 cannot wait: its note-off goes at once to part 7
    EXPECT_EQ(rig.recorder(7).noteOffs(), (std::vector<std::array<long, 2>> { { 0, 127 } }));
    EXPECT_EQ(rig.part().pendingCount(), Legato::kPendingCapacity);
    rig.render(48000);
    EXPECT_EQ(rig.part().pendingCount(), 0);
}

TEST(LegatoIntervalControl, RenderAndMidiAreRealtimeClean)
{
    LegatoRig rig;
    for (int k = 0; k < 13; ++k)
        rig.recorder(k).record = false;
    rig.wait(5);
    rig.part().reset(&rig.stream);
    rig.render(512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int block = 0; block < 50; ++block) {
            for (int k = 0; k < 16; ++k) {
                if (k % 2 == 0)
                    (void)sendNoteOn(rig.part(), 50 + (block * 7 + k) % 20);
                else
                    (void)sendRaw(rig.part(), 0x80, 50 + (block * 7 + k - 1) % 20, 0);
            }
            rig.render(512);
        }
        counts = scope.counts();
    }
    EXPECT_GT(rig.recorder(0).received, 50);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace
