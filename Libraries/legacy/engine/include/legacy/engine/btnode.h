#pragma once
// The B-tree's blocks and levels: a 16-byte header (previous, next, rightmost
// child with 0 for a leaf, count), fixed-size items for keys of fixed width or
// length-prefixed items for string keys, and the tree operations that string
// the node operations together (descent, insertion with splits that climb
// the path, deletion that frees emptied blocks, edges, stepping, range walks,
// dropping and emptying). Every header, count, item length and child read
// from a block is checked against the block and the class total before use;
// a bad node gives 50111, never a wild read or a loop.

#include <array>
#include <cstdint>
#include <vector>

namespace qbe
{

class BlockManager;

constexpr int QVT_BT_HEADER = 16;
constexpr int QVT_BT_MAX_LEVELS = 16;
constexpr int QVT_BT_VAR_MAX_ITEMS = 1023;
constexpr int QVT_BT_KEY_BYTES = 2048;
constexpr int QVT_BT_PAYLOAD_BYTES = 12 + 64 * 8;

enum : int {
    QVT_E_BT_NULL = 50101,
    QVT_E_BT_DEPTH = 50102,
    QVT_E_BT_VAR_COUNT = 50109,
    // A block whose header, count, item lengths or links do not fit.
    QVT_E_BT_DAMAGED = 50111,
};

// Compares a key with an item's key: 0 with out < 0, 0 or > 0, else -1 with
// the error set.
using qvt_bt_compare
    = int (*)(void* arg, const std::uint8_t* key, const std::uint8_t* itemKey, int itemKeyLength, int* out);

// What the node layer reads of an index: where its blocks live, its item
// shape and its order.
// Fixed keys of a plain integer type, which the tree compares itself: a
// lookup makes a comparison per step of every level's binary search.
enum class BtIntegerKeys { None, Int32, UInt32, UInt16 };

struct BtShape {
    BlockManager* bm = nullptr;
    std::uint32_t owner = 0;
    int cls = 1;
    std::uint32_t root = 0;
    bool variable = false;
    int keySize = 0; // fixed format: bytes of every key
    int payloadSize = 0; // leaf payload in front of the key
    int fillPercent = 80;
    qvt_bt_compare compare = nullptr;
    void* compareArg = nullptr;
    BtIntegerKeys integerKeys = BtIntegerKeys::None; // fixed format only
};

struct BtLevel {
    std::uint32_t block = 0;
    int position = 0;
};

// A descent: per level from the root, the block and the position chosen.
struct BtPath {
    int last = -1;
    std::array<BtLevel, QVT_BT_MAX_LEVELS> levels {};
};

// The leaf item a search or a step lands on.
struct BtItem {
    std::uint32_t block = 0;
    int position = 0;
    int payloadOffset = 0; // of the payload inside the block
    bool pastEnd = false;
    int keyLength = 0;
    std::array<std::uint8_t, QVT_BT_PAYLOAD_BYTES> payload {};
    std::array<std::uint8_t, QVT_BT_KEY_BYTES> key {};
};

// Called per leaf item of a range walk; a negative result stops it.
using qvt_bt_cross_fn = int (*)(void* arg, const BtItem& item);

class BtTree
{
public:
    // Checks the shape against the block size; -1 with the error set.
    [[nodiscard]] int open(const BtShape& shape);

    const BtShape& shape() const { return m_shape; }
    int usable() const { return m_usable; }
    int nodeMax() const { return m_nodeMax; }
    int leafMax() const { return m_leafMax; }
    int nodeItemSize() const { return m_shape.keySize + 4; }
    int leafItemSize() const { return m_shape.keySize + m_shape.payloadSize; }

    // Allocates an empty root leaf in the shape's class and owner; 0 on failure.
    static std::uint32_t createRoot(BlockManager* bm, std::uint32_t owner, int cls);

