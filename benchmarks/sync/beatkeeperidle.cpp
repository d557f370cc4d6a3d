// The beat keeper's idle pass over the four decks of a built engine, in
// turns with an empty idle receiver in the same run.

#include "emptyidle.h"

#include "engine/preferences/locationcontrol.h"
#include "engine/sync/beatkeepercontrol.h"
#include "engine/vantorengine.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace
{

void BM_BeatKeeperIdleOfFourDecksBesideAnEmptyReceiver(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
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
    BeatKeeperControl* const keeper = engine->beatKeeper();
    if (!keeper) {
        state.SkipWithError("the engine has no beat keeper");
        return;
    }
    const std::unique_ptr<benchsync::IdleReceiver> empty = benchsync::makeEmptyIdleReceiver();
    keeper->audio();
    keeper->idle();

    constexpr int kBatch = 64;
    Clock::duration keeperTime {}, emptyTime {};
    long passes = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            keeper->audio();
            keeper->idle();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            empty->idle();
            benchmark::ClobberMemory();
        }
        emptyTime += Clock::now() - t1;
        keeperTime += t1 - t0;
        passes += kBatch;
    }
    const auto perPassUs = [passes](Clock::duration d) {
        return passes ? std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(passes) : 0.0;
    };
    state.counters["keeperUs"] = perPassUs(keeperTime);
    state.counters["emptyUs"] = perPassUs(emptyTime);
    engine->prepareExit();
    engine->cleanForDestruction(true);
}
BENCHMARK(BM_BeatKeeperIdleOfFourDecksBesideAnEmptyReceiver);

} // namespace
