// Segments on real block files: geometry, size classes, splitting without
// merging, growth, whole blocks, damage found by its code.
#include "qbetestsupport.h"

#include <cstring>

#include "legacy/engine/segment.h"

namespace
{

using namespace qbe;

class SegmentTest : public qbetest::EngineTest
{
protected:
    void SetUp() override
    {
        qbetest::EngineTest::SetUp();
        smallFiles(16384, 8);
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

    Segment make(int payload = 64)
    {
        const std::uint32_t root = qvt_seg_create(m_bm.get(), 3, 2, payload);
        EXPECT_NE(root, 0u) << qvt_error_code();
        return qvt_seg_open(m_bm.get(), 3, 2, root);
    }

    // Allocates and releases a chunk filled with `fill`.
    qvt_seg_addr alloc(_qvt_seg* seg, int units, std::uint8_t fill = 0x5A)
    {
        qvt_seg_addr a;
        std::uint8_t* p = nullptr;
        EXPECT_EQ(qvt_seg_alloc(seg, units, &a, &p), 0) << qvt_error_code();
        if (p) {
            std::memset(p, fill, static_cast<std::size_t>(units) * seg->unitSize - 1);
            EXPECT_EQ(qvt_seg_rel_internal(seg, &a, p, 1), 0) << qvt_error_code();
        }
        return a;
    }

    std::unique_ptr<BlockManager> m_bm;
};

TEST_F(SegmentTest, GeometryOfA64BytePayloadIn16KiBBlocks)
{
    Segment seg = make();
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->unitSize, 65);
    EXPECT_EQ(seg->unitsPerBlock, 251);
    EXPECT_EQ(seg->topClass, 8);
    EXPECT_EQ(seg->blockTotal, 1u);
    const std::uint32_t data = seg->blockList;
    EXPECT_EQ(seg->freeTable[8], (qvt_seg_addr { data, 1, 251 }));

    const qvt_seg_addr one = alloc(seg.get(), 1);
    EXPECT_EQ(one, (qvt_seg_addr { data, 1, 1 }));
    EXPECT_EQ(seg->freeTable[8], (qvt_seg_addr { data, 2, 250 }));

    // The header in the root block is current: a fresh open sees the same.
    Segment again = qvt_seg_open(m_bm.get(), 3, 2, seg->root);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->freeTable[8], seg->freeTable[8]);
    EXPECT_EQ(again->blockList, data);

    const std::pair<int, int> classes[]
        = { { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 2 }, { 5, 3 }, { 8, 3 }, { 9, 4 }, { 128, 7 }, { 129, 8 }, { 251, 8 } };
    for (const auto& [units, cls] : classes)
        EXPECT_EQ(qvt_seg_size_class(units), cls) << units;
}

TEST_F(SegmentTest, SizeClassesOnlyLookAtTheirHeads)
{
    Segment seg = make();
    ASSERT_TRUE(seg);
    const qvt_seg_addr five = alloc(seg.get(), 5);
    alloc(seg.get(), 246); // the rest of the first block
    EXPECT_EQ(seg->freeTable[8], qvt_seg_addr {});
    ASSERT_EQ(qvt_seg_free(seg.get(), &five), 0);
    EXPECT_EQ(seg->freeTable[3], five);
    // Eight units do not fit the five of class 3: a new data block.
    const qvt_seg_addr eight = alloc(seg.get(), 8);
    EXPECT_NE(eight.block, five.block);
    EXPECT_EQ(seg->blockTotal, 2u);
    EXPECT_EQ(seg->freeTable[3], five);
    // Five fit exactly.
    EXPECT_EQ(alloc(seg.get(), 5), five);
}

