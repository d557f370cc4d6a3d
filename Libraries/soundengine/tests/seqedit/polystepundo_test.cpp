// The poly step sequencer's undo and redo: the first edit records the
// unedited pattern and the edited one, edits merge by tag or within two
// seconds on an injected clock, at most 29 undo steps, redo lost to a new
// edit, undo keeping the current loop bounds, the pattern model (data 147)
// following the pattern on view, and restored patterns reaching playback.
#include "polyseqsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace polystepundotest
{

using polyseq::Rig;
using polyseq::Seq;

struct Clocked {
    Clocked()
    {
        rig.seq().setUndoClock([this] { return now; });
    }
    // Step `step` of lane `lane` of the edit pattern on at `velocity`, as one editor command.
    void setStep(int lane, int step, int velocity)
    {
        rig.seq().editCommand([=](Seq::DrumPatt& p) {
            Seq::DrumPattStep& s = p.lanes[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(step)];
            s.flags = 1;
            s.velocity = velocity;
        });
    }
    const Seq::DrumPattStep& step(int lane, int step)
    {
        return rig.seq()
            .pattern(rig.seq().editPattern())
            .lanes[static_cast<std::size_t>(lane)]
            .steps[static_cast<std::size_t>(step)];
    }
    int undoSteps()
    {
        int n = 0;
        while (rig.seq().undoAvailable() && n < 100) {
            rig.seq().doUndoStep();
            ++n;
        }
        return n;
    }
    Rig rig;
    double now = 1000.0;
};

TEST(PolyStepUndo, TheFirstEditRecordsTheUneditedPatternAndUndoRedoSwapThem)
{
    Clocked c;
    Seq& seq = c.rig.seq();
    EXPECT_FALSE(seq.undoAvailable());
    EXPECT_FALSE(seq.redoAvailable());
    c.setStep(0, 0, 120);
    EXPECT_EQ(seq.undoStateCount(0), 2);
    EXPECT_EQ(seq.editTag(), 1);
    ASSERT_TRUE(seq.undoAvailable());
    seq.doUndoStep();
    EXPECT_FALSE(c.step(0, 0).hasNote());
    EXPECT_FALSE(seq.undoAvailable());
    ASSERT_TRUE(seq.redoAvailable());
    seq.doRedoStep();
    EXPECT_TRUE(c.step(0, 0).hasNote());
    EXPECT_EQ(c.step(0, 0).velocity, 120);
    // Undo, redo, undo: the same states each time.
    seq.doUndoStep();
    EXPECT_FALSE(c.step(0, 0).hasNote());
    seq.doRedoStep();
    EXPECT_EQ(c.step(0, 0).velocity, 120);
    // Nothing to redo: nothing changes.
    const Seq::DrumPatt before = seq.pattern(0);
    seq.doRedoStep();
    EXPECT_EQ(std::memcmp(&before, &seq.pattern(0), sizeof before), 0);
}

TEST(PolyStepUndo, EditsMergeWithinTwoSecondsOfTheLastNewStep)
{
    for (const auto& [gap, steps] : { std::pair<double, int> { 3.0, 2 }, { 2.0, 2 }, { 1.0, 1 }, { 0.0, 1 } }) {
        Clocked c;
        c.setStep(0, 0, 120);
        c.now += gap;
        c.setStep(1, 4, 90);
        EXPECT_EQ(c.undoSteps(), steps) << "edits " << gap << " s apart";
        EXPECT_FALSE(c.step(0, 0).hasNote());
        EXPECT_FALSE(c.step(1, 4).hasNote());
    }
}

TEST(PolyStepUndo, AnUnchangedPatternAddsNoStateAndThirtyStatesKeepTwentyNineSteps)
{
    Clocked c;
    Seq& seq = c.rig.seq();
    c.setStep(0, 0, 120);
    const int states = seq.undoStateCount(0);
    c.now += 5.0;
    c.setStep(0, 0, 120); // the same pattern again
    EXPECT_EQ(seq.undoStateCount(0), states);
    for (int i = 0; i < 40; ++i) {
        c.now += 5.0;
        c.setStep(i % 12, 1 + i, 1 + i);
    }
    EXPECT_EQ(seq.undoStateCount(0), Seq::kUndoStates);
    EXPECT_EQ(c.undoSteps(), Seq::kUndoStates - 1);
    // The oldest states are gone: the pattern before the edits cannot be reached.
    EXPECT_TRUE(c.step(0, 0).hasNote());
}

TEST(PolyStepUndo, AnEditAfterUndoDropsRedoAndUndoKeepsTheCurrentLoop)
{
    Clocked c;
    Seq& seq = c.rig.seq();
    c.rig.loop(0, 0, 8);
    c.setStep(0, 0, 120);
    c.now += 3.0;
    c.setStep(0, 2, 80);
    seq.doUndoStep();
    EXPECT_TRUE(seq.redoAvailable());
    c.now += 3.0;
    c.setStep(0, 6, 70);
    EXPECT_FALSE(seq.redoAvailable());
    EXPECT_FALSE(c.step(0, 2).hasNote());
    EXPECT_TRUE(c.step(0, 6).hasNote());
    // The loop changes after the states were recorded: undo restores the steps, not the old bounds.
    c.rig.loop(0, 2, 6);
    seq.doUndoStep();
    EXPECT_FALSE(c.step(0, 6).hasNote());
    EXPECT_TRUE(c.step(0, 0).hasNote());
    const Seq::DrumPatt& p = seq.pattern(0);
    for (const Seq::DrumPattLane& lane : p.lanes) {
        const int perBeat = lane.straight() ? 8 : 6;
        EXPECT_EQ(lane.loopStart, 2 * perBeat);
        EXPECT_EQ(lane.loopEnd, 6 * perBeat);
        EXPECT_EQ(lane.stepCount, 4 * perBeat);
    }
    EXPECT_FLOAT_EQ(p.length, 4.0f);
    EXPECT_EQ(p.lanes[0].active, 1);
    EXPECT_FALSE(seq.variationBaseSet());
}

TEST(PolyStepUndo, ThePatternModelAnswersForThePatternOnView)
{
    Clocked c;
    Seq& seq = c.rig.seq();
    long size = 0;
    auto* model
        = reinterpret_cast<NewUndoableSequencerDataModel*>(const_cast<char*>(seq.getData(Seq::kPatternModel, size)));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model, static_cast<NewUndoableSequencerDataModel*>(&seq.patternModel()));
    c.setStep(0, 0, 120);
    EXPECT_TRUE(model->undoAvailable());
    // Pattern 3 on view has a history of its own, still empty.
    seq.setParameter(Seq::kViewPatt, 2.0f / 11.0f);
    ASSERT_EQ(seq.editPattern(), 2);
    EXPECT_FALSE(model->undoAvailable());
    c.setStep(5, 3, 60);
    EXPECT_EQ(seq.undoStateCount(2), 2);
    model->doUndoStep();
    EXPECT_FALSE(seq.pattern(2).lanes[5].steps[3].hasNote());
    EXPECT_TRUE(seq.pattern(0).lanes[0].steps[0].hasNote()) << "the other pattern is untouched";
    EXPECT_TRUE(model->redoAvailable());
    model->doRedoStep();
    EXPECT_EQ(seq.pattern(2).lanes[5].steps[3].velocity, 60);
}

