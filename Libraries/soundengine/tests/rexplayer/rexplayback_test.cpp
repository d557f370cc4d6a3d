// The loop-slice player in process over a recording child: the table and
// the factory, a new part's silence, sample-accurate slices, the split
// table and keytracking, loop length, bars, swing, quantise, host sync,
// position jumps, mutes, Latch, retrigger, the stop command and the stop
// sequence, and the audio thread under an editor at work.
#include "rexplayerrig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using rexsupport::Part;
using rexsupport::Rig;

TEST(RexPlayerModel, TableDefaultsAndFactory)
{
    Rig rig;
    EXPECT_EQ(rig.seq().getNumParameters(false), 12);
    EXPECT_EQ(rig.seq().getNumParameters(true), 21);
    EXPECT_STREQ(Part::PI()[0].name, "Latch");
    EXPECT_STREQ(Part::PI()[0].displayName, "Latch On/Off");
    EXPECT_STREQ(Part::PI()[11].name, "Length");
    EXPECT_STREQ(Part::PI()[12].name, "VARIATION1");
    EXPECT_STREQ(Part::PI()[19].name, "VARIATIONNAME4");
    EXPECT_EQ(Part::PI()[19].kind, static_cast<std::int32_t>(qkFourCC("text")));
    EXPECT_STREQ(Part::PI()[20].name, "IMPORT_REXFILE");
    EXPECT_EQ(rig.seq().splitNote(), 36);
    EXPECT_STREQ(rig.seq().variationName(3), "Variation 4");
    for (int v = 0; v < Part::kVariations; ++v) {
        EXPECT_EQ(rig.seq().variation(v).count, 0);
        EXPECT_EQ(rig.seq().loadedVariation(v).count, 16);
    }
    auto made = ZqPartFactory::builtIn().create("RexPlayer", nullptr, &rig.stream);
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<Part*>(made.get()), nullptr);
}

TEST(RexPlayerPlayback, ANewPartIsSilentAndStaysSoAfterRevertUntilLengthIsApplied)
{
    Rig rig;
    rig.note(60);
    rig.render(48000);
    EXPECT_TRUE(rig.notes().empty());
    EXPECT_FALSE(rig.seq().playing());
    // Revert brings the sixteen-slice bar back, but the loop length stays 0:
    // keys, an HQDepth change and blocks return and nothing sounds.
    ASSERT_TRUE(rig.seq().setData(Part::kRevert, nullptr, 0));
    EXPECT_EQ(rig.seq().variation(0).count, 16);
    EXPECT_FLOAT_EQ(rig.seq().loopLength(), 0.0f);
    rig.note(60);
    rig.seq().setParameter(Part::kHQDepth, 0.5f);
    rig.render(48000);
    EXPECT_TRUE(rig.notes().empty());
    EXPECT_FALSE(rig.seq().playing());
    // The loop length applied again: the bar plays.
    rig.seq().setParameter(Part::kHQDepth, 0.0f);
    rig.seq().setParameter(Part::kLength, rig.seq().getParameter(Part::kLength));
    rig.note(60, 0);
    rig.note(60);
    rig.render(24000);
    EXPECT_EQ(rig.notes().size(), 4u);
}

