#include "ulvo/lockfreequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using Queue = ulvo::thread::MultipleProducerLockFreeSingleConsumerQueue<std::function<void()>>;

TEST(LockFreeQueue, ConsumerRunsCallsInPushOrder)
{
    Queue queue;
    std::vector<int> ran;
    std::function<void()> call;
    EXPECT_FALSE(queue.pop(call));
    for (int i = 0; i < 3; ++i)
        queue.push([&ran, i] { ran.push_back(i); });
    while (queue.pop(call))
        call();
    EXPECT_EQ(ran, (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE(queue.empty());
}

TEST(LockFreeQueue, ManyProducersOneConsumerLoseNothing)
{
    constexpr int kPerProducer = 5000;
    ulvo::thread::MultipleProducerLockFreeSingleConsumerQueue<int> queue;
    std::atomic<int> done { 0 };
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                queue.push(p * kPerProducer + i);
            done.fetch_add(1);
        });
    std::vector<int> last(3, -1);
    int received = 0;
    int value = 0;
    while (done.load() < 3 || !queue.empty()) {
        while (queue.pop(value)) {
            const int producer = value / kPerProducer;
            ASSERT_GT(value, last[static_cast<size_t>(producer)]);
            last[static_cast<size_t>(producer)] = value;
            ++received;
        }
    }
    for (std::thread& t : producers)
        t.join();
    while (queue.pop(value))
        ++received;
    EXPECT_EQ(received, 3 * kPerProducer);
}

TEST(LockFreeQueue, QueuedValuesAreDestroyedNotRunWithTheQueue)
{
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        Queue queue;
        queue.push([token, &ran] { ran = true; });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(BoundedQueue, FullQueueRefusesAndAPopMakesRoom)
{
    ulvo::thread::BoundedQueue<int> queue(3); // rounded up to 4
    EXPECT_EQ(queue.capacity(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(queue.push(i));
    EXPECT_FALSE(queue.push(4));
    int out = -1;
    EXPECT_TRUE(queue.pop(out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(queue.push(5));
    std::vector<int> rest;
    while (queue.pop(out))
        rest.push_back(out);
    EXPECT_EQ(rest, (std::vector<int> { 1, 2, 3, 5 }));
}

TEST(BoundedQueue, ManyProducersOneConsumerKeepEachProducersOrderAndCountDrops)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    ulvo::thread::BoundedQueue<std::unique_ptr<int>> queue(64);
    std::atomic<int> running { kProducers };
    std::atomic<int> dropped { 0 };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                auto value = std::make_unique<int>(p * kPerProducer + i);
                if (!queue.push(std::move(value)))
                    dropped.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    std::vector<int> last(kProducers, -1);
    int received = 0;
    std::unique_ptr<int> value;
    for (;;) {
        const bool finished = running.load() == 0;
        while (queue.pop(value)) {
            const int producer = *value / kPerProducer;
            EXPECT_GT(*value, last[static_cast<size_t>(producer)]);
            last[static_cast<size_t>(producer)] = *value;
            ++received;
        }
        if (finished)
            break;
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(received + dropped.load(), kProducers * kPerProducer);
}
