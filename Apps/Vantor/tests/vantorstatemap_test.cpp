#include "VantorGlobal.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/stateidleticker.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Counts notifications and remembers whether any ran off the main thread.
class ThreadCheckingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
        ++changes;
    }
    std::atomic<int> changes { 0 };
    std::atomic<bool> offMainThread { false };
};

ulvo::refptr<VantorStateMap> makeMap()
{
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    return map;
}

} // namespace

TEST(VantorGlobal, OwnsTheStateAllocatorForItsLifetime)
{
    {
        VantorGlobal global;
        EXPECT_TRUE(StateAllocator::isInitialized());
    }
    EXPECT_FALSE(StateAllocator::isInitialized());
}

TEST(VantorTranslatorFactory, ForwardsToTheBase)
{
    VantorTranslatorFactory factory;
    EXPECT_EQ(factory.createInitialState(8).size(), 2);
    EXPECT_TRUE(factory.createInitialState(22).isEmpty());
    EXPECT_EQ(factory.createTranslator(nullptr, 22), nullptr);
}

TEST(VantorStateMap, DefersOnlyNotifyInIdlePropertiesChangedOffTheIdleThread)
{
    ulvo::refptr<VantorStateMap> map = makeMap();
    ulvo::refptr<Property> deferred
        = map->registerProperty("/Engine/Deferred", StringTranslator::createInitialState("0", false), false);
    deferred->setNotifyInIdle(true);
    ulvo::refptr<Property> direct
        = map->registerProperty("/Engine/Direct", StringTranslator::createInitialState("0", false), false);

    EXPECT_FALSE(map->checkAndDeferStateChange(direct.get()));
    EXPECT_FALSE(map->checkAndDeferStateChange(deferred.get())); // on the idle thread
    bool deferredOff = false;
    bool directOff = true;
    std::thread worker([&] {
        deferredOff = map->checkAndDeferStateChange(deferred.get());
        directOff = map->checkAndDeferStateChange(direct.get());
    });
    worker.join();
    EXPECT_TRUE(deferredOff);
    EXPECT_FALSE(directOff);
}

TEST(VantorStateMap, ThreadedChangesReachObserversOnlyOnTheMainThread)
{
    constexpr int kThreads = 4;
    constexpr int kChanges = 1000;
    ulvo::refptr<VantorStateMap> map = makeMap();
    ulvo::refptr<ThreadCheckingObserver> observer(new ThreadCheckingObserver);
    std::vector<ulvo::refptr<Property>> properties;
    for (int t = 0; t < kThreads; ++t) {
        ulvo::refptr<Property> property = map->registerProperty(
            "/Engine/Deck" + std::to_string(t + 1) + "/Text", StringTranslator::createInitialState("", false), false);
        property->setNotifyInIdle(true);
        property->addObserver(observer.get());
        properties.push_back(property);
    }
    observer->changes = 0;

    StateIdleTicker ticker(map.get());
    ticker.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kChanges; ++i)
                map->sendStateReplace(properties[static_cast<size_t>(t)].get(),
                    StringTranslator::createInitialState(std::to_string(i), false));
        });
    }
    QElapsedTimer clock;
    clock.start();
    while (observer->changes < kThreads * kChanges && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(observer->changes, kThreads * kChanges);
    EXPECT_FALSE(observer->offMainThread);
    for (const ulvo::refptr<Property>& property : properties)
        EXPECT_EQ(StringTranslator::stringFromState(property->state()), QString::number(kChanges - 1));
}