// Sixteen slices of a 4-beat bar on key 60: notes 24..39, one every
// sixteenth, each but the first preceded by the note-off of the one before,
// whatever the rate and the block split.
TEST(RexPlayerPlayback, SixteenSlicesOnTheirFramesAtAnyRateAndSplit)
{
    struct Case {
        float rate;
        long block;
    };
    for (const Case c : { Case { 48000.0f, 256 }, Case { 48000.0f, 1000 }, Case { 48000.0f, 64 },
             Case { 44100.0f, 256 }, Case { 96000.0f, 512 } }) {
        Rig rig(c.rate);
        ASSERT_TRUE(rig.load(0, Part::sixteenSliceBar()));
        rig.note(60);
        const double step = c.rate * 0.5 * 0.25; // frames per sixteenth at 120 BPM
        rig.render(static_cast<long>(step * 16.0 + 10.0), c.block);
        const auto notes = rig.notes();
        ASSERT_EQ(notes.size(), 17u) << c.rate << " " << c.block;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].bytes[1], 24 + (i % 16)) << i;
            EXPECT_EQ(notes[i].frame, static_cast<long>(std::floor(step * static_cast<double>(i) + 1e-6))) << i;
            EXPECT_EQ(notes[i].bytes[2], 100);
            EXPECT_FLOAT_EQ(rexsupport::floatAt(notes[i], 12), 1.0f);
            EXPECT_EQ(notes[i].bytes[16], 0);
        }
        // Note-offs: one before every slice but the first, on the same frame.
        const auto offs = rig.noteOffs();
        ASSERT_EQ(offs.size(), 16u);
        for (std::size_t i = 0; i < offs.size(); ++i) {
            EXPECT_EQ(offs[i].bytes[1], 24 + i);
            EXPECT_EQ(offs[i].frame, notes[i + 1].frame);
        }
    }
}

// The split table: a key at or above the split note transposes the loop by
// key − 24 − split, scaled by keytracking; below it keys from 24 play slices.
TEST(RexPlayerKeys, SplitTableTranspositionAndSliceKeys)
{
    struct Case {
        float mode;
        int key;
        float keytrack;
        float pitch;
    };
    const Case cases[] = {
        { 0.3f, 60, 1.0f, 0.0f }, // "Loop from C1": key 60 untransposed
        { 0.3f, 72, 1.0f, 12.0f }, { 0.3f, 72, 0.5f, 6.0f },
        { 0.0f, 24, 1.0f, 0.0f }, // "Loop Only": key 24 untransposed
        { 0.0f, 0, 1.0f, -24.0f }, { 4.0f / 7.0f, 84, 1.0f, 0.0f }, // "Loop from C3"
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.load(0, Part::sixteenSliceBar()));
        rig.seq().setParameter(Part::kSplitMode, c.mode);
        rig.seq().setParameter(Part::kKeytrack, c.keytrack);
        rig.note(c.key);
        rig.render(256);
        const auto notes = rig.notes();
        ASSERT_EQ(notes.size(), 1u) << c.key;
        EXPECT_EQ(notes[0].bytes[1], 24);
        EXPECT_FLOAT_EQ(rexsupport::floatAt(notes[0], 8), c.pitch) << c.mode << " " << c.key;
    }
    // Keys 24..35 play slices 0..11 at once (split 36), 36 and up start the loop;
    // "Slices Only": no key starts it.
    Rig rig;
    ASSERT_TRUE(rig.load(0, Part::sixteenSliceBar()));
    for (int key = 20; key < 36; ++key)
        rig.note(key, 90);
    auto notes = rig.notes();
    ASSERT_EQ(notes.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(notes[static_cast<std::size_t>(i)].bytes[1], 24 + i);
        EXPECT_EQ(notes[static_cast<std::size_t>(i)].bytes[2], 90);
    }
    rig.note(30, 0);
    ASSERT_EQ(rig.noteOffs().size(), 1u);
    EXPECT_EQ(rig.noteOffs()[0].bytes[1], 30);
    EXPECT_FALSE(rig.seq().playing());
    rig.seq().setParameter(Part::kSplitMode, 1.0f); // "Slices Only"
    rig.note(127);
    rig.render(512);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_EQ(rig.notes().size(), 12u); // key 127 is slice 103: past the phrase
}

TEST(RexPlayerKeys, ATransposedRecordKeepsItsOffsetForTheNoteOffAndDropsKeysPastTheKeyboard)
{
    Rig rig;
    ASSERT_TRUE(rig.load(0, Part::sixteenSliceBar()));
    // A note record for 48 carrying +12 is key 60; its note-off (48) stops the loop.
    rig.record(48, 100, 12);
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_FLOAT_EQ(rexsupport::floatAt(rig.notes().at(0), 8), 0.0f);
    rig.note(48, 0, 0x80);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    // Note 127 plus a transposition leaves the keyboard, and a record's note
    // byte above 127 is no key: both dropped, never used as an index.
    rig.record(127, 100, 5);
    rig.record(200, 100, 0);
    rig.note(200, 0, 0x80);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
}

