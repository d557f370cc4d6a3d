// The freeze probe's ping runs in every audio callback: one atomic increment,
// no lock, no allocation.
#include "allocations.h"

#include "ulvo/freezedetector.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

static void BM_ProbePing(benchmark::State& state)
{
    ulvoFreezeDetector::Probe probe(60000);
    const std::uint64_t before = benchshell::allocationCount();
    for (auto _ : state)
        probe.ping();
    state.counters["allocations"] = static_cast<double>(benchshell::allocationCount() - before);
}
BENCHMARK(BM_ProbePing);

// Reference: a bare atomic increment, the floor of any ping.
static void BM_AtomicIncrementReference(benchmark::State& state)
{
    std::atomic<std::int32_t> count { 0 };
    for (auto _ : state)
        count.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(count.load());
}
BENCHMARK(BM_AtomicIncrementReference);
