// The sequencer between a control thread and a rendering thread: pad
// messages and lane blocks arrive while blocks render; nothing is lost
// silently, the rendering thread never allocates, waits or logs, and the
// last lane block written is the one that plays.

#include "drumseqsupport.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace drumseq;
using Seq = ZIRSequencer;

namespace
{

TEST(ZIRSequencerThreads, PadMessagesAndLaneBlocksWhileRendering)
{
    Rig rig;
    rig.recorder().record = false;
    rig.param(Seq::kQuantizedOneShots, 0.0f); // every hit reaches the child at once
    rig.setStep(0, 0, 0);
    rig.play();
    rig.render(1024);

    constexpr int kMessages = 10000;
    std::atomic<bool> sending { true };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        while (sending.load())
            rig.render(512, 512);
        rig.render(2048, 512);
        counts = scope.counts();
    });
    Seq::ZIRPattLane lane;
    for (int i = 0; i < kMessages; ++i) {
        rig.pad(Seq::kPadNoteBase + 1 + i % 7, 1 + i % 127);
        if (i % 50 == 0) {
            for (auto& step : lane.steps)
                step = { static_cast<std::uint32_t>(i % 2), i % 128 };
            lane.steps[0] = { 1, i % 128 };
            ASSERT_TRUE(rig.seq().setData(Seq::kLaneData + 3, &lane, sizeof lane));
        }
        if (i % 8 == 7)
            std::this_thread::yield();
    }
    sending.store(false);
    audio.join();

    // Every pad message either played at once or was counted as dropped by a full queue.
    EXPECT_EQ(rig.recorder().eventRecords + rig.seq().droppedControlMessages(), kMessages);
    EXPECT_GT(rig.recorder().eventRecords, 0);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
    rig.render(512);
    EXPECT_EQ(rig.step(0, 3, 0).velocity, (kMessages - 50) % 128) << "the last block written";
}

// A patch forwards incoming MIDI to the sequencer on the rendering thread itself:
// queueing there must not wait on the control side.
TEST(ZIRSequencerThreads, PadMessagesFromTheRenderingThreadTakeNoLock)
{
    Rig rig;
    rig.recorder().record = false;
    rig.param(Seq::kQuantizedOneShots, 0.0f);
    rig.play();
    rig.render(1024);

    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 200; ++i) {
            rig.pad(Seq::kPadNoteBase + 1 + i % 7, 100);
            rig.render(512, 512);
        }
        counts = scope.counts();
    });
    audio.join();
    EXPECT_EQ(rig.recorder().eventRecords + rig.seq().droppedControlMessages(), 200);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace
