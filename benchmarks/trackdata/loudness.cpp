// Loudness: LoudnessAnalyzer::process over analysis-sized buffers, as a
// multiple of real time at 44.1 kHz on one core.
#include "trackdata/loudness/loudnessanalyzer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

void BM_LoudnessProcess(benchmark::State& state)
{
    constexpr float kRate = 44100.0f;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> buffer(16384);
    for (float& x : buffer)
        x = sample(random);
    LoudnessAnalyzer analyzer(kRate);
    for (auto _ : state) {
        analyzer.process(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(analyzer.maxRms());
    }
    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(buffer.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["realtime_factor"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoudnessProcess);

} // namespace
