// A grid copy as the grid editor takes one before every edit, of a 1 000-anchor
// grid, beside a memcpy of its blob and the older round trip through the
// blob; and the tempo tap's arithmetic per tap.

#include "../inturns.h"

#include "engine/sync/tempotap.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
ulvo::refptr<BeatGrid> gridWithAnchors(int anchors)
{
    // Ten minutes at 128 BPM (1 280 beats); a manual anchor on each of the
    // first `anchors` beats after the downbeat.
    ulvo::refptr<BeatGrid> grid(new BeatGrid(44100.0, 44100.0 * 600.0, 0.0, 128.0, true));
    for (int i = 1; i <= anchors; ++i)
        (void)grid->insertAnchorAtBeatPosition(i + 0.25);
    return grid;
}

void BM_GridCopyOf1000Anchors(benchmark::State& state)
{
    const ulvo::refptr<BeatGrid> grid = gridWithAnchors(1000);
    for (auto _ : state) {
        ulvo::refptr<BeatGrid> copy = grid->copy();
        benchmark::DoNotOptimize(copy.get());
    }
    state.counters["blobBytes"] = static_cast<double>(grid->serialize().size());
    state.counters["anchors"] = static_cast<double>(grid->anchors().getNumberOfAnchors());
}
BENCHMARK(BM_GridCopyOf1000Anchors);

void BM_GridCopyThroughTheBlob(benchmark::State& state)
{
    const ulvo::refptr<BeatGrid> grid = gridWithAnchors(1000);
    for (auto _ : state) {
        ulvo::refptr<BeatGrid> copy(new BeatGrid(grid->serialize()));
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_GridCopyThroughTheBlob);

void BM_MemcpyOfThe1000AnchorBlob(benchmark::State& state)
{
    const QByteArray blob = gridWithAnchors(1000)->serialize();
    std::vector<char> target(static_cast<std::size_t>(blob.size()));
    for (auto _ : state) {
        std::memcpy(target.data(), blob.constData(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyOfThe1000AnchorBlob);

// The two in turns within one run, so that the machine's load weighs on both
// alike: "ratio" is the copy's time over the memcpy's.
void BM_GridCopyBesideMemcpyOfItsBlob(benchmark::State& state)
{
    const ulvo::refptr<BeatGrid> grid = gridWithAnchors(1000);
    const QByteArray blob = grid->serialize();
    std::vector<char> target(static_cast<std::size_t>(blob.size()));
    const bench::TurnTimes times = bench::timeInTurns(
        state, 64,
        [&grid] {
            ulvo::refptr<BeatGrid> copy = grid->copy();
            benchmark::DoNotOptimize(copy.get());
        },
        [&] {
            std::memcpy(target.data(), blob.constData(), target.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        });
    state.counters["ratio"] = times.ratio();
}
BENCHMARK(BM_GridCopyBesideMemcpyOfItsBlob);

void BM_TempoTapPerTap(benchmark::State& state)
{
    std::int64_t now = 0;
    TempoTap tap({ 30.0, 250.0 }, [&now] { return now; });
    double bpm = 0.0;
    for (auto _ : state) {
        now += 500;
        benchmark::DoNotOptimize(tap.tapNewBpmValue(bpm, 1.0));
    }
    state.counters["bpm"] = bpm;
}
BENCHMARK(BM_TempoTapPerTap);
} // namespace
