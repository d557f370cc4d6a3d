// The B-tree index on real block files: inline and overflow ids, the eight
// search types, cursors both ways, bulk deletions, the dump stream, random
// work against std::multimap with reopening under 3-block caches, and
// damaged leaf payloads found by their code, lookups on threads beside
// inserts.
#include "qbetestsupport.h"

#include "legacy/engine/btadapter.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/collation.h"
#include "legacy/engine/qbe.h"
#include "legacy/engine/rowidlist.h"

#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace qbe;

std::array<std::uint8_t, 4> id4(std::uint32_t v)
{
    std::array<std::uint8_t, 4> b {};
    std::memcpy(b.data(), &v, 4);
    return b;
}

std::u16string text(const char* s)
{
    std::u16string out;
    for (; *s; ++s)
        out.push_back(static_cast<char16_t>(*s));
    return out;
}

const std::uint8_t* bytes(const std::u16string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.c_str());
}

int titleOrder(void*, const _qbe_code_entry*, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    return lang_comp_complete(nullptr, a, aBytes, b, bBytes);
}

class BtIndexTest : public qbetest::EngineTest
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
        close();
        if (m_bm) {
            EXPECT_EQ(qvt_bm_close(std::move(m_bm)), 0);
        }
        qbetest::EngineTest::TearDown();
    }

    // 32-bit keys (type 6) or strings of up to 40 characters (type 9).
    void make(bool strings, int inlineIds, int overflow = 32, int rowForm = 1)
    {
        m_desc = qvt_bt_desc();
        m_desc.rowForm = static_cast<std::uint16_t>(rowForm);
        m_desc.keyType = strings ? 9 : 6;
        m_desc.keyLength = strings ? 40 : 0;
        m_desc.inlineIds = static_cast<std::uint16_t>(inlineIds);
        m_desc.overflow = static_cast<std::uint16_t>(inlineIds >= 2 ? overflow : 0);
        m_desc.number = 5;
        ASSERT_EQ(qvt_bt_create(m_bm.get(), &m_desc), 0) << qvt_error_code();
        open();
    }
    void open()
    {
        m_index = qvt_bt_open(m_bm.get(), &m_desc);
        ASSERT_TRUE(m_index) << qvt_error_code();
        m_work = qvt_bt_cur_prepare(m_index.get());
        ASSERT_TRUE(m_work);
    }
    void close()
    {
        m_work.reset();
        if (m_index)
            qvt_bt_close(std::move(m_index));
    }
    void reopen(int cacheBlocks)
    {
        close();
        ASSERT_EQ(qvt_bm_close(std::move(m_bm)), 0);
        cacheSizes(cacheBlocks);
        m_bm = qvt_bm_open(workspace().c_str(), m_drv);
        ASSERT_TRUE(m_bm) << qvt_error_code();
        open();
    }

    int insert(std::uint32_t key, std::uint32_t id)
    {
        return qvt_bt_insert(m_index.get(), id4(key).data(), id4(id).data(), m_work.get(), 0);
    }
    int remove(std::uint32_t key, std::uint32_t id)
    {
        return qvt_bt_delete(m_index.get(), id4(key).data(), id4(id).data(), m_work.get(), 0);
    }

    // The ids of one key, in a cursor walk of the direction.
    std::vector<std::uint32_t> ids(const std::uint8_t* key, int direction)
    {
        BtWork c = qvt_bt_cur_prepare(m_index.get());
        std::vector<std::uint32_t> out;
        if (qvt_bt_cur_open(c.get(), 0, key, nullptr) != 1 || qvt_bt_cur_setdir(c.get(), 0) != 0
            || qvt_bt_cur_fetch(c.get()) != 1)
            return out;
        if (direction == 1) {
            EXPECT_EQ(qvt_bt_cur_setdir(c.get(), 1), 0);
            int count = 0;
            EXPECT_EQ(qvt_bt_cur_getcnt(c.get(), &count), 0);
            c->idPosition = count;
            c->fetch |= QVT_BT_FS_FIRST_ID;
        }
        const std::uint8_t* got = nullptr;
        int length = 0;
        while (qvt_bt_cur_getdid(c.get(), &got, &length) == 1) {
            std::uint32_t v = 0;
            std::memcpy(&v, got, 4);
            out.push_back(v);
        }
        return out;
    }

    // The keys a search reaches, walked forward.
    std::vector<std::uint32_t> range(int type, std::uint32_t a, std::uint32_t b, int* result)
    {
        BtWork c = qvt_bt_cur_prepare(m_index.get());
        const auto ka = id4(a);
        const auto kb = id4(b);
        *result = qvt_bt_cur_open(c.get(), type, ka.data(), kb.data());
        std::vector<std::uint32_t> out;
        if (*result < 0 || qvt_bt_cur_setdir(c.get(), 0) != 0)
            return out;
        while (qvt_bt_cur_fetch(c.get()) == 1) {
            std::array<std::uint8_t, 4> key {};
            EXPECT_EQ(qvt_bt_cur_getkey(c.get(), key.data(), 4), 0);
            std::uint32_t v = 0;
            std::memcpy(&v, key.data(), 4);
            out.push_back(v);
        }
        return out;
    }

    std::vector<std::uint8_t> dump(const std::string& name)
    {
        const std::string path = folder() + "/" + name;
        const qvt_fd fd = qvt_iodrv_create(m_drv, path.c_str());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(qvt_bt_export(m_index.get(), fd, m_drv), 0) << qvt_error_code();
        qvt_iodrv_close(m_drv, fd);
        return qbetest::readBytes(path);
    }

    std::unique_ptr<BlockManager> m_bm;
    qvt_bt_desc m_desc;
    BtIndex m_index;
    BtWork m_work;
};

