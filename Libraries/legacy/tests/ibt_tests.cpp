// The callback B-tree on real block files, as the index catalogue and as a
// tree of ids: geometry, split shares, cursors both ways, the 8-level cap,
// damaged blocks by their code, random work against std::set.
#include "qbetestsupport.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/catalogue.h"
#include "legacy/engine/ibt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

namespace
{

using namespace qbe;

// Ids as 4-byte keys in class 2 blocks, with a small area to grow levels.
class IdTree : public IbtBlocks
{
public:
    IdTree(BlockManager* bm, int area)
        : m_bm(bm)
    {
        shape.blocks = this;
        shape.keyLength = 4;
        shape.payloadLength = 0;
        shape.areaSize = area;
        shape.fillPercent = 65;
    }
    std::uint32_t newBlock(std::uint8_t** out) override { return qvt_bm_get_block(m_bm, 0, 9, 2, out, 0); }
    int getBlock(std::uint32_t block, std::uint8_t** out) override
    {
        return qvt_bm_get_block(m_bm, block, 9, 2, out, 0) == block ? 0 : -1;
    }
    int release(std::uint8_t* bytes) override { return qvt_bm_block(bytes, QVT_CM_RELEASE); }
    int releaseChanged(std::uint8_t* bytes) override { return qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED); }
    int freeBlock(std::uint32_t, std::uint8_t* bytes) override { return qvt_bm_block(bytes, QVT_CM_FREE); }
    int compare(const std::uint8_t* key, const std::uint8_t* itemKey, int, int, int* out) override
    {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::memcpy(&a, key, 4);
        std::memcpy(&b, itemKey, 4);
        *out = a < b ? -1 : (a > b ? 1 : 0);
        return 0;
    }
    std::uint32_t total() const override { return qvt_bm_total(m_bm, 2); }

    IbtShape shape;

private:
    BlockManager* m_bm;
};

class IbtTest : public qbetest::EngineTest
{
protected:
    void SetUp() override
    {
        qbetest::EngineTest::SetUp();
        smallFiles(4096, 8);
        m_bm = createManager(workspace());
        ASSERT_TRUE(m_bm);
    }
    void TearDown() override
    {
        if (m_bm) {
            EXPECT_EQ(qvt_bm_close(std::move(m_bm)), 0);
        }
        qbetest::EngineTest::TearDown();
    }
    // Blocks 1 and 2 of class 0 as a workspace holds them.
    void reserveSystemBlocks()
    {
        for (int i = 0; i < 2; ++i) {
            std::uint8_t* b = nullptr;
            ASSERT_NE(qvt_bm_get_block(m_bm.get(), 0, 0, 0, &b, 0), 0u);
            std::memset(b, 0, 4096);
            ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE_CHANGED), 0);
        }
    }
    static std::vector<std::uint8_t> entry(const std::string& name)
    {
        std::vector<std::uint8_t> e(QVT_WIBT_ENTRY, 0);
        std::memcpy(e.data() + 18, name.c_str(), name.size());
        e[0] = static_cast<std::uint8_t>(name.size());
        return e;
    }

    std::unique_ptr<BlockManager> m_bm;
};

TEST_F(IbtTest, CatalogueGeometryOf4KiBBlocks)
{
    IndexCatalogue catalogue(m_bm.get());
    EXPECT_EQ(catalogue.shape().payloadLength + catalogue.shape().keyLength, 140);
    EXPECT_EQ(qvt_ibt_leaf_max(catalogue.shape()), 29);
    EXPECT_EQ(qvt_ibt_node_max(catalogue.shape()), 113);
}

TEST_F(IbtTest, CatalogueRootMustBeBlock3)
{
    IndexCatalogue catalogue(m_bm.get());
    EXPECT_EQ(catalogue.create(), -1);
}

TEST_F(IbtTest, CatalogueKeepsNamesInOrderAndTheirEntries)
{
    reserveSystemBlocks();
    IndexCatalogue catalogue(m_bm.get());
    ASSERT_EQ(catalogue.create(), 0) << qvt_error_code();
    std::vector<std::string> names;
    for (int i = 0; i < 256; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "index%03d", i);
        names.emplace_back(name);
        ASSERT_EQ(catalogue.insert(name, entry(name).data()), 0) << qvt_error_code();
    }
    // Ascending names leave the left halves 90 % full.
    IbtCursor cursor;
    ASSERT_EQ(qvt_ibt_cur_open(&catalogue.shape(), QVT_WIBT_ROOT, &cursor, 0), 0);
    std::uint8_t* b = nullptr;
    ASSERT_NE(qvt_bm_get_block(m_bm.get(), cursor.block, 0, 0, &b, 0), 0u);
    EXPECT_EQ(b[12], 29 * 90 / 100);
    ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE), 0);

    // Listed again: success, nothing changes.
    auto changed = entry("index007");
    changed[0] = 99;
    EXPECT_EQ(catalogue.insert("index007", changed.data()), 0);
    std::uint8_t got[QVT_WIBT_ENTRY];
    ASSERT_EQ(catalogue.search("index007", got), 1);
    EXPECT_EQ(got[0], 8);
    EXPECT_EQ(std::memcmp(got + 18, "index007", 8), 0);

    std::vector<std::string> listed;
    ASSERT_EQ(catalogue.list(&listed), 256);
    EXPECT_EQ(listed, names);
    EXPECT_EQ(catalogue.list(nullptr), 256);
    EXPECT_EQ(qvt_ibt_check(&catalogue.shape(), QVT_WIBT_ROOT), 256);

    struct Case {
        const char* name;
        int result;
        int code;
    };
    for (const Case c : { Case { "missing", -1, QVT_E_RLST_ABSENT }, Case { "index100", 0, 0 },
             Case { "a name of thirty-two characters!", -1, QVT_E_IBT_ARG }, Case { nullptr, -1, QVT_E_IBT_ARG } }) {
        qvt_error_clear();
        EXPECT_EQ(catalogue.info(c.name, got), c.result);
        EXPECT_EQ(qvt_error_code(), c.code);
    }
    for (const auto& n : names)
        ASSERT_EQ(catalogue.remove(n.c_str()), 0) << n << " " << qvt_error_code();
    EXPECT_EQ(catalogue.list(nullptr), 0);
    EXPECT_EQ(catalogue.remove("index001"), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_IBT_ABSENT);
}

