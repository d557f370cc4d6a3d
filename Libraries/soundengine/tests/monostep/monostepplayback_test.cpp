// The mono step sequencer in process over a recording child: the tables,
// the starter pattern on its frames at any rate and block split, key root,
// pattern keys, latch, loops (wrap and ping-pong), chords, scales, grooves,
// speed, resync, notes past MIDI's range, and the audio thread under an
// editor that keeps changing things.
#include "seqchainrig.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace monosteptest
{

using Seq = MonoStepSequencer;

class Recorder : public seqsupport::RecordingChild
{
public:
    Recorder()
        : RecordingChild(1 << 15)
    {
    }
    // Note records as (frame, note).
    std::vector<std::pair<long, int>> notes() const
    {
        std::vector<std::pair<long, int>> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == 0x10)
                out.emplace_back(m.frame, m.bytes[1]);
        }
        return out;
    }
    std::vector<int> noteNumbers() const
    {
        std::vector<int> out;
        for (const auto& n : notes())
            out.push_back(n.second);
        return out;
    }
    // Note-offs that are not the ones sent just before a note of the same frame.
    std::vector<std::pair<long, int>> releases() const
    {
        std::vector<std::pair<long, int>> out;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const Message& m = messages[i];
            if (m.bytes[0] != 0x80)
                continue;
            const bool beforeNote = i + 1 < messages.size() && messages[i + 1].bytes[0] == 0x10
                && messages[i + 1].bytes[1] == m.bytes[1] && messages[i + 1].frame == m.frame;
            if (!beforeNote)
                out.emplace_back(m.frame, m.bytes[1]);
        }
        return out;
    }
    int allNotesOff() const
    {
        int n = 0;
        for (const Message& m : messages)
            n += m.bytes[0] == 0xB0 && m.bytes[1] == 0x7B ? 1 : 0;
        return n;
    }
};

using Rig = seqsupport::ChainRig<Seq, Recorder>;

float choice(long parameter, int index)
{
    return Seq::PI()[parameter].type->int2value(index);
}

// Pattern 1's lane 1 with steps 0..15 on, step s `pitchOffset` s (notes 24 + s), the loop given.
Seq::SeqPatt countingPattern(int loopStart, int loopEnd, bool pingPong)
{
    Seq::SeqPatt p = Seq::emptyPattern();
    Seq::SeqLane& lane = p.lanes[0];
    lane.active = 1;
    lane.loopStart = loopStart;
    lane.loopEnd = loopEnd;
    lane.pingPong = pingPong ? 1 : 0;
    for (int s = 0; s < 16; ++s) {
        lane.steps[static_cast<std::size_t>(s)].flags = 1;
        lane.steps[static_cast<std::size_t>(s)].pitchOffset = s;
    }
    return p;
}

void setPattern(Seq& seq, int index, const Seq::SeqPatt& p)
{
    ASSERT_TRUE(seq.setData(Seq::kPatt1 + index, &p, static_cast<long>(sizeof p)));
}

