#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/idlestatemap.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>

using namespace statetest;

namespace
{

template <class Map> struct IdleMapTest : ::testing::Test {
    ulvo::refptr<Map> map { new Map(new TranslatorFactory, nullptr) };
    ulvo::refptr<Property> property = map->registerProperty("/Host/Title", text("start"), false);
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };

    void SetUp() override
    {
        property->addObserver(observer.get());
        observer->clear();
    }
    // Sends `count` texts "<prefix><i>" from another thread and waits for it.
    void sendFromWorker(int count, const std::string& prefix = "v")
    {
        std::thread worker([&] {
            for (int i = 0; i < count; ++i)
                map->sendStateReplace(property.get(), text((prefix + std::to_string(i)).c_str()));
        });
        worker.join();
    }
    std::vector<QString> texts() const
    {
        std::vector<QString> result;
        for (const RecordingObserver::Event& event : observer->events())
            result.push_back(event.text);
        return result;
    }
};

using IdleMap = IdleMapTest<IdleStateMap>;
using MeteredMap = IdleMapTest<MeteredIdleStateMap>;

} // namespace

TEST_F(IdleMap, ChangeOnTheIdleThreadIsAppliedAtOnce)
{
    map->sendStateReplace(property.get(), text("now"));
    ASSERT_EQ(observer->count("state"), 1);
    EXPECT_EQ(texts().back(), "now");
}

TEST_F(IdleMap, ChangesFromAnotherThreadWaitForIdleAndKeepTheirOrder)
{
    sendFromWorker(3);
    EXPECT_EQ(observer->count("state"), 0);
    EXPECT_EQ(StringTranslator::stringFromState(property->state()), "start");
    map->idle();
    EXPECT_EQ(texts(), (std::vector<QString> { "v0", "v1", "v2" }));
    for (const RecordingObserver::Event& event : observer->events())
        EXPECT_EQ(event.thread, QThread::currentThread());
    map->idle(); // nothing pending: nothing happens
    EXPECT_EQ(observer->count("state"), 3);
}

TEST_F(IdleMap, ProducerSending1000ChangesPerTickIsReplayedInFull)
{
    for (int round = 0; round < 5; ++round) {
        sendFromWorker(1000, "r" + std::to_string(round) + "-");
        map->idle();
    }
    const std::vector<QString> seen = texts();
    ASSERT_EQ(seen.size(), 5000u);
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(seen[static_cast<size_t>(round * 1000 + i)], QStringLiteral("r%1-%2").arg(round).arg(i));
    EXPECT_EQ(map->droppedChanges(), 0u);
}

TEST_F(IdleMap, FullRingDropsAndCountsWithoutStallingLaterChanges)
{
    LogCapture log;
    sendFromWorker(static_cast<int>(IdleStateMap::kSlotCount) + 6);
    EXPECT_EQ(map->droppedChanges(), 6u);
    map->idle();
    const std::vector<QString> seen = texts();
    ASSERT_EQ(seen.size(), IdleStateMap::kSlotCount);
    EXPECT_EQ(seen.front(), "v0");
    EXPECT_EQ(seen.back(), QStringLiteral("v%1").arg(IdleStateMap::kSlotCount - 1));
    EXPECT_TRUE(log.contains("dropped 6 changes"));

    observer->clear();
    sendFromWorker(2, "after");
    map->idle();
    EXPECT_EQ(texts(), (std::vector<QString> { "after0", "after1" }));
}

TEST_F(IdleMap, ConcurrentProducersAndIdleNeverStall)
{
    constexpr int kPerProducer = 20000;
    std::atomic<int> finished { 0 };
    auto produce = [&](const char* prefix) {
        for (int i = 0; i < kPerProducer; ++i)
            map->sendStateReplace(property.get(), text((std::string(prefix) + std::to_string(i)).c_str()));
        finished.fetch_add(1);
    };
    std::thread a(produce, "a");
    std::thread b(produce, "b");
    while (finished.load() < 2)
        map->idle();
    a.join();
    b.join();
    map->idle();
    // Per producer the replayed values rise strictly; nothing is lost except what was counted.
    int lastA = -1;
    int lastB = -1;
    for (const QString& value : texts()) {
        int& last = value.startsWith('a') ? lastA : lastB;
        const int number = value.mid(1).toInt();
        ASSERT_GT(number, last);
        last = number;
    }
    EXPECT_EQ(texts().size() + map->droppedChanges(), 2u * kPerProducer);
}

// A writer that keeps the queue filled while the idle thread applies it
// does not hold that thread in its tick: the tick ends after one queue's
// worth, with every change made before it began applied in order.
TEST_F(IdleMap, AWriterKeepingTheQueueFullDoesNotHoldTheIdleTick)
{
    sendFromWorker(3);
    std::atomic<bool> stop { false };
    std::thread writer([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            map->sendStateReplace(property.get(), text(("w" + std::to_string(i)).c_str()));
    });
    // Let the writer fill the queue before the tick starts.
    while (map->droppedChanges() == 0)
        std::this_thread::yield();
    map->idle();
    stop = true;
    writer.join();
    const std::vector<QString> seen = texts();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<QString>(seen.begin(), seen.begin() + 3), (std::vector<QString> { "v0", "v1", "v2" }));
}

TEST_F(IdleMap, RemovalOffTheIdleThreadWaitsForIdle)
{
    std::thread worker([&] { map->removeProperty("/Host/Title"); });
    worker.join();
    EXPECT_TRUE(map->propertyExists("/Host/Title"));
    map->idle();
    EXPECT_FALSE(map->propertyExists("/Host/Title"));

    map->getProperty("/Host/Other");
    map->sendStateDying("/Host/Other");
    EXPECT_FALSE(map->propertyExists("/Host/Other"));
}

TEST_F(MeteredMap, CountsChangesOnTheIdleThreadOnceAndReplayedOnesNot)
{
    map->sendStateReplace(property.get(), text("idle"));
    std::unique_ptr<PropertyPipeMeter::PathRecord> record = map->meter()->record("/Host/Title");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->replaceCount, 1);
    const int infoAfterIdleChange = record->infoCount;

    sendFromWorker(4);
    map->idle();
    EXPECT_EQ(observer->count("state"), 5);
    record = map->meter()->record("/Host/Title");
    EXPECT_EQ(record->replaceCount, 1);
    EXPECT_EQ(record->infoCount, infoAfterIdleChange);
}
