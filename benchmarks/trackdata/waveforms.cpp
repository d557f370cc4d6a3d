// Waveform columns: the bounded inflate of a two-hour high-resolution
// waveform against qUncompress on the same bytes, and the chunk read and
// write around it.
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/waveform/waveformdata.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// Two hours at 44.1 kHz, 70 frames per entry.
constexpr std::size_t kTwoHourEntries = 7200 * 44100 / 70;

// Band levels that move like music: slow envelopes with some noise.
const QByteArray& twoHourChunk()
{
    static const QByteArray chunk = [] {
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0.0, 2.0);
        std::vector<WaveformBlockRms> entries(kTwoHourEntries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const double beat = std::fabs(std::sin(static_cast<double>(i) * 0.0235));
            auto level = [&](double scale) {
                return static_cast<unsigned char>(std::clamp(scale * beat + noise(random), 0.0, 255.0));
            };
            entries[i] = WaveformBlockRms(
                TriBandRms(level(220), level(150), level(90)), TriBandRms(level(200), level(140), level(80)));
        }
        return HighResolutionWaveformData::serialize(
            entries.data(), entries.size(), WaveformBlockRms(TriBandRms(255)), kTwoHourEntries, 70.0);
    }();
    return chunk;
}

const QByteArray& twoHourColumn()
{
    static const QByteArray column = PerformanceDataColumns::compress(twoHourChunk());
    return column;
}

void BM_WaveformColumnBoundedInflate(benchmark::State& state)
{
    const QByteArray& column = twoHourColumn();
    for (auto _ : state) {
        const QByteArray blob = PerformanceDataColumns::uncompress(column);
        benchmark::DoNotOptimize(blob.constData());
    }
    state.SetBytesProcessed(state.iterations() * twoHourChunk().size());
    state.counters["compressed_MB"] = column.size() / 1e6;
}
BENCHMARK(BM_WaveformColumnBoundedInflate)->Unit(benchmark::kMillisecond);

// The reference: Qt's own inflate of the same column.
void BM_WaveformColumnQUncompress(benchmark::State& state)
{
    const QByteArray& column = twoHourColumn();
    for (auto _ : state) {
        const QByteArray blob = qUncompress(column);
        benchmark::DoNotOptimize(blob.constData());
    }
    state.SetBytesProcessed(state.iterations() * twoHourChunk().size());
}
BENCHMARK(BM_WaveformColumnQUncompress)->Unit(benchmark::kMillisecond);

void BM_WaveformChunkRead(benchmark::State& state)
{
    const QByteArray& chunk = twoHourChunk();
    for (auto _ : state) {
        HighResolutionWaveformData waveform;
        waveform.appendFromByteArray(chunk);
        benchmark::DoNotOptimize(waveform.entries().data());
    }
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(BM_WaveformChunkRead)->Unit(benchmark::kMillisecond);

void BM_WaveformChunkWrite(benchmark::State& state)
{
    HighResolutionWaveformData waveform;
    waveform.appendFromByteArray(twoHourChunk());
    for (auto _ : state) {
        const QByteArray chunk = waveform.serialize();
        benchmark::DoNotOptimize(chunk.constData());
    }
    state.SetBytesProcessed(state.iterations() * twoHourChunk().size());
}
BENCHMARK(BM_WaveformChunkWrite)->Unit(benchmark::kMillisecond);

} // namespace