TEST(RexPlayerLoop, LengthCutsAtPositionPlusAFiftiethAndBarsFold)
{
    // "1 Bar" of a 2-bar phrase at 4 beats per bar: an event at 3.95 still plays, one at 3.96 does not.
    for (const auto& [last, expected] : { std::pair<float, int> { 3.95f, 3 }, { 3.96f, 2 } }) {
        Rig rig;
        ASSERT_TRUE(rig.load(0, rexsupport::phraseAt({ 0.0f, 2.0f, last, 5.0f }, 8.0f)));
        rig.seq().setParameter(Part::kLength, 0.25f);
        EXPECT_FLOAT_EQ(rig.seq().loopLength(), 4.0f);
        EXPECT_EQ(rig.seq().numEvents(), expected) << last;
        // "Original" keeps the phrase's own length; "4 Bar" only shortens.
        rig.seq().setParameter(Part::kLength, 1.0f);
        EXPECT_FLOAT_EQ(rig.seq().loopLength(), 8.0f);
        rig.seq().setParameter(Part::kLength, 0.0f);
        EXPECT_FLOAT_EQ(rig.seq().loopLength(), 8.0f);
        EXPECT_EQ(rig.seq().numEvents(), 4);
    }
    for (const auto& [bar, folded] :
        { std::pair<double, float> { 12.0, 6.0f }, { 16.0, 4.0f }, { 1.0, 2.0f }, { 3.0, 3.0f }, { 0.0, 4.0f } }) {
        EXPECT_FLOAT_EQ(Part::foldBeatsPerBar(bar), folded) << bar;
    }
    Rig rig;
    rig.stream.setBeatsPerBar(12.0);
    rig.seq().reset(&rig.stream);
    EXPECT_FLOAT_EQ(rig.seq().beatsPerBar(), 6.0f);
}

TEST(RexPlayerTiming, SwingQuantiseAndSpeed)
{
    // Swing "1/16" at 100 %: 0.25 is late by 0.25 / 3 beat, 0.125 by 0.125 / 3.
    {
        Rig rig;
        ASSERT_TRUE(rig.load(0, rexsupport::phraseAt({ 0.0f, 0.125f, 0.25f }, 4.0f)));
        rig.seq().setParameter(Part::kSwingDepth, 1.0f);
        rig.note(60);
        rig.render(12000);
        const auto notes = rig.notes();
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].frame, 0);
        EXPECT_NEAR(notes[1].frame, (0.125 + 0.125 / 3.0) * 24000.0, 1.0);
        EXPECT_NEAR(notes[2].frame, (0.25 + 0.25 / 3.0) * 24000.0, 1.0);
        // The display shows the swung starts too.
        long size = 0;
        const auto* display = reinterpret_cast<const Part::Display*>(rig.seq().getData(Part::kDisplayBlock, size));
        ASSERT_EQ(size, 1480);
        EXPECT_NEAR(display->start[2], 0.25f + 0.25f / 3.0f, 1e-4f);
    }
    // Quantise "1/16" at 100 %: 0.3 goes to 0.25; Speed "Double" halves every wait.
    {
        Rig rig;
        ASSERT_TRUE(rig.load(0, rexsupport::phraseAt({ 0.0f, 0.3f, 1.0f }, 4.0f)));
        rig.seq().setParameter(Part::kHQGrid, 2.0f / 3.0f);
        rig.seq().setParameter(Part::kHQDepth, 1.0f);
        rig.seq().setParameter(Part::kSpeed, 1.0f);
        rig.render(256);
        EXPECT_FLOAT_EQ(rig.seq().speedFactor(), 2.0f);
        rig.note(60);
        rig.render(24000);
        const auto notes = rig.notes();
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[1].frame - notes[0].frame, 3000);
        EXPECT_EQ(notes[2].frame - notes[0].frame, 12000);
    }
}

