// The poly step sequencer's playback: positions, sample-accurate triggers,
// the trigger keys and the stop paths, in-process over a recording child.
#include "polyseqsupport.h"

#include "soundengine/framework/zqlog.h"
#include "ulvo/realtimescope.h"

#include <cmath>
#include <cstring>
#include <string>

namespace polyseq
{
namespace
{

std::vector<long> triggerFrames(const Recorder& recorder)
{
    std::vector<long> frames;
    for (const auto& t : recorder.triggers())
        frames.push_back(t[0]);
    return frames;
}

TEST(PolyStepPlayback, SyncedPositionByMode)
{
    Rig rig;
    // Playback takes a loop over at its next block; the song position stays at 9.5.
    const auto loop = [&rig](int start, int end) {
        rig.loop(0, start, end);
        rig.render(1, 1);
        (void)rig.stream.setCurrentBeat(9.5);
    };
    loop(0, 8);
    const struct {
        int mode;
        double expected;
    } rows[]
        = { { Seq::kSyncBar, 1.5 }, { Seq::kSyncBeat, 1.5 }, { Seq::kSyncSixteenth, 0.5 }, { Seq::kSyncOff, 0.0 } };
    for (const auto& row : rows) {
        rig.param(Seq::kSync, static_cast<float>(row.mode) / 3.0f);
        EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), row.expected, 1e-6) << row.mode;
    }
    rig.param(Seq::kSync, 0.0f);
    loop(2, 10); // the loop start is added
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), 3.5, 1e-6);
    loop(0, 2); // shorter than a bar: a bar it is
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), 1.5, 1e-6);
    loop(0, 16);
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), 9.5, 1e-6);
}

TEST(PolyStepPlayback, StepsSoundOnTheirFramesWithTheirFields)
{
    for (const auto& [rate, block] :
        { std::pair<float, long> { 48000.0f, 256 }, { 48000.0f, 64 }, { 48000.0f, 1000 }, { 44100.0f, 256 } }) {
        Rig rig(rate);
        rig.steps(0, 0, { 0, 8, 16, 24 }, 90);
        Seq::DrumPattStep& s = rig.seq().editablePattern(0).lanes[0].steps[8];
        s.tuning = 0.5f;
        s.pan = -1.0f;
        s.filter = 0.25f;
        s.decay = 0.75f;
        rig.loop(0, 0, 4);
        rig.note(36);
        rig.render(static_cast<long>(rate * 2.1), block);
        const long beat = static_cast<long>(rate / 2.0f);
        const auto frames = triggerFrames(rig.recorder());
        ASSERT_EQ(frames.size(), 5u) << rate << " " << block;
        for (std::size_t k = 0; k < frames.size(); ++k)
            EXPECT_NEAR(frames[k], static_cast<long>(k) * beat, 1) << rate << " " << block << " " << k;
        const Recorder::Message* second = nullptr;
        for (const Recorder::Message& m : rig.recorder().messages) {
            if (m.bytes[0] == 0x60 && m.frame > beat / 2) {
                second = &m;
                break;
            }
        }
        ASSERT_NE(second, nullptr);
        float f[4] = {};
        std::memcpy(f, second->bytes.data() + 32, 16);
        float pitch = 0.0f;
        std::memcpy(&pitch, second->bytes.data() + 8, 4);
        EXPECT_EQ(second->bytes[1], 48);
        EXPECT_EQ(second->bytes[2], 90);
        EXPECT_EQ(pitch, 12.0f);
        EXPECT_EQ(f[0], 0.0f);
        EXPECT_EQ(f[1], 0.25f);
        EXPECT_EQ(f[2], 0.75f);
        EXPECT_EQ(f[3], 0.0f);
    }
}

TEST(PolyStepPlayback, IntensityTurnsTriggersIntoNoteOffsOrFullVelocity)
{
    Rig down;
    down.steps(0, 0, { 0, 8 }, 90);
    down.param(Seq::kIntensity, 0.0f);
    down.note(36);
    down.render(48000);
    EXPECT_TRUE(down.recorder().triggers().empty());
    const auto offs = down.recorder().raw(0x80);
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_EQ(offs[0][1], 48);
    EXPECT_EQ(offs[0][2], 0x80);

    Rig up;
    up.steps(0, 0, { 0, 8 }, 90);
    up.param(Seq::kIntensity, 1.0f);
    up.note(36);
    up.render(48000);
    for (const auto& t : up.recorder().triggers())
        EXPECT_EQ(t[2], 127);
}

