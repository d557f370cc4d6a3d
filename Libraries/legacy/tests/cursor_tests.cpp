// Cursors: conditions over a B-tree index against a model, unions,
// intersections (walked and merged), counting, interruption from another
// thread, and the engine's sort.

#include "legacy/engine/cursor.h"

#include "indextestsupport.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace qbe;
using qbetest::u32;
using qbetest::u32Of;

namespace
{

using Ids = std::vector<std::uint32_t>;

class CursorTest : public qbetest::WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        const _qbe_idx_info info = btree();
        ASSERT_EQ(qbe_cre_idx(m_wks.get(), "k", &info), 0);
        // Key k holds the ids 10k and 10k + 1, for k = 1 to 20.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        for (std::uint32_t k = 1; k <= 20; ++k) {
            pairs.emplace_back(k, 10 * k);
            pairs.emplace_back(k, 10 * k + 1);
        }
        fill("k", pairs);
        m_idx = qbe_opn_idx(m_wks.get(), "k", 0);
        ASSERT_TRUE(m_idx);
    }
    void TearDown() override
    {
        m_idx.reset();
        WorkspaceFixture::TearDown();
    }

    // Every row of an executed cursor in one direction from a reset.
    static Ids walk(_qvt_cur* cursor, bool backward = false)
    {
        Ids out;
        EXPECT_EQ(qbe_mov_cur(cursor, backward ? QVT_FETCH_LAST : QVT_FETCH_FIRST), 1);
        int step = 0;
        while ((step = qbe_mov_cur(cursor, backward ? QVT_FETCH_PREV : QVT_FETCH_NEXT)) == 1) {
            const std::uint8_t* row = nullptr;
            int length = 0;
            EXPECT_EQ(qbe_get_dat(cursor, &row, &length), 0);
            EXPECT_EQ(length, 4);
            out.push_back(u32Of(row));
        }
        EXPECT_EQ(step, 0);
        return out;
    }

    // The ids of the keys in [from, to] in ascending order.
    static Ids model(std::uint32_t from, std::uint32_t to)
    {
        Ids out;
        for (std::uint32_t k = std::max(from, 1u); k <= std::min(to, 20u); ++k) {
            out.push_back(10 * k);
            out.push_back(10 * k + 1);
        }
        return out;
    }

    CursorHandle prepare(int code, const std::vector<std::uint32_t>& values)
    {
        std::vector<std::array<std::uint8_t, 4>> keys;
        for (std::uint32_t v : values)
            keys.push_back(u32(v));
        std::vector<const std::uint8_t*> list;
        for (const auto& k : keys)
            list.push_back(k.data());
        list.push_back(nullptr);
        return code == QVT_COND_ALL ? qbe_pre_all(m_idx.get()) : qbe_pre_btc(m_idx.get(), code, list.data());
    }

    IndexHandle m_idx;
};

TEST_F(CursorTest, ConditionsReachTheirKeysBothWays)
{
    struct Case {
        int code;
        std::vector<std::uint32_t> values;
        Ids expected;
    };
    const Case cases[] = {
        { 100, {}, model(1, 20) },
        { 101, { 5 }, model(5, 5) },
        { 101, { 50 }, {} },
        { 103, { 5 }, model(1, 4) },
        { 104, { 5 }, model(6, 20) },
        { 105, { 5 }, model(1, 5) },
        { 106, { 5 }, model(5, 20) },
        { 110, { 3, 9 }, model(3, 9) },
        { 110, { 9, 3 }, model(3, 9) },
        { 110, { 5, 5 }, model(5, 5) },
        { 108, { 2, 19, 7 },
            [] {
                Ids ids = model(2, 2);
                for (std::uint32_t k : { 7u, 19u })
                    for (std::uint32_t id : model(k, k))
                        ids.push_back(id);
                return ids;
            }() },
    };
    for (const Case& c : cases) {
        CursorHandle cursor = prepare(c.code, c.values);
        ASSERT_TRUE(cursor) << c.code << " " << qvt_error_code();
        ASSERT_EQ(qbe_exe_cur(cursor.get()), 0) << c.code;
        EXPECT_EQ(qbe_exe_cur(cursor.get()), 0) << "a second execution does nothing";
        EXPECT_EQ(walk(cursor.get()), c.expected) << c.code;
        Ids backward = c.expected;
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(walk(cursor.get(), true), backward) << c.code;
        EXPECT_EQ(qbe_get_cnt(cursor.get()), static_cast<int>(c.expected.size())) << c.code;
    }
}

