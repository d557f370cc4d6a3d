// Changing a property from a real-time thread with a state built beforehand
// must not touch the heap once queues and buffers have reached their size.
#include "statetestsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>

#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define STATE_COUNT_ALLOCATIONS 1

namespace
{
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    if (t_counting && p)
        ++t_allocations;
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
#endif

using namespace statetest;

namespace
{

class CountingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override { ++changes; }
    std::atomic<int> changes { 0 };
};

} // namespace

TEST(StateAllocations, ChangesWithPrebuiltStatesUseNoHeapInSteadyState)
{
#ifndef STATE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is off under sanitizers";
#else
    ulvo::refptr<StateMap> map = makeDeferringMap();
    ulvo::refptr<Property> direct = map->registerProperty("/Engine/Direct", text("0"), false);
    ulvo::refptr<Property> deferred = map->registerProperty("/Engine/Deferred", text("0"), false);
    deferred->setNotifyInIdle(true);
    ulvo::refptr<CountingObserver> observer(new CountingObserver);
    direct->addObserver(observer.get());
    deferred->addObserver(observer.get());
    const State values[2] = { text("on"), text("off") };
    constexpr int kChanges = 1000;

    long allocations = -1;
    auto realtime = [&](bool count) {
        t_counting = count;
        t_allocations = 0;
        for (int i = 0; i < kChanges; ++i) {
            direct->translator()->sendStateReplace(values[i & 1]);
            map->sendStateReplace(deferred.get(), values[i & 1]);
        }
        t_counting = false;
        if (count)
            allocations = t_allocations;
    };
    // The first round sizes the deferral queue; the idle thread then empties it.
    std::thread warmUp(realtime, false);
    warmUp.join();
    map->sendQueuedStateChanges();
    std::thread measured(realtime, true);
    measured.join();
    map->sendQueuedStateChanges();

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(observer->changes, 2 + 4 * kChanges);
#endif
}
