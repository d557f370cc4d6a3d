// State files: saving a subtree of 10 000 properties (100 nodes of 100) to a
// JSON state file, and restoring it while the properties register (bulk
// restore) and by loading the subtree into the map.
#include "state/translators/childlisttranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/files/statedeserializer.h"
#include "state/statemap.h"
#include "state/files/stateserializer.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace
{

constexpr int kNodes = 100;
constexpr int kPropertiesPerNode = 100;

ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

std::string nodePath(int node)
{
    return "/Bench/N" + std::to_string(node);
}

State initialState(int index)
{
    return index % 2 ? DoubleTranslator::createInitialState(index * 0.5)
                     : StringTranslator::createInitialState("value " + std::to_string(index), false);
}

// Registers the tree; with an attached reader each property takes its stored value.
void registerTree(StateMap* map)
{
    QStringList nodes;
    for (int n = 0; n < kNodes; ++n)
        nodes.append(QStringLiteral("N%1").arg(n));
    map->registerProperty("/Bench/children", ChildListTranslator::createInitialState(nodes), true);
    QStringList names;
    for (int p = 0; p < kPropertiesPerNode; ++p)
        names.append(QStringLiteral("P%1").arg(p));
    const State list = ChildListTranslator::createInitialState(names);
    for (int n = 0; n < kNodes; ++n) {
        const std::string base = nodePath(n);
        map->registerProperty(base + "/children", list, true);
        for (int p = 0; p < kPropertiesPerNode; ++p)
            map->registerProperty(base + "/P" + std::to_string(p), initialState(n * kPropertiesPerNode + p), false);
    }
}

void BM_SaveStateFile10000(benchmark::State& state)
{
    ulvo::refptr<StateMap> map = makeMap();
    registerTree(map.get());
    QTemporaryDir dir;
    const QString file = dir.filePath("BenchState.json");
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
    for (auto _ : state) {
        if (!serializer->saveToFile(file, { "/Bench/" }, "1.0.0"))
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * kNodes * kPropertiesPerNode);
}
BENCHMARK(BM_SaveStateFile10000)->Unit(benchmark::kMillisecond);

QString savedFile(QTemporaryDir& dir)
{
    ulvo::refptr<StateMap> map = makeMap();
    registerTree(map.get());
    const QString file = dir.filePath("BenchState.json");
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
    serializer->saveToFile(file, { "/Bench/" }, "1.0.0");
    return file;
}

void BM_RestoreStateFileOnRegistration10000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = savedFile(dir);
    for (auto _ : state) {
        ulvo::refptr<StateMap> map = makeMap();
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        if (!reader->setupForReading(reader->rootFromFile(file)))
            state.SkipWithError("setup failed");
        map->setStateDeSerializer(reader.get());
        registerTree(map.get());
        reader->reset();
        map->updateObservers();
        state.PauseTiming();
        map.reset(); // tearing the tree down is not part of the restore
        reader.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes * kPropertiesPerNode);
}
BENCHMARK(BM_RestoreStateFileOnRegistration10000)->Unit(benchmark::kMillisecond);

void BM_LoadStateFileSubtree10000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = savedFile(dir);
    ulvo::refptr<StateMap> map = makeMap();
    registerTree(map.get());
    for (auto _ : state) {
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        if (!reader->loadFromFile(file, "Bench", "/Bench/"))
            state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * kNodes * kPropertiesPerNode);
}
BENCHMARK(BM_LoadStateFileSubtree10000)->Unit(benchmark::kMillisecond);

} // namespace
