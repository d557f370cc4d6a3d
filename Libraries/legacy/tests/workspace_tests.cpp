// Workspaces: creation with parameters, the stored description and counters,
// open options and the batch setting a block size implies.

#include "legacy/engine/catalogue.h"
#include "legacy/engine/workspace.h"

#include "qbetestsupport.h"

#include <string>
#include <vector>

using namespace qbe;

namespace
{

class WorkspaceTest : public qbetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        qvt_set_error_lock(false);
    }
    void TearDown() override
    {
        qvt_set_error_lock(false);
        EngineTest::TearDown();
    }

    void create(int blockSize)
    {
        _qbe_wks_info info;
        info.blk_size = blockSize;
        info.file_max_size = 8;
        ASSERT_EQ(qbe_cre_wks(workspace().c_str(), &info, nullptr), 0) << qvt_error_code();
    }
};

TEST_F(WorkspaceTest, DefaultParametersAreStoredAndReported)
{
    ASSERT_EQ(qbe_cre_wks(workspace().c_str(), nullptr, "fio"), 0) << qvt_error_code();
    _qbe_wks_info info;
    info.blk_size = 0;
    ASSERT_EQ(qbe_get_wki(workspace().c_str(), &info, "fio"), 0);
    const std::vector<std::int32_t> got = { info.blk_size, info.file_max_size, info.lang, info.limit_mode,
        info.limit_sdb, info.limit_idb, info.limit_odb, info.limit_bdb, info.limit_pdb, info.limit_mdb };
    EXPECT_EQ(got, (std::vector<std::int32_t> { 4096, 512, 0, 2, 0, 0, 0, 0, 0, 0 }));

    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(qbe_get_ver(workspace().c_str(), nullptr, &major, &minor, &patch), 0);
    EXPECT_EQ(std::vector<int>({ major, minor, patch }), std::vector<int>({ 2, 0, 3 }));
    ASSERT_EQ(qbe_get_ver(nullptr, nullptr, &major, &minor, &patch), 0);
    EXPECT_EQ(std::vector<int>({ major, minor, patch }), std::vector<int>({ 2, 0, 3 }));

    auto wks = qbe_opn_wks(workspace().c_str(), nullptr, nullptr);
    ASSERT_TRUE(wks) << qvt_error_code();
    EXPECT_TRUE(qvt_error_lock());
    EXPECT_EQ(wks->index_count, 0);
    EXPECT_EQ(wks->last_index_id, 0);
    std::vector<std::string> names;
    IndexCatalogue catalogue(wks->bm.get());
    EXPECT_EQ(catalogue.list(&names), 0);
    ASSERT_EQ(qbe_cls_wks(std::move(wks)), 0);
    EXPECT_FALSE(qvt_error_lock());
}

TEST_F(WorkspaceTest, CreationChecksItsArguments)
{
    struct Case {
        const char* path;
        int blockSize;
        int lang;
        int code;
    };
    const std::string path = workspace();
    const Case cases[] = {
        { "", 4096, 0, QBE_E_WKS_PATH },
        { nullptr, 4096, 0, QBE_E_WKS_PATH },
        { path.c_str(), 2048, 0, QBE_E_WKS_BLOCK_SIZE },
        { path.c_str(), 4097, 0, QBE_E_WKS_BLOCK_SIZE },
        { path.c_str(), 4096, 4, QBE_E_WKS_LANG },
        { path.c_str(), 4096, -1, QBE_E_WKS_LANG },
    };
    for (const Case& c : cases) {
        _qbe_wks_info info;
        info.blk_size = c.blockSize;
        info.lang = c.lang;
        qvt_error_clear();
        EXPECT_EQ(qbe_cre_wks(c.path, &info, nullptr), -1);
        EXPECT_EQ(qvt_error_code(), c.code) << c.blockSize << " " << c.lang;
        EXPECT_EQ(qbetest::fileSize(path), -1) << "nothing is created";
    }
    EXPECT_EQ(qvt_wks_create(path.c_str(), nullptr, m_drv), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_WKS_ARG);
    EXPECT_EQ(qbe_cre_wks(path.c_str(), nullptr, "no-such-driver"), -1);
}