TEST(MonoStepTables, LengthsChordsScalesAndShapes)
{
    EXPECT_FLOAT_EQ(Seq::stepLength(2), 0.25f);
    EXPECT_FLOAT_EQ(Seq::stepLength(5), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(Seq::stepLength(99), 2.0f / 3.0f); // out of range: the nearest entry
    struct Length {
        int index;
        float beats;
        const char* name;
    };
    for (const Length& l : { Length { 0, 0.0625f, "1/64" }, Length { 6, 0.25f, "1/16" }, Length { 10, 0.75f, "1/8P" },
             Length { 18, 4.0f, "4/4" }, Length { 24, 16.0f, "16/4" } }) {
        EXPECT_FLOAT_EQ(Seq::noteLengthBeats(l.index), l.beats) << l.index;
        EXPECT_STREQ(Seq::noteLengthName(l.index), l.name);
    }
    struct Chord {
        int index;
        const char* name;
        std::vector<int> notes;
    };
    for (const Chord& c : { Chord { 1, "Major", { 36, 43, 48, 52, 55, 60 } },
             Chord { 14, "dim", { 36, 42, 48, 51, 54, 60 } }, Chord { 26, "Major 7b9", { 36, 43, 46, 52, 55, 61 } } }) {
        const int* v = Seq::chordVoicing(c.index);
        ASSERT_NE(v, nullptr);
        std::vector<int> notes;
        for (int k = 0; k < 10 && v[k] >= 0; ++k)
            notes.push_back(v[k]);
        EXPECT_EQ(notes, c.notes) << c.name;
        EXPECT_STREQ(Seq::chordName(c.index), c.name);
    }
    EXPECT_EQ(Seq::chordVoicing(0), nullptr);
    EXPECT_EQ(Seq::chordVoicing(27), nullptr);
    EXPECT_STREQ(Seq::chordName(0), "-");
    struct Correction {
        int scale;
        int distance;
        int correction;
    };
    for (const Correction& c : { Correction { 0, 1, 0 }, Correction { 1, 1, 1 }, Correction { 2, 4, -1 },
             Correction { 3, 11, -1 }, Correction { 4, 1, 2 }, Correction { 4, 13, 2 }, Correction { 9, 1, 0 } })
        EXPECT_EQ(Seq::scaleCorrection(c.scale, c.distance), c.correction) << c.scale << " " << c.distance;
    EXPECT_FLOAT_EQ(Seq::grooveShape(Seq::kLaidBack, 0), 0.4f);
    EXPECT_FLOAT_EQ(Seq::grooveShape(Seq::kLaidBack, 16), 0.4f); // after the 16th, the first again
    EXPECT_FLOAT_EQ(Seq::grooveShape(Seq::kAhead, 6), 0.0f);
    EXPECT_FLOAT_EQ(Seq::speedFactorOf(2), 2.0f);
    EXPECT_FLOAT_EQ(Seq::speedFactorOf(7), 1.0f);
}

TEST(MonoStepTables, TheParameterTable)
{
    Rig rig;
    Seq& seq = rig.seq();
    EXPECT_EQ(seq.getNumParameters(true), 55);
    EXPECT_EQ(seq.getNumParameters(false), 26);
    struct Row {
        long index;
        const char* name;
        const char* label;
        float value;
    };
    for (const Row& r : { Row { 0, "Active", "Modul Active", 1.0f }, Row { 1, "Latch", "Latch", 1.0f },
             Row { 2, "MasterGrooveDepth", "Master Groove", 1.0f }, Row { 9, "LaneActive1", "Lane 1 Active", 1.0f },
             Row { 17, "LaneType1", "Lane 1 Type", 0.0f }, Row { 18, "LaneType2", "Lane 2 Type", 1.0f },
             Row { 25, "Speed", "Speed", 0.5f }, Row { 37, "Patt12", "Patt 12", 0.0f },
             Row { 49, "PattName12", "PattName 12", 0.0f }, Row { 50, "ViewStep", "Edit Steps Select", 0.0f },
             Row { 53, "CurOutputs", "Current Outputs", 0.0f }, Row { 54, "RESET_NONSAVEABLE_PARAMS", "", 0.0f } }) {
        const qkParameterInfo* info = seq.getParameterInfo(r.index);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, r.name);
        EXPECT_STREQ(info->displayName, r.label);
        EXPECT_FLOAT_EQ(seq.getParameter(r.index), r.value) << r.name;
        EXPECT_EQ(seq.getParameterIndex(r.name, 0), r.index);
    }
    EXPECT_EQ(seq.getParameterInfo(Seq::kPattName1)->kind, static_cast<std::int32_t>(qkFourCC("text")));
    EXPECT_EQ(seq.getParameterInfo(Seq::kPatt1)->type, nullptr);
}

TEST(MonoStepPlayback, AFreshPartPlaysEighthsOnTheirFramesAtAnyRateAndBlock)
{
    for (const auto& [rate, block] :
        { std::pair<float, long> { 48000.0f, 256 }, { 48000.0f, 1000 }, { 44100.0f, 100 }, { 96000.0f, 64 } }) {
        Rig rig(rate);
        rig.note(36);
        rig.render(static_cast<long>(rate) * 2, block);
        const long eighth = static_cast<long>(rate) / 4;
        std::vector<std::pair<long, int>> expected;
        std::vector<std::pair<long, int>> offs;
        for (long k = 0; k < 8; ++k) {
            expected.emplace_back(k * eighth, 24);
            offs.emplace_back(k * eighth + eighth / 2, 24);
        }
        EXPECT_EQ(rig.recorder().notes(), expected) << rate << " " << block;
        EXPECT_EQ(rig.recorder().releases(), offs) << rate << " " << block;
        // One pending record of the running lane, nothing else.
        EXPECT_EQ(rig.seq().eventCount(), 1);
    }
}

