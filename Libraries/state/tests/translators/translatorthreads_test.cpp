#include "statetestsupport.h"

#include "state/translators/normalizedfloattranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <thread>

using namespace statetest;

namespace
{

constexpr int kWrites = 10000;

float positionOf(int i)
{
    return static_cast<float>(i) / kWrites;
}

// Sets kWrites increasing values from a worker while this thread reads:
// every read is one of the written values (value and soft value from the
// same write), reads never go back, and the last value stays.
void writeWhileReading(const ulvo::refptr<Property>& property)
{
    auto* nf = qobject_cast<NormalizedFloatTranslator*>(property->translator().get());
    ASSERT_NE(nf, nullptr);
    std::atomic<bool> done { false };
    std::thread worker([nf, &done] {
        for (int i = 1; i <= kWrites; ++i)
            nf->setValue(positionOf(i));
        done.store(true, std::memory_order_release);
    });
    float previous = 0.0f;
    int torn = 0;
    int backwards = 0;
    while (!done.load(std::memory_order_acquire)) {
        NormalizedFloatData data;
        if (!NormalizedFloatData::read(property->state(), data)) {
            ++torn;
            continue;
        }
        const float step = data.value * kWrites;
        if (data.softValue != data.value || std::fabs(step - std::round(step)) > 1e-2f)
            ++torn;
        if (data.value < previous)
            ++backwards;
        previous = data.value;
        const float read = nf->value();
        if (read < previous)
            ++backwards;
    }
    worker.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(nf->value(), 1.0f);
}

State knob()
{
    return NormalizedFloatTranslator::createInitialState(0, 0, 0, 1, 0, "%.2f", 0);
}

} // namespace

TEST(TranslatorThreads, ObserversAreToldOnTheChangingThread)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Master/Volume", knob(), false);
    ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    property->addObserver(observer.get());
    observer->clear();

    writeWhileReading(property);
    const auto events = observer->events();
    ASSERT_EQ(events.size(), static_cast<size_t>(kWrites));
    for (const auto& event : events)
        ASSERT_NE(event.thread, QThread::currentThread());
}

TEST(TranslatorThreads, NotifyInIdleDefersObserversToTheIdleThread)
{
    ulvo::refptr<StateMap> map = makeDeferringMap();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Master/Volume", knob(), false);
    property->setNotifyInIdle(true);
    ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    property->addObserver(observer.get());
    observer->clear();

    writeWhileReading(property);
    EXPECT_EQ(observer->count("state"), 0);

    map->sendQueuedStateChanges();
    const auto events = observer->events();
    ASSERT_FALSE(events.empty());
    EXPECT_LE(events.size(), static_cast<size_t>(kWrites));
    for (const auto& event : events)
        EXPECT_EQ(event.thread, QThread::currentThread());
    auto* nf = qobject_cast<NormalizedFloatTranslator*>(property->translator().get());
    EXPECT_EQ(nf->value(), 1.0f);
}