TEST_F(CursorTest, BetweenWithEqualValuesIsEquality)
{
    CursorHandle cursor = prepare(110, { 5, 5 });
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->cond->code, QVT_COND_EQ);
    CursorHandle swapped = prepare(110, { 9, 3 });
    ASSERT_TRUE(swapped);
    EXPECT_EQ(u32Of(swapped->cond->values[0]), 3u);
    EXPECT_EQ(u32Of(swapped->cond->values[1]), 9u);
}

TEST_F(CursorTest, PreparationChecks)
{
    struct Case {
        int code;
        int values;
        int error; // 0: a cursor
    };
    const Case cases[] = {
        { 110, 1, QBE_E_CUR_VALUES },
        { 110, 3, QBE_E_CUR_VALUES },
        { 101, 0, QBE_E_CUR_VALUES },
        { 101, 2, QBE_E_CUR_VALUES },
        { 108, 5, 0 },
        { 107, 1, QBE_E_CUR_CONDITION },
        { 111, 2, QBE_E_CUR_CONDITION },
        { 100, 0, QBE_E_CUR_CONDITION },
        { 0, 1, QBE_E_IDX_ARG },
    };
    for (const Case& c : cases) {
        qvt_error_clear();
        std::vector<std::uint32_t> values;
        for (int i = 0; i < c.values; ++i)
            values.push_back(static_cast<std::uint32_t>(i + 1));
        std::vector<std::array<std::uint8_t, 4>> keys;
        for (std::uint32_t v : values)
            keys.push_back(u32(v));
        std::vector<const std::uint8_t*> list;
        for (const auto& k : keys)
            list.push_back(k.data());
        list.push_back(nullptr);
        CursorHandle cursor = qbe_pre_btc(m_idx.get(), c.code, list.data());
        EXPECT_EQ(static_cast<bool>(cursor), c.error == 0) << c.code << "/" << c.values;
        if (c.error != 0) {
            EXPECT_EQ(qvt_error_code(), c.error) << c.code << "/" << c.values;
        }
    }
    // Codes without a kind give no cursor and no code.
    for (int code : { 102, 109 }) {
        qvt_error_clear();
        const auto k = u32(1);
        const std::uint8_t* one[] = { k.data(), nullptr };
        EXPECT_FALSE(qvt_cur_prepare(m_idx.get(), code, one));
        EXPECT_EQ(qvt_error_code(), 0);
    }
}

TEST_F(CursorTest, KeysOfTheCurrentPosition)
{
    CursorHandle cursor = prepare(106, { 18 });
    ASSERT_EQ(qbe_exe_cur(cursor.get()), 0);
    ASSERT_EQ(qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT), 1);
    std::array<std::uint8_t, 4> key {};
    ASSERT_EQ(qbe_get_key(cursor.get(), key.data(), 4), 0);
    EXPECT_EQ(u32Of(key.data()), 18u);
    EXPECT_EQ(qbe_get_key(cursor.get(), key.data(), 3), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_CUR_KEY_BUFFER);
    CursorHandle both = prepare(108, { 1, 2 });
    ASSERT_EQ(qbe_exe_cur(both.get()), 0);
    EXPECT_EQ(qbe_get_key(both.get(), key.data(), 4), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_CUR_KIND);
}

TEST_F(CursorTest, UnionDeliversEveryChildsRows)
{
    const _qbe_idx_info info = btree();
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "u", &info), 0);
    fill("u", { { 2, 1 }, { 2, 4 }, { 7, 4 }, { 7, 9 } });
    IndexHandle idx = qbe_opn_idx(m_wks.get(), "u", 0);
    const auto two = u32(2);
    const auto seven = u32(7);
    const std::uint8_t* values[] = { two.data(), seven.data(), nullptr };
    CursorHandle cursor = qbe_pre_btc(idx.get(), QVT_COND_ANY, values);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->kind, QVT_CUR_UNION);
    ASSERT_EQ(qbe_exe_cur(cursor.get()), 0);
    EXPECT_EQ(walk(cursor.get()), Ids({ 1, 4, 4, 9 }));
    EXPECT_EQ(walk(cursor.get(), true), Ids({ 9, 4, 4, 1 }));
    EXPECT_EQ(qbe_get_cnt(cursor.get()), 4);
}