TEST(PolyStepPlayback, AlignmentKeepsAStepJustPassedButNotOneLater)
{
    // 120 BPM at 48 kHz: a step is 3000 frames, 0.02 step 60 frames.
    for (const auto& [late, plays] : { std::pair<int, bool> { 50, true }, { 90, false } }) {
        Rig rig;
        rig.steps(0, 0, { 0 });
        rig.param(Seq::kSync, 1.0f / 3.0f); // Beat: from the song position
        (void)rig.stream.setCurrentBeat(4.0 + late / 24000.0);
        rig.note(36);
        rig.render(256);
        EXPECT_EQ(rig.recorder().triggers().size(), plays ? 1u : 0u) << late;
    }
}

TEST(PolyStepPlayback, ExactlyOnePendingRecordPerRunningLane)
{
    Rig rig;
    rig.steps(0, 0, { 0, 8 });
    rig.steps(0, 4, { 4 });
    rig.steps(0, 7, { 1 }); // an odd step without sub-steps: a silent clock
    rig.note(36);
    for (int k = 0; k < 40; ++k) {
        rig.render(1000, 1000);
        EXPECT_EQ(rig.seq().eventCount(), 3) << k;
    }
    for (const auto& t : rig.recorder().triggers())
        EXPECT_NE(t[1], 48 + 7);
}

TEST(PolyStepPlayback, TriggerKeysChooseStartAndStopPatterns)
{
    Rig rig;
    rig.steps(3, 0, { 0, 8, 16, 24 });
    rig.note(39); // pattern 4
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_EQ(rig.seq().playPattern(), 3);
    EXPECT_EQ(rig.seq().editPattern(), 3);
    EXPECT_EQ(rig.recorder().triggers().size(), 1u);
    rig.off(39);
    EXPECT_TRUE(rig.seq().playing()) << "the stop waits for the next block";
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    const auto cc = rig.recorder().raw(0xB0);
    ASSERT_FALSE(cc.empty());
    EXPECT_EQ(cc.back()[1], 123);

    // With Latch the release keeps it running.
    rig.param(Seq::kLatch, 1.0f);
    rig.note(39);
    rig.render(256);
    rig.off(39);
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_EQ(rig.seq().latchState(), 2);
    // Latch off while nothing is held stops it.
    rig.param(Seq::kLatch, 0.0f);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
}

TEST(PolyStepPlayback, AllOffControllersStopAndPassOn)
{
    for (const int controller : { 120, 123 }) {
        Rig rig;
        rig.steps(0, 0, { 0 });
        rig.note(36);
        rig.render(256);
        ASSERT_TRUE(rig.seq().playing());
        const std::size_t before = rig.recorder().raw(0xB0).size();
        rig.note(controller, 0, 0xB0);
        EXPECT_FALSE(rig.seq().playing());
        const auto cc = rig.recorder().raw(0xB0);
        ASSERT_EQ(cc.size(), before + 2); // the stop's all-notes-off, then the controller itself
        EXPECT_EQ(cc.back()[1], controller);
    }
}

TEST(PolyStepPlayback, TranspositionAndPlayPads)
{
    Rig rig;
    rig.steps(0, 0, { 0, 8, 16, 24 });
    rig.param(Seq::kNoteRange, 0.5f); // Transpose Patt.
    rig.note(36);
    rig.render(256);
    rig.note(36 + 24 + 5); // +5 semitones
    rig.render(24000);
    const Recorder::Message* last = nullptr;
    for (const Recorder::Message& m : rig.recorder().messages) {
        if (m.bytes[0] == 0x60)
            last = &m;
    }
    ASSERT_NE(last, nullptr);
    float pitch = 0.0f;
    std::memcpy(&pitch, last->bytes.data() + 8, 4);
    EXPECT_EQ(pitch, 5.0f);

    Rig pads;
    pads.param(Seq::kNoteRange, 1.0f); // Play Pads: notes above the trigger range pass on
    pads.note(60);
    const auto on = pads.recorder().raw(0x90);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0][1], 60);
    EXPECT_FALSE(pads.seq().playing());
}

std::vector<std::string>& logged()
{
    static std::vector<std::string> lines;
    return lines;
}

