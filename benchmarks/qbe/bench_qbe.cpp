// The drive engine's block cache and block manager:
//   BM_CacheHit                 pin and release of a cached block (target >= 10 M/s)
//   BM_TwoLockPairs             the floor under it: the two lock and unlock pairs
//                               that serialise the pin and the release
//   BM_Lookup/500, /50000       pin and release of a random resident block; the
//                               50 000 case within 2x the 500 case
//   BM_SyncDirtyBlocks          syncing 1000 dirty blocks of a class, against
//   BM_PlainWriteAndFsync       writing the same bytes with pwrite and one fsync
//                               per file (target: within 1.5x)
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{

using namespace qbe;

void require(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed with engine error %d\n", step, qvt_error_code());
    std::exit(1);
}

// A registered driver, a fresh folder and a workspace with `blocks` blocks
// of class 1 in a cache that holds them all.
class Workspace
{
public:
    explicit Workspace(int blocks, int cacheSize)
    {
        qvt_env_reset();
        require(qvt_env_set(QVT_ENV_CACHE_SIZE_IDB, cacheSize) == 0, "settings");
        require(qvt_env_set(QVT_ENV_HASH_SIZE_IDB, 256) == 0, "settings");
        require(qvt_env_set(QVT_ENV_FILE_MAX_SIZE, 512) == 0, "settings");
        require(m_folder.isValid(), "temporary folder");
        const std::string path = m_folder.path().toStdString() + "/wks";
        m_bm = qvt_bm_create(path.c_str(), qvt_iodrv_get_interface_number("fio"));
        require(m_bm != nullptr, "create");
        for (int i = 0; i < blocks; ++i) {
            std::uint8_t* bytes = nullptr;
            require(qvt_bm_get_block(m_bm.get(), 0, 0, 1, &bytes, 0) != 0, "new block");
            bytes[0] = static_cast<std::uint8_t>(i);
            require(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) == 0, "release");
        }
        require(qvt_bm_sync(m_bm.get(), 1) == 0, "first write");
    }
    ~Workspace()
    {
        static_cast<void>(qvt_bm_close(std::move(m_bm)));
        qvt_env_reset();
    }
    BlockManager* bm() const { return m_bm.get(); }
    std::string folder() const { return m_folder.path().toStdString(); }

private:
    QbeDriver m_driver;
    QTemporaryDir m_folder;
    std::unique_ptr<BlockManager> m_bm;
};

void BM_CacheHit(benchmark::State& state)
{
    Workspace workspace(16, 64);
    for (auto _ : state) {
        std::uint8_t* bytes = nullptr;
        benchmark::DoNotOptimize(qvt_bm_get_block(workspace.bm(), 7, 0, 1, &bytes, 0));
        benchmark::DoNotOptimize(qvt_bm_block(bytes, QVT_CM_RELEASE));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit);

void BM_TwoLockPairs(benchmark::State& state)
{
    std::mutex& lock = qvt_g_lock(2);
    for (auto _ : state) {
        lock.lock();
        benchmark::ClobberMemory();
        lock.unlock();
        lock.lock();
        benchmark::ClobberMemory();
        lock.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwoLockPairs);

void BM_Lookup(benchmark::State& state)
{
    const int resident = static_cast<int>(state.range(0));
    Workspace workspace(resident, resident + 16);
    std::mt19937 random(1);
    std::vector<std::uint32_t> order(1 << 16);
    for (auto& k : order)
        k = 1 + random() % static_cast<std::uint32_t>(resident);
    std::size_t i = 0;
    for (auto _ : state) {
        std::uint8_t* bytes = nullptr;
        benchmark::DoNotOptimize(qvt_bm_get_block(workspace.bm(), order[i++ & 0xFFFF], 0, 1, &bytes, 0));
        benchmark::DoNotOptimize(qvt_bm_block(bytes, QVT_CM_RELEASE));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lookup)->Arg(500)->Arg(50000);

constexpr int kDirty = 1000;

void BM_SyncDirtyBlocks(benchmark::State& state)
{
    Workspace workspace(kDirty, kDirty + 16);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint32_t k = 1; k <= kDirty; ++k) {
            std::uint8_t* bytes = nullptr;
            require(qvt_bm_get_block(workspace.bm(), k, 0, 1, &bytes, 0) == k, "get");
            ++bytes[1];
            require(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) == 0, "release");
        }
        state.ResumeTiming();
        require(qvt_bm_sync(workspace.bm(), 1) == 0, "sync");
    }
    state.SetBytesProcessed(state.iterations() * kDirty * 4096);
}
BENCHMARK(BM_SyncDirtyBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWriteAndFsync(benchmark::State& state)
{
    QTemporaryDir folder;
    require(folder.isValid(), "temporary folder");
    const std::string path = folder.path().toStdString() + "/plain";
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    require(fd >= 0, "open");
    std::vector<std::uint8_t> block(4096, 1);
    // The same file layout: a header slot, then the blocks.
    for (int k = 1; k <= kDirty; ++k)
        require(::pwrite(fd, block.data(), block.size(), static_cast<off_t>(k) * 4096) == 4096, "first write");
    require(::fsync(fd) == 0, "fsync");
    for (auto _ : state) {
        state.PauseTiming();
        ++block[1];
        state.ResumeTiming();
        for (int k = 1; k <= kDirty; ++k)
            require(::pwrite(fd, block.data(), block.size(), static_cast<off_t>(k) * 4096) == 4096, "write");
        require(::fsync(fd) == 0, "fsync");
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * kDirty * 4096);
}
BENCHMARK(BM_PlainWriteAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
