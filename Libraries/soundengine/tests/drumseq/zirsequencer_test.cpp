// The drum sequencer as the pad deck drives it: its parameter table, mute
// codes, pattern length rule and data blocks as tables, then playback timing
// against the note records its drum module receives, with several block splits.

#include "drumseqsupport.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpartfactory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace drumseq;
using Seq = ZIRSequencer;

namespace
{

constexpr long kBeat = 22050; // frames a beat at 120 BPM and 44.1 kHz

TEST(ZIRSequencer, ParameterTable)
{
    Rig rig;
    Seq& seq = rig.seq();
    EXPECT_EQ(seq.getNumParameters(false), 73);
    EXPECT_EQ(seq.getNumParameters(true), 75);
    struct Row {
        long index;
        const char* name;
        const char* label;
        float value;
        int flags;
    };
    const Row rows[] = {
        { 0, "Play", "Play", 0.0f, 2 },
        { 3, "CurrentPattern", "CurrentPattern", 0.0f, 2 },
        { 8, "GrooveDepth", "Groove", 0.0f, 0 },
        { 9, "Speed", "Speed", 0.5f, 2 },
        { 11, "VeloRes", "Velocity Resolution", 0.5f, 0 },
        { 12, "PatternChangeQuant", "Pattern Change Quant", 1.0f, 0 },
        { 13, "QuantizedOneShots", "Quantize Live Triggers", 1.0f, 0 },
        { 14, "QuantizeLatenessTolerance", "Quantize Lateness Tolerance", 0.5f, 0 },
        { 15, "EditAndRecordingResoStraight", "Resolution Straight", 0.34f, 0 },
        { 17, "Solo1", "Solo 1", 0.0f, 0 },
        { 32, "Mute8", "Mute 8", 0.0f, 0 },
        { 41, "DeleteWhileRepeat1", "DeleteWhileRepeat 1", 0.0f, 0 },
        { 56, "Steps8", "Pattern 8 Steps", 0.0f, 0 },
        { 57, "PatternHasSteps1", "Pattern 1 Has Steps", 0.0f, 0 },
        { 72, "Playing8", "Pad 8 Playing", 0.0f, 0 },
        { 73, "NoteOffResponse", "NoteOff Response ", 0.0f, 3 },
        { 74, "RenderProgress", "RenderProgress", 0.0f, 3 },
    };
    for (const Row& row : rows) {
        const qkParameterInfo* info = seq.getParameterInfo(row.index);
        ASSERT_NE(info, nullptr) << row.index;
        EXPECT_STREQ(info->name, row.name) << row.index;
        EXPECT_STREQ(info->displayName, row.label) << row.index;
        EXPECT_FLOAT_EQ(info->defaultValue, row.value) << row.index;
        EXPECT_EQ(info->flags, row.flags) << row.index;
        EXPECT_EQ(info->kind, 0) << row.index;
        EXPECT_EQ(seq.getParameterIndex(row.name, 0), row.index);
    }
    int count = 0;
    const char* const* speeds = seq.getParameterInfo(Seq::kSpeed)->type->getItemText(count);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(speeds[0], "Half");
    EXPECT_STREQ(speeds[2], "Double");
    EXPECT_EQ(seq.getParameterInfo(Seq::kSteps1)->type->numSteps(), 5);
}

TEST(ZIRSequencer, LaneMuteCodes)
{
    struct Case {
        std::vector<int> solo;
        std::vector<int> mute;
        std::array<int, 8> codes;
    };
    const Case cases[] = {
        { {}, {}, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { {}, { 2 }, { 0, 0, 2, 0, 0, 0, 0, 0 } },
        { { 1 }, {}, { 3, 1, 3, 3, 3, 3, 3, 3 } },
        { { 1 }, { 1, 4 }, { 3, 4, 3, 3, 2, 3, 3, 3 } },
    };
    for (const Case& c : cases) {
        Rig rig;
        for (const int lane : c.solo)
            rig.param(Seq::kSolo1 + lane, 1.0f);
        for (const int lane : c.mute)
            rig.param(Seq::kMute1 + lane, 1.0f);
        long size = 0;
        const char* data = rig.seq().getData(Seq::kLaneMuteStates, size);
        ASSERT_EQ(size, 32);
        std::array<int, 8> codes {};
        std::memcpy(codes.data(), data, 32);
        EXPECT_EQ(codes, c.codes);
    }
    Rig rig;
    rig.param(Seq::kSolo1, 1.0f);
    rig.param(Seq::kMute1, 1.0f);
    rig.param(Seq::kSolo1, 0.0f);
    long size = 0;
    EXPECT_EQ(reinterpret_cast<const std::int32_t*>(rig.seq().getData(Seq::kLaneMuteStates, size))[0], 2)
        << "un-soloing a soloed, muted lane";
}

TEST(ZIRSequencer, PatternLengthRuleAndBarCopies)
{
    struct Case {
        float value;
        float length;
        float stepLength;
        int steps;
    };
    const Case cases[] = { { 0.0f, 4, 0.125f, 32 }, { 0.2f, 8, 0.125f, 64 }, { 0.4f, 16, 0.125f, 128 },
        { 0.6f, 4, 0.16666667f, 24 }, { 0.8f, 8, 0.16666667f, 48 }, { 1.0f, 16, 0.16666667f, 96 } };
    for (const Case& c : cases) {
        Rig rig;
        rig.setStep(0, 0, 0);
        rig.param(Seq::kSteps1, c.value);
        rig.play();
        // The last step of the pattern plays at (steps - 1) × step length.
        rig.setStep(0, 1, c.steps - 1);
        rig.render(static_cast<long>(c.length * kBeat) + 1024);
        const auto notes = rig.recorder().notes();
        bool lastSounded = false;
        for (const auto& n : notes)
            lastSounded |= n[1] == 49 && n[0] == static_cast<long>((c.steps - 1) * c.stepLength * kBeat);
        EXPECT_TRUE(lastSounded) << c.value;
        long size = 0;
        const float* position = reinterpret_cast<const float*>(rig.seq().getData(Seq::kPlayPosition, size));
        EXPECT_GE(*position, 0.0f);
        EXPECT_LT(*position, c.length);
    }

    // "1 Bar" to "4 Bars" with the copy flag copies bar 0 into bars 1 to 3;
    // from "2 Bars", bars 0 and 1 go to 2 and 3; without the flag nothing moves.
    Rig rig;
    const unsigned char on = 1;
    const unsigned char off = 0;
    rig.setStep(0, 0, 5);
    rig.setStep(1, 0, 5);
    ASSERT_TRUE(rig.seq().setData(Seq::kCopyBarsOnLengthen, &on, 1));
    rig.param(Seq::kSteps1, 0.4f);
    rig.param(Seq::kSteps1 + 1, 0.2f);
    rig.setStep(1, 0, 40);
    rig.param(Seq::kSteps1 + 1, 0.4f);
    for (const int step : { 5, 37, 69, 101 })
        EXPECT_EQ(rig.step(0, 0, step).flags, 1u) << step;
    for (const int step : { 5, 40, 69, 104 })
        EXPECT_EQ(rig.step(1, 0, step).flags, 1u) << step;
    ASSERT_TRUE(rig.seq().setData(Seq::kCopyBarsOnLengthen, &off, 1));
    rig.setStep(2, 0, 3);
    rig.param(Seq::kSteps1 + 2, 0.4f);
    EXPECT_EQ(rig.step(2, 0, 35).flags, 0u);
    // Shorter keeps the steps beyond the new count.
    rig.param(Seq::kSteps1, 0.0f);
    EXPECT_EQ(rig.step(0, 0, 101).flags, 1u);
}

TEST(ZIRSequencer, DataBlocks)
{
    Rig rig;
    Seq& seq = rig.seq();
    // A lane block of the wrong size is ignored; flags 3 are stored as 1.
    std::vector<unsigned char> wrong(1000, 0xFF);
    EXPECT_TRUE(seq.setData(Seq::kLaneData + 9, wrong.data(), 1000));
    EXPECT_EQ(rig.step(1, 1, 0).flags, 0u);
    EXPECT_EQ(rig.step(1, 1, 0).velocity, 100) << "an empty step is {0, 100}";
    Seq::ZIRPattLane lane;
    for (auto& step : lane.steps)
        step = { 3, 90 };
    EXPECT_TRUE(seq.setData(Seq::kLaneData + 9, &lane, sizeof lane));
    EXPECT_EQ(rig.step(1, 1, 7).flags, 1u);
    EXPECT_EQ(rig.step(1, 1, 7).velocity, 90);
    EXPECT_EQ(seq.getParameter(Seq::kPatternHasSteps1 + 1), 1.0f);

    // Clearing a pattern: its has-steps flag goes and idle names its eight lanes.
    struct Observer : qkObserver {
        std::vector<int> data;
        void notify(qkDSP*, int code, int index, float, const void*, int) override
        {
            if (code == kDataChanged)
                data.push_back(index);
        }
    } observer;
    seq.addObserver(&observer);
    const std::int32_t pattern = 1;
    EXPECT_TRUE(seq.setData(Seq::kClearPattern, &pattern, 4));
    EXPECT_EQ(seq.getParameter(Seq::kPatternHasSteps1 + 1), 0.0f);
    EXPECT_EQ(rig.step(1, 1, 7).flags, 0u);
    seq.idle();
    EXPECT_EQ(observer.data, (std::vector<int> { 87, 88, 89, 90, 91, 92, 93, 94 }));
    const std::int32_t outside = 9;
    EXPECT_TRUE(seq.setData(Seq::kClearPattern, &outside, 4));

    long size = -1;
    EXPECT_EQ(seq.getData(Seq::kRenderedPath, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(*seq.getData(Seq::kRenderIdle, size), 1);
    EXPECT_EQ(*reinterpret_cast<const float*>(seq.getData(Seq::kRenderTempo, size)), 120.0f);
    EXPECT_EQ(*reinterpret_cast<const float*>(seq.getData(Seq::kPlayPosition, size)), 0.0f) << "stopped";
    EXPECT_EQ(*seq.getData(Seq::kPlayingFlag, size), 0);
    EXPECT_EQ(seq.getData(12345, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(seq.setData(12345, nullptr, 0)) << "other ids go to the base";
    // Block 149 for a pattern without steps starts nothing.
    const std::int32_t empty = 3;
    EXPECT_TRUE(seq.setData(Seq::kRenderPattern, &empty, 4));
    EXPECT_EQ(seq.renderState(), 0);
    seq.removeObserver(&observer);
}

TEST(ZIRSequencer, LaneHitsAndThePlayPosition)
{
    Rig rig;
    rig.setStep(0, 2, 0);
    rig.play();
    rig.render(3 * kBeat + kBeat * 8 / 10);
    long size = 0;
    const char* hits = rig.seq().getData(Seq::kLaneHits, size);
    ASSERT_EQ(size, 8);
    EXPECT_EQ(hits[2], 1);
    EXPECT_EQ(rig.seq().getData(Seq::kLaneHits, size)[2], 0) << "the read cleared them";
    EXPECT_EQ(*rig.seq().getData(Seq::kPlayingFlag, size), 1);
    // Lane 0 has wrapped below 0 after queueing its last step; crPs adds the length back.
    const float position = *reinterpret_cast<const float*>(rig.seq().getData(Seq::kPlayPosition, size));
    EXPECT_NEAR(position, 3.8, 0.03);
}

// The frames of lane 0's notes over two bars, rendered in blocks of `block`.
std::vector<long> laneFrames(long block, float swing)
{
    Rig rig;
    for (const int step : { 0, 2, 5, 13, 31 })
        rig.setStep(0, 0, step);
    rig.param(Seq::kGrooveDepth, swing);
    rig.play();
    rig.render(8 * kBeat, block);
    std::vector<long> frames;
    for (const auto& note : rig.recorder().notes())
        frames.push_back(note[0]);
    return frames;
}

TEST(ZIRSequencer, StepsFallDueLockedToTheSongPositionWhateverTheBlocks)
{
    const std::vector<long> straight = laneFrames(512, 0.0f);
    ASSERT_GE(straight.size(), 2u);
    EXPECT_EQ(straight[0], 0);
    EXPECT_EQ(straight[1], 5512);
    const std::vector<long> swung = laneFrames(512, 1.0f);
    ASSERT_GE(swung.size(), 2u);
    EXPECT_EQ(swung[1], 7349);
    EXPECT_EQ(straight.size(), 10u) << "two passes of five steps";
    EXPECT_EQ(straight[5], 4 * kBeat) << "the wrap: step 0 again after the pattern's length";
    for (const long block : { 64L, 1024L }) {
        EXPECT_EQ(laneFrames(block, 0.0f), straight) << block;
        EXPECT_EQ(laneFrames(block, 1.0f), swung) << block;
    }
}

TEST(ZIRSequencer, PatternSwitchWaitsForTheNextBar)
{
    Rig rig;
    rig.param(Seq::kSteps1, 0.4f); // 4 bars, 128 steps
    for (int step = 0; step < 128; ++step)
        rig.setStep(0, 0, step);
    rig.setStep(2, 1, 0);
    rig.play();
    // Lane 0 has played step 37 and not 38.
    rig.render(static_cast<long>(37.5 * 0.125 * kBeat), 64);
    rig.pad(Seq::kPatternNoteBase + 2);
    rig.render(64, 64);
    rig.seq().idle();
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kPendingPattern), 3 * 0.125f);
    rig.render(5 * kBeat, 64);
    long firstOfNew = -1;
    for (const auto& note : rig.recorder().notes()) {
        if (note[1] == 49) {
            firstOfNew = note[0];
            break;
        }
    }
    EXPECT_EQ(firstOfNew, 8 * kBeat) << "step 64 of the 128-step pattern";
    rig.seq().idle();
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kCurrentPattern), 2.0f / 7.0f);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kPlaying1 + 2), 1.0f);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kPlaying1), 0.0f);
}

