// The page set: ranges kept ascending, disjoint and apart through every
// operation, from one thread and from several.
#include "network/nfs/ulvosparsebitarray.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using Ranges = std::vector<ulvoSparseBitArray::Range>;

ulvoSparseBitArray setOf(const Ranges& ranges)
{
    ulvoSparseBitArray set;
    EXPECT_TRUE(set.setRanges(ranges));
    return set;
}

TEST(SparseBitArray, OperationsKeepOneListOfRanges)
{
    struct Row {
        const char* what;
        Ranges before;
        std::function<void(ulvoSparseBitArray&)> change;
        Ranges after;
    };
    const Row rows[] = {
        { "5, 7, 6 join", {},
            [](auto& s) {
                s.add(5);
                s.add(7);
                s.add(6);
            },
            { { 5, 7 } } },
        { "3 widens at the start", { { 4, 6 } }, [](auto& s) { s.add(3); }, { { 3, 6 } } },
        { "8 stands apart", { { 4, 6 } }, [](auto& s) { s.add(8); }, { { 4, 6 }, { 8, 8 } } },
        { "7 widens at the end", { { 4, 6 } }, [](auto& s) { s.add(7); }, { { 4, 7 } } },
        { "an index inside changes nothing", { { 4, 6 } }, [](auto& s) { s.add(5); }, { { 4, 6 } } },
        { "0 before 1", { { 1, 2 } }, [](auto& s) { s.add(0); }, { { 0, 2 } } },
        { "removing 5 splits", { { 4, 6 } }, [](auto& s) { s.remove(5); }, { { 4, 4 }, { 6, 6 } } },
        { "removing 4 shortens", { { 4, 6 } }, [](auto& s) { s.remove(4); }, { { 5, 6 } } },
        { "removing 9 changes nothing", { { 4, 6 } }, [](auto& s) { s.remove(9); }, { { 4, 6 } } },
        { "removing a one-page range", { { 4, 4 }, { 8, 9 } }, [](auto& s) { s.remove(4); }, { { 8, 9 } } },
        { "removing 2..10", { { 0, 3 }, { 5, 6 }, { 9, 12 } }, [](auto& s) { s.removeRange(2, 10); },
            { { 0, 1 }, { 11, 12 } } },
        { "removing inside one range", { { 0, 20 } }, [](auto& s) { s.removeRange(5, 9); }, { { 0, 4 }, { 10, 20 } } },
        { "removing the whole", { { 3, 4 }, { 6, 7 } }, [](auto& s) { s.removeRange(0, 100); }, {} },
        { "adding a run across ranges", { { 0, 1 }, { 5, 6 }, { 20, 21 } }, [](auto& s) { s.addRange(2, 9); },
            { { 0, 9 }, { 20, 21 } } },
        { "clearing", { { 0, 1 }, { 5, 6 } }, [](auto& s) { s.clear(); }, {} },
    };
    for (const Row& row : rows) {
        ulvoSparseBitArray set = setOf(row.before);
        row.change(set);
        EXPECT_EQ(set.ranges(), row.after) << row.what;
    }
}

TEST(SparseBitArray, TakingTheLowestIndex)
{
    ulvoSparseBitArray run = setOf({ { 4, 6 } });
    std::uint64_t index = 0;
    ASSERT_TRUE(run.takeFirst(index));
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(run.ranges(), (Ranges { { 5, 6 } }));

    ulvoSparseBitArray apart = setOf({ { 4, 4 }, { 9, 9 } });
    ASSERT_TRUE(apart.takeFirst(index));
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(apart.ranges(), (Ranges { { 9, 9 } }));

    ulvoSparseBitArray empty;
    index = 77;
    EXPECT_FALSE(empty.takeFirst(index));
    EXPECT_EQ(index, 77u);
}

TEST(SparseBitArray, CountContainsAndCopies)
{
    const ulvoSparseBitArray set = setOf({ { 0, 3 }, { 10, 10 } });
    EXPECT_EQ(set.count(), 5u);
    EXPECT_EQ(set.rangeCount(), 2u);
    for (const std::uint64_t in : { 0, 3, 10 })
        EXPECT_TRUE(set.contains(in)) << in;
    for (const std::uint64_t out : { 4, 9, 11 })
        EXPECT_FALSE(set.contains(out)) << out;

    ulvoSparseBitArray copy(set);
    EXPECT_EQ(copy, set);
    copy.add(20);
    EXPECT_NE(copy, set);
    copy = copy; // assigning a set to itself changes nothing
    EXPECT_EQ(copy.count(), 6u);
    copy = set;
    EXPECT_EQ(copy.ranges(), set.ranges());
}

TEST(SparseBitArray, OnlyCanonicalRangesAreTaken)
{
    const Ranges refused[] = {
        { { 5, 4 } }, // first above last
        { { 6, 8 }, { 1, 2 } }, // unsorted
        { { 1, 5 }, { 4, 8 } }, // overlapping
        { { 1, 3 }, { 4, 8 } }, // touching
    };
    for (const Ranges& ranges : refused) {
        ulvoSparseBitArray set = setOf({ { 100, 100 } });
        EXPECT_FALSE(set.setRanges(ranges));
        EXPECT_EQ(set.ranges(), (Ranges { { 100, 100 } })) << "left as it was";
    }
}

TEST(SparseBitArray, ThreadsShareOneSet)
{
    ulvoSparseBitArray set;
    constexpr int kThreads = 8;
    constexpr std::uint64_t kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::uint64_t i = 0; i < kPerThread; ++i)
                set.add(i * kThreads + std::uint64_t(t));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(set.ranges(), (Ranges { { 0, kThreads * kPerThread - 1 } }));

    std::atomic<std::uint64_t> taken { 0 };
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            std::uint64_t index = 0;
            while (set.takeFirst(index))
                taken.fetch_add(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(taken.load(), kThreads * kPerThread);
    EXPECT_TRUE(set.isEmpty());
}

} // namespace