TEST_F(WorkspaceTest, LimitsAreKeptOnlyInLimitMode)
{
    _qbe_wks_info info;
    info.file_max_size = 8;
    info.limit_mode = 1;
    info.limit_sdb = 1;
    info.limit_idb = 2;
    info.limit_odb = 1;
    info.limit_bdb = 1;
    info.limit_pdb = 1;
    info.limit_mdb = 1;
    ASSERT_EQ(qbe_cre_wks(workspace().c_str(), &info, nullptr), 0) << qvt_error_code();
    _qbe_wks_info got;
    ASSERT_EQ(qbe_get_wki(workspace().c_str(), &got, nullptr), 0);
    EXPECT_EQ(got.limit_mode, 1);
    EXPECT_EQ(got.limit_idb, 2);

    // A stored record with limits off reports them as 0 whatever it holds.
    info.limit_mode = 2;
    const auto bytes = qvt_wks_info_bytes(info);
    ASSERT_EQ(qbe_get_wki2(bytes.data(), &got), 0);
    EXPECT_EQ(got.limit_idb, 0);
    EXPECT_EQ(qbe_get_wki2(nullptr, &got), -1);
    EXPECT_EQ(qvt_error_code(), QBE_E_WKS_VERSION);
}

TEST_F(WorkspaceTest, DescriptionAndCountersLieInBlocksOneAndTwo)
{
    create(4096);
    auto wks = qbe_opn_wks(workspace().c_str(), nullptr, nullptr);
    ASSERT_TRUE(wks);
    wks->index_count = 3;
    wks->last_index_id = 7;
    ASSERT_EQ(qvt_wks_di_write(wks.get()), 0);
    ASSERT_EQ(qbe_cls_wks(std::move(wks)), 0);

    wks = qbe_opn_wks(workspace().c_str(), nullptr, nullptr);
    ASSERT_TRUE(wks);
    EXPECT_EQ(wks->index_count, 3);
    EXPECT_EQ(wks->last_index_id, 7);
    std::uint8_t* b = nullptr;
    ASSERT_EQ(qvt_bm_get_block(wks->bm.get(), 1, 0, 0, &b, 0), 1u);
    EXPECT_EQ(std::vector<int>({ b[0], b[1], b[2], b[3] }), std::vector<int>({ 2, 0, 3, 0 }));
    EXPECT_EQ(qbetest::le32(std::vector<std::uint8_t>(b + 4, b + 8), 0), 4096u);
    for (int i = 44; i < 84; ++i)
        ASSERT_EQ(b[i], 0) << i;
    ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE), 0);
    ASSERT_EQ(qbe_cls_wks(std::move(wks)), 0);
    EXPECT_EQ(qbe_cls_wks(nullptr), -1);
    EXPECT_EQ(qvt_error_code(), QBE_E_WKS_VERSION);
}

TEST_F(WorkspaceTest, OpenOptions)
{
    struct Case {
        int blockSize;
        std::vector<std::pair<const char*, const char*>> options;
        bool opens;
        int orl; // the batch setting afterwards (when it opens)
        int idbCache;
    };
    const Case cases[] = {
        { 4096, {}, true, 8, 64 },
        { 8192, {}, true, 4, 64 },
        { 16384, {}, true, 2, 64 },
        { 32768, {}, true, 2, 64 },
        { 8192, { { "QBE_ORL_CBLK_CNT", "6" } }, true, 6, 64 },
        { 4096, { { "QBE_CACHE_SIZE_IDB", "3" }, { "QBE_CACHE_SIZE_ODB", "1000000" } }, true, 8, 3 },
        { 4096, { { "QBE_CACHE_SIZE_SDB", "8" } }, false, 0, 0 },
        { 4096, { { "QBE_CACHE_SIZE_IDB", "2" } }, false, 0, 0 },
        { 4096, { { "QBE_CACHE_SIZE_IDB", "1000001" } }, false, 0, 0 },
        { 4096, { { "QBE_CACHE_SIZE_IDB", "12x" } }, false, 0, 0 },
        { 4096, { { "QBE_CACHE_SIZE_IDB", "" } }, false, 0, 0 },
        { 4096, { { "QBE_CACHE_SIZE_IDB", nullptr } }, false, 0, 0 },
        { 4096, { { "QBE_CACHE_SIZE_IDB", "-5" } }, false, 0, 0 },
        { 4096, { { "qbe_cache_size_idb", "8" } }, false, 0, 0 },
    };
    int n = 0;
    for (const Case& c : cases) {
        qvt_env_reset();
        const std::string path = workspace("w" + std::to_string(n++));
        _qbe_wks_info info;
        info.blk_size = c.blockSize;
        info.file_max_size = 8;
        ASSERT_EQ(qbe_cre_wks(path.c_str(), &info, nullptr), 0) << qvt_error_code();
        qvt_env_reset();
        std::vector<_qbe_option> options;
        for (const auto& [name, value] : c.options)
            options.push_back({ name, value });
        options.push_back({ nullptr, nullptr });
        qvt_error_clear();
        auto wks = qbe_opn_wks(path.c_str(), options.data(), nullptr);
        ASSERT_EQ(static_cast<bool>(wks), c.opens) << n;
        if (!c.opens) {
            EXPECT_EQ(qvt_error_code(), QBE_E_WKS_OPTION) << n;
            EXPECT_FALSE(qvt_error_lock());
            continue;
        }
        EXPECT_EQ(qvt_env_get(QVT_ENV_ORL_CBLK_CNT), c.orl) << n;
        EXPECT_EQ(qvt_env_get(QVT_ENV_CACHE_SIZE_IDB), c.idbCache) << n;
        ASSERT_EQ(qbe_cls_wks(std::move(wks)), 0);
    }
}

