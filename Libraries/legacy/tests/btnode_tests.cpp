// B-tree blocks and levels on real block files: geometry, splits that keep
// the root in place, deletes that free emptied blocks, stepping and range
// walks, random work against std::set with reopening under 3-block
// caches, and damaged nodes found by their code.
#include "qbetestsupport.h"

#include "legacy/engine/btnode.h"
#include "legacy/engine/collation.h"
#include "legacy/engine/keycompare.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>

namespace
{

using namespace qbe;

int compareU32(void*, const std::uint8_t* key, const std::uint8_t* itemKey, int, int* out)
{
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, key, 4);
    std::memcpy(&b, itemKey, 4);
    *out = a < b ? -1 : (a > b ? 1 : 0);
    return 0;
}

// Title order with every distinct text apart.
int compareTitle(void*, const std::uint8_t* key, const std::uint8_t* itemKey, int itemKeyLength, int* out)
{
    *out = lang_comp_complete(nullptr, key, QVT_DT_TEXT_BYTES, itemKey, itemKeyLength);
    return 0;
}

struct TitleLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const
    {
        return lang_comp_complete(nullptr, reinterpret_cast<const std::uint8_t*>(a.c_str()),
                   static_cast<int>(a.size() + 1) * 2, reinterpret_cast<const std::uint8_t*>(b.c_str()),
                   static_cast<int>(b.size() + 1) * 2)
            < 0;
    }
};

constexpr int kPayload = 20; // 4-byte ids, two inline

class BtNodeTest : public qbetest::EngineTest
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

    void make(bool variable)
    {
        m_shape.bm = m_bm.get();
        m_shape.owner = 7;
        m_shape.root = BtTree::createRoot(m_bm.get(), 7, 1);
        ASSERT_NE(m_shape.root, 0u) << qvt_error_code();
        m_shape.variable = variable;
        m_shape.keySize = variable ? 0 : 4;
        m_shape.payloadSize = kPayload;
        m_shape.fillPercent = 80;
        m_shape.compare = variable ? compareTitle : compareU32;
        ASSERT_EQ(m_tree.open(m_shape), 0) << qvt_error_code();
    }

    void reopen(int cacheBlocks)
    {
        ASSERT_EQ(qvt_bm_close(std::move(m_bm)), 0);
        cacheSizes(cacheBlocks);
        m_bm = qvt_bm_open(workspace().c_str(), m_drv);
        ASSERT_TRUE(m_bm) << qvt_error_code();
        m_shape.bm = m_bm.get();
        ASSERT_EQ(m_tree.open(m_shape), 0) << qvt_error_code();
    }

    static std::vector<std::uint8_t> itemU32(std::uint32_t key)
    {
        std::vector<std::uint8_t> item(kPayload + 4, 0);
        std::memcpy(item.data(), &key, 4);
        std::memcpy(item.data() + kPayload, &key, 4);
        return item;
    }
    static std::vector<std::uint8_t> itemText(const std::u16string& key)
    {
        std::vector<std::uint8_t> item(kPayload + (key.size() + 1) * 2, 0);
        std::memcpy(item.data() + kPayload, key.c_str(), (key.size() + 1) * 2);
        return item;
    }

    int insertItem(const std::vector<std::uint8_t>& item)
    {
        BtPath path;
        if (m_tree.search(0, item.data() + kPayload, &path, nullptr) < 0)
            return -1;
        return m_tree.insert(item.data(), static_cast<int>(item.size()), path);
    }
    // 1 removed, 0 absent, -1 failure.
    int removeKey(const std::uint8_t* key)
    {
        BtPath path;
        const int found = m_tree.search(0, key, &path, nullptr);
        if (found <= 0)
            return found;
        return m_tree.remove(path) == 0 ? 1 : -1;
    }

    // Every leaf key in order, read by stepping forwards.
    std::vector<std::vector<std::uint8_t>> walk(bool clean = true)
    {
        std::vector<std::vector<std::uint8_t>> keys;
        BtPath first;
        BtPath last;
        if (m_tree.offset(0, &first) != 0 || m_tree.offset(1, &last) != 0) {
            EXPECT_FALSE(clean) << qvt_error_code();
            return keys;
        }
        BtLevel current = first.levels[static_cast<std::size_t>(first.last)];
        const BtLevel start = current;
        const BtLevel end = last.levels[static_cast<std::size_t>(last.last)];
        current.position = -1;
        BtItem item;
        // A damaged chain may loop: a walk stops after the most items the
        // class can hold.
        const std::size_t most = static_cast<std::size_t>(qvt_bm_total(m_bm.get(), 1)) * 4096;
        while (keys.size() <= most) {
            const int r = m_tree.fetch(&current, start, end, false, 0, &item);
            if (clean) {
                EXPECT_GE(r, 0) << qvt_error_code();
            }
            if (r <= 0)
                break;
            keys.emplace_back(item.key.begin(), item.key.begin() + item.keyLength);
        }
        return keys;
    }

    std::unique_ptr<BlockManager> m_bm;
    BtShape m_shape;
    BtTree m_tree;
};

