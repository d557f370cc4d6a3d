#pragma once
// Variable rows: byte strings of any length stored one after another in a
// chain of blocks of one class and named by row numbers
// ((block << separator bit) | (offset / align size)). A deleted row becomes a
// free row that a later insert of a fitting size reuses; free rows are never
// merged. The area is described by a 544-byte descriptor that its owner keeps
// and hands to every call. Descriptor fields, row numbers, tags, lengths and
// chain links are checked against the block size and the class's totals
// before use, and no row is read or written past the area's end.

#include <array>
#include <cstdint>

namespace qbe
{

class BlockManager;

constexpr int QVT_VROW_DESC_SIZE = 544;
constexpr int QVT_VROW_FREE_CLASSES = 128;

struct _qvt_vrow_desc {
    std::uint32_t startBlock = 0;
    std::uint32_t lastBlock = 0;
    std::uint32_t useCount = 0;
    std::uint32_t curPos = 0;
    std::uint32_t rowCount = 0;
    std::uint16_t alignSize = 0;
    std::uint16_t lengthSize = 0;
    std::uint16_t sepBit = 0;
    std::uint16_t cls = 0;
    std::uint32_t freeCount = 0;
    std::array<std::uint32_t, QVT_VROW_FREE_CLASSES> freeTable {};

    // The 544 bytes the owner stores, little-endian.
    void encode(std::uint8_t* bytes) const;
    static _qvt_vrow_desc decode(const std::uint8_t* bytes);
};

struct qvt_vrow_stat_info {
    std::int64_t totalBytes = 0;
    std::int64_t liveBytes = 0;
    std::int64_t liveCount = 0;
    std::int64_t freeBytes = 0;
    std::int64_t freeCount = 0;
};

// Results are 0 and -1 unless said otherwise.
[[nodiscard]] int qvt_vrow_create(BlockManager* bm, _qvt_vrow_desc* desc, int cls, int lengthSize);
[[nodiscard]] int qvt_vrow_drop(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc);
[[nodiscard]] int qvt_vrow_empty(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc);
// The new row's number, 0 on failure.
std::uint32_t qvt_vrow_insert(
    BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, const std::uint8_t* bytes, int length);
// The row's number, a new one when the row had to move; 0 on failure.
std::uint32_t qvt_vrow_update(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, std::uint32_t row,
    const std::uint8_t* bytes, int length);
[[nodiscard]] int qvt_vrow_delete(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, std::uint32_t row);
// 1 a live row copied, 0 a free row, 2 at or past the end, -1 failure (21103
// for a buffer smaller than the row, with nothing copied).
[[nodiscard]] int qvt_vrow_get(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, std::uint32_t row,
    std::uint8_t* buffer, int bufferSize, int* length, std::uint32_t* next);
[[nodiscard]] int qvt_vrow_get_siz(
    BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, std::uint32_t row, int* length);
// The row number of a place in an area of length size 2; 0 when none fits.
std::uint32_t qvt_vrow_cvt_pos_to_rno(BlockManager* bm, std::uint32_t block, std::uint32_t offset);
[[nodiscard]] int qvt_vrow_stat(BlockManager* bm, _qvt_vrow_desc* desc, qvt_vrow_stat_info* stat);
void qvt_vrow_desc_print(const _qvt_vrow_desc* desc, int detail, int flag, const char* title);

} // namespace qbe