TEST(ZIRSequencer, RepeatVelocitiesAndRepeatWhileStopped)
{
    struct Case {
        float resolution;
        int value;
        int velocity;
    };
    const Case cases[] = { { 0.5f, 42, 30 }, { 0.5f, 43, 65 }, { 0.5f, 85, 65 }, { 0.5f, 86, 127 }, { 0.0f, 1, 127 },
        { 1.0f, 77, 77 } };
    for (const Case& c : cases) {
        Rig rig;
        rig.param(Seq::kVeloRes, c.resolution);
        rig.param(Seq::kRepeat1 + 3, static_cast<float>(c.value) / 127.0f);
        rig.render(kBeat);
        const auto notes = rig.recorder().notes();
        ASSERT_EQ(notes.size(), 4u) << c.value;
        EXPECT_EQ(notes[0][2], c.velocity) << c.value;
        const long expected[] = { 0, 5512, 11025, 16537 };
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(notes[i][0], expected[i]);
            EXPECT_EQ(notes[i][1], 51);
        }
    }
    Rig muted;
    muted.param(Seq::kRepeat1, 1.0f);
    muted.param(Seq::kRepeat1 + 1, 1.0f);
    muted.param(Seq::kMute1, 1.0f);
    muted.render(kBeat);
    for (const auto& note : muted.recorder().notes())
        EXPECT_EQ(note[1], 49) << "the muted lane stays silent";
    EXPECT_EQ(muted.recorder().notes().size(), 4u);
}