TEST_F(BtIndexTest, InlineAndOverflowIds)
{
    make(false, 2);
    for (std::uint32_t id : { 5u, 3u, 9u, 1u })
        ASSERT_EQ(insert(7, id), 0) << qvt_error_code();
    ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(7).data(), nullptr, m_work.get()), 1);
    const std::uint8_t* p = m_work->item.payload.data();
    EXPECT_EQ(qbetest::le32({ p, p + 4 }, 0), 4u);
    EXPECT_TRUE(qvt_crl_exists(p + 4));
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, p + 12, 4);
    std::memcpy(&b, p + 16, 4);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(ids(id4(7).data(), 0), (std::vector<std::uint32_t> { 1, 3, 5, 9 }));
    EXPECT_EQ(ids(id4(7).data(), 1), (std::vector<std::uint32_t> { 9, 5, 3, 1 }));

    // The same pair again changes nothing.
    ASSERT_EQ(insert(7, 9), 0);
    ASSERT_EQ(insert(7, 3), 0);
    EXPECT_EQ(ids(id4(7).data(), 0).size(), 4u);

    // Deleting 1 moves 5 inline.
    ASSERT_EQ(remove(7, 1), 0) << qvt_error_code();
    ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(7).data(), nullptr, m_work.get()), 1);
    std::memcpy(&a, m_work->item.payload.data() + 12, 4);
    std::memcpy(&b, m_work->item.payload.data() + 16, 4);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 5u);
    EXPECT_EQ(ids(id4(7).data(), 0), (std::vector<std::uint32_t> { 3, 5, 9 }));

    // Back to the inline slots: the overflow list goes.
    ASSERT_EQ(remove(7, 9), 0);
    ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(7).data(), nullptr, m_work.get()), 1);
    EXPECT_FALSE(qvt_crl_exists(m_work->item.payload.data() + 4));

    EXPECT_EQ(remove(7, 4), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_ABSENT_ID);
    // Deleting the last ids removes the key.
    ASSERT_EQ(remove(7, 3), 0);
    ASSERT_EQ(remove(7, 5), 0);
    EXPECT_EQ(qvt_bt_search(m_index.get(), 0, id4(7).data(), nullptr, m_work.get()), 0);
    EXPECT_EQ(remove(7, 5), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_ABSENT_KEY);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 0);
}

TEST_F(BtIndexTest, OneIdPerKey)
{
    make(false, 1);
    ASSERT_EQ(insert(7, 1), 0);
    EXPECT_EQ(insert(7, 1), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_ONE_ID);
    EXPECT_EQ(remove(7, 2), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_WRONG_ID);
    std::array<std::uint8_t, 4> got {};
    ASSERT_EQ(qvt_bt_cur_get_eq_dat(m_index.get(), id4(7).data(), got.data()), 0);
    EXPECT_EQ(got, id4(1));
    EXPECT_EQ(qvt_bt_cur_get_eq_dat(m_index.get(), id4(8).data(), got.data()), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_NO_KEY);
    EXPECT_EQ(ids(id4(7).data(), 0), (std::vector<std::uint32_t> { 1 }));
    ASSERT_EQ(remove(7, 1), 0);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 0);
}

TEST_F(BtIndexTest, ManyIdsMoveIntoATreeAndBack)
{
    make(false, 2, 16);
    std::vector<std::uint32_t> all;
    std::mt19937 random(11);
    std::set<std::uint32_t> model;
    while (model.size() < 5000)
        model.insert(static_cast<std::uint32_t>(random() % 1000000));
    all.assign(model.begin(), model.end());
    std::shuffle(all.begin(), all.end(), random);
    for (const std::uint32_t id : all)
        ASSERT_EQ(insert(3, id), 0) << qvt_error_code();
    ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(3).data(), nullptr, m_work.get()), 1);
    EXPECT_TRUE(qvt_crl_is_tree(m_work->item.payload.data() + 4));
    const auto forward = ids(id4(3).data(), 0);
    EXPECT_EQ(forward, std::vector<std::uint32_t>(model.begin(), model.end()));
    EXPECT_EQ(ids(id4(3).data(), 1), std::vector<std::uint32_t>(model.rbegin(), model.rend()));
    RowIdList list = qvt_rlst_alloc(nullptr, 4, 0, 16, 1024, 0);
    ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(3).data(), nullptr, m_work.get()), 1);
    ASSERT_EQ(qvt_bt_getlst(m_index.get(), list.get(), m_work.get()), 0);
    EXPECT_EQ(list->count, 5000);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 5000);
    ASSERT_EQ(qvt_bt_delete_nul(m_index.get(), id4(3).data(), nullptr, m_work.get(), 0), 0) << qvt_error_code();
    EXPECT_EQ(qvt_bt_search(m_index.get(), 0, id4(3).data(), nullptr, m_work.get()), 0);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 0);
}

