// A silent 4-deck engine block of 512 frames beside a memset of its outputs,
// in turns.

#include "engine/preferences/locationcontrol.h"
#include "engine/vantoraudioinfo.h"
#include "engine/vantorengine.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{

void BM_SilentFourDeckBlockBesideMemset(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kFrames = 512;
    const QTemporaryDir folder;
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty("/Configuration/Name", StringTranslator::createInitialState("desktop", false), true);
    map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
    ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    ulvo::refptr<LocationControl> locations(new LocationControl(client.get(), map.get()));
    client->addChildNode(locations.get());
    locations->initFirstStage(folder.path());
    ulvo::refptr<VantorEngine> engine(new VantorEngine(map.get(), nullptr, nullptr, locations.get()));
    engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    VantorAudioInfo info;
    info.setSampleRate(48000);
    engine->setAudioInfo(&info);
    engine->idle();

    std::vector<float> buffers(4 * kFrames, 0.0f);
    float* main[2] = { buffers.data(), buffers.data() + kFrames };
    float* cue[2] = { buffers.data() + 2 * kFrames, buffers.data() + 3 * kFrames };
    constexpr int kBatch = 16;
    Clock::duration blocks {}, memsets {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            engine->audio(main, nullptr, cue, nullptr, nullptr, nullptr, nullptr, kFrames);
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            std::memset(buffers.data(), 0, buffers.size() * sizeof(float));
            benchmark::DoNotOptimize(buffers.data());
            benchmark::ClobberMemory();
        }
        memsets += Clock::now() - t1;
        blocks += t1 - t0;
    }
    state.counters["ratio"]
        = static_cast<double>(blocks.count()) / static_cast<double>(std::max<Clock::rep>(1, memsets.count()));
    engine->setAudioInfo(nullptr);
    engine->prepareExit();
    engine->cleanForDestruction(true);
}
BENCHMARK(BM_SilentFourDeckBlockBesideMemset);

} // namespace
