// The index tree's blocks under 32-bit keys (4 KiB blocks, a 20-byte leaf
// payload, a cache that holds the tree):
//   BM_TreeRandomInserts   200 000 random inserts, each a descent and an insert
//   BM_MapRandomInserts    the same keys into std::map, for scale (target: the
//                          tree within 15x)
//   BM_TreeWarmLookups     point lookups in a warm tree of 200 000 keys (target:
//                          at least 1 M/s)
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btnode.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace
{

using namespace qbe;

constexpr int kKeys = 200000;
constexpr int kPayload = 20;

void need(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed with engine error %d\n", step, qvt_error_code());
    std::exit(1);
}

int compareU32(void*, const std::uint8_t* key, const std::uint8_t* itemKey, int, int* out)
{
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, key, 4);
    std::memcpy(&b, itemKey, 4);
    *out = a < b ? -1 : (a > b ? 1 : 0);
    return 0;
}

std::vector<std::uint32_t> keys()
{
    std::mt19937 random(3);
    std::vector<std::uint32_t> out(kKeys);
    for (auto& k : out)
        k = static_cast<std::uint32_t>(random());
    return out;
}

class Tree
{
public:
    Tree()
    {
        qvt_env_reset();
        need(qvt_env_set(QVT_ENV_CACHE_SIZE_IDB, 4096) == 0, "settings");
        need(qvt_env_set(QVT_ENV_FILE_MAX_SIZE, 512) == 0, "settings");
        need(m_folder.isValid(), "temporary folder");
        const std::string path = m_folder.path().toStdString() + "/wks";
        m_bm = qvt_bm_create(path.c_str(), qvt_iodrv_get_interface_number("fio"));
        need(m_bm != nullptr, "create");
        BtShape shape;
        shape.bm = m_bm.get();
        shape.owner = 1;
        shape.root = BtTree::createRoot(m_bm.get(), 1, 1);
        shape.keySize = 4;
        shape.payloadSize = kPayload;
        shape.compare = compareU32;
        need(shape.root != 0 && tree.open(shape) == 0, "open");
    }
    ~Tree()
    {
        static_cast<void>(qvt_bm_close(std::move(m_bm)));
        qvt_env_reset();
    }
    void insert(std::uint32_t k)
    {
        std::uint8_t item[kPayload + 4] = {};
        std::memcpy(item + kPayload, &k, 4);
        BtPath path;
        if (tree.search(0, item + kPayload, &path, nullptr) == 0)
            need(tree.insert(item, sizeof item, path) == 0, "insert");
    }

    BtTree tree;

private:
    QbeDriver m_driver;
    QTemporaryDir m_folder;
    std::unique_ptr<BlockManager> m_bm;
};

void BM_TreeRandomInserts(benchmark::State& state)
{
    const auto list = keys();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        for (const std::uint32_t k : list)
            tree->insert(k);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_TreeRandomInserts)->Unit(benchmark::kMillisecond);

void BM_MapRandomInserts(benchmark::State& state)
{
    const auto list = keys();
    for (auto _ : state) {
        std::map<std::uint32_t, std::uint32_t> map;
        for (const std::uint32_t k : list)
            map.emplace(k, k);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_MapRandomInserts)->Unit(benchmark::kMillisecond);

void BM_TreeWarmLookups(benchmark::State& state)
{
    const auto list = keys();
    Tree tree;
    for (const std::uint32_t k : list)
        tree.insert(k);
    std::size_t i = 0;
    BtPath path;
    BtItem item;
    for (auto _ : state) {
        const std::uint32_t k = list[(i++ * 7919) % list.size()];
        benchmark::DoNotOptimize(tree.tree.search(0, reinterpret_cast<const std::uint8_t*>(&k), &path, &item));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreeWarmLookups);

} // namespace
