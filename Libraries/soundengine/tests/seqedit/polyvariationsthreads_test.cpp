// The poly step sequencer playing on its own thread while the editor thread
// randomises, browses and undoes: no allocation, lock wait or log call on the
// audio thread, it keeps playing, and the variations reach playback.
#include "polyseqsupport.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace polyseq
{
namespace
{

TEST(PolyStepVariationThreads, RandomisesAndBrowsingWhileItPlays)
{
    Rig rig;
    Seq& seq = rig.seq();
    seq.setRandomSeed(4);
    rig.param(Seq::kRandomMode, 0.8f);
    rig.param(Seq::kRandParamReorder + 2, 1.0f); // timing jitter too
    rig.steps(0, 0, { 0, 8, 16, 24, 32, 40, 48, 56 });
    rig.steps(0, 1, { 4, 12, 20, 28, 36, 44, 52, 60 }, 90);
    rig.steps(0, 2, { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30 }, 60);
    seq.checkLaneActivity(0, Seq::kLanes, -1);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, rig.stream, 200, 1, running, blocks, counts);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    const auto cap = until + std::chrono::seconds(60);
    const std::int32_t ignored = 0;
    int step = 0;
    while (
        std::chrono::steady_clock::now() < until || (blocks.load() <= 400 && std::chrono::steady_clock::now() < cap)) {
        switch (step++ % 6) {
        case 0:
        case 1:
            (void)seq.setData(Seq::kRandomize, &ignored, 4);
            break;
        case 2:
            (void)seq.setData(Seq::kBrowseBack, &ignored, 4);
            break;
        case 3:
            (void)seq.setData(Seq::kBrowseForward, &ignored, 4);
            break;
        case 4: {
            long size = 0;
            (void)seq.getData(Seq::kBrowseDirections, size);
            seq.idle();
            break;
        }
        default:
            seq.doUndoStep();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    running.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), 400);
    EXPECT_TRUE(seq.playing());
    EXPECT_FALSE(rig.recorder().triggers().empty()) << "the varied pattern plays";
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace
} // namespace polyseq
