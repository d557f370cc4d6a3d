// Core runtime: the cost of releasing a last reference (handed to the
// "Garbage" thread) and of copying a refptr, against std::shared_ptr copies
// measured in the same run.
#include "ulvo/garbagecollection.h"
#include "ulvo/refcounted.h"

#include <benchmark/benchmark.h>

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