TEST(RexPlayerTiming, HostSyncAndPositionJumps)
{
    // Host sync, transport running, 4 beats per bar, beat 10.5 and a 2-beat
    // loop: a loop key starts at 2.5 − 2.0 = 0.5, so the event at 0.5 sounds first.
    Rig rig;
    ASSERT_TRUE(rig.load(0, rexsupport::phraseAt({ 0.0f, 0.5f, 1.0f, 1.5f }, 2.0f)));
    rig.seq().setParameter(Part::kHostSync, 1.0f);
    (void)rig.stream.setCurrentBeat(10.5);
    rig.seq().resync(qkDSP::kResyncRunning, 0.0);
    rig.note(60);
    rig.render(256);
    ASSERT_EQ(rig.notes().size(), 1u);
    EXPECT_EQ(rig.notes()[0].bytes[1], 25);
    EXPECT_EQ(rig.notes()[0].frame, 0);
    // A jump of 0.01 either way is ignored; 0.02 re-aligns to the host's bar.
    rig.render(6000);
    long size = 0;
    const float before = *reinterpret_cast<const float*>(rig.seq().getData(Part::kPositionPlus8, size));
    (void)rig.stream.setCurrentBeat(12.0);
    rig.seq().resync(0, 0.01);
    rig.seq().resync(0, -0.01);
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(rig.seq().getData(Part::kPositionPlus8, size)), before);
    const std::size_t heard = rig.notes().size();
    rig.seq().resync(0, 0.02);
    rig.render(256);
    ASSERT_EQ(rig.notes().size(), heard + 1);
    EXPECT_EQ(rig.notes().back().bytes[1], 24); // beat 12 is the bar's start: slice 0
    // The transport stopping stops the loop.
    rig.seq().resync(qkDSP::kResyncStopped, 0.0);
    EXPECT_FALSE(rig.seq().playing());
}

TEST(RexPlayerPlayback, AMutedEventLetsTheSliceBeforeItSoundOn)
{
    Rig rig;
    Part::Phrase phrase = rexsupport::phraseAt({ 0.0f, 1.0f, 2.0f, 3.0f }, 4.0f);
    phrase.events[1].flags = 1;
    ASSERT_TRUE(rig.load(0, phrase));
    rig.note(60);
    rig.render(96000);
    const auto notes = rig.notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].bytes[1], 26);
    EXPECT_EQ(notes[1].frame, 48000);
    ASSERT_EQ(rig.noteOffs().size(), 2u);
    EXPECT_EQ(rig.noteOffs()[0].frame, 48000); // no note-off at the muted event's 24000
    long size = 0;
    const auto* display = reinterpret_cast<const Part::Display*>(rig.seq().getData(Part::kDisplayBlock, size));
    EXPECT_EQ(display->count, 4);
    EXPECT_EQ(display->active[1], 0);
    EXPECT_FLOAT_EQ(display->duration[0], 2.0f); // slice 0 lasts over the muted event
    EXPECT_FLOAT_EQ(display->duration[1], 1.0f);
    EXPECT_FLOAT_EQ(display->duration[3], 1.0f);
    EXPECT_EQ(display->sliceShown[2], 2);
}

// An event whose edited slice lies past the keyboard (slice 110: note 134)
// keeps its time but sends nothing; the slice before it sounds on.
TEST(RexPlayerPlayback, ASliceNotePastTheKeyboardIsDropped)
{
    Rig rig;
    Part::Phrase phrase = rexsupport::phraseAt({ 0.0f, 1.0f, 2.0f, 3.0f }, 4.0f);
    phrase.events[2].note = 134;
    ASSERT_TRUE(rig.load(0, phrase));
    rig.note(60);
    rig.render(96000);
    const auto notes = rig.notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].bytes[1], 25);
    EXPECT_EQ(notes[2].bytes[1], 27);
    EXPECT_EQ(notes[2].frame, 72000);
    for (const auto& off : rig.noteOffs())
        EXPECT_LE(off.bytes[1], 127);
}