TEST(MonoStepPlayback, KeyRootKeysTransposeAndStartNothing)
{
    Rig rig;
    rig.note(60);
    rig.render(24000);
    EXPECT_TRUE(rig.recorder().notes().empty());
    EXPECT_FALSE(rig.seq().playing());
    rig.note(67);
    EXPECT_EQ(rig.seq().keyNote(), 7);
    rig.note(36);
    rig.render(13000);
    EXPECT_EQ(rig.recorder().noteNumbers(), (std::vector<int> { 31, 31 }));
    // Keys between 48 and 59 and note-offs from 60 up are taken without effect.
    rig.note(50);
    rig.note(67, 0, 0x80);
    EXPECT_EQ(rig.seq().keyNote(), 7);
}

TEST(MonoStepPlayback, APatternKeySwitchesAtTheLanesPositions)
{
    Rig rig;
    Seq::SeqPatt two = countingPattern(0, 16, false);
    for (auto& step : two.lanes[0].steps)
        step.pitchOffset = 12;
    setPattern(rig.seq(), 1, two);
    rig.note(36);
    rig.render(7200); // 0.3 beat
    rig.note(36); // the pattern already playing: nothing changes
    EXPECT_EQ(rig.recorder().notes().size(), 1u);
    rig.note(37);
    EXPECT_EQ(rig.seq().currentPattern(), 1);
    rig.render(24000 - 7200);
    // Pattern 2 every sixteenth from the next step on: 0.5 and 0.75 beat.
    EXPECT_EQ(rig.recorder().notes(), (std::vector<std::pair<long, int>> { { 0, 24 }, { 12000, 36 }, { 18000, 36 } }));
}

TEST(MonoStepPlayback, LatchKeepsItRunningUntilSwitchedOff)
{
    Rig rig;
    rig.note(36);
    rig.render(1000);
    rig.note(36, 0, 0x80);
    rig.render(30000);
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_EQ(rig.recorder().notes().size(), 3u);
    rig.seq().setParameter(Seq::kLatch, 0.0f);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_EQ(rig.recorder().allNotesOff(), 2); // the one of reset, then the stop's
    rig.render(48000);
    EXPECT_EQ(rig.recorder().notes().size(), 3u);

    // Latch off: the release stops at once.
    rig.note(36);
    rig.render(1000);
    rig.note(36, 0, 0x80);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_EQ(rig.recorder().allNotesOff(), 3);
    EXPECT_EQ(rig.seq().eventCount(), 0);
}

TEST(MonoStepPlayback, LoopsWrapOrRunBackAndForthOnExactFrames)
{
    struct Case {
        bool pingPong;
        std::vector<int> steps;
    };
    for (const Case& c : { Case { false, { 4, 5, 6, 7, 4, 5, 6, 7, 4, 5 } },
             Case { true, { 4, 5, 6, 7, 7, 6, 5, 4, 4, 5, 6, 7, 7 } } }) {
        for (const long block : { 256L, 77L }) {
            Rig rig;
            setPattern(rig.seq(), 0, countingPattern(4, 8, c.pingPong));
            rig.note(36);
            rig.render(6000 * static_cast<long>(c.steps.size()) - 100, block);
            const auto notes = rig.recorder().notes();
            ASSERT_EQ(notes.size(), c.steps.size()) << c.pingPong << " " << block;
            for (std::size_t k = 0; k < notes.size(); ++k) {
                EXPECT_EQ(notes[k].second - 24, c.steps[k]) << c.pingPong << " " << k;
                EXPECT_EQ(notes[k].first, static_cast<long>(6000 * k)) << c.pingPong << " " << block << " " << k;
            }
        }
    }
}