// A key's id looked up directly: in its inline slots, in its chunk, in its
// tree of ids and in an arrival-order chain.
TEST_F(BtIndexTest, HoldsFindsOneIdOfAKey)
{
    struct Case {
        const char* what;
        int rowForm;
        std::uint32_t ids;
    };
    for (const Case& c :
        { Case { "inline", 1, 2 }, Case { "chunk", 1, 40 }, Case { "tree", 1, 3000 }, Case { "chain", 0, 3000 } }) {
        close();
        ASSERT_EQ(qvt_bm_close(std::move(m_bm)), 0);
        m_bm = createManager(workspace(c.what));
        ASSERT_TRUE(m_bm) << qvt_error_code();
        make(false, 2, 16, c.rowForm);
        for (std::uint32_t i = 0; i < c.ids; ++i)
            ASSERT_EQ(insert(3, 2 * (c.ids - i)), 0) << c.what;
        ASSERT_EQ(insert(4, 1), 0);
        ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(3).data(), nullptr, m_work.get()), 1);
        if (c.rowForm == 1 && c.ids > 2) {
            EXPECT_EQ(qvt_crl_is_tree(m_work->item.payload.data() + 4), c.ids > 40) << c.what;
        }
        for (const std::uint32_t id : { 2u, c.ids, 2 * c.ids })
            EXPECT_EQ(qvt_bt_holds(m_index.get(), id4(3).data(), id4(id).data()), 1) << c.what << " " << id;
        for (const std::uint32_t id : { 0u, 1u, 2 * c.ids - 1, 2 * c.ids + 2 })
            EXPECT_EQ(qvt_bt_holds(m_index.get(), id4(3).data(), id4(id).data()), 0) << c.what << " " << id;
        EXPECT_EQ(qvt_bt_holds(m_index.get(), id4(5).data(), id4(2).data()), 0) << c.what;
        EXPECT_EQ(qvt_bt_holds(m_index.get(), id4(4).data(), id4(1).data()), 1) << c.what;
    }
}

struct SearchCase {
    int type;
    std::uint32_t a;
    std::uint32_t b;
    int result;
    std::vector<std::uint32_t> keys;
};

TEST_F(BtIndexTest, SearchTypes)
{
    make(false, 2);
    for (std::uint32_t k : { 10u, 20u, 30u, 40u })
        ASSERT_EQ(insert(k, k + 1), 0);
    const std::vector<SearchCase> cases = {
        { 0, 20, 0, 1, { 20 } },
        { 0, 25, 0, 0, {} },
        { 2, 15, 30, 1, { 20, 30 } },
        { 2, 15, 35, 1, { 20, 30 } },
        { 3, 0, 0, 1, { 10, 20, 30, 40 } },
        { 4, 25, 0, 1, { 10, 20 } },
        { 4, 20, 0, 1, { 10 } },
        { 5, 20, 0, 1, { 10, 20 } },
        { 5, 10, 0, 1, { 10 } },
        { 6, 20, 0, 1, { 30, 40 } },
        { 6, 25, 0, 1, { 30, 40 } },
        { 7, 20, 0, 1, { 20, 30, 40 } },
        { 7, 45, 0, 0, {} },
    };
    for (const auto& c : cases) {
        int result = -2;
        EXPECT_EQ(range(c.type, c.a, c.b, &result), c.keys) << "type " << c.type << " key " << c.a;
        EXPECT_EQ(result, c.result) << "type " << c.type << " key " << c.a;
    }
    int result = 0;
    range(8, 1, 1, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_TYPE);
    BtWork c = qvt_bt_cur_prepare(m_index.get());
    EXPECT_EQ(qvt_bt_cur_open(c.get(), 1, id4(1).data(), nullptr), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_PREFIX);

    // The id lists of a range.
    RowIdList list = qvt_rlst_alloc(nullptr, 4, 0, 16, 16, 0);
    EXPECT_EQ(qvt_bt_getlst(m_index.get(), list.get(), qvt_bt_cur_prepare(m_index.get()).get()), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_NO_SEARCH);
    ASSERT_EQ(qvt_bt_search(m_index.get(), 6, id4(10).data(), nullptr, m_work.get()), 1);
    ASSERT_EQ(qvt_bt_getlst(m_index.get(), list.get(), m_work.get()), 0);
    ASSERT_EQ(list->count, 3);
    std::array<std::uint8_t, 4> got {};
    ASSERT_EQ(qvt_rlst_get_id(list.get(), 0, got.data()), 0);
    EXPECT_EQ(got, id4(21));
}

TEST_F(BtIndexTest, CursorDirectionsAndEdges)
{
    make(false, 1);
    for (std::uint32_t k = 1; k <= 500; ++k)
        ASSERT_EQ(insert(k * 2, k), 0);
    BtWork c = qvt_bt_cur_prepare(m_index.get());
    EXPECT_EQ(qvt_bt_cur_fetch(c.get()), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_NOT_OPENED);
    ASSERT_EQ(qvt_bt_cur_open(c.get(), 3, nullptr, nullptr), 1);
    // Parked before the start, facing backward.
    EXPECT_EQ(qvt_bt_cur_getdir(c.get()), 1);
    EXPECT_EQ(qvt_bt_cur_fetch(c.get()), 0);
    std::array<std::uint8_t, 4> key {};
    EXPECT_EQ(qvt_bt_cur_getkey(c.get(), key.data(), 4), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_NO_KEY);
    ASSERT_EQ(qvt_bt_cur_fetch_edge(c.get(), 1), 1);
    ASSERT_EQ(qvt_bt_cur_setdir(c.get(), 1), 0);
    std::vector<std::uint32_t> keys;
    while (qvt_bt_cur_fetch(c.get()) == 1) {
        ASSERT_EQ(qvt_bt_cur_getkey(c.get(), key.data(), 4), 0);
        std::uint32_t v = 0;
        std::memcpy(&v, key.data(), 4);
        keys.push_back(v);
    }
    ASSERT_EQ(keys.size(), 500u);
    EXPECT_EQ(keys.front(), 1000u);
    EXPECT_EQ(keys.back(), 2u);
    // Turning round at the start walks forward again.
    ASSERT_EQ(qvt_bt_cur_setdir(c.get(), 0), 0);
    ASSERT_EQ(qvt_bt_cur_fetch(c.get()), 1);
    ASSERT_EQ(qvt_bt_cur_getkey(c.get(), key.data(), 4), 0);
    EXPECT_EQ(key, id4(2));
    // Type 0 of an absent key.
    ASSERT_EQ(qvt_bt_cur_open(c.get(), 0, id4(3).data(), nullptr), 0);
    ASSERT_EQ(qvt_bt_cur_setdir(c.get(), 0), 0);
    EXPECT_EQ(qvt_bt_cur_fetch(c.get()), 0);
}