TEST_F(BtNodeTest, FixedGeometryOf4KiBBlocks)
{
    make(false);
    EXPECT_EQ(m_tree.leafItemSize(), 24);
    EXPECT_EQ(m_tree.nodeItemSize(), 8);
    EXPECT_EQ(m_tree.leafMax(), 170);
    EXPECT_EQ(m_tree.nodeMax(), 510);
}

TEST_F(BtNodeTest, FirstInsertMakesTheRootAOneItemLeaf)
{
    make(false);
    ASSERT_EQ(insertItem(itemU32(42)), 0) << qvt_error_code();
    std::uint8_t* b = nullptr;
    ASSERT_EQ(qvt_bm_get_block(m_bm.get(), m_shape.root, 7, 1, &b, 0), m_shape.root);
    EXPECT_EQ(b[8] | b[9] | b[10] | b[11], 0); // a leaf
    EXPECT_EQ(b[12], 1);
    ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE), 0);
    EXPECT_EQ(m_tree.check(), 1);
}

TEST_F(BtNodeTest, RootSplitKeepsItsNumberAndAddsALevel)
{
    make(false);
    for (std::uint32_t k = 0; k < 171; ++k)
        ASSERT_EQ(insertItem(itemU32(k)), 0) << qvt_error_code();
    BtPath path;
    ASSERT_EQ(m_tree.offset(0, &path), 0);
    EXPECT_EQ(path.last, 1);
    EXPECT_EQ(path.levels[0].block, m_shape.root);
    EXPECT_EQ(m_tree.check(), 171);
    // The left half holds the fill share of a full leaf.
    BtPath firstLeaf;
    ASSERT_EQ(m_tree.offset(0, &firstLeaf), 0);
    std::uint8_t* b = nullptr;
    ASSERT_NE(qvt_bm_get_block(m_bm.get(), firstLeaf.levels[1].block, 7, 1, &b, 0), 0u);
    EXPECT_EQ(b[12], 170 * 80 / 100);
    ASSERT_EQ(qvt_bm_block(b, QVT_CM_RELEASE), 0);
}

TEST_F(BtNodeTest, DeletesFreeEmptiedLeavesAndLeaveAnEmptyRoot)
{
    make(false);
    for (std::uint32_t k = 0; k < 2000; ++k)
        ASSERT_EQ(insertItem(itemU32(k)), 0) << qvt_error_code();
    ASSERT_EQ(m_tree.check(), 2000);
    // From the top end: the rightmost children are removed and promoted.
    for (std::uint32_t k = 2000; k-- > 0;) {
        ASSERT_EQ(removeKey(reinterpret_cast<const std::uint8_t*>(&k)), 1) << k << " " << qvt_error_code();
        if (k % 97 == 0) {
            ASSERT_EQ(m_tree.check(), k) << qvt_error_code();
        }
    }
    EXPECT_EQ(m_tree.check(), 0);
    BtPath path;
    ASSERT_EQ(m_tree.offset(0, &path), 0);
    EXPECT_EQ(path.last, 0);
    const std::uint32_t k = 5;
    EXPECT_EQ(removeKey(reinterpret_cast<const std::uint8_t*>(&k)), 0);
}