TEST(MonoStepPlayback, TwoLanesOfThreeAndFourStepsMeetAfterTwelve)
{
    Rig rig;
    Seq::SeqPatt p = countingPattern(0, 3, false);
    p.lanes[1] = p.lanes[0];
    p.lanes[1].laneType = 0;
    p.lanes[1].loopEnd = 4;
    for (auto& step : p.lanes[1].steps)
        step.pitchOffset += 40;
    setPattern(rig.seq(), 0, p);
    rig.seq().setParameter(Seq::kLaneType1 + 1, choice(Seq::kLaneType1 + 1, 0));
    rig.note(36);
    rig.render(6000 * 13 - 100);
    std::vector<int> together;
    for (const auto& n : rig.recorder().notes()) {
        if (n.second == 24 && n.first > 0)
            together.push_back(static_cast<int>(n.first / 6000));
    }
    // Lane 1 is back on its step 0 at steps 3, 6, 9, 12; lane 2's step 0 with it at 12.
    EXPECT_EQ(together, (std::vector<int> { 3, 6, 9, 12 }));
    int both = 0;
    for (const auto& n : rig.recorder().notes())
        both += n.first == 12 * 6000 && (n.second == 24 || n.second == 64) ? 1 : 0;
    EXPECT_EQ(both, 2);
}

TEST(MonoStepPlayback, AChordSendsEachNoteAfterItsNoteOffAndSixReleases)
{
    Rig rig;
    Seq::SeqPatt p = Seq::emptyPattern();
    p.lanes[0].active = 1;
    p.lanes[0].steps[0].flags = 1;
    p.lanes[0].steps[0].chordType = 1;
    setPattern(rig.seq(), 0, p);
    rig.note(36);
    rig.render(5000);
    const std::vector<int> chord { 24, 31, 36, 40, 43, 48 };
    EXPECT_EQ(rig.recorder().noteNumbers(), chord);
    const auto& m = rig.recorder().messages;
    ASSERT_GE(m.size(), 13u);
    for (std::size_t k = 0; k < chord.size(); ++k) {
        EXPECT_EQ(m[1 + 2 * k].bytes[0], 0x80);
        EXPECT_EQ(m[1 + 2 * k].bytes[1], chord[k]);
        EXPECT_EQ(m[2 + 2 * k].bytes[1], chord[k]);
    }
    rig.render(2000);
    std::vector<std::pair<long, int>> offs;
    for (const int n : chord)
        offs.emplace_back(6000, n);
    EXPECT_EQ(rig.recorder().releases(), offs);
}

TEST(MonoStepPlayback, ALongNoteOfTheSamePitchLosesItsReleaseToTheNextStep)
{
    Rig rig;
    Seq::SeqPatt p = Seq::emptyPattern();
    p.lanes[0].active = 1;
    p.lanes[0].loopEnd = 4;
    p.lanes[0].steps[0] = Seq::SeqStep { 1, 0, 100, 0, 18, 0.0f }; // 4/4 long
    p.lanes[0].steps[2] = Seq::SeqStep { 1, 0, 100, 0, 6, 0.0f };
    setPattern(rig.seq(), 0, p);
    rig.note(36);
    rig.render(97000);
    // Step 2 cancels the long note's release (due at 96000) and is released 1/16 later; every beat the same.
    EXPECT_EQ(rig.recorder().releases(),
        (std::vector<std::pair<long, int>> { { 18000, 24 }, { 42000, 24 }, { 66000, 24 }, { 90000, 24 } }));
}

TEST(MonoStepPlayback, ScalesCorrectNotesOffTheKey)
{
    struct Case {
        int scaleType; // choice index: 2 Major, 3 Minor
        int pitchOffset;
        int note;
    };
    for (const Case& c : { Case { 2, 1, 26 }, Case { 3, 1, 26 }, Case { 3, 4, 27 }, Case { 1, 1, 25 } }) {
        Rig rig;
        Seq::SeqPatt p = countingPattern(0, 1, false);
        p.lanes[0].steps[0].pitchOffset = c.pitchOffset;
        setPattern(rig.seq(), 0, p);
        rig.seq().setParameter(Seq::kScaleType, choice(Seq::kScaleType, c.scaleType));
        rig.seq().setParameter(Seq::kScaleRoot, choice(Seq::kScaleRoot, 4)); // C
        rig.note(36);
        rig.render(1000);
        EXPECT_EQ(rig.recorder().noteNumbers(), (std::vector<int> { c.note })) << c.scaleType << " " << c.pitchOffset;
    }
}