TEST(ZIRSequencer, LiveTriggersWaitForTheGridBeyondTheTolerance)
{
    // The trigger grid of "1/16" is 3 × 0.125 beats; 10 ms is 0.02 beats.
    struct Case {
        long hitFrame;
        long expected;
    };
    const Case cases[] = { { 8710, 8710 }, { 10033, 16537 } };
    for (const Case& c : cases) {
        Rig rig;
        rig.render(c.hitFrame, c.hitFrame);
        rig.pad(Seq::kPadNoteBase + 4, 100);
        rig.render(kBeat);
        const auto notes = rig.recorder().notes();
        ASSERT_EQ(notes.size(), 1u) << c.hitFrame;
        EXPECT_EQ(notes[0][0], c.expected);
        EXPECT_EQ(notes[0][1], 52);
        EXPECT_EQ(notes[0][2], 127) << "3-stage velocity";
    }
    // Not quantised: sounds at once as an event record.
    Rig rig;
    rig.param(Seq::kQuantizedOneShots, 0.0f);
    rig.render(1000, 1000);
    rig.pad(Seq::kPadNoteBase, 50);
    rig.render(512);
    ASSERT_FALSE(rig.recorder().messages.empty());
    EXPECT_EQ(rig.recorder().messages[0].bytes[0], 0x10);
    EXPECT_EQ(rig.recorder().messages[0].frame, 1000);
    EXPECT_EQ(rig.recorder().messages[0].bytes[2], 65);
}

