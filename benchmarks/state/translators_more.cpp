// Meter levels that do not change at byte resolution (nothing is sent), and
// 72-byte records through a lock-free ring to a consumer on another thread.
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/metertranslator.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace
{

class CountingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override { changes.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> changes { 0 };
};

ulvo::refptr<VantorStateMap> makeMeterMap()
{
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    return map;
}

void BM_MeterSetValueUnchanged(benchmark::State& state)
{
    ulvo::refptr<VantorStateMap> map = makeMeterMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/Mixer/Channel1/Meter", MeterTranslator::createInitialState(), false);
    auto* meter = qobject_cast<MeterTranslator*>(property->translator().get());
    meter->setValue(0.5f, 0.25f, 0.75f, 0, 0);
    ulvo::refptr<CountingObserver> observer(new CountingObserver);
    property->addObserver(observer.get());
    observer->changes = 0;
    // Levels that round to the bytes already held.
    const float jitter[2] = { 0.0f, 0.0001f };
    size_t i = 0;
    for (auto _ : state) {
        const float d = jitter[i++ & 1];
        meter->setValue(0.5f + d, 0.25f + d, 0.75f + d, 0, 0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["sent"] = static_cast<double>(observer->changes.load());
}
BENCHMARK(BM_MeterSetValueUnchanged);

void BM_RingRecordsWithConcurrentConsumer(benchmark::State& state)
{
    constexpr std::size_t kRecord = 72;
    ulvo::refptr<LockFreeRingBuffer> ring(new LockFreeRingBuffer(3600));
    std::atomic<bool> running { true };
    std::thread consumer([&] {
        std::array<char, kRecord> out;
        while (running.load(std::memory_order_relaxed)) {
            if (!ring->read(out.data(), kRecord))
                std::this_thread::yield();
        }
    });
    std::array<char, kRecord> record {};
    // Every record goes through: the producer waits while the ring is full.
    for (auto _ : state) {
        while (ring->fill() > ring->capacity() - kRecord) { }
        benchmark::DoNotOptimize(ring->write(record.data(), kRecord));
    }
    running = false;
    consumer.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kRecord));
}
BENCHMARK(BM_RingRecordsWithConcurrentConsumer);

} // namespace