TEST_F(IbtTest, CursorOverAnEmptyTreeEndsAtOnce)
{
    IdTree ids(m_bm.get(), 4096);
    const std::uint32_t root = qvt_ibt_create(&ids.shape);
    ASSERT_NE(root, 0u);
    for (int direction : { 0, 1 }) {
        IbtCursor cursor;
        ASSERT_EQ(qvt_ibt_cur_open(&ids.shape, root, &cursor, direction), 0);
        std::uint8_t out[4];
        EXPECT_EQ(qvt_ibt_cur_fetch(&ids.shape, &cursor, out, direction), 0);
    }
}

TEST_F(IbtTest, RandomIdWorkMatchesASetBothWays)
{
    IdTree ids(m_bm.get(), 16 + 8 * 4); // 8 ids a leaf, 4 children a node
    const std::uint32_t root = qvt_ibt_create(&ids.shape);
    ASSERT_NE(root, 0u);
    std::mt19937 rng(11);
    std::set<std::uint32_t> model;
    for (int op = 0; op < 20000; ++op) {
        const std::uint32_t k = rng() % 3000;
        if (rng() % 100 < 60) {
            const int r = qvt_ibt_insert(&ids.shape, root, reinterpret_cast<const std::uint8_t*>(&k), nullptr, nullptr);
            ASSERT_EQ(r, model.insert(k).second ? 0 : 1) << qvt_error_code();
        } else {
            const int r = qvt_ibt_delete(&ids.shape, root, reinterpret_cast<const std::uint8_t*>(&k));
            ASSERT_EQ(r, model.erase(k) ? 0 : -1) << qvt_error_code();
        }
    }
    ASSERT_EQ(qvt_ibt_check(&ids.shape, root), static_cast<long long>(model.size())) << qvt_error_code();
    for (int direction : { 0, 1 }) {
        IbtCursor cursor;
        ASSERT_EQ(qvt_ibt_cur_open(&ids.shape, root, &cursor, direction), 0);
        std::vector<std::uint32_t> seen;
        std::uint32_t k = 0;
        int r = 0;
        while ((r = qvt_ibt_cur_fetch(&ids.shape, &cursor, reinterpret_cast<std::uint8_t*>(&k), direction)) == 1)
            seen.push_back(k);
        ASSERT_EQ(r, 0);
        if (direction == 1)
            std::reverse(seen.begin(), seen.end());
        EXPECT_EQ(seen, std::vector<std::uint32_t>(model.begin(), model.end()));
    }
}

TEST_F(IbtTest, NinthLevelIsRefused)
{
    IdTree ids(m_bm.get(), 16 + 4 * 4); // 4 ids a leaf, 2 children a node
    const std::uint32_t root = qvt_ibt_create(&ids.shape);
    ASSERT_NE(root, 0u);
    int code = 0;
    for (std::uint32_t k = 0; k < 100000 && code == 0; ++k)
        if (qvt_ibt_insert(&ids.shape, root, reinterpret_cast<const std::uint8_t*>(&k), nullptr, nullptr) != 0)
            code = qvt_error_code();
    EXPECT_EQ(code, QVT_E_IBT_DEPTH);
}

TEST_F(IbtTest, DamagedHeadersGiveTheirCode)
{
    IdTree ids(m_bm.get(), 4096);
    const std::uint32_t root = qvt_ibt_create(&ids.shape);
    ASSERT_NE(root, 0u);
    struct Case {
        const char* what;
        std::uint32_t fields[4];
    };
    for (const Case& c :
        { Case { "count above the area", { 0, 0, 0, 2000 } }, Case { "negative count", { 0, 0, 0, 0xFFFFFFFFu } },
            Case { "child of itself", { 0, 0, root, 0 } }, Case { "link beyond the class", { 0, 77777, 0, 0 } } }) {
        SCOPED_TRACE(c.what);
        std::uint8_t* b = nullptr;
        ASSERT_EQ(qvt_bm_get_block(m_bm.get(), root, 9, 2, &b, 0), root);
        std::memcpy(b, c.fields, 16);
        ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE_CHANGED), 0);
        const std::uint32_t k = 1;
        qvt_error_clear();
        EXPECT_EQ(qvt_ibt_search(&ids.shape, root, reinterpret_cast<const std::uint8_t*>(&k), nullptr, nullptr), -1);
        EXPECT_EQ(qvt_error_code(), QVT_E_IBT_DAMAGED);
    }
}

} // namespace