TEST_F(BtIndexTest, PrefixSearchOnStrings)
{
    make(true, 2);
    const std::vector<std::u16string> keys
        = { text("AA"), text("AB"), text("ABC"), text("ABZ"), text("AC"), text("B") };
    std::uint32_t id = 1;
    for (const auto& k : keys)
        ASSERT_EQ(qvt_bt_insert(m_index.get(), bytes(k), id4(id++).data(), m_work.get(), 0), 0) << qvt_error_code();
    BtWork c = qvt_bt_cur_prepare(m_index.get());
    const auto ab = text("AB");
    ASSERT_EQ(qvt_bt_cur_open(c.get(), 1, bytes(ab), nullptr), 1);
    ASSERT_EQ(qvt_bt_cur_setdir(c.get(), 0), 0);
    std::vector<std::u16string> found;
    while (qvt_bt_cur_fetch(c.get()) == 1) {
        std::array<char16_t, 41> buffer {};
        ASSERT_EQ(qvt_bt_cur_getkey(c.get(), reinterpret_cast<std::uint8_t*>(buffer.data()), 82), 0);
        found.emplace_back(buffer.data());
    }
    EXPECT_EQ(found, (std::vector<std::u16string> { text("AB"), text("ABC"), text("ABZ") }));
    // The empty string finds nothing; a key over the length is refused.
    const std::u16string empty;
    EXPECT_EQ(qvt_bt_search(m_index.get(), 1, bytes(empty), nullptr, m_work.get()), 0);
    const std::u16string tooLong(41, u'x');
    EXPECT_EQ(qvt_bt_insert(m_index.get(), bytes(tooLong), id4(1).data(), m_work.get(), 0), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_KEY_LONG);
    EXPECT_EQ(qvt_bt_set_sfn(m_index.get(), titleOrder, nullptr), 0);
}

TEST_F(BtIndexTest, SortFunctionOnlyOnStrings)
{
    make(false, 1);
    EXPECT_EQ(qvt_bt_set_sfn(m_index.get(), titleOrder, nullptr), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_NO_SFN);
}

TEST_F(BtIndexTest, DeleteIdsEverywhere)
{
    make(false, 2);
    for (std::uint32_t k = 1; k <= 50; ++k)
        for (std::uint32_t id = 1; id <= 5; ++id)
            ASSERT_EQ(insert(k, id * 100 + k % 3), 0);
    const std::vector<std::uint8_t> gone = [] {
        std::vector<std::uint8_t> v;
        for (std::uint32_t id : { 100u, 301u }) {
            const auto b = id4(id);
            v.insert(v.end(), b.begin(), b.end());
        }
        return v;
    }();
    int removed = 0;
    auto count = [](const std::uint8_t*, const std::uint8_t*, void* arg) {
        ++*static_cast<int*>(arg);
        return 0;
    };
    ASSERT_EQ(qvt_bt_delete_ids(m_index.get(), gone.data(), 2, 4, m_work.get(), 0, count, &removed), 0)
        << qvt_error_code();
    EXPECT_EQ(removed, 16 + 17);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 250 - 33);
}

TEST_F(BtIndexTest, DumpRoundTrip)
{
    for (const int inlineIds : { 1, 2 }) {
        SCOPED_TRACE(inlineIds);
        close();
        make(true, inlineIds);
        const auto empty = dump("empty" + std::to_string(inlineIds));
        EXPECT_EQ(empty, (std::vector<std::uint8_t> { 4, 0, 0 }));
        std::mt19937 random(5);
        for (int i = 0; i < 3000; ++i) {
            std::u16string key;
            for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n)
                key.push_back(static_cast<char16_t>('a' + random() % 26));
            const int r = qvt_bt_insert(m_index.get(), bytes(key), id4(random() % 100000).data(), m_work.get(), 0);
            ASSERT_TRUE(r == 0 || (inlineIds == 1 && qvt_error_code() == QVT_E_BT_ONE_ID)) << qvt_error_code();
        }
        const auto first = dump("a" + std::to_string(inlineIds));
        if (inlineIds == 1) {
            // One id per key: an id count of 1 before each id.
            const std::size_t length = qbetest::le16(first, 3);
            EXPECT_EQ(qbetest::le32(first, 5 + length), 1u);
        }
        // Into a second index of the same shape, then out again.
        const qvt_bt_desc kept = m_desc;
        close();
        make(true, inlineIds);
        const std::string path = folder() + "/a" + std::to_string(inlineIds);
        const qvt_fd fd = qvt_iodrv_open(m_drv, path.c_str());
        ASSERT_GE(fd, 0);
        // The adapter's import sorts with the import order only while it runs.
        ASSERT_EQ(qvt_bt_idx_import(m_index.get(), fd, m_drv, 0), 0) << qvt_error_code();
        qvt_iodrv_close(m_drv, fd);
        EXPECT_EQ(m_index->sfn, nullptr);
        EXPECT_EQ(dump("b" + std::to_string(inlineIds)), first);
        static_cast<void>(kept);
    }
}