TEST_F(WorkspaceTest, CacheSyncWritesTheDataClassesOnly)
{
    create(4096);
    auto wks = qbe_opn_wks(workspace().c_str(), nullptr, nullptr);
    ASSERT_TRUE(wks);
    const std::size_t size = qvt_bm_block_size(wks->bm.get());
    std::uint8_t* b = nullptr;
    const std::uint32_t data = qvt_bm_get_block(wks->bm.get(), 0, 5, 1, &b, 0);
    ASSERT_NE(data, 0u);
    qbetest::pattern(b, size, 1, data);
    ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE_CHANGED), 0);
    const std::uint32_t control = qvt_bm_get_block(wks->bm.get(), 0, 0, 0, &b, 0);
    ASSERT_EQ(control, 4u);
    ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE_CHANGED), 0);
    ASSERT_EQ(qbe_syn_cch(wks.get()), 0) << qvt_error_code();
    EXPECT_FALSE(wks->bm->files()->syncMode());

    // A second look at the files sees the data block, not the new class-0 one.
    auto other = qvt_bm_open(workspace().c_str(), m_drv);
    ASSERT_TRUE(other);
    EXPECT_EQ(qvt_bm_total(other.get(), 0), 3u);
    ASSERT_EQ(qvt_bm_get_block(other.get(), data, 5, 1, &b, 0), data);
    std::vector<std::uint8_t> expected(size);
    qbetest::pattern(expected.data(), size, 1, data);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + size), expected);
    ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE), 0);
    ASSERT_EQ(qvt_bm_close(std::move(other)), 0);
    ASSERT_EQ(qbe_cls_wks(std::move(wks)), 0);
    EXPECT_EQ(qbe_syn_cch(nullptr), -1);
}

TEST_F(WorkspaceTest, OpeningAMissingWorkspaceFails)
{
    EXPECT_FALSE(qbe_opn_wks(workspace().c_str(), nullptr, nullptr));
    EXPECT_NE(qvt_error_code(), 0);
    EXPECT_FALSE(qbe_opn_wks("", nullptr, nullptr));
    EXPECT_EQ(qvt_error_code(), QBE_E_WKS_PATH);
    _qbe_wks_info info;
    EXPECT_EQ(qbe_get_wki(workspace().c_str(), &info, nullptr), -1);
}

TEST_F(WorkspaceTest, DeleteRemovesTheFiles)
{
    create(4096);
    ASSERT_EQ(qbe_del_wks(workspace().c_str(), nullptr), 0) << qvt_error_code();
    EXPECT_FALSE(qbe_opn_wks(workspace().c_str(), nullptr, nullptr));
    EXPECT_EQ(qbe_del_wks("", nullptr), -1);
    EXPECT_EQ(qvt_error_code(), QBE_E_WKS_PATH);
}

} // namespace
