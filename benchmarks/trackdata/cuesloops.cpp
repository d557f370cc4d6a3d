// Quick-cue and loop blobs: a full set of eight named cues or loops written
// and read back, as the library does for every track it loads and saves.
#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void BM_CueBlobRoundTrip(benchmark::State& state)
{
    CueData source(8);
    for (unsigned int i = 0; i < 8; ++i) {
        source.setQuickCuePosition(i, 44100.0 * (i + 1));
        source.setQuickCueName(i, "Cue " + std::to_string(i));
        source.setQuickCueColor(i, QColor(200, 20 * i, 40, 255));
    }
    source.setMainCuePositionFromDeck(1234.0, 0);
    CueData target(8);
    for (auto _ : state) {
        const QByteArray blob = source.serialize();
        target.deserialize(blob, 8);
        benchmark::DoNotOptimize(target.mainCuePosition());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CueBlobRoundTrip);

void BM_LoopBlobRoundTrip(benchmark::State& state)
{
    LoopData source(8);
    for (uint32_t i = 0; i < 8; ++i) {
        source.setLoopRegion(i, 44100.0 * i, 44100.0 * i + 22050.0, true);
        source.setName(i, "Loop " + std::to_string(i));
        source.setColor(i, QColor(20, 200, 20 * i, 255));
    }
    LoopData target(8);
    for (auto _ : state) {
        const std::vector<unsigned char> blob = source.serialize();
        target.deserialize(blob, 8);
        benchmark::DoNotOptimize(target.count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoopBlobRoundTrip);

} // namespace
