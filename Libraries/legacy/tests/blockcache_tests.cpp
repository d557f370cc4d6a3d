// Block caches through the block manager: pins, new blocks, the free chain,
// deferred and immediate writing, cache operations and their limits.
#include "qbetestsupport.h"

#include <cstring>

namespace
{

using namespace qbe;

class BlockCacheTest : public qbetest::EngineTest
{
protected:
    void SetUp() override
    {
        qbetest::EngineTest::SetUp();
        smallFiles(4096, 8);
    }

    std::uint32_t newBlock(BlockManager* bm, int cls, std::uint8_t** bytes, std::uint32_t owner = 0)
    {
        return qvt_bm_get_block(bm, 0, owner, cls, bytes, 0);
    }

    // Block k of class c as the files hold it.
    std::vector<std::uint8_t> onDrive(int cls, std::uint32_t k)
    {
        auto fm = FileManager::open(workspace(), m_drv);
        std::vector<std::uint8_t> bytes(4096);
        if (!fm || fm->readBlock(cls, k, bytes.data()) != 0)
            return {};
        return bytes;
    }

    qvt_block_header headerOnDrive(int cls)
    {
        const auto control = qbetest::readBytes(workspace() + "/0.qbe");
        return qvt_block_header::decode(control.data() + 112 + 12 * cls);
    }
};

TEST_F(BlockCacheTest, CacheAndHashSizesAreChecked)
{
    struct Row {
        qvt_env_index index;
        int value;
        int code;
    };
    const Row rows[] = { { QVT_ENV_CACHE_SIZE_IDB, 2, 120005 }, { QVT_ENV_CACHE_SIZE_SDB, 0, 120005 },
        { QVT_ENV_HASH_SIZE_ODB, 15, 20113 }, { QVT_ENV_HASH_SIZE_BDB, 1, 20113 } };
    int n = 0;
    for (const auto& row : rows) {
        qvt_env_reset();
        smallFiles(4096, 8);
        ASSERT_EQ(qvt_env_set(row.index, row.value), 0);
        EXPECT_FALSE(qvt_bm_create(workspace("w" + std::to_string(n++)).c_str(), m_drv));
        EXPECT_EQ(qvt_error_code(), row.code);
    }
    qvt_env_reset();
    smallFiles(4096, 8);
    ASSERT_EQ(qvt_env_set(QVT_ENV_HASH_SIZE_ODB, 16), 0);
    cacheSizes(3);
    auto bm = createManager(workspace("ok"));
    ASSERT_TRUE(bm);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, AllPinnedFailsAndChangesNothing)
{
    cacheSizes(3);
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* pinned[3] = {};
    for (auto& bytes : pinned)
        ASSERT_NE(newBlock(bm.get(), 1, &bytes), 0u);
    std::uint8_t* fourth = reinterpret_cast<std::uint8_t*>(1);
    EXPECT_EQ(newBlock(bm.get(), 1, &fourth), 0u);
    EXPECT_EQ(qvt_error_code(), 20109);
    EXPECT_EQ(fourth, nullptr);
    EXPECT_EQ(bm->cache(1)->header().total, 3u);
    EXPECT_EQ(bm->cache(1)->lockCount(), 3);
    ASSERT_EQ(qvt_bm_block(pinned[0], QVT_CM_RELEASE_CHANGED), 0);
    EXPECT_EQ(newBlock(bm.get(), 1, &fourth), 4u);
    ASSERT_EQ(qvt_bm_block(fourth, QVT_CM_RELEASE_CHANGED), 0);
    ASSERT_EQ(qvt_bm_block(pinned[1], QVT_CM_RELEASE), 0);
    ASSERT_EQ(qvt_bm_block(pinned[2], QVT_CM_RELEASE), 0);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, PinRulesAndBadPointers)
{
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* bytes = nullptr;
    ASSERT_EQ(newBlock(bm.get(), 2, &bytes), 1u);
    std::uint8_t* again = nullptr;
    ASSERT_EQ(qvt_bm_get_block(bm.get(), 1, 0, 2, &again, 0), 1u);
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(qvt_bm_block(bytes, QVT_CM_FREE), -1);
    EXPECT_EQ(qvt_error_code(), 20107);
    EXPECT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), -1);
    EXPECT_EQ(qvt_error_code(), 20105);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    EXPECT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), -1);
    EXPECT_EQ(qvt_error_code(), 20106);
    EXPECT_EQ(qvt_bm_block(bytes, 7), -1);
    EXPECT_EQ(qvt_error_code(), 20111);
    EXPECT_EQ(qvt_bm_block(nullptr, QVT_CM_RELEASE), -1);
    EXPECT_EQ(qvt_error_code(), 20501);
    // Memory of our own with no entry in front of it.
    std::vector<std::uint8_t> stranger(256, 0);
    EXPECT_EQ(qvt_bm_block(stranger.data() + 128, QVT_CM_RELEASE), -1);
    EXPECT_EQ(qvt_error_code(), 20104);
    // Class and number checks.
    EXPECT_EQ(qvt_bm_get_block(bm.get(), 0, 0, 6, &again, 0), 0u);
    EXPECT_EQ(qvt_error_code(), 20502);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(qvt_bm_get_block(bm.get(), 5, 0, 2, &again, 0), 0u);
    EXPECT_EQ(qvt_error_code(), 20103);
    EXPECT_EQ(qvt_bm_get_block(nullptr, 1, 0, 2, &again, 0), 0u);
    EXPECT_EQ(qvt_error_code(), 20501);
    EXPECT_EQ(qvt_bm_drop(bm.get(), 0, 2), -1);
    EXPECT_EQ(qvt_error_code(), 20501);
    EXPECT_EQ(qvt_bm_drop(bm.get(), 1, 9), -1);
    EXPECT_EQ(qvt_error_code(), 20502);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, FreedBlocksComeBackLastInFirstOut)
{
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* bytes = nullptr;
    for (std::uint32_t k = 1; k <= 3; ++k) {
        ASSERT_EQ(newBlock(bm.get(), 4, &bytes), k);
        std::memset(bytes, 0xAB, 4096);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    }
    ASSERT_EQ(qvt_bm_drop(bm.get(), 2, 4), 0);
    ASSERT_EQ(qvt_bm_get_block(bm.get(), 3, 0, 4, &bytes, 0), 3u);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_FREE), 0);
    EXPECT_EQ(bm->cache(4)->header().free_count, 2u);
    EXPECT_EQ(bm->cache(4)->header().free_list, 3u);
    ASSERT_EQ(newBlock(bm.get(), 4, &bytes), 3u);
    EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    ASSERT_EQ(newBlock(bm.get(), 4, &bytes), 2u);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    ASSERT_EQ(newBlock(bm.get(), 4, &bytes), 4u);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    EXPECT_EQ(bm->cache(4)->header().free_count, 0u);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, FreeChainSurvivesReopening)
{
    for (bool deferred : { true, false }) {
        qvt_env_reset();
        smallFiles(4096, 8);
        ASSERT_EQ(qvt_env_set(QVT_ENV_WRITE_MODE_CACHE, deferred ? 1 : 0), 0);
        const std::string path = workspace(deferred ? "deferred" : "immediate");
        auto bm = createManager(path);
        ASSERT_TRUE(bm);
        std::uint8_t* bytes = nullptr;
        for (int i = 0; i < 5; ++i) {
            ASSERT_NE(newBlock(bm.get(), 1, &bytes), 0u);
            ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
        }
        ASSERT_EQ(qvt_bm_drop(bm.get(), 2, 1), 0);
        ASSERT_EQ(qvt_bm_drop(bm.get(), 4, 1), 0);
        ASSERT_EQ(qvt_bm_close(std::move(bm)), 0);
        bm = qvt_bm_open(path.c_str(), m_drv);
        ASSERT_TRUE(bm) << qvt_error_code();
        EXPECT_EQ(bm->cache(1)->header().free_count, 2u);
        EXPECT_EQ(newBlock(bm.get(), 1, &bytes), 4u);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
        EXPECT_EQ(newBlock(bm.get(), 1, &bytes), 2u);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
        EXPECT_EQ(newBlock(bm.get(), 1, &bytes), 6u);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
        ASSERT_EQ(qvt_bm_close(std::move(bm)), 0);
    }
}