TEST_F(BtIndexTest, DamagedDumpsGiveACode)
{
    make(false, 2);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
    };
    const std::vector<Case> cases = {
        { "id size", { 2, 0, 0 } },
        { "marker", { 4, 0, 7 } },
        { "key length", { 4, 0, 1, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "zero ids", { 4, 0, 1, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "cut short", { 4, 0, 1, 4, 0, 1, 0, 0, 0, 9, 0, 0, 0, 1, 0 } },
        { "no end", { 4, 0 } },
    };
    for (const auto& c : cases) {
        const std::string path = folder() + "/bad";
        qbetest::writeBytes(path, c.stream);
        const qvt_fd fd = qvt_iodrv_open(m_drv, path.c_str());
        ASSERT_GE(fd, 0);
        qvt_error_clear();
        EXPECT_EQ(qvt_bt_import(m_index.get(), fd, m_drv, 0), -1) << c.what;
        EXPECT_NE(qvt_error_code(), 0) << c.what;
        qvt_iodrv_close(m_drv, fd);
    }
    EXPECT_EQ(qvt_bt_check(m_index.get()), 0);
}

// Random pairs against a model, reopened under 3-block caches with a walk
// of every invariant after each reopen.
TEST_F(BtIndexTest, RandomWorkAgainstAModel)
{
    // Sorted ids with 32-bit and text keys; ids in arrival order.
    for (const int variant : { 0, 1, 2 }) {
        SCOPED_TRACE(variant);
        const bool strings = variant == 1;
        close();
        make(strings, 2, 16, variant == 2 ? 0 : 1);
        if (strings) {
            ASSERT_EQ(qvt_bt_set_sfn(m_index.get(), titleOrder, nullptr), 0);
        }
        std::mt19937 random(8 + variant);
        std::multimap<std::u16string, std::uint32_t> model;
        auto keyOf = [&](std::uint32_t v) {
            if (!strings) {
                std::u16string k(2, u'\0');
                std::memcpy(&k[0], &v, 4);
                return k;
            }
            return text(("t" + std::to_string(v)).c_str());
        };
        auto has = [&](const std::u16string& k, std::uint32_t id) {
            auto r = model.equal_range(k);
            for (auto it = r.first; it != r.second; ++it)
                if (it->second == id)
                    return it;
            return model.end();
        };
        const int kOps = variant == 2 ? 100000 : 200000;
        for (int op = 0; op < kOps; ++op) {
            const std::uint32_t kv = static_cast<std::uint32_t>(random() % 800);
            const std::uint32_t id = static_cast<std::uint32_t>(random() % 200);
            const std::u16string k = keyOf(kv);
            const std::uint8_t* kb = strings ? bytes(k) : reinterpret_cast<const std::uint8_t*>(k.data());
            if (random() % 3 != 0) {
                ASSERT_EQ(qvt_bt_insert(m_index.get(), kb, id4(id).data(), m_work.get(), 0), 0)
                    << qvt_error_code() << " op " << op;
                if (has(k, id) == model.end())
                    model.emplace(k, id);
            } else {
                const auto it = has(k, id);
                const int r = qvt_bt_delete(m_index.get(), kb, id4(id).data(), m_work.get(), 0);
                if (it == model.end()) {
                    EXPECT_EQ(r, -1);
                } else {
                    ASSERT_EQ(r, 0) << qvt_error_code();
                    model.erase(it);
                }
            }
            if (op % 25000 == 24999) {
                reopen(3);
                if (strings) {
                    ASSERT_EQ(qvt_bt_set_sfn(m_index.get(), titleOrder, nullptr), 0);
                }
                ASSERT_EQ(qvt_bt_check(m_index.get()), static_cast<long long>(model.size())) << qvt_error_code();
            }
        }
        // Every key's ids, in key order.
        std::set<std::pair<std::u16string, std::uint32_t>> expected(model.begin(), model.end());
        std::size_t seen = 0;
        for (const auto& k : std::set<std::u16string>([&] {
                 std::set<std::u16string> s;
                 for (const auto& e : model)
                     s.insert(e.first);
                 return s;
             }())) {
            const std::uint8_t* kb = strings ? bytes(k) : reinterpret_cast<const std::uint8_t*>(k.data());
            for (const std::uint32_t id : ids(kb, 0)) {
                EXPECT_TRUE(expected.count({ k, id }));
                ++seen;
            }
        }
        EXPECT_EQ(seen, model.size());
        cacheSizes(64);
    }
}

TEST_F(BtIndexTest, DamagedPayloadsGiveACode)
{
    make(false, 2);
    for (std::uint32_t id : { 5u, 3u, 9u })
        ASSERT_EQ(insert(7, id), 0);
    ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(7).data(), nullptr, m_work.get()), 1);
    const BtItem item = m_work->item;
    struct Case {
        const char* what;
        std::uint32_t count;
        bool clearReference;
    };
    const std::vector<Case> cases = {
        { "no ids", 0, false },
        { "inline only but listed", 2, false },
        { "listed but no list", 3, true },
        { "huge count", 0xfffffff0u, false },
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, QVT_BT_PAYLOAD_BYTES> p = item.payload;
        std::memcpy(p.data(), &c.count, 4);
        if (c.clearReference)
            std::memset(p.data() + 4, 0, 8);
        ASSERT_EQ(m_index->tree.writePayload(item.block, item.position, p.data()), 0);
        qvt_error_clear();
        EXPECT_EQ(qvt_bt_check(m_index.get()), -1) << c.what;
        EXPECT_NE(qvt_error_code(), 0) << c.what;
        EXPECT_EQ(insert(7, 1), -1) << c.what;
        EXPECT_EQ(remove(7, 5), -1) << c.what;
    }
    ASSERT_EQ(m_index->tree.writePayload(item.block, item.position, item.payload.data()), 0);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 3);
}

