#include "ulvo/atomicrefptr.h"
#include "ulvo/garbagecollection.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Counts live instances; a reader that reaches a destroyed one sees a wrong stamp.
class Stamped : public ulvo::refcounted
{
public:
    explicit Stamped(int value)
        : value(value)
    {
        live.fetch_add(1);
    }
    ~Stamped() override
    {
        stamp = 0;
        live.fetch_sub(1);
    }
    const int value;
    std::atomic<int> stamp { kAlive };

    static constexpr int kAlive = 0x5eed;
    static std::atomic<int> live;
};
std::atomic<int> Stamped::live { 0 };

} // namespace

TEST(AtomicRefptr, LoadStoreAndExchangeHandOverReferences)
{
    {
        ulvo::AtomicRefptr<Stamped> slot;
        EXPECT_FALSE(slot.load());
        slot.store(ulvo::refptr<Stamped>(new Stamped(1)));
        ulvo::refptr<Stamped> first = slot.load();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->value, 1);
        EXPECT_EQ(first->refCount(), 2);
        ulvo::refptr<Stamped> previous = slot.exchange(ulvo::refptr<Stamped>(new Stamped(2)));
        EXPECT_EQ(previous, first);
        EXPECT_EQ(slot.load()->value, 2);
        EXPECT_EQ(slot.peek()->value, 2);
    }
    EXPECT_EQ(Stamped::live.load(), 0) << "no collector: the last release destroys at once";
}

TEST(AtomicRefptr, ReadersRacingAWriterOnlySeeLiveObjectsAndNeverWait)
{
    ulvo::GarbageCollection gc(0); // old objects are destroyed soon after their release
    ulvo::AtomicRefptr<Stamped> slot(ulvo::refptr<Stamped>(new Stamped(0)));
    std::atomic<bool> stop { false };
    std::atomic<long> bad { 0 };
    std::atomic<long> waits { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            ulvo::RealtimeScope scope;
            int previous = -1;
            while (!stop.load(std::memory_order_relaxed)) {
                const ulvo::refptr<Stamped> object = slot.load();
                if (!object || object->stamp.load() != Stamped::kAlive || object->value < previous)
                    bad.fetch_add(1);
                else
                    previous = object->value;
            }
            waits += scope.counts().lockWaits + scope.counts().allocations;
        });
    }
    for (int i = 1; i <= 20000; ++i)
        slot.store(ulvo::refptr<Stamped>(new Stamped(i)));
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(waits.load(), 0);
    EXPECT_EQ(slot.load()->value, 20000);
}
