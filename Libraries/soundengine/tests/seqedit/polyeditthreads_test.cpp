// The poly step sequencer playing on its own thread while the editor thread
// draws selections, pastes, reverts, inverts and rebuilds the sprite lists:
// no allocation, lock wait or log call on the audio thread, and it keeps playing.
#include "polyseqsupport.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace polyseq
{
namespace
{

TEST(PolyStepEditThreads, SelectionEditsAndDisplayWhileItPlays)
{
    Rig rig;
    Seq& seq = rig.seq();
    rig.steps(0, 0, { 0, 4, 8, 12, 16, 20, 24, 28 });
    rig.steps(0, 1, { 2, 6, 10, 14 });
    const Seq::DrumPatt original = seq.pattern(0);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, rig.stream, 200, 1, running, blocks, counts);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    const auto cap = until + std::chrono::seconds(60);
    Seq::DrumPatt clip = original;
    int step = 0;
    while (
        std::chrono::steady_clock::now() < until || (blocks.load() <= 500 && std::chrono::steady_clock::now() < cap)) {
        switch (step++ % 7) {
        case 0:
            seq.clearSelectionFlips();
            seq.initSelection(step % 400, 10);
            seq.setSelection(-1000, 60);
            seq.setSelection((step * 7) % 400, 0);
            break;
        case 1:
            seq.startSelectionDrag(0, 0);
            seq.moveSelection(step % 50, 0);
            break;
        case 2:
            clip = original;
            seq.tagSelectedEvents(clip);
            seq.pasteIntoSelection(clip, step % 9 - 4, step % 3);
            break;
        case 3:
            seq.invertSelection();
            seq.revertSelection(original);
            break;
        case 4:
            seq.recalcGuiDisplay();
            (void)seq.calcCurCursor(step % 400, step % 157);
            break;
        case 5: {
            long size = 0;
            (void)seq.getData(Seq::kPlayingList, size);
            seq.selectWholeLane(step % 12);
            break;
        }
        default:
            seq.revertPatt2InitialState();
            seq.idle();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    running.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), 500);
    EXPECT_TRUE(seq.playing());
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace
} // namespace polyseq