TEST_F(SegmentTest, NeighbouringFreesDoNotMerge)
{
    Segment seg = make();
    ASSERT_TRUE(seg);
    const qvt_seg_addr a = alloc(seg.get(), 1), b = alloc(seg.get(), 1);
    ASSERT_EQ(b.pos, a.pos + 1);
    ASSERT_EQ(qvt_seg_free(seg.get(), &a), 0);
    ASSERT_EQ(qvt_seg_free(seg.get(), &b), 0);
    EXPECT_EQ(seg->freeTable[0], b);
    EXPECT_EQ(seg->freeTable[1], qvt_seg_addr {});
    // Two units come from elsewhere; the two single units stay single.
    const qvt_seg_addr two = alloc(seg.get(), 2);
    EXPECT_NE(two.pos, a.pos);
    EXPECT_EQ(seg->freeTable[0], b);
    EXPECT_EQ(alloc(seg.get(), 1), b);
    EXPECT_EQ(alloc(seg.get(), 1), a);
}

TEST_F(SegmentTest, ReallocCopiesTheOldPayloadAndFreesTheOldChunk)
{
    Segment seg = make();
    ASSERT_TRUE(seg);
    qvt_seg_addr a;
    std::uint8_t* p = nullptr;
    ASSERT_EQ(qvt_seg_alloc(seg.get(), 3, &a, &p), 0);
    const std::size_t oldBytes = 3 * 65 - 1;
    for (std::size_t i = 0; i < oldBytes; ++i)
        p[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ASSERT_EQ(qvt_seg_rel_internal(seg.get(), &a, p, 1), 0);
    alloc(seg.get(), 1); // a neighbour, so that growth cannot stay in place
    const qvt_seg_addr old = a;
    ASSERT_EQ(qvt_seg_realloc(seg.get(), 2, &a, &p), 0) << qvt_error_code();
    EXPECT_EQ(a.count, 5);
    EXPECT_NE(a.pos, old.pos);
    for (std::size_t i = 0; i < oldBytes; ++i)
        ASSERT_EQ(p[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
    ASSERT_EQ(qvt_seg_rel_internal(seg.get(), &a, p, 1), 0);
    EXPECT_EQ(seg->freeTable[2], old);

    qvt_error_clear();
    EXPECT_EQ(qvt_seg_realloc(seg.get(), 247, &a, &p), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_SEG_TOO_LARGE);
    // Growing no chunk is allocating one.
    qvt_seg_addr none;
    ASSERT_EQ(qvt_seg_realloc(seg.get(), 4, &none, &p), 0);
    EXPECT_EQ(none.count, 4);
    ASSERT_EQ(qvt_seg_rel_internal(seg.get(), &none, p, 0), 0);
}

TEST_F(SegmentTest, DamageIsReportedByItsCode)
{
    Segment seg = make(16);
    ASSERT_TRUE(seg);
    const qvt_seg_addr a = alloc(seg.get(), 1), b = alloc(seg.get(), 1);
    ASSERT_EQ(b.pos, a.pos + 1);
    // One byte past the payload overwrites the next chunk's tag.
    std::uint8_t* p = nullptr;
    ASSERT_EQ(qvt_seg_get(seg.get(), &a, &p), 0);
    p[16] = 'x';
    qvt_error_clear();
    EXPECT_EQ(qvt_seg_rel_internal(seg.get(), &a, p, 1), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_SEG_OVERRUN);
    EXPECT_EQ(m_bm->cache(2)->lockCount(), 0);
    // That chunk is no allocated chunk any more.
    EXPECT_EQ(qvt_seg_get(seg.get(), &b, &p), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_SEG_TAG);

    struct Row {
        const char* name;
        qvt_seg_addr addr;
        int code;
    };
    const Row rows[] = {
        { "position 0", { a.block, 0, 1 }, QVT_E_SEG_ADDRESS },
        { "count 0", { a.block, 1, 0 }, QVT_E_SEG_ADDRESS },
        { "past the units", { a.block, 962, 3 }, QVT_E_SEG_ADDRESS },
        { "block 0", { 0, 1, 1 }, QVT_E_SEG_ADDRESS },
        { "beyond the class", { 999, 1, 1 }, QVT_E_SEG_ADDRESS },
        { "the root is no data block", { seg->root, 1, 1 }, QVT_E_SEG_MAGIC },
        { "a free chunk", { a.block, 10, 1 }, QVT_E_SEG_TAG },
    };
    for (const Row& row : rows) {
        qvt_error_clear();
        EXPECT_EQ(qvt_seg_get(seg.get(), &row.addr, &p), -1) << row.name;
        EXPECT_EQ(qvt_error_code(), row.code) << row.name;
        EXPECT_EQ(qvt_seg_free(seg.get(), &row.addr), -1) << row.name;
        EXPECT_EQ(m_bm->cache(2)->lockCount(), 0) << row.name;
    }

    qvt_error_clear();
    EXPECT_FALSE(qvt_seg_open(m_bm.get(), 3, 2, a.block));
    EXPECT_EQ(qvt_error_code(), QVT_E_SEG_ROOT);
    const std::pair<int, int> creates[] = { { 6, 64 }, { 2, 0 }, { 2, 7 }, { 2, 16377 } };
    for (const auto& [cls, payload] : creates) {
        qvt_error_clear();
        EXPECT_EQ(qvt_seg_create(m_bm.get(), 3, cls, payload), 0u) << cls << " " << payload;
        EXPECT_EQ(qvt_error_code(), QVT_E_SEG_ARG);
    }
    EXPECT_EQ(qvt_seg_create(nullptr, 3, 2, 64), 0u);
    qvt_seg_addr c;
    EXPECT_EQ(qvt_seg_alloc(seg.get(), 0, &c, &p), -1);
    EXPECT_EQ(qvt_seg_alloc(seg.get(), 1000, &c, &p), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_SEG_ARG);
}

TEST_F(SegmentTest, WholeBlocksAndDroppingFreeEveryBlockOnce)
{
    Segment seg = make();
    ASSERT_TRUE(seg);
    for (int i = 0; i < 300; ++i)
        alloc(seg.get(), 1 + i % 40);
    std::uint8_t* block = nullptr;
    const std::uint32_t whole = qvt_seg_new_blk(seg.get(), &block);
    ASSERT_NE(whole, 0u);
    block[100] = 42;
    ASSERT_EQ(qvt_bm_block(block, QVT_CM_RELEASE_CHANGED), 0);
    ASSERT_EQ(qvt_seg_get_blk(seg.get(), whole, &block), 0);
    EXPECT_EQ(block[100], 42);
    ASSERT_EQ(qvt_bm_block(block, QVT_CM_RELEASE), 0);
    ASSERT_EQ(qvt_seg_del_blk(seg.get(), whole), 0);
    EXPECT_EQ(seg->freeBlockList, whole);
    EXPECT_EQ(seg->freeBlockCount, 1u);
    qvt_error_clear();
    EXPECT_EQ(qvt_seg_get_blk(seg.get(), whole, &block), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_SEG_STATE);
    // Taken again before a new one is made.
    EXPECT_EQ(qvt_seg_new_blk(seg.get(), &block), whole);
    ASSERT_EQ(qvt_bm_block(block, QVT_CM_RELEASE_CHANGED), 0);
    ASSERT_EQ(qvt_seg_del_blk(seg.get(), whole), 0);

    // Reopened from the files, the segment is the same.
    const std::uint32_t root = seg->root;
    const auto table = seg->freeTable;
    seg.reset();
    ASSERT_EQ(qvt_bm_close(std::move(m_bm)), 0);
    m_bm = qvt_bm_open(workspace().c_str(), m_drv);
    ASSERT_TRUE(m_bm);
    seg = qvt_seg_open(m_bm.get(), 3, 2, root);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->freeTable, table);

    const std::uint32_t total = m_bm->cache(2)->header().total;
    ASSERT_EQ(qvt_seg_empty(m_bm.get(), 3, 2, root), 0) << qvt_error_code();
    seg = qvt_seg_open(m_bm.get(), 3, 2, root);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->blockTotal, 1u);
    EXPECT_EQ(m_bm->cache(2)->header().free_count, total - 1);
    ASSERT_EQ(qvt_seg_drop(m_bm.get(), 3, 2, root), 0) << qvt_error_code();
    const auto& h = m_bm->cache(2)->header();
    EXPECT_EQ(h.free_count, h.total);
}

} // namespace