TEST(RexPlayerKeys, LatchRetriggerAndTheStopCommand)
{
    Rig rig;
    ASSERT_TRUE(rig.load(0, Part::sixteenSliceBar()));
    // Without Latch the release stops the loop; with Latch it runs on until Latch goes off.
    rig.note(60);
    rig.render(6000);
    rig.note(60, 0);
    EXPECT_FALSE(rig.seq().playing());
    rig.seq().setParameter(Part::kLatch, 1.0f);
    rig.note(60);
    rig.note(60, 0);
    rig.render(12000);
    EXPECT_TRUE(rig.seq().playing());
    rig.seq().setParameter(Part::kLatch, 0.0f);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    // A second key without retrigger keeps the position; with retrigger it starts over.
    rig.recorder().messages.clear();
    rig.note(60);
    const long start = rig.recorder().rendered;
    rig.render(7000);
    rig.note(62);
    rig.render(11256);
    // The slice already scheduled keeps its transposition; the ones after take key 62's.
    ASSERT_EQ(rig.notes().size(), 4u);
    EXPECT_EQ(rig.notes()[2].frame - start, 12000);
    EXPECT_EQ(rig.notes()[2].bytes[1], 26);
    EXPECT_FLOAT_EQ(rexsupport::floatAt(rig.notes()[2], 8), 0.0f);
    EXPECT_EQ(rig.notes()[3].frame - start, 18000);
    EXPECT_FLOAT_EQ(rexsupport::floatAt(rig.notes()[3], 8), 2.0f);
    rig.seq().setParameter(Part::kRetrigger, 1.0f);
    rig.note(64);
    rig.render(256);
    ASSERT_EQ(rig.notes().size(), 5u);
    EXPECT_EQ(rig.notes()[4].bytes[1], 24);
    // "Zqzz" with loop keys held: plays on until they are let go, then stops even with Latch.
    rig.seq().setParameter(Part::kLatch, 1.0f);
    ASSERT_TRUE(rig.seq().setData(Part::kStopCommand, nullptr, 0));
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_TRUE(rig.seq().pendingStop());
    rig.note(60, 0);
    rig.note(62, 0);
    EXPECT_TRUE(rig.seq().playing());
    rig.note(64, 0);
    EXPECT_FALSE(rig.seq().playing());
    // With no key held it stops at the next block.
    rig.seq().setParameter(Part::kLatch, 0.0f);
    rig.note(60);
    ASSERT_TRUE(rig.seq().playing());
    rig.note(60, 0);
    rig.seq().setParameter(Part::kLatch, 1.0f);
    rig.note(60);
    rig.note(60, 0);
    EXPECT_FALSE(rig.seq().playing()); // the stop command's release rule holds from then on
}

TEST(RexPlayerPlayback, TheStopSequenceEmptiesTheRingAndSendsTheLastPitch)
{
    Rig rig;
    ASSERT_TRUE(rig.load(0, Part::sixteenSliceBar()));
    unsigned char pitch[20] = { 0x30, 0x05, 0x06, 0x07 };
    const float bend = 0.5f;
    std::memcpy(pitch + 4, &bend, 4);
    (void)rig.seq().midi(pitch);
    ASSERT_FALSE(rig.recorder().messages.empty());
    EXPECT_EQ(rig.recorder().messages.back().bytes[0], 0x30); // passed on
    rig.note(60);
    rig.render(3000);
    rig.recorder().messages.clear();
    rig.note(60, 0);
    rig.render(24000);
    const auto& messages = rig.recorder().messages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].bytes[0], 0xB0);
    EXPECT_EQ(messages[0].bytes[1], 0x7B);
    EXPECT_EQ(messages[1].bytes[0], 0x30);
    EXPECT_EQ(messages[1].bytes[1], 0x05);
    EXPECT_EQ(messages[1].bytes[2], 0x06);
    EXPECT_EQ(rig.seq().eventCount(), 0);
}

