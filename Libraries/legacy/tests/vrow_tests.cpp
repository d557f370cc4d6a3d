// Variable rows on real block files: row numbers, sizes, rows across block
// ends, reuse of free rows, in-place and moving updates, bounds.
#include "qbetestsupport.h"

#include <cstring>

#include "legacy/engine/vrow.h"

#include <numeric>

namespace
{

using namespace qbe;

constexpr std::uint32_t kOwner = 9;

class VrowTest : public qbetest::EngineTest
{
protected:
    void open(int blockSize)
    {
        smallFiles(blockSize, 8);
        m_bm = createManager(workspace());
        ASSERT_TRUE(m_bm);
        ASSERT_EQ(qvt_vrow_create(m_bm.get(), &m_d, 5, 2), 0) << qvt_error_code();
    }
    void TearDown() override
    {
        if (m_bm) {
            EXPECT_EQ(qvt_bm_close(std::move(m_bm)), 0);
        }
        qbetest::EngineTest::TearDown();
    }

    static std::vector<std::uint8_t> bytes(int n, int salt = 0)
    {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31 + salt);
        return v;
    }
    std::uint32_t insert(const std::vector<std::uint8_t>& v)
    {
        const std::uint32_t row = qvt_vrow_insert(m_bm.get(), kOwner, &m_d, v.data(), static_cast<int>(v.size()));
        EXPECT_NE(row, 0u) << qvt_error_code();
        return row;
    }
    std::vector<std::uint8_t> get(std::uint32_t row, int* result = nullptr, std::uint32_t* next = nullptr)
    {
        std::vector<std::uint8_t> buffer(70000);
        int length = 0;
        const int r = qvt_vrow_get(
            m_bm.get(), kOwner, &m_d, row, buffer.data(), static_cast<int>(buffer.size()), &length, next);
        if (result)
            *result = r;
        buffer.resize(static_cast<std::size_t>(length));
        return buffer;
    }

    std::unique_ptr<BlockManager> m_bm;
    _qvt_vrow_desc m_d;
};

TEST_F(VrowTest, RowNumbersAndSizes)
{
    open(16384);
    EXPECT_EQ(m_d.sepBit, 11);
    EXPECT_EQ(m_d.alignSize, 8);
    const std::uint32_t k = m_d.startBlock;
    const std::uint32_t first = insert(bytes(5));
    EXPECT_EQ(first, (k << 11) | 1);
    const std::uint32_t second = insert(bytes(6)); // 5 bytes took 8
    EXPECT_EQ(second, first + 1);
    const std::uint32_t third = insert(bytes(1)); // 6 bytes took 16
    EXPECT_EQ(third, second + 2);
    EXPECT_EQ(m_d.rowCount, 3u);
    EXPECT_EQ(get(first), bytes(5));
    EXPECT_EQ(get(second), bytes(6));

    // The place where the next row goes: past the end.
    int result = 0;
    EXPECT_TRUE(get(third + 1, &result).empty());
    EXPECT_EQ(result, 2);
    int length = 7;
    EXPECT_EQ(qvt_vrow_get_siz(m_bm.get(), kOwner, &m_d, third + 1, &length), 2);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(qvt_vrow_cvt_pos_to_rno(m_bm.get(), k, 8), first);

    // The descriptor's 544 bytes carry it whole.
    std::vector<std::uint8_t> stored(QVT_VROW_DESC_SIZE);
    m_d.encode(stored.data());
    const _qvt_vrow_desc back = _qvt_vrow_desc::decode(stored.data());
    EXPECT_EQ(back.curPos, m_d.curPos);
    EXPECT_EQ(back.freeTable, m_d.freeTable);
    EXPECT_EQ(back.rowCount, 3u);
}

TEST_F(VrowTest, ARowEndingAtABlockEndMakesTheNextBlock)
{
    open(4096);
    // Rows from offset 8 to the block's end: 4088 bytes.
    const std::uint32_t row = insert(bytes(4085));
    EXPECT_EQ(m_d.useCount, 2u);
    EXPECT_EQ(m_d.curPos, 8u);
    const std::uint32_t next = insert(bytes(3));
    EXPECT_EQ(next, (m_d.lastBlock << m_d.sepBit) | 1);
    EXPECT_EQ(get(row), bytes(4085));
    // A row over several blocks.
    const std::uint32_t longRow = insert(bytes(20000, 3));
    EXPECT_EQ(get(longRow), bytes(20000, 3));
    EXPECT_EQ(m_d.useCount, 6u);

    // Walking every row by its successor.
    std::vector<std::uint32_t> seen;
    std::uint32_t at = row;
    for (int guard = 0; guard < 10; ++guard) {
        int result = 0;
        std::uint32_t following = 0;
        get(at, &result, &following);
        if (result == 2)
            break;
        EXPECT_EQ(result, 1);
        seen.push_back(at);
        at = following;
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t> { row, next, longRow }));
}

