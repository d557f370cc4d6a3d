// Beat grid: sample/beat conversions on the audio thread (2 and 64 anchors),
// the beat list of a 10-minute 174 BPM track, and a blob written and read back.
#include "trackdata/beatgrid/beatgrid.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr double kTenMinutes = 600.0 * kRate;

ulvo::refptr<BeatGrid> gridWithAnchors(int anchors)
{
    ulvo::refptr<BeatGrid> grid(new BeatGrid(kRate, kTenMinutes, 1234.0, 174.0, true));
    const double beats = grid->positionInSamplesToPositionInBeats(kTenMinutes);
    for (int i = 1; grid->getBeatAnchorCollection().getNumberOfAnchors() < static_cast<std::size_t>(anchors); ++i)
        grid->insertAnchorAtBeatPosition(beats * i / anchors + 0.3);
    return grid;
}

// Positions spread over the track, so the searches do not repeat one path.
std::vector<double> spreadPositions(double end, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(-1000.0, end);
    std::vector<double> positions(4096);
    for (double& p : positions)
        p = position(random);
    return positions;
}

void BM_SamplesToBeats(benchmark::State& state)
{
    const ulvo::refptr<BeatGrid> grid = gridWithAnchors(static_cast<int>(state.range(0)));
    const std::vector<double> positions = spreadPositions(kTenMinutes, 1);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid->positionInSamplesToPositionInBeats(positions[i]));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SamplesToBeats)->Arg(2)->Arg(64);

void BM_BeatsToSamples(benchmark::State& state)
{
    const ulvo::refptr<BeatGrid> grid = gridWithAnchors(static_cast<int>(state.range(0)));
    const std::vector<double> positions = spreadPositions(1740.0, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid->positionInBeatsToPositionInSamples(positions[i]));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BeatsToSamples)->Arg(2)->Arg(64);

void BM_BeatListTenMinutes174Bpm(benchmark::State& state)
{
    const ulvo::refptr<BeatGrid> grid(new BeatGrid(kRate, kTenMinutes, 1234.0, 174.0, true));
    for (auto _ : state) {
        std::vector<BeatInfo> beats = grid->getBeatInfos(0.0, 280.0);
        benchmark::DoNotOptimize(beats.data());
    }
    state.counters["beats"] = static_cast<double>(grid->getBeatInfos(0.0, 280.0).size());
}
BENCHMARK(BM_BeatListTenMinutes174Bpm)->Unit(benchmark::kMicrosecond);

void BM_BlobWriteAndRead(benchmark::State& state)
{
    const ulvo::refptr<BeatGrid> grid = gridWithAnchors(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const QByteArray blob = grid->serialize();
        const BeatGrid copy(blob);
        benchmark::DoNotOptimize(copy.sampleRate());
    }
    state.counters["round_trips_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlobWriteAndRead)->Arg(2)->Arg(64);

} // namespace