TEST_F(BlockCacheTest, DeferredWritesReachTheFileOnFlush)
{
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* bytes = nullptr;
    ASSERT_EQ(newBlock(bm.get(), 5, &bytes), 1u);
    std::memset(bytes, 0x5A, 4096);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    // Not in the file yet, and neither is the header.
    EXPECT_NE(onDrive(5, 1), std::vector<std::uint8_t>(4096, 0x5A));
    EXPECT_EQ(headerOnDrive(5).total, 0u);
    ASSERT_EQ(qvt_bm_cache(bm.get(), QVT_CM_FLUSH, 5, 0), 0);
    EXPECT_EQ(onDrive(5, 1), std::vector<std::uint8_t>(4096, 0x5A));
    EXPECT_EQ(headerOnDrive(5).total, 1u);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, ImmediateWritesReachTheFileAtOnce)
{
    ASSERT_EQ(qvt_env_set(QVT_ENV_WRITE_MODE_CACHE, 0), 0);
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* bytes = nullptr;
    ASSERT_EQ(newBlock(bm.get(), 3, &bytes), 1u);
    EXPECT_EQ(headerOnDrive(3).total, 1u);
    std::memset(bytes, 0x11, 4096);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    EXPECT_EQ(onDrive(3, 1), std::vector<std::uint8_t>(4096, 0x11));
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, FlushAndDropByOwner)
{
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* bytes = nullptr;
    for (std::uint32_t owner : { 7u, 8u, 7u }) {
        const std::uint32_t k = newBlock(bm.get(), 2, &bytes, owner);
        ASSERT_NE(k, 0u);
        std::memset(bytes, static_cast<int>(k), 4096);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    }
    ASSERT_EQ(qvt_bm_cache(bm.get(), QVT_CM_FLUSH_DROP, 2, 7), 0);
    EXPECT_EQ(onDrive(2, 1), std::vector<std::uint8_t>(4096, 1));
    EXPECT_EQ(onDrive(2, 3), std::vector<std::uint8_t>(4096, 3));
    EXPECT_NE(onDrive(2, 2), std::vector<std::uint8_t>(4096, 2)); // owner 8 stays cached
    EXPECT_EQ(bm->cache(2)->releaseCount(), 2);
    // Class 6 means classes 1 to 5: class 0 keeps its changes.
    ASSERT_EQ(newBlock(bm.get(), 0, &bytes), 1u);
    std::memset(bytes, 0x42, 4096);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    ASSERT_EQ(qvt_bm_cache(bm.get(), QVT_CM_FLUSH, QVT_BM_ALL_CLASSES, 0), 0);
    EXPECT_EQ(onDrive(2, 2), std::vector<std::uint8_t>(4096, 2));
    EXPECT_EQ(headerOnDrive(0).total, 0u);
    EXPECT_EQ(qvt_bm_cache(bm.get(), QVT_CM_FLUSH, 7, 0), 0); // nothing, no failure
    EXPECT_EQ(qvt_bm_cache(bm.get(), 9, 2, 0), -1);
    EXPECT_EQ(qvt_error_code(), 20111);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
    EXPECT_EQ(headerOnDrive(0).total, 1u);
}