TEST(MonoStepPlayback, GroovesDelayTheirSixteenths)
{
    {
        Rig rig;
        rig.seq().setParameter(Seq::kGrooveMode, choice(Seq::kGrooveMode, 4)); // Laid Back
        rig.seq().setParameter(Seq::kGrooveDepth, 1.0f);
        rig.note(36);
        rig.render(13000);
        const auto notes = rig.recorder().notes();
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0].first, 1920); // 0.08 beat
        EXPECT_EQ(notes[1].first, 12480); // 0.5 + 0.02 beat
    }
    {
        // The master groove: entry 15 = 0.1, a 1/32 step half way into the 16th sixteenth.
        Rig rig;
        Seq::SeqPatt p = Seq::emptyPattern();
        p.lanes[0] = Seq::SeqLane {};
        p.lanes[0].active = 1;
        p.lanes[0].resolution = 0;
        p.lanes[0].loopEnd = 32;
        p.lanes[0].steps[31].flags = 1;
        setPattern(rig.seq(), 0, p);
        float groove[16] = {};
        groove[15] = 0.1f;
        EXPECT_FALSE(rig.seq().setData(Seq::kGrooveTableData, groove, 63));
        ASSERT_TRUE(rig.seq().setData(Seq::kGrooveTableData, groove, sizeof groove));
        rig.seq().setParameter(Seq::kMasterGrooveDepth, 0.5f);
        rig.note(36);
        rig.render(96000);
        const auto notes = rig.recorder().notes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].first, 93600L); // 3.875 + 0.025 beat
    }
}

TEST(MonoStepPlayback, DoubleSpeedHalvesEveryWait)
{
    Rig rig;
    rig.seq().setParameter(Seq::kSpeed, choice(Seq::kSpeed, 2));
    rig.render(256);
    rig.note(36);
    rig.render(13000);
    EXPECT_EQ(rig.recorder().notes(), (std::vector<std::pair<long, int>> { { 256, 24 }, { 6256, 24 }, { 12256, 24 } }));
    EXPECT_EQ(rig.recorder().releases().front(), std::make_pair(3256L, 24));
}

TEST(MonoStepPlayback, ASpeedChangeWhilePlayingKeepsTheStepsAndReschedules)
{
    Rig rig;
    rig.note(36);
    rig.render(24000);
    rig.seq().setParameter(Seq::kSpeed, choice(Seq::kSpeed, 2));
    rig.render(13000);
    EXPECT_EQ(rig.recorder().notes(),
        (std::vector<std::pair<long, int>> { { 0, 24 }, { 12000, 24 }, { 24000, 24 }, { 30000, 24 }, { 36000, 24 } }));
}

TEST(MonoStepPlayback, ResyncWithTheStopBitEmptiesTheRingAndSilences)
{
    Rig rig;
    rig.note(36);
    rig.render(3000);
    EXPECT_GT(rig.seq().eventCount(), 1);
    const int before = rig.recorder().allNotesOff();
    rig.seq().resync(2, 0.0);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_EQ(rig.seq().eventCount(), 0);
    EXPECT_EQ(rig.recorder().allNotesOff(), before + 1);
    rig.seq().resync(4, 0.0); // other bits: ignored
    EXPECT_FALSE(rig.seq().playing());
}

TEST(MonoStepPlayback, NotesPastMidisRangeAreDropped)
{
    Rig rig;
    Seq::SeqPatt p = Seq::emptyPattern();
    p.lanes[0].active = 1;
    p.lanes[0].steps[0] = Seq::SeqStep { 1, 24, 300, 19, 99, 0.0f }; // Major 9, velocity and length out of range
    setPattern(rig.seq(), 0, p);
    Seq::OutputSelection outputs[8] = {};
    outputs[0].selB = 5;
    ASSERT_TRUE(rig.seq().setData(Seq::kCurOutputs, outputs, sizeof outputs));
    rig.note(71); // key B
    rig.note(36);
    rig.render(1000);
    // 36, 43, 46, 52, 55, 62 → 119, 126, 129, 135, 138, 145: only the first two can sound.
    EXPECT_EQ(rig.recorder().noteNumbers(), (std::vector<int> { 119, 126 }));
    for (const auto& m : rig.recorder().messages) {
        if (m.bytes[0] == 0x10) {
            EXPECT_EQ(m.bytes[2], 127);
        }
    }
    EXPECT_EQ(rig.seq().eventCount(), 3); // two releases and the lane's next step
}

