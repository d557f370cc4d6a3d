#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using ulvo::RealtimeScope;

namespace
{

// Keeps the compiler from removing an allocation whose result is unused.
thread_local void* volatile g_sink = nullptr;

void allocateAndFree()
{
    auto block = std::make_unique<char[]>(64);
    g_sink = block.get();
}

} // namespace

TEST(RealtimeScope, CountsAllocationsLocksAndLogCallsOnTheMarkedThreadOnly)
{
    ASSERT_TRUE(RealtimeScope::hooksInstalled(
        RealtimeScope::AllocationHook | RealtimeScope::LockHook | RealtimeScope::LogHook));
    std::mutex mutex;
    RealtimeScope::Counts allocation;
    RealtimeScope::Counts waits;
    RealtimeScope::Counts log;
    std::thread marked([&] {
        EXPECT_FALSE(RealtimeScope::isCurrentThreadRealtime());
        {
            RealtimeScope scope;
            EXPECT_TRUE(RealtimeScope::isCurrentThreadRealtime());
            allocateAndFree();
            allocation = scope.counts();
        }
        {
            RealtimeScope scope;
            {
                std::lock_guard<std::mutex> guard(mutex);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(1));
            waits = scope.counts();
        }
        {
            RealtimeScope scope;
            qDebug("from a real-time thread");
            log = scope.counts();
        }
        EXPECT_FALSE(RealtimeScope::isCurrentThreadRealtime());
    });
    // Meanwhile this unmarked thread allocates, locks and logs freely.
    for (int i = 0; i < 100; ++i) {
        allocateAndFree();
        std::lock_guard<std::mutex> guard(mutex);
    }
    marked.join();

    EXPECT_EQ(allocation.allocations, 1);
    EXPECT_EQ(allocation.frees, 1);
    EXPECT_EQ(allocation.lockWaits + allocation.logCalls, 0);
    EXPECT_EQ(waits.lockWaits, 2) << "the mutex and the sleep";
    EXPECT_EQ(waits.allocations + waits.logCalls, 0);
    EXPECT_EQ(log.logCalls, 1);
    EXPECT_FALSE(log.clean());
}

TEST(RealtimeScope, ACleanPathCountsNothingAndNestedScopesAddUp)
{
    RealtimeScope outer;
    int sum = 0;
    for (int i = 0; i < 1000; ++i)
        sum += i;
    EXPECT_EQ(sum, 499500);
    EXPECT_TRUE(outer.counts().clean());
    {
        RealtimeScope inner;
        allocateAndFree();
        EXPECT_EQ(inner.counts().allocations, 1);
    }
    const RealtimeScope::Counts counts = outer.counts();
    EXPECT_EQ(counts.allocations, 1);
    EXPECT_EQ(counts.frees, 1);
}
