// The engine's row-id lists beside the standard library:
//   BM_RowIdListSort       sorting 1 000 000 random 4-byte ids (qvt_rlst_sort), against
//   BM_StdSort             std::sort of the same ids (target: within 1.5x)
//   BM_RowIdListAndBoth    the ids two sorted lists of 1 000 000 share (qvt_rlst_and_both), against
//   BM_StdSetIntersection  std::set_intersection of the same ids (target: within 1.5x)
//   BM_RowIdListAnd        the same through qvt_rlst_and, with 4-byte extras (the lists are
//                          copied outside the timing, as the call consumes them)
#include "legacy/engine/rowidlist.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace
{

using namespace qbe;

constexpr int kIds = 1000000;

std::vector<std::uint32_t> randomIds(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint32_t> ids(kIds);
    for (auto& id : ids)
        id = static_cast<std::uint32_t>(random() % (3 * kIds));
    return ids;
}

RowIdList listOf(const std::vector<std::uint32_t>& ids, int extSize)
{
    RowIdList list = qvt_rlst_alloc(nullptr, 4, extSize, static_cast<int>(ids.size()), 0, 0);
    if (!list) {
        std::fprintf(stderr, "benchmark: list allocation failed\n");
        std::exit(1);
    }
    std::memcpy(list->ids, ids.data(), ids.size() * 4);
    list->count = static_cast<int>(ids.size());
    return list;
}

void BM_RowIdListSort(benchmark::State& state)
{
    const auto ids = randomIds(1);
    for (auto _ : state) {
        state.PauseTiming();
        RowIdList list = listOf(ids, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(qvt_rlst_sort(list.get()));
    }
}
BENCHMARK(BM_RowIdListSort)->Unit(benchmark::kMillisecond);

void BM_StdSort(benchmark::State& state)
{
    const auto ids = randomIds(1);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = ids;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);

std::vector<std::uint32_t> sortedIds(unsigned seed)
{
    auto ids = randomIds(seed);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void BM_RowIdListAndBoth(benchmark::State& state)
{
    const RowIdList a = listOf(sortedIds(1), 0);
    const RowIdList b = listOf(sortedIds(2), 0);
    for (auto _ : state) {
        RowIdList both = qvt_rlst_and_both(a.get(), b.get());
        benchmark::DoNotOptimize(both.get());
    }
}
BENCHMARK(BM_RowIdListAndBoth)->Unit(benchmark::kMillisecond);

void BM_StdSetIntersection(benchmark::State& state)
{
    const auto a = sortedIds(1);
    const auto b = sortedIds(2);
    for (auto _ : state) {
        std::vector<std::uint32_t> both;
        both.reserve(kIds);
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
        benchmark::DoNotOptimize(both.data());
    }
}
BENCHMARK(BM_StdSetIntersection)->Unit(benchmark::kMillisecond);

void BM_RowIdListAnd(benchmark::State& state)
{
    const RowIdList a = listOf(sortedIds(1), 4);
    const RowIdList b = listOf(sortedIds(2), 4);
    for (auto _ : state) {
        state.PauseTiming();
        RowIdList x = qvt_rlst_copy(a.get());
        RowIdList y = qvt_rlst_copy(b.get());
        state.ResumeTiming();
        RowIdList both = qvt_rlst_and(std::move(x), std::move(y));
        benchmark::DoNotOptimize(both.get());
    }
}
BENCHMARK(BM_RowIdListAnd)->Unit(benchmark::kMillisecond);

} // namespace
