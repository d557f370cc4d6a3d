#pragma once
// A small B+-tree of fixed-size items with unique keys that knows nothing of
// where its blocks live: its owner hands it the block operations, the order
// and the item shape. At most 8 levels. Counts, children and links read from
// a block are checked against the area and the owner's block total before
// use; a bad block fails with 10204.

#include <array>
#include <cstdint>

namespace qbe
{

enum : int {
    QVT_E_IBT_ARG = 10201,
    QVT_E_IBT_DEPTH = 10202,
    QVT_E_IBT_ABSENT = 10203,
    QVT_E_IBT_DAMAGED = 10204,
};

constexpr int QVT_IBT_MAX_LEVELS = 8;
constexpr int QVT_IBT_MAX_KEY = 32;

// The owner's side: where blocks come from and how keys order.
class IbtBlocks
{
public:
    virtual ~IbtBlocks() = default;
    // A new pinned block; its number, 0 on failure.
    virtual std::uint32_t newBlock(std::uint8_t** out) = 0;
    // Pins a block; negative on failure.
    [[nodiscard]] virtual int getBlock(std::uint32_t block, std::uint8_t** out) = 0;
    [[nodiscard]] virtual int release(std::uint8_t* bytes) = 0;
    [[nodiscard]] virtual int releaseChanged(std::uint8_t* bytes) = 0;
    [[nodiscard]] virtual int freeBlock(std::uint32_t block, std::uint8_t* bytes) = 0;
    // 0 with out < 0, 0 or > 0; negative on failure.
    [[nodiscard]] virtual int compare(
        const std::uint8_t* key, const std::uint8_t* itemKey, int keyLength, int param, int* out)
        = 0;
    // Per item of a walk; negative stops it.
    [[nodiscard]] virtual int processItem(const std::uint8_t* item, int payloadLength, int keyLength, void* user)
    {
        static_cast<void>(item);
        static_cast<void>(payloadLength);
        static_cast<void>(keyLength);
        static_cast<void>(user);
        return 0;
    }
    // The highest block number a walk may meet.
    virtual std::uint32_t total() const = 0;
};

struct IbtShape {
    IbtBlocks* blocks = nullptr;
    int keyLength = 0; // at most 32
    int compareParam = 0;
    int payloadLength = 0;
    int areaSize = 0; // bytes from the header offset
    int headerOffset = 0;
    int fillPercent = 90;
};

struct IbtPath {
    int last = -1;
    std::array<std::uint32_t, QVT_IBT_MAX_LEVELS> block {};
    std::array<int, QVT_IBT_MAX_LEVELS> position {};
};

struct IbtCursor {
    IbtPath path;
    std::uint32_t block = 0;
    int position = -1;
};

// The most items a block of either level holds.
int qvt_ibt_leaf_max(const IbtShape& s);
int qvt_ibt_node_max(const IbtShape& s);

std::uint32_t qvt_ibt_create(const IbtShape* s);
std::uint32_t qvt_ibt_create_copy(const IbtShape* s, const std::uint8_t* items, int count);
[[nodiscard]] int qvt_ibt_search(
    const IbtShape* s, std::uint32_t root, const std::uint8_t* key, std::uint8_t* payload, IbtPath* path);
[[nodiscard]] int qvt_ibt_insert(
    const IbtShape* s, std::uint32_t root, const std::uint8_t* key, const std::uint8_t* payload, IbtPath* path);
[[nodiscard]] int qvt_ibt_delete(const IbtShape* s, std::uint32_t root, const std::uint8_t* key);
[[nodiscard]] int qvt_ibt_cur_open(const IbtShape* s, std::uint32_t root, IbtCursor* cursor, int direction);
// 1 with the item (payload then key) in out, 0 at the end, -1 failure.
[[nodiscard]] int qvt_ibt_cur_fetch(const IbtShape* s, IbtCursor* cursor, std::uint8_t* out, int direction);
void qvt_ibt_cur_close(const IbtShape* s, IbtCursor* cursor);
[[nodiscard]] int qvt_ibt_get(const IbtShape* s, std::uint32_t root, int limit, void* user);
// Walks every level checking counts, links and order; the number of items,
// or -1 with the error set.
[[nodiscard]] long long qvt_ibt_check(const IbtShape* s, std::uint32_t root);

} // namespace qbe