TEST_F(CursorTest, UnionOverArrivalOrderIdsIsSorted)
{
    const _qbe_idx_info info = btree(1, 0);
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "a", &info), 0);
    fill("a", { { 1, 50 }, { 1, 3 }, { 1, 30 }, { 2, 40 }, { 2, 1 } });
    IndexHandle idx = qbe_opn_idx(m_wks.get(), "a", 0);
    const auto one = u32(1);
    const auto two = u32(2);
    const std::uint8_t* values[] = { one.data(), two.data(), nullptr };
    CursorHandle cursor = qbe_pre_btc(idx.get(), QVT_COND_ANY, values);
    ASSERT_EQ(qbe_exe_cur(cursor.get()), 0);
    EXPECT_EQ(walk(cursor.get()), Ids({ 1, 3, 30, 40, 50 }));
}

class IntersectionTest : public CursorTest
{
protected:
    IndexHandle list(const Ids& ids)
    {
        IndexHandle handle = qbe_cre_lst(m_wks.get(), 4, 16, 16, 0);
        EXPECT_TRUE(handle);
        for (std::uint32_t id : ids) {
            const auto bytes = u32(id);
            EXPECT_EQ(qbe_add_lst(handle.get(), bytes.data()), 0);
        }
        return handle;
    }
};

TEST_F(IntersectionTest, EqualityOnSortedIdsIsWalkedWithoutMaterialising)
{
    IndexHandle l = list({ 61, 999, 60, 3 });
    CursorHandle cursor = qbe_pre_and(prepare(101, { 6 }), qbe_pre_all(l.get()), 1);
    ASSERT_TRUE(cursor);
    ASSERT_EQ(qbe_exe_cur(cursor.get()), 0);
    EXPECT_EQ(cursor->kind, QVT_CUR_AND);
    EXPECT_EQ(walk(cursor.get()), Ids({ 60, 61 }));
    EXPECT_EQ(walk(cursor.get(), true), Ids({ 61, 60 }));
    EXPECT_EQ(qbe_get_cnt(cursor.get()), 2);
    // The caller's list is untouched: the cursor sorted a copy.
    EXPECT_EQ(u32Of(l->list->ids), 61u);
}

TEST_F(IntersectionTest, ModesAndConversions)
{
    struct Case {
        const char* what;
        int mode;
        Ids left; // a list
        int rightFrom, rightTo; // a between condition
        Ids expected;
    };
    const Case cases[] = {
        { "row-id order", 1, { 151, 30, 90, 31, 7 }, 3, 15, { 30, 31, 90, 151 } },
        { "the left's order", 2, { 151, 30, 90, 31, 7 }, 3, 15, { 151, 30, 90, 31 } },
        { "the right's order", 3, { 151, 30, 90, 31, 7 }, 3, 15, { 30, 31, 90, 151 } },
        { "mode 9 as 1", 9, { 40, 20 }, 1, 20, { 20, 40 } },
        { "nothing in common", 1, { 5, 6 }, 1, 20, {} },
    };
    for (const Case& c : cases) {
        IndexHandle l = list(c.left);
        CursorHandle cursor = qbe_pre_and(
            prepare(110, { static_cast<std::uint32_t>(c.rightFrom), static_cast<std::uint32_t>(c.rightTo) }),
            qbe_pre_all(l.get()), c.mode);
        if (c.mode == 2 || c.mode == 3) {
            // The list on the left and the index on the right.
            cursor = qbe_pre_and(qbe_pre_all(l.get()),
                prepare(110, { static_cast<std::uint32_t>(c.rightFrom), static_cast<std::uint32_t>(c.rightTo) }),
                c.mode);
        }
        ASSERT_TRUE(cursor) << c.what;
        ASSERT_EQ(qbe_exe_cur(cursor.get()), 0) << c.what;
        EXPECT_EQ(cursor->kind, QVT_CUR_LIST) << c.what;
        EXPECT_EQ(walk(cursor.get()), c.expected) << c.what;
    }
}

