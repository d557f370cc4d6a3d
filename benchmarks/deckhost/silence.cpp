// Silence detection on the main output: SilenceControl::audio over 1 024
// quiet stereo frames (every sample looked at) beside a plain max-abs loop
// over the same frames, in turns within the same run. The counter "ratio"
// is audio's time over the loop's.

#include "engine/sync/silencecontrol.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 1024;
constexpr int kBatch = 64;

float maxAbs(float** channels, int frames)
{
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(channels[c][i]));
    }
    return peak;
}

void BM_SilenceAudioBesideAMaxAbsLoop(benchmark::State& state)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
    for (int d = 1; d <= 4; ++d)
        map->registerProperty("/Engine/Deck" + std::to_string(d) + "/PlayState",
            TwoStateTranslator::createInitialState(false, false, "Pause", "Play", false), true);
    const ulvo::refptr<SilenceControl> silence(new SilenceControl(map.get()));
    // Quiet noise within the level, so both look at every sample.
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        left[static_cast<std::size_t>(i)] = 0.0009f * std::sin(0.01f * static_cast<float>(i));
        right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
    }
    float* channels[2] = { left.data(), right.data() };

    Clock::duration audioTime {}, loopTime {};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            silence->audio(channels, kFrames);
            benchmark::DoNotOptimize(silence->isSilent());
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(channels);
            benchmark::DoNotOptimize(maxAbs(channels, kFrames) <= SilenceControl::kThreshold);
        }
        const Clock::time_point end = Clock::now();
        audioTime += middle - start;
        loopTime += end - middle;
    }
    state.counters["ratio"] = static_cast<double>(audioTime.count()) / static_cast<double>(loopTime.count());
    const double blocks = static_cast<double>(state.iterations()) * kBatch;
    state.counters["audioUs"] = std::chrono::duration<double, std::micro>(audioTime).count() / blocks;
    state.counters["maxAbsUs"] = std::chrono::duration<double, std::micro>(loopTime).count() / blocks;
}
BENCHMARK(BM_SilenceAudioBesideAMaxAbsLoop)->Unit(benchmark::kMicrosecond);

} // namespace
