// State tree on real-time threads: four producers feeding one idle map, reads
// of a value while writers change it, and increments from two threads. Each
// reports what the real-time side allocated, locked and logged per change.
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/idlestatemap.h"
#include "state/translators/normalizedfloattranslator.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace
{

class CountingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override { changes.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> changes { 0 };
};

State knob(float value = 0.0f)
{
    return NormalizedFloatTranslator::createInitialState(value, 0.0f, 0.0f, 1.0f, 0.0f, "%.2f", 0);
}

NormalizedFloatTranslator* floatOf(const ulvo::refptr<Property>& property)
{
    return qobject_cast<NormalizedFloatTranslator*>(property->translator().get());
}

// Sums of what the real-time threads of one run did.
struct RealtimeTally {
    std::atomic<long> allocations { 0 };
    std::atomic<long> lockWaits { 0 };
    std::atomic<long> logCalls { 0 };

    void add(const ulvo::RealtimeScope::Counts& counts)
    {
        allocations += counts.allocations;
        lockWaits += counts.lockWaits;
        logCalls += counts.logCalls;
    }
    void report(benchmark::State& state, double changes) const
    {
        state.counters["allocs_per_change"] = static_cast<double>(allocations.load()) / changes;
        state.counters["locks_per_change"] = static_cast<double>(lockWaits.load()) / changes;
        state.counters["logs_per_change"] = static_cast<double>(logCalls.load()) / changes;
    }
};

// Processor time the calling thread has used, in nanoseconds.
std::int64_t threadCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Four real-time threads set values through an idle map while this thread,
// its idle thread, replays them. Items are the changes the producers made;
// on a shared machine the producers' processor time per change tells what
// four dedicated cores would reach.
void BM_IdleMapFourProducers(benchmark::State& state)
{
    constexpr int kProducers = 4;
    const int perProducer = static_cast<int>(state.range(0));
    ulvo::refptr<IdleStateMap> map(new IdleStateMap(new TranslatorFactory, nullptr));
    ulvo::refptr<CountingObserver> observer(new CountingObserver);
    std::vector<ulvo::refptr<Property>> properties;
    for (int p = 0; p < kProducers; ++p) {
        properties.push_back(map->registerProperty("/Host/Channel" + std::to_string(p) + "/Gain", knob(), false));
        properties.back()->addObserver(observer.get());
    }
    RealtimeTally tally;
    long applied = 0;
    std::atomic<std::int64_t> producerCpuNs { 0 };
    const std::uint64_t droppedBefore = map->droppedChanges();
    for (auto _ : state) {
        observer->changes = 0;
        std::atomic<int> running { kProducers };
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                NormalizedFloatTranslator* gain = floatOf(properties[static_cast<size_t>(p)]);
                {
                    const std::int64_t cpuBefore = threadCpuNs();
                    ulvo::RealtimeScope scope;
                    for (int i = 0; i < perProducer; ++i)
                        gain->setValue(static_cast<float>(i & 1023) / 1023.0f);
                    tally.add(scope.counts());
                    producerCpuNs += threadCpuNs() - cpuBefore;
                }
                running.fetch_sub(1, std::memory_order_release);
            });
        }
        while (running.load(std::memory_order_acquire) > 0)
            map->idle();
        map->idle();
        for (std::thread& producer : producers)
            producer.join();
        applied += observer->changes.load();
    }
    const double changes = static_cast<double>(state.iterations()) * kProducers * perProducer;
    state.SetItemsProcessed(static_cast<int64_t>(changes));
    state.counters["applied_per_s"] = benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kIsRate);
    state.counters["dropped"] = static_cast<double>(map->droppedChanges() - droppedBefore);
    const double cpuNsPerChange = static_cast<double>(producerCpuNs.load()) / changes;
    state.counters["producer_cpu_ns_per_change"] = cpuNsPerChange;
    state.counters["four_cores_per_s"] = kProducers * 1e9 / cpuNsPerChange;
    tally.report(state, changes);
}
BENCHMARK(BM_IdleMapFourProducers)->Arg(250000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reads of a normalized float's value while writer threads change it as fast
// as they can; each read is timed on its own for the latency percentiles.
void BM_ValueUnderWriterStorm(benchmark::State& state)
{
    const int writers = static_cast<int>(state.range(0));
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Deck1/Tempo", knob(0.5f), false);
    NormalizedFloatTranslator* tempo = floatOf(property);
    std::atomic<bool> stop { false };
    std::vector<std::thread> storm;
    for (int w = 0; w < writers; ++w) {
        storm.emplace_back([&, w] {
            unsigned i = static_cast<unsigned>(w);
            while (!stop.load(std::memory_order_relaxed))
                tempo->setValue(static_cast<float>(++i & 1023) / 1023.0f);
        });
    }
    std::vector<std::int64_t> latencies;
    latencies.reserve(50'000'000);
    RealtimeTally tally;
    {
        ulvo::RealtimeScope scope;
        for (auto _ : state) {
            const auto begin = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(tempo->value());
            const auto end = std::chrono::steady_clock::now();
            if (latencies.size() < latencies.capacity())
                latencies.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count());
        }
        tally.add(scope.counts());
    }
    stop = true;
    for (std::thread& writer : storm)
        writer.join();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0
                                 : static_cast<double>(latencies[std::min(latencies.size() - 1,
                                     static_cast<size_t>(q * static_cast<double>(latencies.size())))]);
    };
    state.counters["p50_ns"] = at(0.5);
    state.counters["p99_ns"] = at(0.99);
    state.counters["p99.9_ns"] = at(0.999);
    state.counters["max_ns"] = latencies.empty() ? 0.0 : static_cast<double>(latencies.back());
    state.SetItemsProcessed(state.iterations());
    tally.report(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ValueUnderWriterStorm)->Arg(1)->Arg(3)->Iterations(5'000'000);

// Two threads increment one normalized float; lost steps are increments that
// did not arrive (the result against the same count of steps on one thread).
void BM_IncFromTwoThreads(benchmark::State& state)
{
    constexpr int kThreads = 2;
    constexpr int kSteps = 20000;
    constexpr float kDelta = 1e-5f;
    float expected = 0.0f;
    for (int i = 0; i < kThreads * kSteps; ++i)
        expected = std::min(1.0f, expected + kDelta);

    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    ulvo::refptr<Property> property = map->registerProperty("/Engine/Deck1/Jog", knob(), false);
    NormalizedFloatTranslator* jog = floatOf(property);
    RealtimeTally tally;
    double lostSteps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        map->sendStateReplace(property.get(), knob());
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ulvo::RealtimeScope scope;
                for (int i = 0; i < kSteps; ++i)
                    jog->inc(kDelta);
                tally.add(scope.counts());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        lostSteps += (expected - jog->value()) / kDelta;
    }
    const double changes = static_cast<double>(state.iterations()) * kThreads * kSteps;
    state.SetItemsProcessed(static_cast<int64_t>(changes));
    state.counters["lost_steps_per_run"] = lostSteps / static_cast<double>(state.iterations());
    tally.report(state, changes);
}
BENCHMARK(BM_IncFromTwoThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