TEST_F(VrowTest, UpdatesKeepOrMoveTheNumber)
{
    open(16384);
    const std::uint32_t a = insert(bytes(20));
    const std::uint32_t b = insert(bytes(4));
    // Shrinking keeps the number and leaves an 8-byte free row in class 0.
    ASSERT_EQ(qvt_vrow_update(m_bm.get(), kOwner, &m_d, a, bytes(10, 1).data(), 10), a);
    EXPECT_EQ(get(a), bytes(10, 1));
    EXPECT_EQ(m_d.freeTable[0], a + 2);
    EXPECT_EQ(m_d.freeCount, 1u);
    int result = 0;
    std::uint32_t following = 0;
    get(a, &result, &following);
    EXPECT_EQ(following, a + 2);
    get(a + 2, &result, &following);
    EXPECT_EQ(result, 0); // the free row
    EXPECT_EQ(following, b);

    // Growing moves it; the old place becomes free; the count stays.
    const std::uint32_t moved = qvt_vrow_update(m_bm.get(), kOwner, &m_d, a, bytes(100, 2).data(), 100);
    ASSERT_NE(moved, 0u);
    EXPECT_NE(moved, a);
    EXPECT_EQ(get(moved), bytes(100, 2));
    EXPECT_EQ(m_d.rowCount, 2u);
    EXPECT_EQ(m_d.freeTable[1], a);
    qvt_error_clear();
    EXPECT_EQ(qvt_vrow_delete(m_bm.get(), kOwner, &m_d, a), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_VROW_TAG);

    // A deleted 24-byte row heads class 2 and is reused by a row that fits.
    const std::uint32_t c = insert(bytes(21));
    ASSERT_EQ(qvt_vrow_delete(m_bm.get(), kOwner, &m_d, c), 0);
    EXPECT_EQ(m_d.freeTable[2], c);
    EXPECT_EQ(insert(bytes(13)), a); // 16 bytes: class 1 holds a
    EXPECT_EQ(insert(bytes(18)), c);
    EXPECT_EQ(m_d.freeTable[2], 0u);

    qvt_vrow_stat_info stat;
    ASSERT_EQ(qvt_vrow_stat(m_bm.get(), &m_d, &stat), 0) << qvt_error_code();
    EXPECT_EQ(stat.liveCount, 4);
    EXPECT_EQ(stat.freeCount, 1);
    EXPECT_EQ(stat.freeBytes, 8);
}

