// Many blocks through the block manager, closed, reopened and read back;
// threads on workspaces of their own; walks from block to block.
#include "qbetestsupport.h"

#include "legacy/engine/qbe.h"
#include "legacy/engine/threadbase.h"

#include <thread>

namespace
{

using namespace qbe;

class BlockManagerTest : public qbetest::EngineTest
{
protected:
    // Fills `count` new blocks over all classes, closes, reopens, reads back.
    void roundTrip(const std::string& path, int count, int filesPerClass = 2)
    {
        auto bm = createManager(path);
        ASSERT_TRUE(bm);
        std::vector<std::uint32_t> last(6, 0);
        for (int i = 0; i < count; ++i) {
            const int cls = i % 6;
            std::uint8_t* bytes = nullptr;
            const std::uint32_t k = qvt_bm_get_block(bm.get(), 0, 0, cls, &bytes, 0);
            ASSERT_EQ(k, last[static_cast<std::size_t>(cls)] + 1) << qvt_error_code();
            last[static_cast<std::size_t>(cls)] = k;
            qbetest::pattern(bytes, 4096, cls, k);
            ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0) << qvt_error_code();
        }
        ASSERT_EQ(qvt_bm_close(std::move(bm)), 0) << qvt_error_code();

        bm = qvt_bm_open(path.c_str(), m_drv);
        ASSERT_TRUE(bm) << qvt_error_code();
        std::vector<std::uint8_t> expected(4096);
        int checked = 0;
        for (int cls = 0; cls < 6; ++cls) {
            ASSERT_EQ(bm->cache(cls)->header().total, last[static_cast<std::size_t>(cls)]);
            EXPECT_GE(bm->files()->classFileCount(cls), filesPerClass) << cls;
            for (std::uint32_t k = 1; k <= last[static_cast<std::size_t>(cls)]; ++k) {
                std::uint8_t* bytes = nullptr;
                ASSERT_EQ(qvt_bm_get_block(bm.get(), k, 0, cls, &bytes, 0), k) << qvt_error_code();
                qbetest::pattern(expected.data(), 4096, cls, k);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), bytes)) << cls << " " << k;
                ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
                ++checked;
            }
        }
        EXPECT_EQ(checked, count);
        ASSERT_EQ(qvt_bm_close(std::move(bm)), 0);
    }
};

TEST_F(BlockManagerTest, TwentyThousandBlocksBackAfterReopening)
{
    smallFiles(4096, 8);
    roundTrip(workspace(), 20000);
    EXPECT_EQ(qbetest::le16(qbetest::readBytes(workspace() + "/0.qbe"), 76), 12);
}

TEST_F(BlockManagerTest, TwentyThousandBlocksThroughThreeBlockCaches)
{
    smallFiles(4096, 8);
    cacheSizes(3);
    roundTrip(workspace(), 20000);
}

TEST_F(BlockManagerTest, TheSameWithImmediateWritesAndSyncMode)
{
    smallFiles(4096, 8);
    cacheSizes(3);
    ASSERT_EQ(qvt_env_set(QVT_ENV_WRITE_MODE_CACHE, 0), 0);
    ASSERT_EQ(qvt_env_set(QVT_ENV_WRITE_MODE_SYNC, 1), 0);
    roundTrip(workspace(), 60, 1);
}

