// State files: saving a subtree of 10 000 properties (100 nodes of 100) to a
// JSON state file, and restoring it while the properties register (bulk
// restore) and by loading the subtree into the map; reading a file whose one
// node has 100 000 children, loaded as a subtree and restored onto a node
// (target: under a second each, file reading included).
#include "state/translators/childlisttranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/files/statedeserializer.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/files/stateserializer.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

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

constexpr int kManyChildren = 100000;
// A child list holds at most 1 MiB, some 40 000 entries of these names: the
// 100 000 children are spread over nodes of 25 000.
constexpr int kBigNodes = 4;

QByteArray nodeEntry(int first, int count)
{
    QByteArray order;
    QByteArray children;
    for (int i = first; i < first + count; ++i) {
        const QByteArray name = "P" + QByteArray::number(i);
        order += (i > first ? ",\"" : "\"") + name + "\"";
        children += (i > first ? ",\"" : "\"") + name + "\":{\"type\":8,\"string\":\"v" + QByteArray::number(i) + "\"}";
    }
    return "{\"childorder\":[" + order + "],\"children\":{" + children + "}}";
}

// A state file whose node "Big" has `nodes` child nodes N0... sharing `children` string properties.
QString manyChildrenFile(QTemporaryDir& dir, int nodes, int children)
{
    QByteArray order;
    QByteArray entries;
    const int perNode = children / nodes;
    for (int n = 0; n < nodes; ++n) {
        const QByteArray name = "N" + QByteArray::number(n);
        order += (n ? ",\"" : "\"") + name + "\"";
        entries += (n ? ",\"" : "\"") + name + "\":" + nodeEntry(n * perNode, perNode);
    }
    const QString file = dir.filePath("ManyChildren.json");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(R"({"info":{"version":"1.0.0"},"data":{"Big":{"childorder":[)" + order + "],\"children\":{" + entries
            + "}}}}");
    return file;
}

void BM_LoadStateFile100000Children(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = manyChildrenFile(dir, kBigNodes, kManyChildren);
    for (auto _ : state) {
        ulvo::refptr<StateMap> map = makeMap();
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        if (!reader->loadFromFile(file, "Big", "/Big/") || !map->propertyExists("/Big/N3/P99999")) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        map.reset();
        reader.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kManyChildren);
}
BENCHMARK(BM_LoadStateFile100000Children)->Unit(benchmark::kMillisecond);

// Restored onto existing nodes and forced, as the debug switches are: every
// child becomes a string property with its stored text.
void BM_RestoreNode100000Children(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = manyChildrenFile(dir, kBigNodes, kManyChildren);
    for (auto _ : state) {
        ulvo::refptr<StateMap> map = makeMap();
        ulvo::refptr<RefcountedStateNode> node(new RefcountedStateNode(nullptr, "Big", map.get(), false));
        std::vector<ulvo::refptr<RefcountedStateNode>> nodes;
        for (int n = 0; n < kBigNodes; ++n)
            nodes.emplace_back(new RefcountedStateNode(node.get(), "N" + std::to_string(n), map.get(), true));
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        const bool restored = reader->setupForReading(reader->rootFromFile(file))
            && reader->restoreNode(node.get(), false, nullptr, true);
        for (const ulvo::refptr<RefcountedStateNode>& child : nodes)
            reader->restoreNode(child.get(), false, nullptr, true);
        reader->reset();
        if (!restored || !map->findProperty("/Big/N3/P99999") || !map->findProperty("/Big/N3/P99999")->translator()) {
            state.SkipWithError("restore failed");
            break;
        }
        state.PauseTiming();
        node->cleanForDestruction(true);
        nodes.clear();
        node.reset();
        map.reset();
        reader.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kManyChildren);
}
BENCHMARK(BM_RestoreNode100000Children)->Unit(benchmark::kMillisecond);

// 100 000 children under one node do not fit in one child list: the node is
// refused as a whole, and that must be quick too.
void BM_RefuseNodeOf100000Children(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = manyChildrenFile(dir, 1, kManyChildren);
    // One warning per refusal is expected; the benchmark's output stays readable.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    for (auto _ : state) {
        ulvo::refptr<StateMap> map = makeMap();
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        reader->loadFromFile(file, "Big", "/Big/");
        if (map->propertyExists("/Big/N0/P0")) {
            state.SkipWithError("an entry the list cannot hold was created");
            break;
        }
    }
    qInstallMessageHandler(previous);
    state.SetItemsProcessed(state.iterations() * kManyChildren);
}
BENCHMARK(BM_RefuseNodeOf100000Children)->Unit(benchmark::kMillisecond);

} // namespace