TEST_F(IntersectionTest, AnEmptyListSideEndsItAtOnce)
{
    IndexHandle empty = list({});
    CursorHandle cursor = qbe_pre_and(qbe_pre_all(empty.get()), prepare(100, {}), 1);
    ASSERT_EQ(qbe_exe_cur(cursor.get()), 0);
    EXPECT_EQ(cursor->kind, QVT_CUR_LIST);
    EXPECT_FALSE(cursor->right);
    EXPECT_TRUE(walk(cursor.get()).empty());
    EXPECT_EQ(qbe_get_cnt(cursor.get()), 0);
}

TEST_F(IntersectionTest, NestedIntersectionsAndWidths)
{
    IndexHandle a = list({ 10, 11, 20, 21, 30 });
    IndexHandle b = list({ 11, 21, 30, 40 });
    CursorHandle inner = qbe_pre_and(qbe_pre_all(a.get()), qbe_pre_all(b.get()), 1);
    CursorHandle outer = qbe_pre_and(std::move(inner), prepare(110, { 2, 3 }), 1);
    ASSERT_EQ(qbe_exe_cur(outer.get()), 0);
    EXPECT_EQ(walk(outer.get()), Ids({ 21, 30 }));

    IndexHandle wide = qbe_cre_lst(m_wks.get(), 8, 4, 4, 0);
    EXPECT_FALSE(qbe_pre_and(qbe_pre_all(wide.get()), prepare(100, {}), 1));
    EXPECT_EQ(qvt_error_code(), QBE_E_CUR_WIDTHS);
    EXPECT_FALSE(qbe_pre_and(nullptr, nullptr, 1));
    EXPECT_EQ(qvt_error_code(), QBE_E_IDX_ARG);
}

TEST_F(CursorTest, CountingLeavesThePosition)
{
    CursorHandle cursor = prepare(106, { 10 });
    ASSERT_EQ(qbe_exe_cur(cursor.get()), 0);
    ASSERT_EQ(qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT), 1);
    ASSERT_EQ(qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT), 1);
    const std::uint8_t* row = nullptr;
    int length = 0;
    ASSERT_EQ(qbe_get_dat(cursor.get(), &row, &length), 0);
    EXPECT_EQ(u32Of(row), 101u);
    EXPECT_EQ(qbe_get_cnt(cursor.get()), 22);
    ASSERT_EQ(qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT), 1);
    ASSERT_EQ(qbe_get_dat(cursor.get(), &row, &length), 0);
    EXPECT_EQ(u32Of(row), 110u);
}

TEST_F(CursorTest, InterruptionIsSticky)
{
    CursorHandle cursor = prepare(100, {});
    ASSERT_EQ(qbe_exe_cur(cursor.get()), 0);
    ASSERT_EQ(qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT), 1);
    const std::uint8_t* before = cursor->row;
    ASSERT_EQ(qbe_int_cur(cursor.get()), 0);
    EXPECT_EQ(qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_CUR_INTERRUPTED);
    EXPECT_EQ(cursor->row, before);
    const std::uint8_t* row = nullptr;
    int length = 0;
    EXPECT_EQ(qbe_get_dat(cursor.get(), &row, &length), -1);
    EXPECT_EQ(qbe_get_cnt(cursor.get()), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_CUR_INTERRUPTED);

    CursorHandle fresh = prepare(100, {});
    ASSERT_EQ(qbe_int_cur(fresh.get()), 0);
    EXPECT_EQ(qbe_exe_cur(fresh.get()), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_CUR_INTERRUPTED);
}

TEST_F(CursorTest, InterruptFromAnotherThreadWaitsForTheExecution)
{
    // A large intersection in the left's order: both sides are materialised.
    const _qbe_idx_info info = btree(0);
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "big", &info), 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t k = 0; k < 60000; ++k)
        pairs.emplace_back(k, k);
    fill("big", pairs);
    IndexHandle big = qbe_opn_idx(m_wks.get(), "big", 0);
    for (int round = 0; round < 3; ++round) {
        CursorHandle cursor = qbe_pre_and(qbe_pre_all(big.get()), qbe_pre_all(big.get()), 2);
        ASSERT_TRUE(cursor);
        _qvt_cur* raw = cursor.get();
        std::atomic<int> result { 1 };
        std::thread runner([raw, &result] { result = qbe_exe_cur(raw); });
        while (!(raw->flags.load() & QVT_CUR_STARTED))
            std::this_thread::yield();
        ASSERT_EQ(qbe_int_cur(raw), 0);
        // The interrupt returns only once the execution has.
        EXPECT_TRUE(raw->flags.load() & QVT_CUR_EXECUTED);
        runner.join();
        // Either the interrupt came in time (an empty result or a refusal),
        // or it found the execution over; nothing is ever half done.
        const int count = qbe_get_cnt(raw);
        EXPECT_TRUE(count == 0 || count == 60000 || (count == -1 && qvt_error_code() == QVT_E_CUR_INTERRUPTED))
            << count << " " << result;
    }
}