TEST(PolyStepUndo, ARestoredPatternReachesPlayback)
{
    Clocked c;
    Seq& seq = c.rig.seq();
    c.rig.loop(0, 0, 4);
    c.setStep(3, 0, 110);
    c.rig.note(36); // start pattern 1
    c.rig.render(48000);
    const auto lane3 = [&c] {
        int n = 0;
        for (const auto& t : c.rig.recorder().triggers())
            n += t[1] == Seq::kLaneNoteBase + 3 ? 1 : 0;
        return n;
    };
    const int before = lane3();
    EXPECT_GT(before, 0);
    seq.doUndoStep();
    c.rig.render(48000);
    EXPECT_EQ(lane3(), before) << "the step is gone from playback too";
}

} // namespace polystepundotest

namespace polystepundotest
{

// Edits, undo and redo on the editor's thread while the pattern plays: the
// audio thread allocates nothing, waits on no lock and logs nothing.
TEST(PolyStepUndo, EditsAndUndoWhilePlayingKeepTheAudioThreadFree)
{
    Clocked c;
    Seq& seq = c.rig.seq();
    c.rig.loop(0, 0, 4);
    c.rig.steps(0, 0, { 0, 8, 16, 24 });
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, c.rig.stream, 50, 1, running, blocks, counts);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    const auto cap = until + std::chrono::seconds(60);
    int step = 0;
    while (
        std::chrono::steady_clock::now() < until || (blocks.load() <= 300 && std::chrono::steady_clock::now() < cap)) {
        switch (step++ % 4) {
        case 0:
            c.now += 3.0;
            c.setStep(step % 12, step % 32, 1 + step % 127);
            break;
        case 1:
            seq.doUndoStep();
            break;
        case 2:
            seq.doRedoStep();
            break;
        default:
            seq.idle();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    running.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), 300);
    EXPECT_GT(c.rig.recorder().triggers().size(), 0u);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace polystepundotest
