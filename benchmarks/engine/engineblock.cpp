// A silent 4-deck engine block of 512 frames beside a memset of its outputs,
// in turns.

#include "../fourdeckengine.h"
#include "../inturns.h"

#include "engine/vantoraudioinfo.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

void BM_SilentFourDeckBlockBesideMemset(benchmark::State& state)
{
    constexpr int kFrames = 512;
    const bench::FourDeckEngine built;
    VantorEngine& engine = *built.engine;
    VantorAudioInfo info;
    info.setSampleRate(48000);
    engine.setAudioInfo(&info);
    engine.idle();

    std::vector<float> buffers(4 * kFrames, 0.0f);
    float* main[2] = { buffers.data(), buffers.data() + kFrames };
    float* cue[2] = { buffers.data() + 2 * kFrames, buffers.data() + 3 * kFrames };
    const bench::TurnTimes times = bench::timeInTurns(
        state, 16,
        [&] {
            engine.audio(main, nullptr, cue, nullptr, nullptr, nullptr, nullptr, kFrames);
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        },
        [&] {
            std::memset(buffers.data(), 0, buffers.size() * sizeof(float));
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        });
    state.counters["ratio"] = times.ratio();
    engine.setAudioInfo(nullptr);
}
BENCHMARK(BM_SilentFourDeckBlockBesideMemset);

} // namespace
