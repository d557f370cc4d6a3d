// Core runtime: the cost of releasing a last reference (handed to the
// "Garbage" thread) and of copying a refptr, against std::shared_ptr copies
// measured in the same run.
#include "ulvo/garbagecollection.h"
#include "ulvo/refcounted.h"

#include <benchmark/benchmark.h>

#include "ulvo/realtimescope.h"

#include <chrono>
#include <memory>
#include <vector>

namespace
{

class Payload : public ulvo::refcounted
{
public:
    int value = 0;
};

struct PlainPayload {
    int value = 0;
};

// One collector for the whole program, as in the application.
ulvo::GarbageCollection& collector()
{
    static ulvo::GarbageCollection gc(100);
    return gc;
}

void BM_LastReferenceRelease(benchmark::State& state)
{
    collector();
    constexpr int kBatch = 4096;
    std::vector<ulvo::refptr<Payload>> objects;
    objects.reserve(kBatch);
    for (auto _ : state) {
        state.PauseTiming();
        objects.clear();
        for (int i = 0; i < kBatch; ++i)
            objects.emplace_back(new Payload);
        state.ResumeTiming();
        for (auto& object : objects)
            object.reset(); // last reference: handed over, not destroyed here
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["releases_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LastReferenceRelease)->Threads(1)->Threads(2)->UseRealTime();

// Releasing a last reference while the collector has a backlog of at least
// 10 000 objects: what a real-time thread pays then, with what it allocated,
// locked and logged.
void BM_LastReleaseWith10000Pending(benchmark::State& state)
{
    ulvo::GarbageCollection& gc = collector();
    constexpr int kBacklog = 10000;
    constexpr int kTimed = 64;
    std::vector<ulvo::refptr<Payload>> objects;
    objects.reserve(kBacklog);
    long allocations = 0;
    long lockWaits = 0;
    long logCalls = 0;
    for (auto _ : state) {
        if (gc.pendingCount() < kBacklog) {
            for (int i = 0; i < kBacklog; ++i)
                objects.emplace_back(new Payload);
            objects.clear();
        }
        for (int i = 0; i < kTimed; ++i)
            objects.emplace_back(new Payload);
        const auto begin = std::chrono::steady_clock::now();
        {
            ulvo::RealtimeScope scope;
            for (auto& object : objects)
                object.reset();
            allocations += scope.counts().allocations;
            lockWaits += scope.counts().lockWaits;
            logCalls += scope.counts().logCalls;
        }
        const auto end = std::chrono::steady_clock::now();
        objects.clear();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    const double releases = static_cast<double>(state.iterations()) * kTimed;
    state.SetItemsProcessed(static_cast<int64_t>(releases));
    state.counters["allocs_per_release"] = static_cast<double>(allocations) / releases;
    state.counters["locks_per_release"] = static_cast<double>(lockWaits) / releases;
    state.counters["logs_per_release"] = static_cast<double>(logCalls) / releases;
}
BENCHMARK(BM_LastReleaseWith10000Pending)->UseManualTime()->Iterations(2000);

void BM_RefptrCopy(benchmark::State& state)
{
    collector();
    ulvo::refptr<Payload> source(new Payload);
    for (auto _ : state) {
        ulvo::refptr<Payload> copy(source);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefptrCopy);

void BM_SharedPtrCopy(benchmark::State& state)
{
    auto source = std::make_shared<PlainPayload>();
    for (auto _ : state) {
        std::shared_ptr<PlainPayload> copy(source);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedPtrCopy);

} // namespace