TEST_F(BtNodeTest, LeftmostSearchFindsTheFirstOfEqualKeysAcrossBlocks)
{
    make(false);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(insertItem(itemU32(i < 100 ? 1u : (i < 500 ? 2u : 3u))), 0) << qvt_error_code();
    ASSERT_EQ(m_tree.check(), 600);
    const std::uint32_t two = 2;
    BtPath path;
    BtItem item;
    ASSERT_EQ(m_tree.search(1, reinterpret_cast<const std::uint8_t*>(&two), &path, &item), 1);
    // The step backwards from the leftmost 2 lands on a 1.
    BtLevel current = path.levels[static_cast<std::size_t>(path.last)];
    BtPath first;
    ASSERT_EQ(m_tree.offset(0, &first), 0);
    const BtLevel start = first.levels[static_cast<std::size_t>(first.last)];
    BtItem before;
    ASSERT_EQ(m_tree.fetch(&current, start, current, true, 1, &before), 1) << qvt_error_code();
    std::uint32_t key = 0;
    std::memcpy(&key, before.key.data(), 4);
    EXPECT_EQ(key, 1u);
}

TEST_F(BtNodeTest, SteppingPastTheLastLeafStaysOnIt)
{
    make(false);
    for (std::uint32_t k = 0; k < 500; ++k)
        ASSERT_EQ(insertItem(itemU32(k)), 0);
    BtPath last;
    ASSERT_EQ(m_tree.offset(1, &last), 0);
    BtLevel current = last.levels[static_cast<std::size_t>(last.last)];
    current.position -= 1; // on the last item
    const BtLevel here = current;
    const BtLevel farEnd { 0, 0 };
    BtItem item;
    EXPECT_EQ(m_tree.fetch(&current, here, farEnd, false, 0, &item), 0);
    EXPECT_EQ(current.block, here.block);
    EXPECT_EQ(current.position, here.position);
}

TEST_F(BtNodeTest, RangeWalkHonoursItsBounds)
{
    make(false);
    for (std::uint32_t k = 0; k < 1000; ++k)
        ASSERT_EQ(insertItem(itemU32(k)), 0);
    const std::uint32_t lo = 100;
    const std::uint32_t hi = 700;
    BtPath a;
    BtPath b;
    ASSERT_EQ(m_tree.search(0, reinterpret_cast<const std::uint8_t*>(&lo), &a, nullptr), 1);
    ASSERT_EQ(m_tree.search(0, reinterpret_cast<const std::uint8_t*>(&hi), &b, nullptr), 1);
    struct Case {
        bool startInclusive;
        bool endInclusive;
        std::uint32_t first;
        std::uint32_t count;
    };
    for (const Case c : { Case { true, true, 100, 601 }, Case { true, false, 100, 600 },
             Case { false, false, 101, 599 }, Case { false, true, 101, 600 } }) {
        std::vector<std::uint32_t> seen;
        const BtLevel end = b.levels[static_cast<std::size_t>(b.last)];
        ASSERT_EQ(m_tree.cross(
                      a.levels[static_cast<std::size_t>(a.last)], &end, c.startInclusive, c.endInclusive,
                      [](void* arg, const BtItem& item) {
                          std::uint32_t k = 0;
                          std::memcpy(&k, item.key.data(), 4);
                          static_cast<std::vector<std::uint32_t>*>(arg)->push_back(k);
                          return 0;
                      },
                      &seen),
            0);
        ASSERT_EQ(seen.size(), c.count);
        EXPECT_EQ(seen.front(), c.first);
    }
}

TEST_F(BtNodeTest, EmptyKeepsTheRootAndDropFreesEverything)
{
    make(false);
    for (std::uint32_t k = 0; k < 3000; ++k)
        ASSERT_EQ(insertItem(itemU32(k * 7 % 3001)), 0);
    ASSERT_EQ(m_tree.empty(), 0) << qvt_error_code();
    EXPECT_EQ(m_tree.check(), 0);
    ASSERT_EQ(insertItem(itemU32(9)), 0);
    EXPECT_EQ(m_tree.check(), 1);
    // The freed blocks are handed out again before the class grows.
    const std::uint32_t totalBefore = qvt_bm_total(m_bm.get(), 1);
    for (std::uint32_t k = 0; k < 3000; ++k)
        ASSERT_EQ(insertItem(itemU32(k)), 0);
    EXPECT_EQ(qvt_bm_total(m_bm.get(), 1), totalBefore);
    ASSERT_EQ(m_tree.drop(), 0) << qvt_error_code();
}