TEST(ZIRSequencer, RecordingWritesJustRecordedStepsThatPlayOnTheNextPass)
{
    Rig rig;
    rig.setStep(0, 1, 0);
    rig.param(Seq::kRecord, 1.0f);
    rig.play();
    // 0.4 steps before step 8 on the "1/16" grid.
    rig.render(static_cast<long>(7.6 * 0.125 * kBeat), 64);
    EXPECT_GT(rig.seq().recordStep(0, 90), 0.0);
    rig.render(64, 64);
    EXPECT_EQ(rig.step(0, 0, 8).flags, 3u);
    EXPECT_EQ(rig.step(0, 0, 8).velocity, 90);
    rig.render(5 * kBeat + 1024, 64);
    std::vector<long> lane0;
    for (const auto& note : rig.recorder().notes()) {
        if (note[1] == 48)
            lane0.push_back(note[0]);
    }
    EXPECT_EQ(lane0, (std::vector<long> { 5 * kBeat })) << "not sounded twice, then on the next pass";
    EXPECT_EQ(rig.step(0, 0, 8).flags, 1u);
    rig.param(Seq::kRecord, 0.0f);
    EXPECT_EQ(rig.seq().recordStep(9, 90), 0.0);
}

TEST(ZIRSequencer, DoubleTriggersAreBlockedAndLogged)
{
    static std::vector<std::string> lines;
    lines.clear();
    ZqLOGDestination([](const char* text) { lines.emplace_back(text); });
    ZqLOGEnable(128);
    for (const int velocity : { 127, 100 }) {
        Rig rig;
        rig.param(Seq::kGrooveDepth, 1.0f);
        rig.setStep(0, 0, 3, velocity); // swung to 0.4167 beats
        rig.play();
        // A live hit just after the trigger line at 0.375 sounds at once, 3 ms before the step.
        rig.render(9040, 9040);
        rig.pad(Seq::kPadNoteBase, 100);
        rig.render(2048);
        rig.seq().idle();
        std::size_t lane0 = 0;
        for (const auto& note : rig.recorder().notes())
            lane0 += note[1] == 48;
        EXPECT_EQ(lane0, 1u) << velocity;
    }
    ZqLOGFlush();
    ZqLOGDestination(nullptr);
    ZqLOGEnable(0);
    std::size_t logged = 0;
    for (const std::string& line : lines)
        logged += line.find("DrumSeq: double trigger detected and blocked [ patt 0, lane 0 ]") != std::string::npos;
    EXPECT_EQ(logged, 1u) << "only the same velocity is logged";
}