TEST_F(BlockManagerTest, ThreadsOnWorkspacesOfTheirOwn)
{
    smallFiles(4096, 8);
    cacheSizes(8);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &failures] {
            int& failed = failures[static_cast<std::size_t>(t)];
            if (qbe_bgn_sct() != 0) {
                ++failed;
                return;
            }
            const std::string path = workspace("thread" + std::to_string(t));
            auto bm = qvt_bm_create(path.c_str(), m_drv);
            if (!bm) {
                ++failed;
                qbe_end_sct();
                return;
            }
            std::vector<std::uint8_t> expected(4096);
            for (int i = 0; i < 600; ++i) {
                const int cls = i % 6;
                std::uint8_t* bytes = nullptr;
                const std::uint32_t k = qvt_bm_get_block(bm.get(), 0, 0, cls, &bytes, 0);
                if (k == 0) {
                    ++failed;
                    break;
                }
                qbetest::pattern(bytes, 4096, cls, k, static_cast<std::uint32_t>(t));
                failed += qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0;
            }
            // Errors of this thread stay in its own record.
            qvt_error_set(30000 + t);
            failed += qvt_error_code() != 30000 + t;
            for (int cls = 0; cls < 6; ++cls) {
                for (std::uint32_t k = 1; k <= 100; ++k) {
                    std::uint8_t* bytes = nullptr;
                    if (qvt_bm_get_block(bm.get(), k, 0, cls, &bytes, 0) != k) {
                        ++failed;
                        continue;
                    }
                    qbetest::pattern(expected.data(), 4096, cls, k, static_cast<std::uint32_t>(t));
                    failed += !std::equal(expected.begin(), expected.end(), bytes);
                    failed += qvt_bm_block(bytes, QVT_CM_RELEASE) != 0;
                }
            }
            failed += qvt_bm_sync(bm.get(), QVT_BM_ALL_CLASSES) != 0;
            failed += qvt_bm_close(std::move(bm)) != 0;
            qbe_end_sct();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// A walk reads blocks through a 3-block cache, also past blocks its caller
// holds pinned, and refuses what is no block of the class; the pins held
// stay as they were.
TEST_F(BlockManagerTest, WalksReadBlocksAndRefuseOthers)
{
    smallFiles(4096, 8);
    cacheSizes(3);
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    for (std::uint32_t k = 1; k <= 20; ++k) {
        std::uint8_t* bytes = nullptr;
        ASSERT_EQ(qvt_bm_get_block(bm.get(), 0, 0, 1, &bytes, 0), k) << qvt_error_code();
        qbetest::pattern(bytes, 4096, 1, k);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    }
    std::vector<std::uint8_t> expected(4096);
    std::uint8_t* held = nullptr;
    ASSERT_EQ(qvt_bm_get_block(bm.get(), 7, 0, 1, &held, 0), 7u);
    {
        BlockWalk walk(bm.get(), 1);
        EXPECT_EQ(walk.total(), 20u);
        for (std::uint32_t k : { 1u, 20u, 7u, 3u, 7u, 15u, 2u }) {
            const std::uint8_t* bytes = walk.step(k, 0);
            ASSERT_NE(bytes, nullptr) << k << " " << qvt_error_code();
            qbetest::pattern(expected.data(), 4096, 1, k);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes)) << k;
        }
    }
    EXPECT_EQ(bm->cache(1)->lockCount(), 1);
    ASSERT_EQ(qvt_bm_block(held, QVT_CM_RELEASE), 0);

    // Cached blocks only: a block not in the 3-block cache is not read in,
    // and an ended walk has let go of the mutex for other threads.
    {
        BlockWalk walk(bm.get(), 1);
        const std::uint8_t* bytes = walk.cached(2);
        ASSERT_NE(bytes, nullptr);
        qbetest::pattern(expected.data(), 4096, 1, 2);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes));
        qvt_error_clear();
        for (std::uint32_t k : { 10u, 0u, 21u })
            EXPECT_EQ(walk.cached(k), nullptr) << k;
        EXPECT_EQ(qvt_error_code(), 0);
        walk.end();
        EXPECT_EQ(walk.cached(2), nullptr);
        std::uint32_t total = 0;
        std::thread other([&] { total = qvt_bm_total(bm.get(), 1); });
        other.join();
        EXPECT_EQ(total, 20u);
    }
    {
        BlockWalk walk(bm.get(), 1);
        EXPECT_EQ(walk.cached(10), nullptr);
    }

    // Every entry pinned: an uncached block cannot be read in, a pinned one
    // is still there.
    std::vector<std::uint8_t*> pins;
    for (std::uint32_t k : { 4u, 5u, 6u }) {
        std::uint8_t* bytes = nullptr;
        ASSERT_EQ(qvt_bm_get_block(bm.get(), k, 0, 1, &bytes, 0), k);
        pins.push_back(bytes);
    }
    const struct {
        BlockManager* manager;
        int cls;
        std::uint32_t block;
        int code; // 0: read
    } cases[] = {
        { bm.get(), 1, 5, 0 },
        { bm.get(), 1, 9, QVT_E_CM_ALL_PINNED },
        { bm.get(), 1, 0, QVT_E_CM_BEYOND },
        { bm.get(), 1, 21, QVT_E_CM_BEYOND },
        { bm.get(), 2, 1, QVT_E_CM_BEYOND },
        { bm.get(), 6, 1, QVT_E_BM_CLASS },
        { bm.get(), -1, 1, QVT_E_BM_CLASS },
        { nullptr, 1, 1, QVT_E_BM_ARG },
    };
    for (const auto& c : cases) {
        qvt_error_clear();
        const std::uint8_t* bytes = nullptr;
        {
            BlockWalk walk(c.manager, c.cls);
            bytes = walk.step(c.block, 0);
        }
        if (c.code == 0) {
            ASSERT_NE(bytes, nullptr) << c.cls << " " << c.block;
            EXPECT_EQ(bytes, pins[1]);
        } else {
            EXPECT_EQ(bytes, nullptr) << c.cls << " " << c.block;
            EXPECT_EQ(qvt_error_code(), c.code) << c.cls << " " << c.block;
        }
    }
    for (std::uint8_t* bytes : pins)
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    EXPECT_EQ(bm->cache(1)->lockCount(), 0);
    ASSERT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockManagerTest, CreateNeedsAPath)
{
    EXPECT_FALSE(qvt_bm_create("", m_drv));
    EXPECT_EQ(qvt_error_code(), 20501);
    EXPECT_FALSE(qvt_bm_open(nullptr, m_drv));
    EXPECT_EQ(qvt_error_code(), 20501);
    EXPECT_FALSE(qvt_bm_open(workspace("missing").c_str(), m_drv));
    EXPECT_EQ(qvt_error_code(), 3);
    EXPECT_EQ(qvt_bm_close(nullptr), 0);
    EXPECT_EQ(qvt_bm_cache(nullptr, 0, 1, 0), -1);
}

} // namespace
