// The interface asks the script root for property wrappers all the time:
// getProperty for a known path is a lookup in the state tree and in the
// root's wrapper cache (aim: at least 2 million calls per second).
#include "VantorScriptRoot.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

static void BM_ScriptRootGetProperty(benchmark::State& state)
{
    const ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    map->registerProperty("/Client/Librarian/Search", StringTranslator::createInitialState("text", false), true);
    const ulvo::refptr<VantorScriptRoot> root(new VantorScriptRoot(map.get(), nullptr, {}));
    const QString path = QStringLiteral("/Client/Librarian/Search");
    root->getProperty(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(root->getProperty(path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptRootGetProperty);

// Reference: the state tree's own lookup of the same path.
static void BM_StateMapGetPropertyReference(benchmark::State& state)
{
    const ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    map->registerProperty("/Client/Librarian/Search", StringTranslator::createInitialState("text", false), true);
    const std::string path = "/Client/Librarian/Search";
    for (auto _ : state)
        benchmark::DoNotOptimize(map->getProperty(path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateMapGetPropertyReference);
