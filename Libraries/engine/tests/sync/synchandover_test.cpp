// The ordered hand-over of sync inputs from controller threads to idle: order
// and values kept, a full queue counted rather than waited on, and putting
// free of allocations, lock waits and logging.
#include "engine/sync/synchandover.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(SyncHandOver, KeepsOrderAndValuesAndCountsWhatAFullQueueDrops)
{
    SyncHandOver queue;
    ulvo::RealtimeScope::Counts counts;
    std::size_t accepted = 0;
    {
        ulvo::RealtimeScope scope;
        for (std::size_t i = 0; i < SyncHandOver::kCapacity + 3; ++i)
            accepted += queue.put({ SyncHandOver::Input::DeckSync, static_cast<int>(i), nullptr, 0.5 * i }) ? 1 : 0;
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
    EXPECT_EQ(accepted, SyncHandOver::kCapacity);
    EXPECT_EQ(queue.takeDropped(), 3u);
    EXPECT_EQ(queue.takeDropped(), 0u) << "counted once";
    SyncHandOver::Change change;
    for (std::size_t i = 0; i < SyncHandOver::kCapacity; ++i) {
        ASSERT_TRUE(queue.take(change));
        EXPECT_EQ(change.deck, static_cast<int>(i));
        EXPECT_EQ(change.value, 0.5 * i);
    }
    EXPECT_FALSE(queue.take(change));
    EXPECT_TRUE(queue.put({ SyncHandOver::Input::UnSyncAll, 0, nullptr, 1.0 })) << "room again once taken";
    ASSERT_TRUE(queue.take(change));
    EXPECT_EQ(change.input, SyncHandOver::Input::UnSyncAll);
}

TEST(SyncHandOver, EachThreadsChangesArriveInItsOrder)
{
    SyncHandOver queue;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < kEach;) {
                if (queue.put({ SyncHandOver::Input::MasterTempo, t, nullptr, static_cast<double>(i) }))
                    ++i;
                else
                    std::this_thread::yield();
            }
        });
    }
    std::vector<int> next(kThreads, 0);
    int taken = 0;
    SyncHandOver::Change change;
    while (taken < kThreads * kEach) {
        if (!queue.take(change)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_GE(change.deck, 0);
        ASSERT_LT(change.deck, kThreads);
        EXPECT_EQ(change.value, static_cast<double>(next[static_cast<std::size_t>(change.deck)]++));
        ++taken;
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const int n : next)
        EXPECT_EQ(n, kEach);
}