TEST_F(BlockCacheTest, ExchangeSwapsContentsOnTheDrive)
{
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* a = nullptr;
    std::uint8_t* b = nullptr;
    ASSERT_EQ(newBlock(bm.get(), 1, &a), 1u);
    ASSERT_EQ(newBlock(bm.get(), 1, &b), 2u);
    std::memset(a, 0xA1, 4096);
    std::memset(b, 0xB2, 4096);
    std::uint8_t* other = nullptr;
    ASSERT_EQ(newBlock(bm.get(), 2, &other), 1u);
    EXPECT_EQ(qvt_bm_block(a, QVT_CM_EXCHANGE, other), -1);
    EXPECT_EQ(qvt_error_code(), 20108);
    ASSERT_EQ(qvt_bm_block(a, QVT_CM_EXCHANGE, b), 0);
    for (auto* bytes : { a, b, other })
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    ASSERT_EQ(qvt_bm_close(std::move(bm)), 0);
    EXPECT_EQ(onDrive(1, 1), std::vector<std::uint8_t>(4096, 0xB2));
    EXPECT_EQ(onDrive(1, 2), std::vector<std::uint8_t>(4096, 0xA1));
}

TEST_F(BlockCacheTest, LimitModeStopsAClassAtItsLimit)
{
    ASSERT_EQ(qvt_env_set(QVT_ENV_LIMIT_MODE, 1), 0);
    ASSERT_EQ(qvt_env_set(QVT_ENV_LIMIT_SIZE_ODB, 1), 0); // 255 blocks
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* bytes = nullptr;
    for (std::uint32_t k = 1; k <= 255; ++k) {
        ASSERT_EQ(newBlock(bm.get(), 2, &bytes), k);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    }
    EXPECT_EQ(newBlock(bm.get(), 2, &bytes), 0u);
    EXPECT_EQ(qvt_error_code(), 180013);
    EXPECT_EQ(newBlock(bm.get(), 1, &bytes), 0u); // limit 0
    EXPECT_EQ(qvt_error_code(), 180013);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, SyncWritesDirtyBlocksAndTheirHeaders)
{
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* bytes = nullptr;
    for (int i = 0; i < 20; ++i) {
        const int cls = i % 6;
        const std::uint32_t k = newBlock(bm.get(), cls, &bytes);
        ASSERT_NE(k, 0u);
        qbetest::pattern(bytes, 4096, cls, k);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    }
    ASSERT_EQ(qvt_bm_sync(bm.get(), QVT_BM_ALL_CLASSES), 0);
    for (int cls = 0; cls < 6; ++cls) {
        EXPECT_EQ(headerOnDrive(cls).total, bm->cache(cls)->header().total);
        std::vector<std::uint8_t> expected(4096);
        qbetest::pattern(expected.data(), 4096, cls, 1);
        EXPECT_EQ(onDrive(cls, 1), expected);
    }
    EXPECT_FALSE(bm->files()->syncMode());
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, ExtendingGetWritesTheBlockAndTheHeaderAtOnce)
{
    auto bm = createManager(workspace());
    ASSERT_TRUE(bm);
    std::uint8_t* bytes = nullptr;
    ASSERT_EQ(qvt_bm_get_block(bm.get(), 10, 0, 2, &bytes, 1), 10u);
    EXPECT_EQ(bm->cache(2)->header().total, 10u);
    EXPECT_EQ(headerOnDrive(2).total, 10u);
    EXPECT_EQ(onDrive(2, 10), std::vector<std::uint8_t>(4096, 0));
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    EXPECT_EQ(qvt_bm_get_block(bm.get(), 0, 0, 2, &bytes, 0), 11u);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(BlockCacheTest, ManagerLetGoWithoutCloseWritesBack)
{
    {
        auto bm = createManager(workspace());
        ASSERT_TRUE(bm);
        std::uint8_t* bytes = nullptr;
        ASSERT_EQ(qvt_bm_get_block(bm.get(), 0, 0, 4, &bytes, 0), 1u);
        std::memset(bytes, 0x77, 4096);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
    }
    EXPECT_EQ(onDrive(4, 1), std::vector<std::uint8_t>(4096, 0x77));
    EXPECT_EQ(headerOnDrive(4).total, 1u);
}

} // namespace