TEST(ZIRSequencer, AllOffControllersStopAndStillReachTheDrums)
{
    Rig rig;
    rig.setStep(0, 0, 0);
    rig.play();
    rig.render(4096);
    long size = 0;
    EXPECT_EQ(*rig.seq().getData(Seq::kPlayingFlag, size), 1);
    const unsigned char cc[4] = { 0xB0, 120, 0, 0 };
    (void)rig.seq().midi(cc);
    rig.render(512);
    EXPECT_EQ(*rig.seq().getData(Seq::kPlayingFlag, size), 0);
    bool passed = false;
    for (const auto& m : rig.recorder().messages)
        passed |= m.bytes[0] == 0xB0 && m.bytes[1] == 120;
    EXPECT_TRUE(passed);
    // 'Zqzz' stops too; a ninth control message in one block is dropped and counted.
    rig.play();
    rig.render(512);
    EXPECT_TRUE(rig.seq().setData(Seq::kStopRequest, nullptr, 0));
    rig.render(512);
    EXPECT_EQ(*rig.seq().getData(Seq::kPlayingFlag, size), 0);
    for (int i = 0; i < 9; ++i)
        rig.pad(Seq::kPadNoteBase + 1, 0);
    EXPECT_EQ(rig.seq().droppedControlMessages(), 1);
}

TEST(ZIRSequencer, ReportsDriftAndOfflineOnly)
{
    // idle's reports: the bar and step as the parameters' fractions.
    Rig rig;
    rig.param(Seq::kSteps1, 0.2f); // 2 bars
    rig.setStep(0, 0, 0);
    rig.play();
    rig.render(5 * kBeat + kBeat / 2, 64);
    rig.seq().idle();
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kCurrentBar), 0.33333334f);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kCurrentStep), 44 * 0.007874016f);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kPlaying1), 1.0f);
    // A quantised stop: PendingPattern shows the current pattern until the bar line.
    rig.param(Seq::kStopQuantized, 1.0f);
    rig.seq().idle();
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kPendingPattern), 0.125f);
    rig.render(3 * kBeat, 64);
    rig.seq().idle();
    long size = 0;
    EXPECT_EQ(*rig.seq().getData(Seq::kPlayingFlag, size), 0) << "stopped on the bar line";
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kPendingPattern), 0.0f);

    // The song jumps half a beat: the lanes follow within a block.
    Rig drift;
    drift.param(Seq::kPatternChangeQuant, 0.0f); // Beat
    for (int step = 0; step < 32; step += 8)
        drift.setStep(0, 0, step);
    drift.play();
    drift.render(kBeat / 4, 64);
    (void)drift.stream.setCurrentBeat(drift.stream.getCurrentBeat() + 0.5);
    drift.render(kBeat, 64);
    const auto notes = drift.recorder().notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NEAR(static_cast<double>(notes[1][0]), kBeat / 2.0, 64.0) << "beat 1 of the song, not of the lanes";

    // Offline-only: the real-time render does nothing at all.
    Rig offline;
    offline.setStep(0, 0, 0);
    const unsigned char on = 1;
    EXPECT_TRUE(offline.seq().setData(Seq::kOfflineOnly, &on, 1));
    offline.play();
    offline.render(kBeat);
    EXPECT_TRUE(offline.recorder().messages.empty());
    EXPECT_EQ(offline.recorder().rendered, 0);
}