TEST_F(BtNodeTest, RandomU32WorkMatchesASetAcrossReopens)
{
    make(false);
    std::mt19937 rng(123);
    std::set<std::uint32_t> model;
    std::vector<std::uint32_t> present;
    for (int op = 1; op <= 200000; ++op) {
        if (present.empty() || rng() % 100 < 60) {
            // One item per key, as the index keeps them.
            const std::uint32_t k = rng() % 100000;
            if (!model.insert(k).second)
                continue;
            ASSERT_EQ(insertItem(itemU32(k)), 0) << qvt_error_code();
            present.push_back(k);
        } else {
            const std::size_t at = rng() % present.size();
            const std::uint32_t k = present[at];
            present[at] = present.back();
            present.pop_back();
            ASSERT_EQ(removeKey(reinterpret_cast<const std::uint8_t*>(&k)), 1) << qvt_error_code();
            model.erase(k);
        }
        if (op % 40000 == 0) {
            reopen(3);
            ASSERT_EQ(m_tree.check(), static_cast<long long>(model.size())) << qvt_error_code();
            const auto keys = walk();
            ASSERT_EQ(keys.size(), model.size());
            auto it = model.begin();
            for (const auto& k : keys) {
                std::uint32_t v = 0;
                std::memcpy(&v, k.data(), 4);
                ASSERT_EQ(v, *it++);
            }
        }
    }
}

TEST_F(BtNodeTest, RandomTitleWorkMatchesASetAcrossReopens)
{
    make(true);
    std::mt19937 rng(77);
    const std::u16string letters = u"aAbBcCdeEfghiJkl é-/ 0123";
    std::set<std::u16string, TitleLess> model;
    std::vector<std::u16string> present;
    for (int op = 1; op <= 200000; ++op) {
        if (present.empty() || rng() % 100 < 60) {
            std::u16string k;
            const int n = 1 + static_cast<int>(rng() % 40);
            for (int i = 0; i < n; ++i)
                k += letters[rng() % letters.size()];
            if (!model.insert(k).second)
                continue;
            ASSERT_EQ(insertItem(itemText(k)), 0) << qvt_error_code();
            present.push_back(k);
        } else {
            const std::size_t at = rng() % present.size();
            const std::u16string k = present[at];
            present[at] = present.back();
            present.pop_back();
            ASSERT_EQ(removeKey(reinterpret_cast<const std::uint8_t*>(k.c_str())), 1) << qvt_error_code();
            model.erase(k);
        }
        if (op % 40000 == 0) {
            reopen(3);
            ASSERT_EQ(m_tree.check(), static_cast<long long>(model.size())) << qvt_error_code();
            const auto keys = walk();
            ASSERT_EQ(keys.size(), model.size());
            auto it = model.begin();
            for (const auto& k : keys) {
                const std::u16string text(reinterpret_cast<const char16_t*>(k.data()), k.size() / 2 - 1);
                ASSERT_FALSE(TitleLess()(text, *it) || TitleLess()(*it, text));
                ++it;
            }
        }
    }
}

// Every fill share keeps both halves of a split within their blocks, also
// at 100 % with items arriving out of order and long text keys.
TEST_F(BtNodeTest, SplitsFitAtEveryFillShare)
{
    for (const int fill : { 20, 65, 100 }) {
        for (const bool variable : { false, true }) {
            SCOPED_TRACE(std::to_string(fill) + (variable ? " text" : " u32"));
            m_shape.fillPercent = fill;
            m_shape.bm = m_bm.get();
            m_shape.owner = 7;
            m_shape.root = BtTree::createRoot(m_bm.get(), 7, 1);
            m_shape.variable = variable;
            m_shape.keySize = variable ? 0 : 4;
            m_shape.payloadSize = kPayload;
            m_shape.compare = variable ? compareTitle : compareU32;
            ASSERT_EQ(m_tree.open(m_shape), 0);
            std::mt19937 rng(static_cast<unsigned>(fill));
            std::set<std::uint32_t> seen;
            for (int i = 0; i < 3000; ++i) {
                const std::uint32_t k = rng() % 1000000;
                if (!seen.insert(k).second)
                    continue;
                if (variable) {
                    // Lengths from 1 to 253 units (the collation reads 255), so seven items fill a block.
                    std::u16string text
                        = std::u16string(1 + k % 240, u'a') + std::u16string(1, char16_t(u'a' + k % 26));
                    text += std::u16string(u"0123456789").substr(k % 10);
                    ASSERT_EQ(insertItem(itemText(text + std::u16string(1, char16_t(0x4E00 + k % 5000)))), 0)
                        << qvt_error_code();
                } else {
                    ASSERT_EQ(insertItem(itemU32(k)), 0) << qvt_error_code();
                }
            }
            ASSERT_EQ(m_tree.check(), static_cast<long long>(seen.size())) << qvt_error_code();
            ASSERT_EQ(m_tree.drop(), 0);
        }
    }
}