// The audio thread plays while the editor loads, reverts, pastes, edits and
// randomises and changes parameters: nothing is allocated, no lock is
// waited on and nothing is logged there, and every slice stays a real one.
TEST(RexPlayerThreads, TheAudioThreadUnderAnEditorAtWork)
{
    Rig rig;
    ASSERT_TRUE(rig.load(0, Part::sixteenSliceBar()));
    rig.seq().setParameter(Part::kLatch, 1.0f);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts {};
    std::thread audio([&] {
        std::vector<float> buffer(128);
        float* channels[2] = { buffer.data(), buffer.data() };
        const ulvo::RealtimeScope scope;
        int k = 0;
        while (running.load()) {
            if (k++ % 40 == 0) {
                const unsigned char on[4] = { 0x90, static_cast<unsigned char>(60 + k / 40 % 12), 100, 0 };
                (void)rig.seq().midi(on);
            }
            long flags = 0;
            rig.seq().render(channels, channels, 128, flags, 0);
            (void)rig.stream.updateCurrentBeat(128);
            blocks.fetch_add(1);
        }
        counts = scope.counts();
    });
    const auto phrase = rexsupport::blockOf(rexsupport::phraseAt({ 0.0f, 0.5f, 1.0f, 2.75f, 3.5f }, 4.0f));
    const std::int32_t edit[4] = { 1, Part::kEditToggleMute, 0, 0 };
    for (int round = 0; round < 200 || blocks.load() < 400; ++round) {
        (void)rig.seq().setData(Part::kVariation1 + round % 2, phrase.data(), static_cast<long>(phrase.size()));
        (void)rig.seq().setData(Part::kRandomise, nullptr, 0);
        (void)rig.seq().setData(Part::kEditCommand, edit, sizeof edit);
        (void)rig.seq().setData(round % 3 ? Part::kRevert : Part::kPaste, nullptr, 0);
        (void)rig.seq().setData(Part::kCopy, nullptr, 0);
        rig.seq().setParameter(Part::kCurVariation, static_cast<float>(round % 2) / 3.0f);
        rig.seq().setParameter(Part::kHQDepth, static_cast<float>(round % 5) / 4.0f);
        rig.seq().setParameter(Part::kSpeed, static_cast<float>(round % 3) / 2.0f);
        rig.seq().setParameter(Part::kLength, static_cast<float>(round % 5) / 4.0f);
        long size = 0;
        (void)rig.seq().getData(Part::kDisplayBlock, size);
        std::this_thread::yield();
    }
    running.store(false);
    audio.join();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
    for (const auto& m : rig.recorder().messages) {
        if (m.bytes[0] == 0x10) {
            EXPECT_LE(m.bytes[1], 127);
        }
    }
    EXPECT_FALSE(rig.notes().empty());
}

} // namespace

// A pass that fits inside one block (events on one beat, or closer than a
// block) wraps by the loop length like any other: each event sounds once a
// pass, and the block returns.
TEST(RexPlayerLoop, APassInsideOneBlockWrapsOncePerLoop)
{
    struct Case {
        std::initializer_list<float> beats;
        long firstFrame; // at 48 kHz, 120 BPM
        long block;
    };
    for (const Case& c : { Case { { 0.0f, 0.0f }, 0, 256 }, Case { { 0.5f, 0.5f, 0.5f }, 12000, 256 },
             Case { { 0.5f, 0.505f }, 12000, 1024 } }) {
        Rig rig(48000.0f);
        const auto phrase = rexsupport::phraseAt(c.beats, 4.0f);
        ASSERT_TRUE(rig.load(0, phrase));
        rig.note(60);
        rig.render(96000 * 2 + 20000, c.block);
        const auto notes = rig.notes();
        const std::size_t perPass = c.beats.size();
        ASSERT_EQ(notes.size(), 3 * perPass) << c.firstFrame;
        for (std::size_t i = 0; i < notes.size(); ++i)
            EXPECT_NEAR(notes[i].frame, c.firstFrame + 96000 * static_cast<long>(i / perPass), 250) << i;
    }
}