// A jump the stream reports as the sync step does: the sequencer hears of it
// while the stream still holds the old beat, with the jump as the offset,
// then the stream takes the new beat. The lanes land on the new beat, also
// for a jump too small for the drift correction to mend later.
TEST(ZIRSequencer, AReportedBeatJumpMovesTheLanesToTheBeatJumpedTo)
{
    for (const double jump : { 0.03, -0.03, 0.5 }) {
        Rig rig;
        rig.setStep(0, 0, 0);
        rig.play();
        rig.render(20 * 512);
        const double to = rig.stream.getCurrentBeat() + jump;
        rig.seq().resync(0x08, jump);
        (void)rig.stream.setCurrentBeat(to);
        rig.render(512);
        long size = 0;
        const float position = *reinterpret_cast<const float*>(rig.seq().getData(Seq::kPlayPosition, size));
        const double expected = std::fmod(to, 4.0) + 512.0 * 120.0 / (60.0 * 44100.0);
        EXPECT_NEAR(position, expected, 1e-4) << "a jump of " << jump << " beats";
    }
}

TEST(ZIRSequencer, ShorteningThePlayingPatternKeepsTheLanesInside)
{
    Rig rig;
    rig.param(Seq::kSteps1, 0.4f);
    for (int step = 0; step < 128; ++step)
        rig.setStep(0, 0, step);
    rig.play();
    rig.render(8 * kBeat, 512);
    rig.param(Seq::kSteps1, 0.0f); // 32 steps, no bar copies and no resync asked
    rig.recorder().messages.clear();
    rig.render(4 * kBeat, 512);
    const auto notes = rig.recorder().notes();
    // Without the re-lock the lane would walk on past the 32 steps (and past
    // its 128) instead of playing the bar: one note every 1/32 beat.
    EXPECT_GE(notes.size(), 30u);
    EXPECT_LE(notes.size(), 34u);
}

TEST(ZIRSequencer, APatternPadWhileStoppedStartsOnTheNextBarLine)
{
    Rig rig;
    rig.setStep(0, 0, 0);
    rig.render(kBeat / 2, 512);
    rig.pad(Seq::kPatternNoteBase);
    rig.render(512, 512);
    long size = 0;
    EXPECT_EQ(*rig.seq().getData(Seq::kPlayingFlag, size), 0);
    EXPECT_EQ(*rig.seq().getData(Seq::kPendingPlay, size), 1) << "a quantised start waits";
    rig.render(4 * kBeat, 512);
    const auto notes = rig.recorder().notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0][0], 4 * kBeat);
    EXPECT_EQ(*rig.seq().getData(Seq::kPendingPlay, size), 0);

    // Pressed 0.0005 beats after the line: at once.
    Rig now;
    now.setStep(0, 0, 1);
    now.render(11, 11);
    now.pad(Seq::kPatternNoteBase);
    now.render(512, 512);
    EXPECT_EQ(*now.seq().getData(Seq::kPlayingFlag, size), 1);
}

TEST(ZIRSequencer, AppendOrIncreaseBracketedNumber)
{
    const std::pair<const char*, const char*> rows[] = { { "MyKit-A", "MyKit-A(2)" }, { "MyKit-A(2)", "MyKit-A(3)" },
        { "x(99)", "x(100)" }, { "x(100)", "x(100)(2)" }, { "x(1)", "x(1)(2)" }, { "x(b)", "x(b)(2)" },
        { "(5)", "(5)(2)" }, { "x(5)y", "x(5)y(2)" }, { "", "(2)" } };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(Seq::appendOrIncreaseBracketedNumber(in), out) << in;
}

TEST(ZIRSequencer, MadeByTheFactory)
{
    for (const char* type : { "ZIRSequencer", "DrumModule" }) {
        qkStreamInfo stream;
        EXPECT_NE(ZqPartFactory::builtIn().create(type, nullptr, &stream), nullptr) << type;
    }
}

} // namespace