TEST_F(IntersectionTest, AnInterruptDuringTheMergeIsKept)
{
    // Two lists are merged into a new cursor that takes the record over; an
    // interrupt landing meanwhile must stay on it, and the interrupting
    // thread returns only once the execution has.
    IndexHandle a = list({ 5, 1, 3, 9, 7 });
    IndexHandle b = list({ 9, 2, 3, 7 });
    for (int round = 0; round < 300; ++round) {
        CursorHandle cursor = qbe_pre_and(qbe_pre_all(a.get()), qbe_pre_all(b.get()), 1);
        ASSERT_TRUE(cursor);
        _qvt_cur* raw = cursor.get();
        std::atomic<int> result { 1 };
        std::thread runner([raw, &result] { result = qbe_exe_cur(raw); });
        while (!(raw->flags.load() & (QVT_CUR_STARTED | QVT_CUR_EXECUTED)))
            std::this_thread::yield();
        ASSERT_EQ(qbe_int_cur(raw), 0);
        EXPECT_TRUE(raw->flags.load() & QVT_CUR_EXECUTED) << round;
        runner.join();
        EXPECT_TRUE(raw->flags.load() & QVT_CUR_INTERRUPTED) << round;
        EXPECT_EQ(qbe_mov_cur(raw, QVT_FETCH_NEXT), -1) << round;
        EXPECT_EQ(qvt_error_code(), QVT_E_CUR_INTERRUPTED) << round;
    }
}

int compareU32(const void* a, const void* b, void* user)
{
    ++*static_cast<int*>(user);
    const std::uint32_t x = u32Of(static_cast<const std::uint8_t*>(a));
    const std::uint32_t y = u32Of(static_cast<const std::uint8_t*>(b));
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compareBytes3(const void* a, const void* b, void*)
{
    return std::memcmp(a, b, 3);
}

TEST(QbeSortTest, SortsWithTheUserData)
{
    struct Case {
        std::size_t count;
        unsigned seed;
    };
    const Case cases[]
        = { { 0, 1 }, { 1, 1 }, { 6, 2 }, { 7, 3 }, { 8, 4 }, { 40, 5 }, { 41, 6 }, { 1000, 7 }, { 5000, 8 } };
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        std::vector<std::uint32_t> values(c.count);
        for (auto& v : values)
            v = random() % (c.count / 2 + 1);
        std::vector<std::uint32_t> expected = values;
        std::sort(expected.begin(), expected.end());
        int calls = 0;
        qbe_qsort(values.data(), values.size(), 4, compareU32, &calls);
        EXPECT_EQ(values, expected) << c.count;
    }
    // Six elements in reverse: insertion sort alone, one comparison per pair.
    std::vector<std::uint32_t> six = { 6, 5, 4, 3, 2, 1 };
    int calls = 0;
    qbe_qsort(six.data(), six.size(), 4, compareU32, &calls);
    EXPECT_EQ(six, std::vector<std::uint32_t>({ 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(calls, 15);
    // Forty-one equal elements: one partition pass over the median of nine
    // gathers them all as equal, without a further sort.
    std::vector<std::uint32_t> same(41, 7);
    calls = 0;
    qbe_qsort(same.data(), same.size(), 4, compareU32, &calls);
    EXPECT_EQ(same, std::vector<std::uint32_t>(41, 7));
    EXPECT_LT(calls, 41 * 3);
    // Unaligned element sizes exchange byte by byte.
    std::vector<std::uint8_t> triples = { 9, 9, 9, 1, 1, 1, 5, 5, 5, 3, 3, 3, 7, 7, 7, 2, 2, 2, 8, 8, 8, 4, 4, 4 };
    qbe_qsort(triples.data(), 8, 3, compareBytes3, nullptr);
    EXPECT_EQ(
        triples, std::vector<std::uint8_t>({ 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 7, 7, 7, 8, 8, 8, 9, 9, 9 }));
}

} // namespace