TEST_F(BtNodeTest, OverlongVariableItemIsRefused)
{
    make(true);
    const std::u16string k(600, u'x');
    EXPECT_EQ(insertItem(itemText(k)), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_VAR_COUNT);
}

// Writes a header into block b of class 1.
void writeHeader(
    BlockManager* bm, std::uint32_t b, std::uint32_t prev, std::uint32_t next, std::uint32_t right, std::int32_t count)
{
    std::uint8_t* bytes = nullptr;
    ASSERT_EQ(qvt_bm_get_block(bm, b, 7, 1, &bytes, 0), b);
    const std::uint32_t fields[4] = { prev, next, right, static_cast<std::uint32_t>(count) };
    std::memcpy(bytes, fields, 16);
    ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
}

TEST_F(BtNodeTest, DamagedHeadersGiveTheirCode)
{
    make(true);
    std::vector<std::uint32_t> blocks { m_shape.root };
    for (int i = 0; i < 17; ++i)
        blocks.push_back(BtTree::createRoot(m_bm.get(), 7, 1));
    struct Case {
        const char* what;
        int depth; // node levels chained by their rightmost child
        std::int32_t rootCount;
        std::uint32_t rootNext;
        int code;
    };
    for (const Case c : { Case { "17 levels", 17, 0, 0, QVT_E_BT_DEPTH }, Case { "16 levels", 15, 0, 0, 0 },
             Case { "1024 items", 0, 1024, 0, QVT_E_BT_VAR_COUNT },
             Case { "negative count", 0, -1, 0, QVT_E_BT_DAMAGED },
             Case { "link beyond the class", 0, 0, 100000, QVT_E_BT_DAMAGED },
             Case { "items beyond the block", 0, 900, 0, QVT_E_BT_DAMAGED } }) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            writeHeader(m_bm.get(), blocks[i], 0, 0, 0, 0);
        for (int i = 0; i < c.depth; ++i)
            writeHeader(
                m_bm.get(), blocks[static_cast<std::size_t>(i)], 0, 0, blocks[static_cast<std::size_t>(i) + 1], 0);
        if (c.depth == 0)
            writeHeader(m_bm.get(), m_shape.root, 0, c.rootNext, 0, c.rootCount);
        std::uint8_t* bytes = nullptr;
        if (c.rootCount == 900) {
            ASSERT_NE(qvt_bm_get_block(m_bm.get(), m_shape.root, 7, 1, &bytes, 0), 0u);
            for (int i = 16; i < 4096; i += 2) {
                bytes[i] = 40;
                bytes[i + 1] = 0;
            }
            ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
        }
        qvt_error_clear();
        const std::uint16_t key[] = { u'a', 0 };
        BtPath path;
        const int r = m_tree.search(0, reinterpret_cast<const std::uint8_t*>(key), &path, nullptr);
        if (c.code == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(path.last, 15);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(qvt_error_code(), c.code);
        }
    }
}

// A payload rewrite walks and checks the block's items up to its own: a
// damaged item before it or a position past the count is refused, and the
// payload lands on the item's own bytes.
TEST_F(BtNodeTest, PayloadRewritesCheckTheItemsUpToTheirOwn)
{
    struct Case {
        const char* what;
        int damagedItem; // its length set to 1; -1 none
        int position;
        int result;
    };
    for (const Case c : { Case { "intact first", -1, 0, 0 }, Case { "intact last", -1, 2, 0 },
             Case { "past the count", -1, 3, -1 }, Case { "damaged before", 0, 1, -1 },
             Case { "damaged itself", 1, 1, -1 }, Case { "damaged after", 2, 0, 0 } }) {
        SCOPED_TRACE(c.what);
        make(true);
        for (const char16_t* key : { u"a", u"b", u"c" })
            ASSERT_EQ(insertItem(itemText(key)), 0) << qvt_error_code();
        // Three items of 2 + 20 + 4 bytes from the header on.
        constexpr int kItem = 2 + kPayload + 4;
        std::uint8_t* bytes = nullptr;
        if (c.damagedItem >= 0) {
            ASSERT_EQ(qvt_bm_get_block(m_bm.get(), m_shape.root, 7, 1, &bytes, 0), m_shape.root);
            bytes[QVT_BT_HEADER + c.damagedItem * kItem] = 1;
            bytes[QVT_BT_HEADER + c.damagedItem * kItem + 1] = 0;
            ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
        }
        std::array<std::uint8_t, kPayload> payload;
        payload.fill(0xA5);
        qvt_error_clear();
        const int r = m_tree.writePayload(m_shape.root, c.position, payload.data());
        EXPECT_EQ(r, c.result);
        ASSERT_EQ(qvt_bm_get_block(m_bm.get(), m_shape.root, 7, 1, &bytes, 0), m_shape.root);
        if (r == 0) {
            const std::uint8_t* at = bytes + QVT_BT_HEADER + c.position * kItem + 2;
            EXPECT_TRUE(std::all_of(at, at + kPayload, [](std::uint8_t b) { return b == 0xA5; }));
        } else {
            EXPECT_EQ(qvt_error_code(), QVT_E_BT_DAMAGED);
            EXPECT_EQ(std::count(bytes, bytes + 4096, std::uint8_t(0xA5)), 0);
        }
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    }
}

