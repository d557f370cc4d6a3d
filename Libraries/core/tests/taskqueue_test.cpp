#include "ulvo/taskqueue.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::waitUntil;

TEST(TaskQueue, FirstCallRunsOnThePushingThreadLaterOnesAfterItInOrder)
{
    ulvo::TaskQueue queue;
    std::mutex mutex;
    std::vector<int> order;
    std::thread::id firstThread;
    auto record = [&](int value) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(value);
    };

    const bool first = queue.pushAndReportEmptyQueue(
        { nullptr, [&] {
             firstThread = std::this_thread::get_id();
             // Calls pushed while this one runs must wait for it.
             EXPECT_FALSE(queue.pushAndReportEmptyQueue({ nullptr, [&] { record(2); } }));
             EXPECT_FALSE(queue.pushAndReportEmptyQueue({ nullptr, [&] { record(3); } }));
             std::this_thread::sleep_for(20ms);
             record(1);
         } });
    ASSERT_TRUE(first);
    queue.runNext();
    EXPECT_EQ(firstThread, std::this_thread::get_id());
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(TaskQueue, ConcurrentPushesKeepOrderAndNeverOverlap)
{
    ulvo::TaskQueue queue;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    std::atomic<int> running { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<int> done { 0 };
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kThreads);

    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                queue.push({ nullptr, [&, t, i] {
                                if (running.fetch_add(1) != 0)
                                    ++overlaps;
                                {
                                    std::lock_guard<std::mutex> lock(mutex);
                                    seen[t].push_back(i);
                                }
                                running.fetch_sub(1);
                                ++done;
                            } });
            }
        });
    }
    for (auto& pusher : pushers)
        pusher.join();
    ASSERT_TRUE(waitUntil([&] { return done.load() == kThreads * kPerThread; }));
    EXPECT_EQ(overlaps.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(seen[t][i], i);
    }
    QThreadPool::globalInstance()->waitForDone();
}

TEST(TaskQueue, EmptyCallThrowsAndTheChainGoesOn)
{
    ulvo::TaskQueue queue;
    std::atomic<bool> laterRan { false };
    ASSERT_TRUE(queue.pushAndReportEmptyQueue({ nullptr, {} }));
    EXPECT_FALSE(queue.pushAndReportEmptyQueue({ nullptr, [&] { laterRan = true; } }));
    EXPECT_THROW(queue.runNext(), std::bad_function_call);
    EXPECT_TRUE(waitUntil([&] { return laterRan.load(); }));
    QThreadPool::globalInstance()->waitForDone();
    // The queue is idle again: the next push starts a new chain.
    EXPECT_TRUE(queue.pushAndReportEmptyQueue({ nullptr, [] {} }));
    queue.runNext();
}

TEST(TaskQueue, PendingCallsOutliveTheQueue)
{
    std::atomic<int> ran { 0 };
    {
        ulvo::TaskQueue queue;
        queue.push({ nullptr, [&] {
                        std::this_thread::sleep_for(5ms);
                        ++ran;
                    } });
        for (int i = 0; i < 5; ++i)
            queue.push({ nullptr, [&] { ++ran; } });
    }
    EXPECT_TRUE(waitUntil([&] { return ran.load() == 6; }));
    QThreadPool::globalInstance()->waitForDone();
}
