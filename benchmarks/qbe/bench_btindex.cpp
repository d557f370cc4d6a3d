// The B-tree index with 32-bit keys and two inline ids (4 KiB blocks, caches
// that hold the tree), measured in the same run as std::map:
//   BM_IndexRandomInserts   200 000 random (key, id) inserts through
//                           qvt_bt_insert (target: within 15x BM_MapRandomInserts)
//   BM_IndexWarmLookups     exact-key lookups of the first id in a warm index of
//                           200 000 keys (target: at least 1 M/s)
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace qbe;

constexpr int kKeys = 200000;

void need(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed with engine error %d\n", step, qvt_error_code());
    std::exit(1);
}

std::vector<std::uint32_t> keys()
{
    std::mt19937 random(3);
    std::vector<std::uint32_t> out(kKeys);
    for (auto& k : out)
        k = static_cast<std::uint32_t>(random());
    return out;
}

class Index
{
public:
    Index()
    {
        qvt_env_reset();
        for (auto index : { QVT_ENV_CACHE_SIZE_IDB, QVT_ENV_CACHE_SIZE_ODB })
            need(qvt_env_set(index, 4096) == 0, "settings");
        need(qvt_env_set(QVT_ENV_FILE_MAX_SIZE, 512) == 0, "settings");
        need(m_folder.isValid(), "temporary folder");
        const std::string path = m_folder.path().toStdString() + "/wks";
        m_bm = qvt_bm_create(path.c_str(), qvt_iodrv_get_interface_number("fio"));
        need(m_bm != nullptr, "create");
        qvt_bt_desc desc;
        desc.keyType = 6;
        desc.inlineIds = 2;
        desc.overflow = 32;
        desc.number = 1;
        need(qvt_bt_create(m_bm.get(), &desc) == 0, "index");
        index = qvt_bt_open(m_bm.get(), &desc);
        need(index != nullptr, "open");
        work = qvt_bt_cur_prepare(index.get());
    }
    ~Index()
    {
        work.reset();
        qvt_bt_close(std::move(index));
        static_cast<void>(qvt_bm_close(std::move(m_bm)));
        qvt_env_reset();
    }
    void insert(std::uint32_t k)
    {
        std::uint8_t key[4];
        std::memcpy(key, &k, 4);
        need(qvt_bt_insert(index.get(), key, key, work.get(), 0) == 0, "insert");
    }

    BtIndex index;
    BtWork work;

private:
    QbeDriver m_driver;
    QTemporaryDir m_folder;
    std::unique_ptr<BlockManager> m_bm;
};

void BM_IndexRandomInserts(benchmark::State& state)
{
    const auto list = keys();
    for (auto _ : state) {
        state.PauseTiming();
        auto index = std::make_unique<Index>();
        state.ResumeTiming();
        for (const std::uint32_t k : list)
            index->insert(k);
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_IndexRandomInserts)->Unit(benchmark::kMillisecond);

void BM_IndexWarmLookups(benchmark::State& state)
{
    const auto list = keys();
    Index index;
    for (const std::uint32_t k : list)
        index.insert(k);
    std::size_t i = 0;
    std::uint8_t id[4];
    for (auto _ : state) {
        const std::uint32_t k = list[(i++ * 7919) % list.size()];
        benchmark::DoNotOptimize(
            qvt_bt_cur_get_eq_dat(index.index.get(), reinterpret_cast<const std::uint8_t*>(&k), id));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndexWarmLookups);

} // namespace