    // Descends from the root: 1 found, 0 not found, -1 failure. Mode 1 finds
    // the leftmost equal item.
    [[nodiscard]] int search(int mode, const std::uint8_t* key, BtPath* path, BtItem* item);
    // Path to the first position (edge 0) or past the last (edge 1).
    [[nodiscard]] int offset(int edge, BtPath* path);
    // Inserts a leaf item (payload then key) at the path's leaf position.
    [[nodiscard]] int insert(const std::uint8_t* item, int length, const BtPath& path);
    // Deletes the leaf item at the path's leaf position.
    [[nodiscard]] int remove(const BtPath& path);
    // Rewrites the payload of the leaf item at (block, position).
    [[nodiscard]] int writePayload(std::uint32_t block, int position, const std::uint8_t* payload);
    // Steps one item (direction 0 forward, 1 backward) within the bounds:
    // 1 with the item filled, 0 at a bound or the chain's end, -1 failure.
    [[nodiscard]] int fetch(
        BtLevel* current, const BtLevel& start, const BtLevel& end, bool endInclusive, int direction, BtItem* item);
    // Calls fn for every leaf item from start to end (none: the chain's end).
    [[nodiscard]] int cross(const BtLevel& start, const BtLevel* end, bool startInclusive, bool endInclusive,
        qvt_bt_cross_fn fn, void* arg);
    // Frees every block (drop) or every block below the root (empty).
    [[nodiscard]] int drop();
    [[nodiscard]] int empty();
    // Walks the whole tree checking order, counts, links and levels; the
    // number of leaf items, or -1 with the error set.
    [[nodiscard]] long long check();

private:
    struct Node;
    [[nodiscard]] int load(std::uint32_t block, Node* node, int items = -1);
    // Reads and checks the header and the item table of the node's bytes:
    // of its first `items` items when not negative, else of all of them
    // (only those items may then be addressed).
    [[nodiscard]] int parse(std::uint32_t block, std::uint32_t limit, Node* node, int items = -1) const;
    // node: the level's block, pinned in place of the one above.
    [[nodiscard]] int searchBlock(Node& node, std::uint32_t block, int mode, const std::uint8_t* key, int* position,
        std::uint32_t* child, bool* isNode, BtItem* item);
    [[nodiscard]] int searchNode(const Node& node, int mode, const std::uint8_t* key, int* position,
        std::uint32_t* child, bool* isNode, BtItem* item) const;
    // search() for integer keys: cached blocks under one hold of the block
    // manager's mutex, the rest pinned as descend() does.
    [[nodiscard]] int walkDown(int mode, const std::uint8_t* key, BtPath* path, BtItem* item);
    // search()'s pinned descent from block at level.
    [[nodiscard]] int descend(
        int level, std::uint32_t block, int mode, const std::uint8_t* key, BtPath* path, BtItem* item);
    [[nodiscard]] int insertBlock(std::uint32_t block, int position, const std::uint8_t* item, int length);
    [[nodiscard]] int splitBlock(std::uint32_t block, int position, bool isRoot, std::vector<std::uint8_t>* item);
    [[nodiscard]] int deleteBlock(std::uint32_t block, int position, bool isRoot);
    [[nodiscard]] int firstBlocks(std::array<std::uint32_t, QVT_BT_MAX_LEVELS>* firsts, int* levels);
    [[nodiscard]] int freeChain(std::uint32_t first);
    void fillItem(const Node& node, int position, bool pastEnd, BtItem* item) const;
    std::uint32_t total() const;
    void refresh();
    // Sizes the split buffers for the open shape.
    void prepareSplit();

    BtShape m_shape;
    int m_blockSize = 0;
    int m_usable = 0;
    int m_nodeMax = 0;
    int m_leafMax = 0;
    std::uint32_t m_total = 0;
    std::vector<std::uint8_t> m_scratch; // a split's items, sized at the first split
    std::vector<std::uint32_t> m_starts; // a split's item offsets in the scratch
};

} // namespace qbe
