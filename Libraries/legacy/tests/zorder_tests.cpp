// The z-order index: the encoding's examples, point and box queries (the
// boxes whose z range holds points outside them), inverted boxes, keys read
// back as points, deletes, refusals, and random boxes against a brute-force
// scan across reopening under tiny caches, with dump round trips.

#include "legacy/engine/btindex.h"
#include "legacy/engine/cursor.h"
#include "legacy/engine/dumpfile.h"
#include "legacy/engine/zorder.h"

#include "indextestsupport.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

using namespace qbe;
using qbetest::u32;
using qbetest::u32Of;

namespace
{

using Rows = std::vector<std::uint32_t>;
using Point = std::array<std::uint8_t, 8>;

Point point(std::uint32_t x, std::uint32_t y)
{
    Point p {};
    std::memcpy(p.data(), &x, 4);
    std::memcpy(p.data() + 4, &y, 4);
    return p;
}

class ZorderTest : public qbetest::WorkspaceFixture
{
protected:
    void make(const char* name = "z")
    {
        _qbe_idx_info info;
        info.type = 4;
        info.idSize = 4;
        info.keyType = 14;
        ASSERT_EQ(qbe_cre_idx(m_wks.get(), name, &info), 0) << qvt_error_code();
        open(name);
    }
    void open(const char* name = "z")
    {
        m_idx = qbe_opn_idx(m_wks.get(), name, 0);
        ASSERT_TRUE(m_idx) << qvt_error_code();
    }
    void TearDown() override
    {
        m_idx.reset();
        WorkspaceFixture::TearDown();
    }
    int add(std::uint32_t row, std::uint32_t x, std::uint32_t y)
    {
        const Point p = point(x, y);
        const auto id = u32(row);
        const std::uint8_t* keys[] = { p.data(), nullptr };
        return qbe_ins_dat(m_idx.get(), keys, id.data(), 4);
    }
    // The rows a cursor gives, sorted, with the points read back as keys.
    Rows rows(CursorHandle cursor, std::vector<std::pair<std::uint32_t, std::uint32_t>>* points = nullptr)
    {
        Rows out;
        EXPECT_TRUE(cursor) << qvt_error_code();
        if (!cursor)
            return out;
        EXPECT_EQ(qbe_exe_cur(cursor.get()), 0) << qvt_error_code();
        while (qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1) {
            const std::uint8_t* row = nullptr;
            int length = 0;
            EXPECT_EQ(qbe_get_dat(cursor.get(), &row, &length), 0);
            out.push_back(u32Of(row));
            if (points) {
                Point key {};
                EXPECT_EQ(qbe_get_key(cursor.get(), key.data(), 8), 0);
                points->emplace_back(u32Of(key.data()), u32Of(key.data() + 4));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    Rows box(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2)
    {
        const Point a = point(x1, y1);
        const Point b = point(x2, y2);
        return rows(qbe_pre_ztc(m_idx.get(), a.data(), b.data()));
    }
    Rows at(std::uint32_t x, std::uint32_t y)
    {
        const Point a = point(x, y);
        return rows(qbe_pre_ztc(m_idx.get(), a.data(), nullptr));
    }

    IndexHandle m_idx;
};

TEST(ZorderCode, ThePartsValues)
{
    struct Case {
        std::uint32_t x, y, high, low;
    };
    for (const Case& c : { Case { 3, 5, 0, 39 }, Case { 65536, 0, 2, 0 }, Case { 0, 65536, 4, 0 }, Case { 0, 0, 0, 0 },
             Case { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff } }) {
        std::uint32_t high = 9;
        std::uint32_t low = 9;
        qvt_zorder_encode(c.x, c.y, &high, &low);
        EXPECT_EQ(high, c.high) << c.x << "," << c.y;
        EXPECT_EQ(low, c.low) << c.x << "," << c.y;
        std::uint32_t x = 1;
        std::uint32_t y = 1;
        qvt_zorder_decode(high, low, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // Bit 31 takes no part.
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    qvt_zorder_encode(0x80000003u, 0x80000005u, &high, &low);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 39u);
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    qvt_zorder_decode(high, low, &x, &y);
    EXPECT_EQ(x, 3u);
    EXPECT_EQ(y, 5u);
    // The corners of the Part's boxes span these z ranges.
    qvt_zorder_encode(2, 2, &high, &low);
    EXPECT_EQ(low, 12u);
    qvt_zorder_encode(3, 3, &high, &low);
    EXPECT_EQ(low, 15u);
    qvt_zorder_encode(1, 0, &high, &low);
    EXPECT_EQ(low, 1u);
    qvt_zorder_encode(2, 1, &high, &low);
    EXPECT_EQ(low, 6u);
    EXPECT_EQ(qvt_zorder_is_include(0, 2, 1, 0, 2, 1), 0);
    EXPECT_EQ(qvt_zorder_is_include(0, 5, 1, 0, 2, 1), 0);
    EXPECT_EQ(qvt_zorder_is_include(0, 3, 1, 0, 2, 1), 1);
}

TEST_F(ZorderTest, BoxesKeepTheirPointsAndDropTheRest)
{
    make();
    // Every point of the 4 x 4 grid; row 10x + y + 1.
    for (std::uint32_t x = 0; x < 4; ++x)
        for (std::uint32_t y = 0; y < 4; ++y)
            ASSERT_EQ(add(10 * x + y + 1, x, y), 0) << qvt_error_code();
    ASSERT_EQ(add(100, 3, 5), 0);
    ASSERT_EQ(add(101, 3, 5), 0);
    struct Case {
        std::uint32_t x1, y1, x2, y2;
        Rows expected;
    };
    for (const Case& c : {
             Case { 2, 2, 3, 3, { 23, 24, 33, 34 } },
             Case { 1, 0, 2, 1, { 11, 12, 21, 22 } },
             Case { 0, 0, 0, 0, { 1 } },
             Case { 3, 4, 3, 9, { 100, 101 } },
             // Inverted in one or both coordinates: nothing.
             Case { 3, 0, 0, 3, {} },
             Case { 0, 3, 3, 0, {} },
             Case { 3, 3, 1, 1, {} },
         })
        EXPECT_EQ(box(c.x1, c.y1, c.x2, c.y2), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(at(3, 5), (Rows { 100, 101 }));
    EXPECT_EQ(at(2, 3), (Rows { 24 }));
    EXPECT_EQ(at(9, 9), Rows {});
    // Keys come back as points.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
    const Point a = point(1, 0);
    const Point b = point(2, 1);
    EXPECT_EQ(rows(qbe_pre_ztc(m_idx.get(), a.data(), b.data()), &points), (Rows { 11, 12, 21, 22 }));
    std::sort(points.begin(), points.end());
    EXPECT_EQ(
        points, (std::vector<std::pair<std::uint32_t, std::uint32_t>> { { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 } }));
    EXPECT_EQ(rows(qbe_pre_all(m_idx.get())).size(), 18u);
}

// Bit 31 of a coordinate takes no part in boxes either: a box finds the
// points a point query at the same coordinates finds.
TEST_F(ZorderTest, BoxCornersDropBit31AsPointsDo)
{
    make();
    ASSERT_EQ(add(1, 0x80000006u, 1), 0);
    ASSERT_EQ(add(2, 6, 0x80000002u), 0);
    struct Case {
        std::uint32_t x1, y1, x2, y2;
        Rows expected;
    };
    for (const Case& c : { Case { 0x80000005u, 0, 0x80000009u, 9, { 1, 2 } }, Case { 5, 0, 9, 9, { 1, 2 } },
             Case { 6, 0x80000002u, 6, 0x80000003u, { 2 } }, Case { 0x80000007u, 0, 0x80000009u, 9, {} } })
        EXPECT_EQ(box(c.x1, c.y1, c.x2, c.y2), c.expected) << std::hex << c.x1 << "," << c.y1;
    EXPECT_EQ(at(0x80000006u, 1), (Rows { 1 }));
}

// A dump whose key has bit 31 set in either word holds no point: refused.
TEST_F(ZorderTest, DumpKeysWithBit31AreRefused)
{
    make();
    ASSERT_EQ(add(7, 0x1234, 0x5678), 0);
    m_idx.reset();
    ASSERT_EQ(qbe_cls_wks(std::move(m_wks)), 0);
    const std::string good = folder() + "/good.dump";
    ASSERT_EQ(qbe_exp_dmp(workspace().c_str(), nullptr, good.c_str(), "fio"), 0) << qvt_error_code();
    const auto bytes = qbetest::readBytes(good);
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    qvt_zorder_encode(0x1234, 0x5678, &high, &low);
    const Point key = point(high, low);
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(at, bytes.end());
    const std::size_t from = static_cast<std::size_t>(at - bytes.begin());
    for (const std::size_t word : { 3u, 7u }) {
        auto mutated = bytes;
        mutated[from + word] |= 0x80;
        const std::string dump = folder() + "/bad.dump";
        qbetest::writeBytes(dump, mutated);
        const std::string target = workspace("bad" + std::to_string(word));
        EXPECT_EQ(qbe_imp_dmp(target.c_str(), dump.c_str(), "fio"), -1) << word;
        EXPECT_EQ(qvt_error_code(), QVT_E_BT_DUMP) << word;
        // The refused section leaves no rows behind in the workspace.
        std::unique_ptr<_qvt_wks> wks = qbe_opn_wks(target.c_str(), nullptr, "fio");
        ASSERT_TRUE(wks) << qvt_error_code();
        IndexHandle refused = qbe_opn_idx(wks.get(), "z", 0);
        if (refused) {
            EXPECT_EQ(rows(qbe_pre_all(refused.get())), Rows {}) << word;
        }
        refused.reset();
        ASSERT_EQ(qbe_cls_wks(std::move(wks)), 0);
    }
    const std::string copy = workspace("copy");
    ASSERT_EQ(qbe_imp_dmp(copy.c_str(), good.c_str(), "fio"), 0) << qvt_error_code();
}

TEST_F(ZorderTest, DeletesAndRefusals)
{
    make();
    ASSERT_EQ(add(1, 7, 7), 0);
    ASSERT_EQ(add(2, 7, 7), 0);
    ASSERT_EQ(add(3, 8, 1), 0);
    ASSERT_EQ(add(4, 9, 1), 0);
    const Point p = point(7, 7);
    const std::uint8_t* keys[] = { p.data(), nullptr };
    const auto two = u32(2);
    ASSERT_EQ(qbe_del_dat(m_idx.get(), keys, two.data()), 0);
    EXPECT_EQ(at(7, 7), (Rows { 1 }));
    ASSERT_EQ(qbe_del_dat(m_idx.get(), keys, nullptr), 0) << qvt_error_code();
    EXPECT_EQ(at(7, 7), Rows {});
    const auto three = u32(3);
    ASSERT_EQ(qbe_del_ids(m_idx.get(), three.data(), 1), 0);
    EXPECT_EQ(rows(qbe_pre_all(m_idx.get())), (Rows { 4 }));
    EXPECT_EQ(qbe_set_sfn(m_idx.get(), nullptr, nullptr), -1);
    EXPECT_EQ(qvt_error_code(), 180011);
    EXPECT_EQ(qbe_upd_mtd(m_idx.get(), keys, two.data(), 4), -1);
    EXPECT_EQ(qvt_error_code(), 180011);
    EXPECT_FALSE(qbe_pre_ztc(nullptr, p.data(), nullptr));
    EXPECT_EQ(qvt_error_code(), 180005);
    EXPECT_FALSE(qbe_pre_ztc(m_idx.get(), nullptr, nullptr));
    EXPECT_EQ(qvt_error_code(), 180005);
    _qbe_idx_info info = btree(1);
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "b", &info), 0);
    IndexHandle other = qbe_opn_idx(m_wks.get(), "b", 0);
    ASSERT_TRUE(other);
    EXPECT_FALSE(qbe_pre_ztc(other.get(), p.data(), nullptr));
    EXPECT_EQ(qvt_error_code(), 180104);
    // Key type 14 only.
    info.type = 4;
    EXPECT_EQ(qbe_cre_idx(m_wks.get(), "z6", &info), -1);
    EXPECT_EQ(qvt_error_code(), 150005);
    _qbe_idx_info info2;
    EXPECT_EQ(qbe_get_ixi(m_wks.get(), "z", &info2), 0);
    EXPECT_EQ(info2.type, 4);
}

TEST_F(ZorderTest, RandomBoxesMatchAScanAcrossReopeningAndDumps)
{
    make();
    std::mt19937 random(154);
    struct Stored {
        std::uint32_t row, x, y;
    };
    std::vector<Stored> stored;
    auto coordinate = [&random] {
        // Mostly a small square (many points share boxes), some anywhere in
        // 31 bits, a few with bit 31 set (dropped).
        const unsigned pick = random() % 10;
        if (pick < 7)
            return static_cast<std::uint32_t>(random() % 1000);
        if (pick < 9)
            return static_cast<std::uint32_t>(random() & 0x7fffffffu);
        return static_cast<std::uint32_t>(random() % 1000) | 0x80000000u;
    };
    for (std::uint32_t row = 1; row <= 10000; ++row) {
        const std::uint32_t x = coordinate();
        const std::uint32_t y = coordinate();
        ASSERT_EQ(add(row, x, y), 0) << qvt_error_code();
        stored.push_back({ row, x & 0x7fffffffu, y & 0x7fffffffu });
    }
    auto check = [&](int boxes) {
        for (int i = 0; i < boxes; ++i) {
            std::uint32_t x1 = static_cast<std::uint32_t>(random() % 1100);
            std::uint32_t y1 = static_cast<std::uint32_t>(random() % 1100);
            std::uint32_t x2 = x1 + static_cast<std::uint32_t>(random() % 200);
            std::uint32_t y2 = y1 + static_cast<std::uint32_t>(random() % 200);
            if (i % 50 == 0)
                std::swap(x1, x2);
            if (i % 97 == 0) {
                x2 = 0x7fffffffu;
                y2 = 0xffffffffu;
            }
            Rows expected;
            for (const Stored& s : stored)
                if (x1 <= s.x && s.x <= x2 && y1 <= s.y && s.y <= y2)
                    expected.push_back(s.row);
            ASSERT_EQ(box(x1, y1, x2, y2), expected) << i;
        }
    };
    check(1000);
    m_idx.reset();
    reopen(tinyCaches());
    open();
    check(100);
    // A round trip through a dump file: the same bytes out again.
    m_idx.reset();
    ASSERT_EQ(qbe_cls_wks(std::move(m_wks)), 0);
    const std::string first = folder() + "/first.dump";
    const std::string second = folder() + "/second.dump";
    ASSERT_EQ(qbe_exp_dmp(workspace().c_str(), nullptr, first.c_str(), "fio"), 0) << qvt_error_code();
    const std::string copy = workspace("copy");
    ASSERT_EQ(qbe_imp_dmp(copy.c_str(), first.c_str(), "fio"), 0) << qvt_error_code();
    ASSERT_EQ(qbe_exp_dmp(copy.c_str(), nullptr, second.c_str(), "fio"), 0) << qvt_error_code();
    EXPECT_EQ(qbetest::readBytes(first), qbetest::readBytes(second));
    EXPECT_EQ(qbetest::inspectorFindings(workspace()), "");
    EXPECT_EQ(qbetest::inspectorFindings(copy), "");
    m_wks = qbe_opn_wks(copy.c_str(), tinyCaches(), "fio");
    ASSERT_TRUE(m_wks);
    open();
    check(100);
}

} // namespace
