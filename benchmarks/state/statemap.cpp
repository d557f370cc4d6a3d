// State tree: a replace with its notification on one thread, deferred changes
// from four threads delivered on the idle thread, and path lookups.
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

class CountingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override { changes.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> changes { 0 };
};

ulvo::refptr<VantorStateMap> makeMap()
{
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    return map;
}

void BM_ReplaceAndNotify(benchmark::State& state)
{
    ulvo::refptr<VantorStateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/Deck1/Title", StringTranslator::createInitialState("a", false), false);
    ulvo::refptr<CountingObserver> observer(new CountingObserver);
    property->addObserver(observer.get());
    const State values[2] = { StringTranslator::createInitialState("first", false),
        StringTranslator::createInitialState("second", false) };
    ulvo::refptr<Translator> translator = property->translator();
    size_t i = 0;
    for (auto _ : state)
        translator->sendStateReplace(values[i++ & 1]);
    state.SetItemsProcessed(state.iterations());
    state.counters["notified"] = static_cast<double>(observer->changes.load());
}
BENCHMARK(BM_ReplaceAndNotify);

// The same through the string translator's setter, which builds each state.
void BM_SetStringAndNotify(benchmark::State& state)
{
    ulvo::refptr<VantorStateMap> map = makeMap();
    ulvo::refptr<Property> property
        = map->registerProperty("/Engine/Deck1/Title", StringTranslator::createInitialState("a", false), false);
    ulvo::refptr<CountingObserver> observer(new CountingObserver);
    property->addObserver(observer.get());
    auto* strings = qobject_cast<StringTranslator*>(property->translator().get());
    const QString values[2] = { QStringLiteral("first"), QStringLiteral("second") };
    size_t i = 0;
    for (auto _ : state)
        strings->setString(values[i++ & 1]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetStringAndNotify);

// Four threads change notify-in-idle properties; this thread, the idle
// thread, delivers until every change has reached the observer.
void BM_DeferredFromFourThreads(benchmark::State& state)
{
    constexpr int kThreads = 4;
    const int changesPerThread = static_cast<int>(state.range(0));
    ulvo::refptr<VantorStateMap> map = makeMap();
    ulvo::refptr<CountingObserver> observer(new CountingObserver);
    std::vector<ulvo::refptr<Property>> properties;
    for (int t = 0; t < kThreads; ++t) {
        ulvo::refptr<Property> property = map->registerProperty(
            "/Engine/Deck" + std::to_string(t + 1) + "/Status", StringTranslator::createInitialState("", false), false);
        property->setNotifyInIdle(true);
        property->addObserver(observer.get());
        properties.push_back(property);
    }
    const State values[2]
        = { StringTranslator::createInitialState("on", false), StringTranslator::createInitialState("off", false) };

    long delivered = 0;
    const std::uint64_t droppedBefore = map->droppedStateChanges();
    for (auto _ : state) {
        observer->changes = 0;
        std::atomic<int> running { kThreads };
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                Property* property = properties[static_cast<size_t>(t)].get();
                for (int i = 0; i < changesPerThread; ++i)
                    map->sendStateReplace(property, values[i & 1]);
                running.fetch_sub(1, std::memory_order_release);
            });
        }
        // The deferral queue is bounded: what did not fit was dropped and
        // counted, so deliver until the workers are done and the queue is empty.
        while (running.load(std::memory_order_acquire) > 0)
            map->sendQueuedStateChanges();
        map->sendQueuedStateChanges();
        for (std::thread& worker : workers)
            worker.join();
        delivered += observer->changes.load(std::memory_order_relaxed);
    }
    state.SetItemsProcessed(state.iterations() * kThreads * changesPerThread);
    state.counters["delivered_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["dropped"] = static_cast<double>(map->droppedStateChanges() - droppedBefore);
}
BENCHMARK(BM_DeferredFromFourThreads)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PathLookup(benchmark::State& state)
{
    ulvo::refptr<VantorStateMap> map = makeMap();
    std::vector<std::string> paths;
    for (const char* root : { "/Engine", "/Client", "/GUI", "/Network" }) {
        for (int node = 1; node <= 20; ++node) {
            for (int leaf = 0; leaf < 25; ++leaf) {
                paths.push_back(std::string(root) + "/Deck" + std::to_string(node) + "/Control" + std::to_string(leaf));
                map->registerProperty(paths.back(), StringTranslator::createInitialState("", false), false);
            }
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map->findProperty(paths[i]));
        i = (i + 7) % paths.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["paths"] = static_cast<double>(paths.size());
}
BENCHMARK(BM_PathLookup)->ThreadRange(1, 4);

} // namespace