// Random damage to the blocks of a built tree, of either format: every
// operation (payload rewrites too) answers a code or a result, never a wild
// read or write, a loop or a crash.
TEST_F(BtNodeTest, MutatedBlocksGiveCodesOnly)
{
    constexpr int kItems = 3000;
    // Texts of 1 to 7 repeats of a number's digits and an "x".
    const auto text = [](std::uint32_t k) {
        const std::string digits = std::to_string(k) + "x";
        std::u16string key;
        for (std::uint32_t i = 0; i <= k % 7; ++i)
            key.append(digits.begin(), digits.end());
        return key;
    };
    for (const bool variable : { false, true }) {
        SCOPED_TRACE(variable ? "variable keys" : "fixed keys");
        make(variable);
        for (std::uint32_t k = 0; k < kItems; ++k) {
            const std::uint32_t key = k * 13 % 3001;
            ASSERT_EQ(insertItem(variable ? itemText(text(key)) : itemU32(key)), 0) << qvt_error_code();
        }
        const std::uint32_t total = qvt_bm_total(m_bm.get(), 1);
        std::vector<std::vector<std::uint8_t>> original;
        for (std::uint32_t b = 1; b <= total; ++b) {
            std::uint8_t* bytes = nullptr;
            ASSERT_EQ(qvt_bm_get_block(m_bm.get(), b, 7, 1, &bytes, 0), b);
            original.emplace_back(bytes, bytes + 4096);
            ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
        }
        std::array<std::uint8_t, kPayload> payload;
        payload.fill(0x5A);
        std::mt19937 rng(5);
        for (int round = 0; round < 300; ++round) {
            const std::uint32_t b = 1 + rng() % total;
            std::uint8_t* bytes = nullptr;
            ASSERT_EQ(qvt_bm_get_block(m_bm.get(), b, 7, 1, &bytes, 0), b);
            const int flips = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < flips; ++i) {
                const std::size_t at = rng() % 3 == 0 ? rng() % 16 : rng() % 4096;
                bytes[at] = static_cast<std::uint8_t>(rng());
            }
            ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
            for (int probe = 0; probe < 20; ++probe) {
                const std::uint32_t k = rng() % 3100;
                const std::vector<std::uint8_t> item = variable ? itemText(text(k)) : itemU32(k);
                BtPath path;
                static_cast<void>(m_tree.search(probe % 2, item.data() + kPayload, &path, nullptr));
            }
            static_cast<void>(m_tree.check());
            static_cast<void>(walk(false).size());
            qvt_error_clear();
            const std::uint32_t target = 1 + rng() % total;
            const int position = static_cast<int>(rng() % 1100) - 50;
            const int written = m_tree.writePayload(target, position, payload.data());
            EXPECT_TRUE(written == 0 || (written == -1 && qvt_error_code() != 0))
                << "block " << target << " position " << position << ": " << written;
            for (std::uint32_t i = 1; i <= total; ++i) {
                ASSERT_EQ(qvt_bm_get_block(m_bm.get(), i, 7, 1, &bytes, 0), i);
                std::memcpy(bytes, original[i - 1].data(), 4096);
                ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
            }
        }
        EXPECT_EQ(m_tree.check(), kItems);
    }
}

} // namespace