// Index and overflow blocks with random bytes changed: every check, walk,
// lookup, insert and delete ends with a result or a code, never a wild read
// (the test also runs under AddressSanitizer).
TEST_F(BtIndexTest, MutatedBlocksGiveCodes)
{
    std::mt19937 random(21);
    std::uint32_t owner = 5;
    auto populate = [&] {
        close();
        m_desc = qvt_bt_desc();
        m_desc.inlineIds = 2;
        m_desc.overflow = 16;
        m_desc.number = ++owner;
        ASSERT_EQ(qvt_bt_create(m_bm.get(), &m_desc), 0);
        open();
        for (std::uint32_t k = 0; k < 300; ++k)
            for (std::uint32_t id = 0; id < (k % 10 == 0 ? 40u : 2u); ++id)
                ASSERT_EQ(insert(k * 3, id * 7 + 1), 0) << qvt_error_code();
        for (std::uint32_t id = 0; id < 1200; ++id)
            ASSERT_EQ(insert(1, id), 0) << qvt_error_code();
    };
    populate();
    int codes = 0;
    for (int round = 0; round < 300; ++round) {
        const int cls = random() % 2 ? 1 : 2;
        const std::uint32_t total = qvt_bm_total(m_bm.get(), cls);
        const std::uint32_t block = 1 + static_cast<std::uint32_t>(random() % total);
        std::uint8_t* bytes = nullptr;
        const std::uint32_t owned = cls == 1 ? m_desc.number : 0;
        if (qvt_bm_get_block(m_bm.get(), block, owned, cls, &bytes, 0) != block) {
            qvt_error_clear();
            continue;
        }
        std::vector<std::uint8_t> saved(bytes, bytes + 4096);
        for (int n = 1 + static_cast<int>(random() % 8); n > 0; --n) {
            const std::size_t at = random() % 64 < 48 ? random() % 64 : random() % 4096;
            bytes[at] = static_cast<std::uint8_t>(random());
        }
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);

        qvt_error_clear();
        if (qvt_bt_check(m_index.get()) < 0)
            ++codes;
        RowIdList list = qvt_rlst_alloc(nullptr, 4, 0, 16, 4096, 0);
        if (qvt_bt_search(m_index.get(), 3, nullptr, nullptr, m_work.get()) >= 0)
            static_cast<void>(qvt_bt_getlst(m_index.get(), list.get(), m_work.get()));
        std::array<std::uint8_t, 4> got {};
        static_cast<void>(qvt_bt_cur_get_eq_dat(m_index.get(), id4(30).data(), got.data()));
        static_cast<void>(ids(id4(1).data(), 1));
        static_cast<void>(insert(30, 999));
        static_cast<void>(remove(1, 5));

        if (qvt_bm_get_block(m_bm.get(), block, owned, cls, &bytes, 0) == block) {
            std::memcpy(bytes, saved.data(), saved.size());
            ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
        }
        qvt_error_clear();
        if (qvt_bt_check(m_index.get()) < 0)
            populate();
    }
    EXPECT_GT(codes, 0);
}

TEST_F(BtIndexTest, AdapterChecks)
{
    const qvt_bt_adapter& t = qvt_bt_idx_table();
    struct Case {
        std::uint16_t keyType;
        std::uint16_t keyLength;
        int code;
    };
    const std::vector<Case> refused
        = { { 10, 20, QVT_E_BT_KEY_TYPE }, { 15, 0, QVT_E_BT_KEY_TYPE }, { 9, 513, QVT_E_BT_KEY_LONG } };
    for (const auto& c : refused) {
        qvt_bt_desc d;
        d.keyType = c.keyType;
        d.keyLength = c.keyLength;
        EXPECT_EQ(t.create(m_bm.get(), &d, 0), -1);
        EXPECT_EQ(qvt_error_code(), c.code) << c.keyType;
    }
    m_desc = qvt_bt_desc();
    m_desc.inlineIds = 2;
    m_desc.overflow = 32;
    ASSERT_EQ(t.create(m_bm.get(), &m_desc, 0), 0);
    m_index = t.open(m_bm.get(), &m_desc, 3);
    ASSERT_TRUE(m_index);
    m_work = t.curPrepare(m_index.get());
    for (std::uint32_t id = 1; id <= 5; ++id) {
        ASSERT_EQ(t.insert(m_index.get(), id4(4).data(), id4(id).data(), m_work.get(), 0), 0);
        ASSERT_EQ(t.insert(m_index.get(), id4(6).data(), id4(id).data(), m_work.get(), 0), 0);
    }
    EXPECT_EQ(t.update(m_index.get(), id4(4).data(), id4(1).data(), id4(2).data()), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_NO_SFN);
    // A null id takes the key with all its ids.
    ASSERT_EQ(t.remove(m_index.get(), id4(4).data(), nullptr, m_work.get(), 0), 0) << qvt_error_code();
    EXPECT_EQ(qvt_bt_check(m_index.get()), 5);
    ASSERT_EQ(t.removeIds(m_index.get(), id4(3).data(), 1, m_work.get(), 0), 0);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 4);
    // The fetch-offset entry parks at an edge.
    BtWork c = t.curPrepare(m_index.get());
    ASSERT_EQ(t.curOpen(c.get(), 3, nullptr, nullptr), 1);
    ASSERT_EQ(t.curFetchOffset(c.get(), 1), 1);
    ASSERT_EQ(t.curSetdir(c.get(), 1), 0);
    ASSERT_EQ(t.curFetch(c.get()), 1);
    int count = 0;
    ASSERT_EQ(t.curGetcnt(c.get(), &count), 0);
    EXPECT_EQ(count, 4);
    t.curClose(std::move(c));
}