// Note 0 is a note like any other: its release is sent (a record whose note byte is 0 is still a release).
TEST(MonoStepPlayback, TheLowestNoteIsReleasedToo)
{
    Rig rig;
    Seq::SeqPatt p = countingPattern(0, 1, false);
    p.lanes[0].steps[0].pitchOffset = -24;
    setPattern(rig.seq(), 0, p);
    rig.note(36);
    rig.render(7000);
    EXPECT_EQ(rig.recorder().noteNumbers(), (std::vector<int> { 0, 0 }));
    EXPECT_EQ(rig.recorder().releases(), (std::vector<std::pair<long, int>> { { 6000, 0 } }));
}

TEST(MonoStepPlayback, AutomationLanesKeepTimeAndSendNothing)
{
    Rig rig;
    Seq::SeqPatt p = countingPattern(0, 16, false);
    p.lanes[0].laneType = 1;
    setPattern(rig.seq(), 0, p);
    rig.seq().setParameter(Seq::kLaneType1, choice(Seq::kLaneType1, 1));
    rig.note(36);
    rig.render(13000);
    EXPECT_TRUE(rig.recorder().notes().empty());
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_EQ(rig.seq().laneStepShown(0), 3);
    // A lane of an unknown type stops at its next step; the log line goes through the ring.
    p.lanes[0].laneType = 7;
    setPattern(rig.seq(), 0, p);
    rig.render(6000);
    EXPECT_EQ(rig.seq().laneStepShown(0), 4);
    rig.render(12000);
    EXPECT_EQ(rig.seq().laneStepShown(0), 4);
    EXPECT_EQ(rig.seq().eventCount(), 0);
    rig.seq().idle();
    EXPECT_EQ(rig.seq().droppedLogLines(), 0);
}

// Ten seconds of audio on a thread of its own while the editor loads
// patterns, toggles steps, drags loops and flips Latch and Speed.
TEST(MonoStepThreads, EditsWhileItRenders)
{
    Rig rig;
    Seq& seq = rig.seq();
    const Seq::SeqPatt block = countingPattern(2, 12, true);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, rig.stream, 40, 2, running, blocks, counts);
    const long tenSeconds = 48000L * 10 / 128;
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int step = 0;
    while ((blocks.load() < tenSeconds || step < 3000) && std::chrono::steady_clock::now() < cap) {
        const std::int32_t click[3] = { Seq::kMouseDown, 26 * (step % 16) + 4, 25 + 53 * (step % 2) };
        const std::int32_t up[3] = { Seq::kMouseUp, 0, 0 };
        const std::int32_t loopDown[3] = { Seq::kMouseDown, 414, 10 };
        const std::int32_t loopDrag[3] = { Seq::kDragX, 26 * (step % 12 + 2), 10 };
        switch (step++ % 6) {
        case 0:
            (void)seq.setData(Seq::kPatt1 + step % 2, &block, sizeof block);
            break;
        case 1:
            seq.setParameter(Seq::kLatch, static_cast<float>(step % 2));
            break;
        case 2:
            (void)seq.setData(Seq::kEditCommand, click, sizeof click);
            (void)seq.setData(Seq::kEditCommand, up, sizeof up);
            break;
        case 3:
            (void)seq.setData(Seq::kEditCommand, loopDown, sizeof loopDown);
            (void)seq.setData(Seq::kEditCommand, loopDrag, sizeof loopDrag);
            (void)seq.setData(Seq::kEditCommand, up, sizeof up);
            break;
        case 4:
            seq.setParameter(Seq::kSpeed, choice(Seq::kSpeed, step % 3));
            break;
        default:
            seq.idle();
            (void)seq.setData(qkFourCC("Zqzz"), nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    running.store(false);
    audio.join();
    EXPECT_GE(blocks.load(), tenSeconds);
    EXPECT_LE(seq.eventCount(), Seq::kEvents);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace monosteptest
