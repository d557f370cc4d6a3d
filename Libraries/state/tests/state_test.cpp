#include "state/state.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

TEST(State, DefaultIsTheEmptyStateAndCopiesStayEmpty)
{
    const State empty;
    const State copy = empty;
    for (const State* s : { &empty, &copy }) {
        EXPECT_EQ(s->type(), -1);
        EXPECT_EQ(s->size(), 0);
        EXPECT_EQ(s->data(), nullptr);
        EXPECT_TRUE(s->isEmpty());
    }
}

TEST(State, CopiesShareBytesAndDeepCopiesDoNot)
{
    const State original(8, "abc", 3);
    const State copy = original;
    EXPECT_EQ(copy.data(), original.data());
    const State deep = original.deepCopy();
    EXPECT_NE(deep.data(), original.data());
    EXPECT_TRUE(deep.sameValueAs(original));

    const State sized(5, 0);
    const State deepEmpty = sized.deepCopy();
    EXPECT_EQ(deepEmpty.type(), 5);
    EXPECT_EQ(deepEmpty.size(), 0);
}

TEST(State, ReadsAreBoundsChecked)
{
    const std::int32_t values[2] = { 7, -3 };
    const State state(10, values, 8);
    std::int32_t out = 0;
    EXPECT_TRUE(state.read(4, out));
    EXPECT_EQ(out, -3);
    EXPECT_FALSE(state.read(5, out));
    EXPECT_FALSE(state.read(-1, out));
    EXPECT_FALSE(State().read(0, out));
}

TEST(StateAllocator, InitializeAndDeinitialize)
{
    StateAllocator::deinitialize(); // harmless without initialize
    EXPECT_FALSE(StateAllocator::isInitialized());
    StateAllocator::initialize();
    EXPECT_TRUE(StateAllocator::isInitialized());
    EXPECT_EQ(StateAllocator::currentPageCapacity(), 8192);
    StateAllocator::deinitialize();
    EXPECT_FALSE(StateAllocator::isInitialized());
    EXPECT_EQ(StateAllocator::currentPageCapacity(), 0);
}

TEST(State, SmallStatesComeFromThePoolAndOnlyLargeOnesUseTheHeap)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    // Both pools have grown once.
    {
        State warmUp(1, 4), warmUpLarge(1, State::kInlineCapacity);
    }
    ulvo::RealtimeScope::Counts small;
    ulvo::RealtimeScope::Counts large;
    {
        ulvo::RealtimeScope scope;
        for (std::int32_t size : { 0, 4, 96, 97, State::kInlineCapacity }) {
            State state(3, size);
            State copy = state;
            EXPECT_EQ(copy.size(), size);
        }
        small = scope.counts();
    }
    {
        ulvo::RealtimeScope scope;
        State state(3, State::kInlineCapacity + 1);
        EXPECT_NE(state.data(), nullptr);
        state = State();
        large = scope.counts();
    }
    EXPECT_EQ(small.allocations + small.frees, 0);
    EXPECT_EQ(large.allocations, 1);
    EXPECT_EQ(large.frees, 1);
}

TEST(State, ThreadsBuildingAndDroppingStatesKeepTheirBytes)
{
    constexpr int kThreads = 4;
    std::atomic<int> bad { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<State> kept;
            for (int i = 0; i < 5000; ++i) {
                const std::int32_t size = (i * 37 + t) % 400;
                State state(t, size);
                if (size > 0)
                    std::memset(state.mutableData(), t * 16 + size % 16, static_cast<size_t>(size));
                kept.push_back(state);
                if (kept.size() > 64)
                    kept.erase(kept.begin(), kept.begin() + 32);
                for (const State& held : kept) {
                    for (std::int32_t b = 0; b < held.size(); ++b) {
                        if (held.data()[b] != static_cast<char>(t * 16 + held.size() % 16)) {
                            bad.fetch_add(1);
                            break;
                        }
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(AtomicState, ReplacesWholeStatesAndComparesByTheStoredState)
{
    const State first(8, "one", 3);
    const State second(8, "two", 3);
    AtomicState held(first);
    EXPECT_TRUE(held.load().sharesBytesWith(first));
    EXPECT_TRUE(held.holds(first));
    EXPECT_FALSE(held.holds(first.deepCopy())) << "an equal copy is not the stored state";
    EXPECT_FALSE(held.compareExchange(first.deepCopy(), second)) << "an equal copy is not the stored state";
    EXPECT_TRUE(held.compareExchange(first, second));
    EXPECT_TRUE(held.load().sharesBytesWith(second));
    EXPECT_FALSE(held.holds(first));
    EXPECT_TRUE(held.holds(second));
    const State previous = held.exchange(State());
    EXPECT_TRUE(previous.sharesBytesWith(second));
    EXPECT_TRUE(held.load().isEmpty());
    EXPECT_TRUE(held.holds(State()));
    EXPECT_FALSE(held.holds(second));
}