// Ids in arrival order: inline slots first, then a block-chain list that
// moves from a chunk into chain blocks and gives them back.
TEST_F(BtIndexTest, ArrivalOrderIds)
{
    make(false, 2, 32, 0);
    for (std::uint32_t id : { 5u, 3u, 9u, 1u, 3u, 9u })
        ASSERT_EQ(insert(7, id), 0) << qvt_error_code();
    EXPECT_EQ(ids(id4(7).data(), 0), (std::vector<std::uint32_t> { 5, 3, 1, 9 }));
    EXPECT_EQ(ids(id4(7).data(), 1), (std::vector<std::uint32_t> { 9, 1, 3, 5 }));
    ASSERT_EQ(remove(7, 5), 0);
    EXPECT_EQ(ids(id4(7).data(), 0), (std::vector<std::uint32_t> { 3, 1, 9 }));
    EXPECT_EQ(remove(7, 4), -1);
    EXPECT_NE(qvt_error_code(), 0);

    // Past a block's worth the list lives in chain blocks.
    std::set<std::uint32_t> model { 3, 1, 9 };
    std::mt19937 random(4);
    while (model.size() < 4000) {
        const std::uint32_t id = static_cast<std::uint32_t>(random() % 100000) + 10;
        ASSERT_EQ(insert(7, id), 0) << qvt_error_code();
        model.insert(id);
    }
    const std::uint32_t chainBlocks = qvt_bm_total(m_bm.get(), 3);
    EXPECT_GT(chainBlocks, 0u);
    auto forward = ids(id4(7).data(), 0);
    EXPECT_EQ(std::set<std::uint32_t>(forward.begin(), forward.end()), model);
    EXPECT_EQ(forward.size(), model.size());
    EXPECT_EQ(qvt_bt_check(m_index.get()), 4000);
    // A raised interrupt flag stops the reading of a chain.
    {
        RowIdList list = qvt_rlst_alloc(nullptr, 4, 0, 16, 4096, 0);
        BtWork c = qvt_bt_cur_prepare(m_index.get());
        ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(7).data(), nullptr, c.get()), 1);
        qvt_bt_cur_intr(c.get());
        EXPECT_EQ(qvt_bt_getlst(m_index.get(), list.get(), c.get()), -1);
        EXPECT_EQ(qvt_error_code(), QVT_E_ORL_INTERRUPTED);
        // The next search on the same record reads the whole chain again.
        qvt_rlst_clear(list.get());
        ASSERT_EQ(qvt_bt_search(m_index.get(), 0, id4(7).data(), nullptr, c.get()), 1);
        EXPECT_EQ(qvt_bt_getlst(m_index.get(), list.get(), c.get()), 0) << qvt_error_code();
        EXPECT_EQ(list->count, 4000);
    }
    reopen(3);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 4000);
    for (const std::uint32_t id : model)
        ASSERT_EQ(remove(7, id), 0) << qvt_error_code() << " id " << id;
    EXPECT_EQ(qvt_bt_check(m_index.get()), 0);
    // The freed chain blocks are taken again before new ones.
    for (std::uint32_t id = 1; id <= 3000; ++id)
        ASSERT_EQ(insert(8, id), 0) << qvt_error_code();
    EXPECT_EQ(qvt_bm_total(m_bm.get(), 3), chainBlocks);
    ASSERT_EQ(qvt_bt_empty(m_index.get()), 0) << qvt_error_code();
    EXPECT_EQ(qvt_bt_check(m_index.get()), 0);
    ASSERT_EQ(insert(9, 1), 0);
    EXPECT_EQ(qvt_bt_check(m_index.get()), 1);
}

TEST_F(BtIndexTest, DebugPrintout)
{
    make(false, 2, 16);
    for (std::uint32_t k = 1; k <= 600; ++k)
        ASSERT_EQ(insert(k, k), 0);
    for (std::uint32_t id = 1; id <= 40; ++id)
        ASSERT_EQ(insert(7, id + 1000), 0);
    struct Case {
        int kind;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        { 1,
            { " *** BTREE DESC  ***", " [common]", " [fixed]", "data type[0]   :type :6 size :4\n",
                "ROW ID LIST Information" } },
        { 2, { "d:41 b:", "rno:sz[4][7] [1001] ui32:[7] [1002] " } },
        { 3, { "d:1 b:0 p:0 c:0 rno:sz[4][1] ui32:[1] \n" } },
        { 4, { " *** BTREE LEVEL : 0 ***\n", " *** BTREE LEVEL : 1 ***\n", "bno :[" } },
        { 5, { " height : 2\n", " total items : 600\n", " overflow in segments : 1\n", " block size : 4096\n" } },
        { 6, { " *** BTREE BLOCK MAP ***\n", ".qvt\n" } },
        { 7, {} },
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(qvt_bt_debug_print(m_index.get(), c.kind, m_work.get()), 0) << c.kind;
        const std::string out = testing::internal::GetCapturedStdout();
        for (const auto& text : c.shown)
            EXPECT_NE(out.find(text), std::string::npos) << c.kind << " lacks " << text << " in " << out.substr(0, 600);
        if (c.shown.empty()) {
            EXPECT_TRUE(out.empty());
        }
    }
    EXPECT_EQ(qvt_bt_debug_print(m_index.get(), 1, nullptr), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_NULL);
}

