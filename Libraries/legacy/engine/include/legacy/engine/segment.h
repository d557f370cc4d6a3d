#pragma once
// Segments: a store of small chunks inside the blocks of one class. A chunk
// is a run of whole units (a unit is the payload size chosen at creation
// plus a tag byte) inside one data block; freed chunks wait on nine
// size-class lists for reuse and are never merged. A segment also lends out
// whole blocks. Its 96-byte header lives in its root block and is written
// back after every change. Everything read from the blocks (header fields,
// chunk addresses, tags, links) is checked against the block size and the
// class's totals before it is used: a bad one gives the segment's code.

#include <array>
#include <cstdint>
#include <memory>

namespace qbe
{

class BlockManager;

constexpr std::uint16_t QVT_SEG_ROOT_MAGIC = 0x2222;
constexpr std::uint16_t QVT_SEG_DATA_MAGIC = 0x4321;
constexpr int QVT_SEG_HEADER_SIZE = 96;
constexpr int QVT_SEG_CLASSES = 9;
constexpr int QVT_SEG_DATA_OFFSET = 8;
// A free chunk keeps the address of the next one in its payload.
constexpr int QVT_SEG_MIN_PAYLOAD = 8;

// Chunk address: block, first unit (from 1), units; all zero for none.
struct qvt_seg_addr {
    std::uint32_t block = 0;
    std::uint16_t pos = 0;
    std::uint16_t count = 0;

    static qvt_seg_addr decode(const std::uint8_t* bytes8);
    void encode(std::uint8_t* bytes8) const;
    bool operator==(const qvt_seg_addr& o) const { return block == o.block && pos == o.pos && count == o.count; }
};

// An open segment: the header as the root block holds it, and where it is.
struct _qvt_seg {
    BlockManager* bm = nullptr;
    std::uint32_t owner = 0;
    int cls = 0;
    std::uint32_t root = 0;
    std::uint32_t blockSize = 0;

    std::uint16_t unitSize = 0;
    std::uint16_t unitsPerBlock = 0;
    std::uint16_t topClass = 0;
    std::uint32_t blockList = 0;
    std::uint32_t blockTotal = 0;
    std::uint32_t freeBlockList = 0;
    std::uint32_t freeBlockCount = 0;
    std::array<qvt_seg_addr, QVT_SEG_CLASSES> freeTable {};
};
using Segment = std::unique_ptr<_qvt_seg>;

// Size class of a chunk of n units: the smallest i with 2^i >= n, at most 8.
int qvt_seg_size_class(int units);

// A new segment of the class for the owner: its root block number, 0 on
// failure (22001 for a null manager, a class above 5, a payload below 8 or
// one that leaves no unit in a block).
std::uint32_t qvt_seg_create(BlockManager* bm, std::uint32_t owner, int cls, int payload);
Segment qvt_seg_open(BlockManager* bm, std::uint32_t owner, int cls, std::uint32_t root);
void qvt_seg_close(Segment seg);
[[nodiscard]] int qvt_seg_drop(BlockManager* bm, std::uint32_t owner, int cls, std::uint32_t root);
[[nodiscard]] int qvt_seg_empty(BlockManager* bm, std::uint32_t owner, int cls, std::uint32_t root);

// Chunk access: alloc, realloc and get hand out the payload inside a pinned
// block; the access ends with rel_internal (or free_internal).
[[nodiscard]] int qvt_seg_alloc(_qvt_seg* seg, int units, qvt_seg_addr* addr, std::uint8_t** payload);
[[nodiscard]] int qvt_seg_realloc(_qvt_seg* seg, int addUnits, qvt_seg_addr* addr, std::uint8_t** payload);
[[nodiscard]] int qvt_seg_get(_qvt_seg* seg, const qvt_seg_addr* addr, std::uint8_t** payload);
[[nodiscard]] int qvt_seg_rel_internal(_qvt_seg* seg, const qvt_seg_addr* addr, std::uint8_t* payload, int changed);
[[nodiscard]] int qvt_seg_free(_qvt_seg* seg, const qvt_seg_addr* addr);
[[nodiscard]] int qvt_seg_free_internal(_qvt_seg* seg, const qvt_seg_addr* addr, std::uint8_t* payload);

// Whole data blocks, handed out pinned (given back through qvt_bm_block).
std::uint32_t qvt_seg_new_blk(_qvt_seg* seg, std::uint8_t** block);
[[nodiscard]] int qvt_seg_get_blk(_qvt_seg* seg, std::uint32_t number, std::uint8_t** block);
[[nodiscard]] int qvt_seg_del_blk(_qvt_seg* seg, std::uint32_t number);

void qvt_seg_debug_print(const _qvt_seg* seg);

} // namespace qbe