TEST_F(VrowTest, BoundsAndBadArguments)
{
    open(4096);
    const std::uint32_t row = insert(bytes(40));
    // One byte too small: 21103 and nothing copied.
    std::vector<std::uint8_t> small(39, 0xEE);
    int length = -1;
    qvt_error_clear();
    EXPECT_EQ(qvt_vrow_get(m_bm.get(), kOwner, &m_d, row, small.data(), 39, &length, nullptr), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_VROW_SIZE);
    EXPECT_EQ(small, std::vector<std::uint8_t>(39, 0xEE));
    EXPECT_EQ(length, 0);

    const std::vector<std::uint8_t> huge(65533, 1);
    qvt_error_clear();
    EXPECT_EQ(qvt_vrow_insert(m_bm.get(), kOwner, &m_d, huge.data(), 65533), 0u);
    EXPECT_EQ(qvt_error_code(), QVT_E_VROW_LONG);
    EXPECT_NE(qvt_vrow_insert(m_bm.get(), kOwner, &m_d, huge.data(), 65525), 0u);

    struct Row {
        const char* name;
        std::uint32_t row;
        int code;
    };
    const Row rows[] = {
        { "zero", 0, QVT_E_VROW_ARG },
        { "offset below the first row", m_d.startBlock << m_d.sepBit, QVT_E_VROW_ARG },
        { "block beyond the class", 9999u << m_d.sepBit | 1, QVT_E_VROW_ARG },
        { "inside a row", row + 1, QVT_E_VROW_TAG },
    };
    for (const Row& r : rows) {
        qvt_error_clear();
        EXPECT_EQ(qvt_vrow_delete(m_bm.get(), kOwner, &m_d, r.row), -1) << r.name;
        EXPECT_EQ(qvt_error_code(), r.code) << r.name;
        EXPECT_EQ(m_bm->cache(5)->lockCount(), 0) << r.name;
    }
    EXPECT_EQ(qvt_vrow_insert(m_bm.get(), kOwner, &m_d, huge.data(), 0), 0u);
    EXPECT_EQ(qvt_vrow_create(m_bm.get(), &m_d, 6, 2), -1);

    // A damaged descriptor is refused before any block is touched.
    _qvt_vrow_desc bad = m_d;
    bad.sepBit = 3;
    qvt_error_clear();
    EXPECT_EQ(qvt_vrow_insert(m_bm.get(), kOwner, &bad, huge.data(), 4), 0u);
    EXPECT_EQ(qvt_error_code(), QVT_E_VROW_ARG);
    bad = m_d;
    bad.curPos = 4093;
    EXPECT_EQ(qvt_vrow_insert(m_bm.get(), kOwner, &bad, huge.data(), 4), 0u);
    bad = m_d;
    bad.lastBlock = 5000;
    EXPECT_EQ(qvt_vrow_insert(m_bm.get(), kOwner, &bad, huge.data(), 4), 0u);
    // A free table entry that points into a live row.
    bad = m_d;
    bad.freeTable[0] = row;
    bad.freeCount = 1;
    qvt_error_clear();
    EXPECT_EQ(qvt_vrow_insert(m_bm.get(), kOwner, &bad, huge.data(), 4), 0u);
    EXPECT_EQ(qvt_error_code(), QVT_E_VROW_TAG);
    EXPECT_EQ(get(row), bytes(40));

    // Dropping frees every block of the area.
    ASSERT_EQ(qvt_vrow_drop(m_bm.get(), kOwner, &m_d), 0) << qvt_error_code();
    EXPECT_EQ(m_bm->cache(5)->header().free_count, m_bm->cache(5)->header().total);
    EXPECT_EQ(m_d.startBlock, 0u);
}

// With 4-byte lengths rows align to 16 bytes and the first row of a block
// starts at offset 16, so that every row has a number.
TEST_F(VrowTest, FourByteLengths)
{
    smallFiles(4096, 8);
    m_bm = createManager(workspace());
    ASSERT_TRUE(m_bm);
    ASSERT_EQ(qvt_vrow_create(m_bm.get(), &m_d, 3, 4), 0);
    EXPECT_EQ(m_d.alignSize, 16);
    EXPECT_EQ(m_d.sepBit, 8);
    const std::uint32_t a = insert(bytes(11)); // 16 bytes
    EXPECT_EQ(a, (m_d.startBlock << 8) | 1);
    const std::uint32_t b = insert(bytes(9000, 4));
    EXPECT_EQ(b, a + 1);
    const std::uint32_t c = insert(bytes(12)); // 17 bytes take 32
    EXPECT_EQ(get(a), bytes(11));
    EXPECT_EQ(get(b), bytes(9000, 4));
    EXPECT_EQ(get(c), bytes(12));
    ASSERT_EQ(qvt_vrow_delete(m_bm.get(), kOwner, &m_d, c), 0);
    EXPECT_EQ(m_d.freeTable[1], c);
    EXPECT_EQ(insert(bytes(20)), c);
}

} // namespace

// A damaged link leading back into the area: dropping it frees nothing
// rather than freeing a block twice.
TEST_F(VrowTest, DroppingAnAreaWhoseChainLoopsFreesNothing)
{
    open(4096);
    insert(bytes(20000, 5));
    ASSERT_GE(m_d.useCount, 3u);
    std::uint8_t* block = nullptr;
    ASSERT_NE(qvt_bm_get_block(m_bm.get(), m_d.lastBlock, kOwner, 5, &block, 0), 0);
    for (int i = 0; i < 4; ++i)
        block[4 + i] = static_cast<std::uint8_t>(m_d.startBlock >> (8 * i));
    ASSERT_EQ(qvt_bm_block(block, QVT_CM_RELEASE_CHANGED), 0);
    const auto freeBefore = m_bm->cache(5)->header().free_count;
    qvt_error_clear();
    EXPECT_EQ(qvt_vrow_drop(m_bm.get(), kOwner, &m_d), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_VROW_TAG);
    EXPECT_EQ(m_bm->cache(5)->header().free_count, freeBefore);
}