// Lookups of the integer key types, compared in place by the tree, find
// every key held and no other, also when the tree is read back through a
// three-block cache.
TEST_F(BtIndexTest, IntegerKeyTypesFindEveryKeyHeld)
{
    const struct {
        std::uint16_t keyType;
        std::uint32_t mask;
    } cases[] = { { 3, 0xffffffffu }, { 5, 0xffffu }, { 6, 0xffffffffu } };
    for (const auto& c : cases) {
        close();
        m_desc = qvt_bt_desc();
        m_desc.rowForm = 1;
        m_desc.keyType = c.keyType;
        m_desc.inlineIds = 1;
        m_desc.number = static_cast<std::uint16_t>(10 + c.keyType);
        ASSERT_EQ(qvt_bt_create(m_bm.get(), &m_desc), 0) << qvt_error_code();
        open();
        std::mt19937 random(c.keyType);
        std::map<std::uint32_t, std::uint32_t> model;
        for (std::uint32_t id = 1; model.size() < 3000; ++id) {
            const std::uint32_t key = static_cast<std::uint32_t>(random()) & c.mask;
            if (model.emplace(key, id).second) {
                ASSERT_EQ(insert(key, id), 0) << c.keyType << " " << qvt_error_code();
            }
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [key, id] : model) {
                std::array<std::uint8_t, 4> got {};
                ASSERT_EQ(qvt_bt_cur_get_eq_dat(m_index.get(), id4(key).data(), got.data()), 0)
                    << c.keyType << " " << key;
                EXPECT_EQ(got, id4(id)) << c.keyType << " " << key;
            }
            for (int i = 0; i < 500; ++i) {
                const std::uint32_t key = static_cast<std::uint32_t>(random()) & c.mask;
                std::array<std::uint8_t, 4> got {};
                const int found = qvt_bt_cur_get_eq_dat(m_index.get(), id4(key).data(), got.data());
                EXPECT_EQ(found == 0, model.count(key) == 1) << c.keyType << " " << key;
            }
            EXPECT_EQ(qvt_bt_check(m_index.get()), static_cast<long long>(model.size())) << c.keyType;
            reopen(3);
        }
    }
}

// Lookups on threads of their own, each through its own handle of one index
// read through 8-block caches, while another thread inserts into a second
// index of the same workspace: every lookup finds its key's id, and both
// trees check whole afterwards.
TEST_F(BtIndexTest, LookupsOnThreadsBesideInserts)
{
    make(false, 1);
    const auto idOf = [](std::uint32_t key) { return key ^ 0x5a5a5a5au; };
    std::mt19937 random(31);
    std::vector<std::uint32_t> keys;
    std::set<std::uint32_t> held;
    while (keys.size() < 20000) {
        const std::uint32_t key = static_cast<std::uint32_t>(random());
        if (held.insert(key).second) {
            keys.push_back(key);
            ASSERT_EQ(insert(key, idOf(key)), 0) << qvt_error_code();
        }
    }
    reopen(8);
    qvt_bt_desc other = m_desc;
    other.number = 6;
    ASSERT_EQ(qvt_bt_create(m_bm.get(), &other), 0) << qvt_error_code();
    BtIndex written = qvt_bt_open(m_bm.get(), &other);
    ASSERT_TRUE(written) << qvt_error_code();
    BtWork work = qvt_bt_cur_prepare(written.get());
    ASSERT_TRUE(work);
    constexpr int kReaders = 3;
    constexpr std::uint32_t kWrites = 5000;
    std::vector<BtIndex> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.push_back(qvt_bt_open(m_bm.get(), &m_desc));
        ASSERT_TRUE(readers.back()) << qvt_error_code();
    }

    std::atomic<bool> writing { true };
    std::vector<int> wrong(kReaders, 0);
    std::vector<int> lookups(kReaders, 0);
    int writeFailures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t) {
        threads.emplace_back([&, t] {
            const auto at = static_cast<std::size_t>(t);
            if (qbe_bgn_sct() != 0) {
                ++wrong[at];
                return;
            }
            std::mt19937 pick(static_cast<std::uint32_t>(t));
            // At least 2000 lookups, and on while the writer works.
            for (int n = 0; n < 2000 || (writing.load() && n < 2000000); ++n) {
                const std::uint32_t key = keys[pick() % keys.size()];
                std::array<std::uint8_t, 4> got {};
                if (qvt_bt_cur_get_eq_dat(readers[at].get(), id4(key).data(), got.data()) != 0 || got != id4(idOf(key)))
                    ++wrong[at];
                ++lookups[at];
            }
            qbe_end_sct();
        });
    }
    threads.emplace_back([&] {
        if (qbe_bgn_sct() != 0) {
            ++writeFailures;
        } else {
            for (std::uint32_t i = 0; i < kWrites; ++i)
                writeFailures += qvt_bt_insert(written.get(), id4(i * 7919u).data(), id4(i).data(), work.get(), 0) != 0;
            qbe_end_sct();
        }
        writing = false;
    });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(wrong, std::vector<int>(kReaders, 0));
    EXPECT_EQ(writeFailures, 0);
    for (int n : lookups)
        EXPECT_GE(n, 2000);
    EXPECT_EQ(qvt_bt_check(readers[0].get()), static_cast<long long>(keys.size())) << qvt_error_code();
    EXPECT_EQ(qvt_bt_check(written.get()), static_cast<long long>(kWrites)) << qvt_error_code();
    for (std::uint32_t i = 0; i < kWrites; i += 97) {
        std::array<std::uint8_t, 4> got {};
        ASSERT_EQ(qvt_bt_cur_get_eq_dat(written.get(), id4(i * 7919u).data(), got.data()), 0) << i;
        EXPECT_EQ(got, id4(i));
    }
    work.reset();
    qvt_bt_close(std::move(written));
    for (auto& reader : readers)
        qvt_bt_close(std::move(reader));
}

} // namespace
