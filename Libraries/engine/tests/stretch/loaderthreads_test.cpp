#include "playback/deck/source/loaderthreads.h"

#include "testsupport/gate.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Each loop runs once, on a thread of its own that is not the caller's, and
// joining one thread waits for its loop only; a second hand-over is ignored.
TEST(LoaderThreads, EachLoopRunsOnceOnItsOwnThreadAndIsJoinedByItself)
{
    LoaderThreads threads;
    testsupport::Gate firstMayReturn;
    std::atomic<int> firstRuns { 0 };
    std::atomic<int> secondRuns { 0 };
    std::thread::id firstId;
    std::thread::id secondId;
    threads.run(
        [&] {
            firstId = std::this_thread::get_id();
            ++firstRuns;
            (void)firstMayReturn.wait();
        },
        [&] {
            secondId = std::this_thread::get_id();
            ++secondRuns;
        });
    threads.run([&] { ++firstRuns; }, [&] { ++secondRuns; });
    threads.join(1);
    EXPECT_EQ(secondRuns.load(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return firstRuns.load() == 1; }));
    firstMayReturn.open();
    threads.join(0);
    EXPECT_EQ(firstRuns.load(), 1);
    EXPECT_NE(firstId, secondId);
    EXPECT_NE(firstId, std::this_thread::get_id());
    EXPECT_NE(secondId, std::this_thread::get_id());
}

// Threads that were never handed loops end as their pair goes, whether or not
// they had begun to wait by then.
TEST(LoaderThreads, APairLetGoWithoutLoopsEndsItsThreads)
{
    for (int i = 0; i < 50; ++i) {
        LoaderThreads threads;
        if (i % 2 == 1)
            std::this_thread::yield();
    }
    SUCCEED();
}

} // namespace
