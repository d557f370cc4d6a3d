// Row-id lists: growth, sorted and unsorted inserts, deletes, the sorts,
// the intersections and making ids unique; the id comparisons.
#include "legacy/engine/qvt.h"
#include "legacy/engine/rowidlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace
{

using namespace qbe;

// A list of 4-byte ids, with 4-byte extras when asked.
RowIdList list4(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& items, bool extras, int flags = 0)
{
    RowIdList list = qvt_rlst_alloc(nullptr, 4, extras ? 4 : 0, 0, 0, flags);
    for (const auto& [id, ext] : items) {
        std::uint8_t item[8];
        std::memcpy(item, &id, 4);
        std::memcpy(item + 4, &ext, 4);
        EXPECT_EQ(qvt_rlst_insert(list.get(), item), 0);
    }
    return list;
}

std::vector<std::uint32_t> ids(const _qvt_rlst* list)
{
    std::vector<std::uint32_t> out;
    for (int i = 0; list && i < list->count; ++i) {
        std::uint32_t id = 0;
        std::memcpy(&id, list->ids + 4 * i, 4);
        out.push_back(id);
    }
    return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> items(const _qvt_rlst* list)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (int i = 0; list && i < list->count; ++i) {
        std::uint8_t item[8] = {};
        EXPECT_EQ(qvt_rlst_get_id(list, i, item), 0);
        std::uint32_t id, ext;
        std::memcpy(&id, item, 4);
        std::memcpy(&ext, item + 4, 4);
        out.emplace_back(id, ext);
    }
    return out;
}

TEST(RowIdList, GrowthAndInserts)
{
    RowIdList list = qvt_rlst_alloc(nullptr, 4, 0, 0, 0, 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->capacity, 0);
    const std::uint32_t one = 1;
    ASSERT_EQ(qvt_rlst_insert(list.get(), reinterpret_cast<const std::uint8_t*>(&one)), 0);
    EXPECT_EQ(list->capacity, 4096);
    EXPECT_EQ(qvt_rlst_alloc(nullptr, 4, 0, -1, 0, 0)->capacity, 4096);

    EXPECT_EQ(ids(list4({ { 3, 0 }, { 1, 0 }, { 2, 0 } }, false, QVT_RLST_SORTED).get()),
        (std::vector<std::uint32_t> { 1, 2, 3 }));
    EXPECT_EQ(ids(list4({ { 3, 0 }, { 1, 0 }, { 2, 0 } }, false).get()), (std::vector<std::uint32_t> { 3, 1, 2 }));
    EXPECT_EQ(ids(list4({ { 4294967295u, 0 }, { 1, 0 } }, false, QVT_RLST_SORTED).get()),
        (std::vector<std::uint32_t> { 1, 4294967295u }));

    // Past a step of 3 the list grows by 3.
    RowIdList small = qvt_rlst_alloc(nullptr, 2, 0, 2, 3, QVT_RLST_SORTED);
    for (std::uint16_t id : { 9, 7, 8, 7, 1 })
        ASSERT_EQ(qvt_rlst_insert(small.get(), reinterpret_cast<const std::uint8_t*>(&id)), 0);
    EXPECT_EQ(small->capacity, 5);
    EXPECT_EQ(small->count, 5);
    std::uint16_t first = 0;
    ASSERT_EQ(qvt_rlst_get_id(small.get(), 0, reinterpret_cast<std::uint8_t*>(&first)), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(qvt_rlst_get_id(small.get(), 5, reinterpret_cast<std::uint8_t*>(&first)), -1);
    EXPECT_EQ(qvt_rlst_get_id(small.get(), -1, reinterpret_cast<std::uint8_t*>(&first)), -1);

    // Widths that no item has are refused.
    for (auto [idSize, extSize] : { std::pair { 3, 0 }, std::pair { 0, 0 }, std::pair { 4, 3 }, std::pair { 16, 0 } }) {
        qvt_error_clear();
        EXPECT_FALSE(qvt_rlst_alloc(nullptr, idSize, extSize, 0, 0, 0)) << idSize << " " << extSize;
        EXPECT_EQ(qvt_error_code(), QVT_E_RLST_WIDTH);
    }
}

TEST(RowIdList, FilterDeleteAndBorrowed)
{
    auto even = [](const std::uint8_t* id, const std::uint8_t*, void*, int) { return (id[0] & 1) == 0 ? 1 : 0; };
    RowIdList list = qvt_rlst_alloc(nullptr, 4, 4, 0, 0, QVT_RLST_SORTED, even);
    for (std::uint32_t id : { 4, 3, 2, 2 }) {
        std::uint8_t item[8] = {};
        std::memcpy(item, &id, 4);
        item[4] = static_cast<std::uint8_t>(id * 10);
        ASSERT_EQ(qvt_rlst_insert(list.get(), item), 0);
    }
    EXPECT_EQ(
        items(list.get()), (std::vector<std::pair<std::uint32_t, std::uint32_t>> { { 2, 20 }, { 2, 20 }, { 4, 40 } }));
    std::uint8_t item[8] = { 4, 0, 0, 0, 40, 0, 0, 0 };
    EXPECT_EQ(qvt_rlst_cmp(list.get(), 2, item, item + 4), 0);
    EXPECT_EQ(qvt_rlst_cmp(list.get(), 0, item, item + 4), -1);
    ASSERT_EQ(qvt_rlst_delete(list.get(), item), 0);
    qvt_error_clear();
    EXPECT_EQ(qvt_rlst_delete(list.get(), item), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_RLST_NOT_FOUND);
    EXPECT_EQ(list->count, 2);

    std::uint32_t buffer[3] = { 5, 6, 7 };
    RowIdList borrowed = qvt_rlst_alloc(reinterpret_cast<std::uint8_t*>(buffer), 4, 4, 3, 0, 0);
    ASSERT_TRUE(borrowed);
    EXPECT_EQ(ids(borrowed.get()), (std::vector<std::uint32_t> { 5, 6, 7 }));
    EXPECT_EQ(borrowed->extSize, 0);
    qvt_error_clear();
    EXPECT_EQ(qvt_rlst_insert(borrowed.get(), item), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_RLST_BORROWED);
    EXPECT_EQ(qvt_rlst_delete(borrowed.get(), reinterpret_cast<std::uint8_t*>(buffer)), -1);
    RowIdList copy = qvt_rlst_copy(borrowed.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->flags & QVT_RLST_BORROWED, 0);
    EXPECT_EQ(copy->capacity, 3);
    EXPECT_EQ(ids(copy.get()), (std::vector<std::uint32_t> { 5, 6, 7 }));
    qvt_rlst_clear(copy.get());
    EXPECT_EQ(copy->count, 0);
    qvt_rlst_free(std::move(copy));
}

TEST(RowIdList, SortsMatchTheStandardSort)
{
    std::mt19937 random(11);
    for (int n : { 0, 1, 2, 6, 7, 8, 40, 41, 100, 1000, 20000 }) {
        for (int spread : { 3, 1 << 30 }) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> values;
            for (int i = 0; i < n; ++i)
                values.emplace_back(static_cast<std::uint32_t>(random() % spread) * 2654435761u,
                    static_cast<std::uint32_t>(random() % 5));
            RowIdList list = list4(values, true);
            ASSERT_EQ(qvt_rlst_sort(list.get()), 0);
            auto expected = values;
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(items(list.get()), expected) << n;
            EXPECT_TRUE(n == 0 || (list->flags & QVT_RLST_SORTED));

            ASSERT_EQ(qvt_rlst_esort(list.get()), 0);
            auto byExtras = items(list.get());
            EXPECT_TRUE(
                std::is_sorted(byExtras.begin(), byExtras.end(), [](auto& a, auto& b) { return a.second < b.second; }));
            ASSERT_EQ(qvt_rlst_dsort(list.get()), 0);
            auto byId = items(list.get());
            EXPECT_TRUE(std::is_sorted(byId.begin(), byId.end(), [](auto& a, auto& b) { return a.first < b.first; }));
            std::sort(byId.begin(), byId.end());
            EXPECT_EQ(byId, expected);
        }
    }
    // Descending, organ-pipe and equal runs, at every width.
    for (int width : { 1, 2, 4, 8 }) {
        RowIdList list = qvt_rlst_alloc(nullptr, width, 0, 0, 0, 0);
        std::vector<std::uint64_t> values;
        for (int i = 0; i < 3000; ++i)
            values.push_back(static_cast<std::uint64_t>(i < 1500 ? 3000 - i : i) % (width == 1 ? 256 : 100000));
        for (std::uint64_t v : values)
            ASSERT_EQ(qvt_rlst_insert(list.get(), reinterpret_cast<const std::uint8_t*>(&v)), 0);
        ASSERT_EQ(qvt_rlst_sort(list.get()), 0);
        std::sort(values.begin(), values.end());
        for (int i = 0; i < list->count; ++i) {
            std::uint64_t v = 0;
            std::memcpy(&v, list->ids + i * width, static_cast<std::size_t>(width));
            ASSERT_EQ(v, values[static_cast<std::size_t>(i)]) << width << " " << i;
        }
    }
    // A set interrupt flag stops the sort.
    volatile int stop = 1;
    RowIdList list = qvt_rlst_alloc(nullptr, 4, 0, 0, 0, 0, nullptr, nullptr, 0, &stop);
    for (std::uint32_t id : { 3, 2, 1 })
        ASSERT_EQ(qvt_rlst_insert(list.get(), reinterpret_cast<const std::uint8_t*>(&id)), 0);
    EXPECT_EQ(qvt_rlst_sort(list.get()), -1);
    EXPECT_EQ(list->flags & QVT_RLST_SORTED, 0);
}

TEST(RowIdList, Intersections)
{
    using Items = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    RowIdList a = list4({ { 1, 0 }, { 3, 0 }, { 5, 0 } }, true);
    _qvt_rlst* first = a.get();
    RowIdList both = qvt_rlst_and(std::move(a), list4({ { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 } }, true));
    ASSERT_TRUE(both);
    EXPECT_EQ(both.get(), first);
    EXPECT_EQ(ids(both.get()), (std::vector<std::uint32_t> { 3, 5 }));
    EXPECT_FALSE(qvt_rlst_and(list4({ { 1, 0 } }, true), list4({ { 2, 0 } }, true)));
    EXPECT_FALSE(qvt_rlst_and(list4({}, true), list4({ { 2, 0 } }, true)));
    // The longer list ending first ends the walk.
    EXPECT_EQ(
        ids(qvt_rlst_and(list4({ { 1, 0 }, { 9, 0 } }, true), list4({ { 1, 0 }, { 2, 0 }, { 3, 0 } }, true)).get()),
        (std::vector<std::uint32_t> { 1 }));

    RowIdList x = list4({ { 1, 5 }, { 2, 5 }, { 4, 5 }, { 8, 5 } }, true);
    RowIdList y = list4({ { 2, 0 }, { 3, 0 }, { 8, 0 } }, false);
    RowIdList common = qvt_rlst_and_both(x.get(), y.get());
    ASSERT_TRUE(common);
    EXPECT_EQ(ids(common.get()), (std::vector<std::uint32_t> { 2, 8 }));
    EXPECT_EQ(common->extSize, 0);
    EXPECT_TRUE(common->flags & QVT_RLST_SORTED);
    EXPECT_EQ(x->count, 4);
    EXPECT_EQ(y->count, 3);

    RowIdList ordered = list4({ { 7, 2 }, { 4, 3 }, { 9, 1 } }, true);
    RowIdList wanted = list4({ { 9, 0 }, { 4, 0 } }, false);
    RowIdList result = qvt_rlst_and_order(ordered.get(), wanted.get());
    ASSERT_TRUE(result);
    EXPECT_EQ(items(result.get()), (Items { { 9, 1 }, { 4, 3 } }));
    RowIdList many = list4({ { 4, 0 }, { 9, 0 }, { 10, 0 }, { 11, 0 } }, false);
    result = qvt_rlst_and_order(ordered.get(), many.get());
    ASSERT_TRUE(result);
    EXPECT_EQ(items(result.get()), (Items { { 9, 1 }, { 4, 3 } }));

    // Lists of other id widths do not mix.
    RowIdList narrow = qvt_rlst_alloc(nullptr, 2, 0, 0, 0, 0);
    const std::uint16_t two = 2;
    ASSERT_EQ(qvt_rlst_insert(narrow.get(), reinterpret_cast<const std::uint8_t*>(&two)), 0);
    qvt_error_clear();
    EXPECT_FALSE(qvt_rlst_and_both(narrow.get(), y.get()));
    EXPECT_EQ(qvt_error_code(), QVT_E_RLST_WIDTH);
}

TEST(RowIdList, Unique)
{
    RowIdList source = list4({ { 1, 0 }, { 1, 0 }, { 2, 0 }, { 2, 0 }, { 2, 0 }, { 3, 0 } }, false, QVT_RLST_SORTED);
    RowIdList target = qvt_rlst_alloc(nullptr, 4, 0, 0, 0, 0);
    ASSERT_EQ(qvt_rlst_unique(source.get(), target.get()), 0);
    EXPECT_EQ(ids(target.get()), (std::vector<std::uint32_t> { 1, 2, 3 }));
    RowIdList empty = qvt_rlst_alloc(nullptr, 4, 0, 0, 0, 0);
    EXPECT_EQ(qvt_rlst_unique(empty.get(), target.get()), 0);
    EXPECT_EQ(target->count, 0);
    // A destination with extras takes the source's extras of that width.
    RowIdList withExtras = list4({ { 1, 7 }, { 1, 8 }, { 2, 9 } }, true);
    RowIdList into = qvt_rlst_alloc(nullptr, 4, 4, 0, 0, 0);
    ASSERT_EQ(qvt_rlst_unique(withExtras.get(), into.get()), 0);
    EXPECT_EQ(items(into.get()), (std::vector<std::pair<std::uint32_t, std::uint32_t>> { { 1, 7 }, { 2, 9 } }));
}

TEST(RowIdList, IdComparisons)
{
    const std::uint32_t big = 4294967295u, one = 1;
    EXPECT_EQ(qvt_id_cmp(&big, &one, 4), 1);
    EXPECT_EQ(qvt_id_cmp(&one, &big, 4), -1);
    EXPECT_EQ(qvt_id_cmp(&one, &one, 4), 0);
    const std::uint8_t a[8] = { 0xFF, 0, 0, 0, 0, 0, 0, 1 }, b[8] = { 1, 0, 0, 0, 0, 0, 0, 2 };
    EXPECT_EQ(qvt_id_cmp(a, b, 1), 1);
    EXPECT_EQ(qvt_id_cmp(a, b, 8), -1);
    EXPECT_EQ(qvt_id_cmp(a, b, 3), -1); // read as 8 bytes
    // Item size 6, trailing 4: a 2-byte id first, then the trailing part.
    const std::uint8_t p[6] = { 2, 0, 9, 9, 9, 9 }, q[6] = { 2, 0, 1, 0, 0, 0 }, r[6] = { 3, 0, 0, 0, 0, 0 };
    EXPECT_EQ(qvt_id_cmp2(p, q, 6, 4), 1);
    EXPECT_EQ(qvt_id_cmp2(p, r, 6, 4), -1);
    EXPECT_EQ(qvt_id_cmp2(p, p, 6, 4), 0);
    EXPECT_EQ(qvt_id_cmp2(p, q, 2, 0), 0);
}

} // namespace
