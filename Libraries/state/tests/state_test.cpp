#include "state/state.h"

#include <gtest/gtest.h>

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
