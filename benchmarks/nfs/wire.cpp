// The file service's codec and page sets against the budgets a transfer sets.
//
// A 4 KB eFileData encoded and decoded: a gigabit link carries the page in
// about 33 us, and the codec is to take at most an eighth of that (4 us), so
// it never limits a transfer ("budget_us" beside the measured time).
//
// Pages added and taken in reading order, as a sequential read requests and
// sends them: 10^5 and 10^6 pages in one run, with the time of the larger
// over the smaller ("ratio", at most 12 for a set that keeps few ranges and
// never walks itself per page; a linear walk would show as a ratio near 100).
#include "network/nfs/nfsmessages.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

using namespace ulvoNfsMessages;

void BM_FileDataEncodeDecode(benchmark::State& state)
{
    Message page;
    page.type = eFileData;
    page.objectId = 42;
    page.dataOffset = 4096 * 1000;
    page.data = QByteArray(4096, '\x5A');
    for (auto _ : state) {
        const QByteArray packet = encodeMessage(page);
        std::vector<Message> decoded = decodeMessages(packet);
        benchmark::DoNotOptimize(decoded);
        if (decoded.size() != 1 || decoded.front().data.size() != 4096)
            state.SkipWithError("the page did not come back");
    }
    state.counters["budget_us"] = 4.0;
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_FileDataEncodeDecode)->Unit(benchmark::kMicrosecond);

// Adds `pages` pages in order while taking them out behind, as a read does.
double addAndTakeMs(std::uint64_t pages)
{
    const auto start = std::chrono::steady_clock::now();
    ulvoSparseBitArray requested;
    ulvoSparseBitArray received;
    std::uint64_t page = 0;
    for (std::uint64_t i = 0; i < pages; ++i) {
        requested.add(i);
        received.add(i);
        if (i % 4 == 3)
            while (requested.takeFirst(page))
                benchmark::DoNotOptimize(received.contains(page));
    }
    while (requested.takeFirst(page))
        benchmark::DoNotOptimize(page);
    benchmark::DoNotOptimize(received.count());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_PagesInReadingOrder(benchmark::State& state)
{
    double small = 0;
    double large = 0;
    for (auto _ : state) {
        small += addAndTakeMs(100000);
        large += addAndTakeMs(1000000);
    }
    const double runs = double(state.iterations());
    state.counters["small_ms"] = small / runs;
    state.counters["large_ms"] = large / runs;
    state.counters["ratio"] = large / std::max(small, 1e-9);
    state.counters["ratio_aim"] = 12.0;
}
BENCHMARK(BM_PagesInReadingOrder)->Unit(benchmark::kMillisecond);

} // namespace