TEST(PolyStepPlayback, ADoubleTriggerIsBlockedAndLoggedOnIdle)
{
    ZqLOGEnable(0x80);
    ZqLOGDestination([](const char* text) { logged().emplace_back(text); });
    logged().clear();
    Rig rig;
    rig.steps(0, 0, { 0 });
    rig.steps(1, 0, { 0 });
    rig.note(36);
    rig.render(32, 32);
    rig.note(37); // the same lane and step again 32 frames later
    rig.render(32, 32);
    EXPECT_EQ(rig.recorder().triggers().size(), 1u);
    EXPECT_TRUE(logged().empty()) << "nothing is written on the audio path";
    rig.seq().idle();
    ZqLOGFlush();
    ZqLOGDestination(nullptr);
    bool found = false;
    for (const std::string& line : logged())
        found = found
            || line.find("DrumSeq: double trigger detected and blocked [ patt 1, lane 0 ]") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST(PolyStepPlayback, GroovesShiftTheSteps)
{
    const auto secondTrigger = [](int mode, std::uint32_t seed) {
        Rig rig;
        rig.seq().setRandomSeed(seed);
        rig.steps(0, 0, { 0, 4 });
        rig.param(Seq::kGrooveMode, static_cast<float>(mode) / 7.0f);
        rig.note(36);
        rig.render(24000, 256);
        const auto frames = triggerFrames(rig.recorder());
        return frames.size() >= 2 ? frames[1] : -1;
    };
    // Step 4 at half a beat (frame 12000 at 120 BPM, 48 kHz).
    EXPECT_EQ(secondTrigger(0, 1), 12000); // no master groove from a patch: none
    EXPECT_NEAR(secondTrigger(3, 1), 12000 + 4000, 1); // 1/8 swing peaks there at a third of 1/2 beat
    EXPECT_NEAR(secondTrigger(2, 1), 12000, 1); // 1/16 swing is back at 0 there
    EXPECT_NEAR(secondTrigger(5, 1), 12000 + 720, 1); // Laid Back: 0.15 × 0.2 beat at the third sixteenth
    const long random = secondTrigger(7, 7);
    EXPECT_GE(random, 12000);
    EXPECT_LE(random, 12000 + 1200);
    EXPECT_EQ(random, secondTrigger(7, 7)) << "the same seed plays the same";
}

TEST(PolyStepPlayback, RecordingPlacesNotesInTheEditPattern)
{
    Rig rig;
    const unsigned char on[1] = { 1 };
    ASSERT_TRUE(rig.seq().setData(Seq::kRecordCommand, on, 1));
    rig.note(50, 110); // lane 2 at the start: playback starts on its own
    EXPECT_TRUE(rig.seq().playing());
    rig.render(12000);
    rig.note(49, 90); // lane 1, half a beat in: step 4
    rig.render(256); // the recorded steps come back to the editor's copy
    const Seq::DrumPatt& p = rig.seq().pattern(0);
    EXPECT_TRUE(p.lanes[2].steps[0].hasNote());
    EXPECT_EQ(p.lanes[2].steps[0].velocity, 110);
    EXPECT_TRUE(p.lanes[1].steps[4].hasNote());
    EXPECT_EQ(p.lanes[1].steps[4].timing, 0.0f);
    EXPECT_EQ(p.lanes[1].active, 1);
}

TEST(PolyStepPlayback, ALoopWithoutLengthStopsWithOneWarning)
{
    ZqLOGEnable(0x80);
    ZqLOGDestination([](const char* text) { logged().emplace_back(text); });
    logged().clear();
    Rig rig;
    rig.steps(0, 0, { 0, 8 });
    rig.note(36);
    rig.render(512);
    ASSERT_TRUE(rig.seq().playing());
    rig.loop(0, 6, 6);
    rig.render(512);
    EXPECT_FALSE(rig.seq().playing());
    rig.note(36);
    rig.render(2048);
    EXPECT_FALSE(rig.seq().playing());
    rig.seq().idle();
    ZqLOGFlush();
    ZqLOGDestination(nullptr);
    int warnings = 0;
    for (const std::string& line : logged())
        warnings += line.find("loop without length") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST(PolyStepPlayback, TheAudioPathNeitherAllocatesNorLocks)
{
    Rig rig;
    for (int l = 0; l < 12; ++l)
        rig.steps(0, l, { 0, 2, 4, 6, 8, 10, 12, 14 });
    rig.param(Seq::kGrooveMode, 1.0f);
    rig.note(36);
    rig.render(512, 512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        rig.render(48000 * 3, 512);
        rig.note(37);
        rig.note(36);
        rig.render(4096, 512);
        counts = scope.counts();
    }
    ASSERT_TRUE(
        ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook));
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

} // namespace
} // namespace polyseq
