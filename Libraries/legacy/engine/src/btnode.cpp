#include "legacy/engine/btnode.h"

#include "blockpin.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"

#include <algorithm>
#include <cstring>

namespace qbe
{

namespace
{

std::uint32_t get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
int get16(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8);
}
void put16(std::uint8_t* p, int v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int fail(int code)
{
    qvt_error_set(code);
    return -1;
}

// A tree block pinned for the tree's class and owner.
class Pin : public BlockPin
{
public:
    std::uint32_t get(const BtShape& s, std::uint32_t block) { return pin(s.bm, block, s.owner, s.cls); }
};

} // namespace

// A loaded, checked block: its header and the start of every item (the last
// entry is the bytes used).
struct BtTree::Node {
    Pin pin;
    std::uint8_t* viewed = nullptr; // a walk's block, in place of the pin's
    std::uint32_t number = 0;
    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    std::uint32_t right = 0;
    int count = 0;
    bool isNode = false;
    int itemSize = 0; // fixed format
    int width = 0; // child or payload bytes in front of the key
    // Left unset: only the entries of a loaded variable block are read.
    std::array<std::uint16_t, QVT_BT_VAR_MAX_ITEMS + 2> starts;

    // Fixed items are addressed by their size, variable ones by the table.
    int start(int i) const { return itemSize > 0 ? QVT_BT_HEADER + i * itemSize : starts[static_cast<std::size_t>(i)]; }
    std::uint8_t* bytes() const { return viewed ? viewed : pin.bytes(); }
    std::uint8_t* at(int i) const { return bytes() + start(i); }
    int length(int i) const { return start(i + 1) - start(i); }
    int used() const { return start(count) - QVT_BT_HEADER; }
    void header()
    {
        std::uint8_t* b = bytes();
        put32(b, previous);
        put32(b + 4, next);
        put32(b + 8, right);
        put32(b + 12, static_cast<std::uint32_t>(count));
    }
};

std::uint32_t BtTree::total() const
{
    return m_total;
}

void BtTree::refresh()
{
    // Read once per operation: blocks allocated during it lie beyond what
    // it loads by number.
    m_total = qvt_bm_total(m_shape.bm, m_shape.cls);
}

int BtTree::open(const BtShape& shape)
{
    if (!shape.bm || !shape.compare || shape.root == 0)
        return fail(QVT_E_BT_NULL);
    m_shape = shape;
    m_blockSize = static_cast<int>(qvt_bm_block_size(shape.bm));
    m_usable = m_blockSize - QVT_BT_HEADER;
    if (shape.payloadSize <= 0 || shape.payloadSize > QVT_BT_PAYLOAD_BYTES || m_usable <= 0)
        return fail(QVT_E_BT_NULL);
    if (!shape.variable) {
        if (shape.keySize <= 0 || shape.keySize > QVT_BT_KEY_BYTES || leafItemSize() * 2 > m_usable)
            return fail(QVT_E_BT_NULL);
        m_nodeMax = m_usable / nodeItemSize();
        m_leafMax = m_usable / leafItemSize();
    }
    if (m_shape.fillPercent < 1 || m_shape.fillPercent > 100)
        m_shape.fillPercent = 80;
    // The split buffers are sized at the first split: most opens of an
    // index make none, and clearing them at every open cost more than the
    // operation itself.
    m_scratch.clear();
    m_starts.clear();
    return 0;
}

void BtTree::prepareSplit()
{
    const std::size_t scratch = static_cast<std::size_t>(m_blockSize) * 2;
    const std::size_t starts = QVT_BT_VAR_MAX_ITEMS + 2 + static_cast<std::size_t>(std::max(m_nodeMax, m_leafMax)) + 2;
    if (m_scratch.size() != scratch)
        m_scratch.assign(scratch, 0);
    if (m_starts.size() != starts)
        m_starts.assign(starts, 0);
}

std::uint32_t BtTree::createRoot(BlockManager* bm, std::uint32_t owner, int cls)
{
    std::uint8_t* bytes = nullptr;
    const std::uint32_t block = qvt_bm_get_block(bm, 0, owner, cls, &bytes, 0);
    if (block == 0)
        return 0;
    std::memset(bytes, 0, QVT_BT_HEADER);
    if (qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0)
        return 0;
    return block;
}

int BtTree::load(std::uint32_t block, Node* node, int items)
{
    const std::uint32_t limit = total();
    if (block == 0 || block > limit)
        return fail(QVT_E_BT_DAMAGED);
    if (node->pin.get(m_shape, block) == 0)
        return -1;
    return parse(block, limit, node, items);
}

int BtTree::parse(std::uint32_t block, std::uint32_t limit, Node* node, int items) const
{
    const std::uint8_t* b = node->bytes();
    node->number = block;
    node->previous = get32(b);
    node->next = get32(b + 4);
    node->right = get32(b + 8);
    node->count = static_cast<std::int32_t>(get32(b + 12));
    node->isNode = node->right != 0;
    node->width = node->isNode ? 4 : m_shape.payloadSize;
    if (node->previous > limit || node->next > limit || node->right > limit || node->count < 0
        || node->previous == block || node->next == block || node->right == block)
        return fail(QVT_E_BT_DAMAGED);
    if (!m_shape.variable) {
        node->itemSize = node->isNode ? nodeItemSize() : leafItemSize();
        if (node->count > (node->isNode ? m_nodeMax : m_leafMax))
            return fail(QVT_E_BT_DAMAGED);
    } else {
        if (node->count > QVT_BT_VAR_MAX_ITEMS)
            return fail(QVT_E_BT_VAR_COUNT);
        int at = QVT_BT_HEADER;
        const int walked = items >= 0 && items < node->count ? items : node->count;
        for (int i = 0; i < walked; ++i) {
            node->starts[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(at);
            if (at + 2 > m_blockSize)
                return fail(QVT_E_BT_DAMAGED);
            const int length = get16(b + at);
            if (length < 2 + node->width + 1 || length > QVT_BT_VAR_MAX_ITEMS || at + length > m_blockSize)
                return fail(QVT_E_BT_DAMAGED);
            at += length;
        }
        node->starts[static_cast<std::size_t>(walked)] = static_cast<std::uint16_t>(at);
    }
    // Children are checked when they are loaded: a zero, a number beyond
    // the class or a loop ends there or at the 16-level cap.
    return 0;
}

namespace
{
// The key of an item in block format.
const std::uint8_t* keyOf(const std::uint8_t* item, int length, bool variable, int width, int keySize, int* keyLength)
{
    const int head = (variable ? 2 : 0) + width;
    *keyLength = variable ? length - head : keySize;
    return item + head;
}
std::uint32_t childOf(const std::uint8_t* item, bool variable)
{
    return get32(item + (variable ? 2 : 0));
}
} // namespace

void BtTree::fillItem(const Node& node, int position, bool pastEnd, BtItem* item) const
{
    if (!item)
        return;
    item->block = node.number;
    item->position = position;
    item->pastEnd = pastEnd;
    item->keyLength = 0;
    const int at = pastEnd ? position - 1 : position;
    if (at < 0 || at >= node.count)
        return;
    const std::uint8_t* p = node.at(at);
    const int head = m_shape.variable ? 2 : 0;
    item->payloadOffset = node.start(at) + head;
    std::memcpy(item->payload.data(), p + head, static_cast<std::size_t>(m_shape.payloadSize));
    int keyLength = 0;
    const std::uint8_t* key = keyOf(p, node.length(at), m_shape.variable, node.width, m_shape.keySize, &keyLength);
    item->keyLength = keyLength;
    std::memcpy(item->key.data(), key, static_cast<std::size_t>(keyLength));
}

namespace
{
// Binary search over count items with compare(i, &out) (the key against
// item i): the position (2 * position + found) or -1. Mode 1 takes the
// leftmost of equal items.
template <typename Compare> int locate(int count, int mode, const Compare& compare)
{
    int low = 0;
    int high = count - 1;
    int pos = 0;
    bool found = false;
    while (low <= high) {
        const int mid = (low + high) >> 1;
        int out = 0;
        if (compare(mid, &out) != 0)
            return -1;
        if (out < 0) {
            pos = mid;
            high = mid - 1;
        } else if (out > 0) {
            pos = mid + 1;
            low = mid + 1;
        } else {
            pos = mid;
            found = true;
            break;
        }
    }
    if (found && mode == 1 && pos > 0) {
        // The leftmost item not below the key.
        int lo = 0;
        int hi = pos;
        while (lo < hi) {
            const int mid = (lo + hi) >> 1;
            int out = 0;
            if (compare(mid, &out) != 0)
                return -1;
            if (out > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        pos = lo;
    }
    return pos * 2 + (found ? 1 : 0);
}

// Integer keys of fixed items, compared in place without the generic
// comparison: the first position whose key is not below the key (so the
// leftmost equal item, whatever the mode: a node's keys are unique), as
// 2 * position + found. The steps choose without branches, so that no
// misguessed comparison stalls them, and each step fetches the four items
// the step after next may compare, whichever way the two go: the block's
// items come from memory several at a time, not one per step.
template <typename T> int lowerBound(const std::uint8_t* first, int stride, int count, const std::uint8_t* keyBytes)
{
    if (count <= 0)
        return 0;
    T key;
    std::memcpy(&key, keyBytes, sizeof key);
    const auto keyAt = [&](int i) {
        T item;
        std::memcpy(&item, first + static_cast<std::ptrdiff_t>(i) * stride, sizeof item);
        return item;
    };
    const auto address = [&](int i) { return first + static_cast<std::ptrdiff_t>(i) * stride; };
    // A state (base, n) compares item base + n / 2 and goes on as
    // (base, n - n / 2) or (base + n / 2, n - n / 2). The fetches are written
    // out here: the compiler takes a function that only fetches for one
    // without effect and drops its calls.
    int base = 0;
    int n = count;
    {
        const int half = n >> 1;
        const int rest = n - half;
        __builtin_prefetch(address(rest >> 1));
        __builtin_prefetch(address(half + (rest >> 1)));
    }
    while (n > 1) {
        const int half = n >> 1;
        const int rest = n - half;
        const int half1 = rest >> 1;
        const int rest1 = rest - half1;
        if (rest1 > 1) {
            const int probe = rest1 >> 1;
            __builtin_prefetch(address(base + probe));
            __builtin_prefetch(address(base + half1 + probe));
            __builtin_prefetch(address(base + half + probe));
            __builtin_prefetch(address(base + half + half1 + probe));
        }
        base = keyAt(base + half) < key ? base + half : base;
        n = rest;
    }
    const int pos = base + (keyAt(base) < key ? 1 : 0);
    const int found = pos < count && keyAt(pos) == key ? 1 : 0;
    return pos * 2 + found;
}

} // namespace

int BtTree::searchBlock(Node& node, std::uint32_t block, int mode, const std::uint8_t* key, int* position,
    std::uint32_t* child, bool* isNode, BtItem* item)
{
    if (load(block, &node) != 0)
        return -1;
    return searchNode(node, mode, key, position, child, isNode, item);
}

int BtTree::searchNode(const Node& node, int mode, const std::uint8_t* key, int* position, std::uint32_t* child,
    bool* isNode, BtItem* item) const
{
    *isNode = node.isNode;
    int pos = 0;
    int found = 0;
    const std::uint8_t* first = node.bytes() + QVT_BT_HEADER + node.width;
    switch (node.itemSize > 0 ? m_shape.integerKeys : BtIntegerKeys::None) {
    case BtIntegerKeys::Int32:
        found = lowerBound<std::int32_t>(first, node.itemSize, node.count, key);
        break;
    case BtIntegerKeys::UInt32:
        found = lowerBound<std::uint32_t>(first, node.itemSize, node.count, key);
        break;
    case BtIntegerKeys::UInt16:
        found = lowerBound<std::uint16_t>(first, node.itemSize, node.count, key);
        break;
    case BtIntegerKeys::None: {
        const auto compare = [&](int i, int* out) {
            int keyLength = 0;
            const std::uint8_t* k
                = keyOf(node.at(i), node.length(i), m_shape.variable, node.width, m_shape.keySize, &keyLength);
            return m_shape.compare(m_shape.compareArg, key, k, keyLength, out);
        };
        found = locate(node.count, mode, compare);
        break;
    }
    }
    if (found < 0)
        return -1;
    pos = found >> 1;
    found &= 1;
    *position = pos;
    if (node.isNode)
        *child = pos < node.count ? childOf(node.at(pos), m_shape.variable) : node.right;
    else if (pos < node.count)
        fillItem(node, pos, false, item);
    else
        fillItem(node, node.count, true, item);
    return found;
}

// Integer keys are compared in place and call out to nothing, so their
// descent through cached blocks is one walk under the block manager's mutex:
// every block is checked as in any other descent, but read in place, with no
// pin and no lock of its own. The first block that is not cached ends the
// walk, and the rest of the descent pins its blocks, so that no drive read
// happens while the mutex is held for the whole walk.
int BtTree::walkDown(int mode, const std::uint8_t* key, BtPath* path, BtItem* item)
{
    BlockWalk walk(m_shape.bm, m_shape.cls);
    const std::uint32_t limit = walk.total();
    std::uint32_t block = m_shape.root;
    Node node;
    for (int level = 0; level < QVT_BT_MAX_LEVELS; ++level) {
        // A block out of range is refused by the pinned descent as well.
        node.viewed = block != 0 && block <= limit ? walk.cached(block) : nullptr;
        if (!node.viewed) {
            walk.end();
            refresh();
            return descend(level, block, mode, key, path, item);
        }
        if (parse(block, limit, &node) != 0)
            return -1;
        int position = 0;
        std::uint32_t child = 0;
        bool isNode = false;
        const int found = searchNode(node, mode, key, &position, &child, &isNode, item);
        if (found < 0)
            return -1;
        path->levels[static_cast<std::size_t>(level)] = { block, position };
        path->last = level;
        if (!isNode)
            return found;
        block = child;
    }
    return fail(QVT_E_BT_DEPTH);
}

int BtTree::descend(int level, std::uint32_t block, int mode, const std::uint8_t* key, BtPath* path, BtItem* item)
{
    Node node;
    for (; level < QVT_BT_MAX_LEVELS; ++level) {
        int position = 0;
        std::uint32_t child = 0;
        bool isNode = false;
        const int found = searchBlock(node, block, mode, key, &position, &child, &isNode, item);
        if (found < 0)
            return -1;
        path->levels[static_cast<std::size_t>(level)] = { block, position };
        path->last = level;
        if (!isNode)
            return found;
        block = child;
    }
    return fail(QVT_E_BT_DEPTH);
}

int BtTree::search(int mode, const std::uint8_t* key, BtPath* path, BtItem* item)
{
    if (!key || !path)
        return fail(QVT_E_BT_NULL);
    if (!m_shape.variable && m_shape.integerKeys != BtIntegerKeys::None)
        return walkDown(mode, key, path, item);
    refresh();
    return descend(0, m_shape.root, mode, key, path, item);
}

int BtTree::offset(int edge, BtPath* path)
{
    refresh();
    if (!path)
        return fail(QVT_E_BT_NULL);
    std::uint32_t block = m_shape.root;
    for (int level = 0; level < QVT_BT_MAX_LEVELS; ++level) {
        Node node;
        if (load(block, &node) != 0)
            return -1;
        const int position = edge == 0 ? 0 : node.count;
        path->levels[static_cast<std::size_t>(level)] = { block, position };
        path->last = level;
        if (!node.isNode)
            return 0;
        block = edge == 0 && node.count > 0 ? childOf(node.at(0), m_shape.variable) : node.right;
    }
    return fail(QVT_E_BT_DEPTH);
}

int BtTree::insertBlock(std::uint32_t block, int position, const std::uint8_t* item, int length)
{
    Node node;
    if (load(block, &node) != 0)
        return -1;
    if (position < 0 || position > node.count)
        return fail(QVT_E_BT_DAMAGED);
    if (!m_shape.variable) {
        if (node.count >= (node.isNode ? m_nodeMax : m_leafMax))
            return 1;
    } else if (m_usable - node.used() < length || node.count >= QVT_BT_VAR_MAX_ITEMS) {
        return 1;
    }
    std::uint8_t* at = node.at(position);
    const int tail = node.start(node.count) - node.start(position);
    std::memmove(at + length, at, static_cast<std::size_t>(tail));
    std::memcpy(at, item, static_cast<std::size_t>(length));
    ++node.count;
    node.header();
    node.pin.changed();
    return node.pin.release();
}

int BtTree::splitBlock(std::uint32_t block, int position, bool isRoot, std::vector<std::uint8_t>* item)
{
    prepareSplit();
    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    std::uint32_t right = 0;
    bool isNode = false;
    int n = 0;
    int width = 0;
    {
        Node node;
        if (load(block, &node) != 0)
            return -1;
        if (position < 0 || position > node.count)
            return fail(QVT_E_BT_DAMAGED);
        previous = node.previous;
        next = node.next;
        right = node.right;
        isNode = node.isNode;
        width = node.width;
        // Every item of the block with the new one in its place, in the scratch.
        std::size_t at = 0;
        auto add = [&](const std::uint8_t* p, int length) {
            m_starts[static_cast<std::size_t>(n++)] = static_cast<std::uint32_t>(at);
            std::memcpy(m_scratch.data() + at, p, static_cast<std::size_t>(length));
            at += static_cast<std::size_t>(length);
        };
        for (int i = 0; i < node.count; ++i) {
            if (i == position)
                add(item->data(), static_cast<int>(item->size()));
            add(node.at(i), node.length(i));
        }
        if (position == node.count)
            add(item->data(), static_cast<int>(item->size()));
        m_starts[static_cast<std::size_t>(n)] = static_cast<std::uint32_t>(at);
    }
    auto bytes = [&](int from, int to) {
        return static_cast<int>(m_starts[static_cast<std::size_t>(to)] - m_starts[static_cast<std::size_t>(from)]);
    };
    // The split point: the fill share, moved so that both halves fit.
    int left = 0;
    if (!m_shape.variable) {
        const int max = isNode ? m_nodeMax : m_leafMax;
        left = max * m_shape.fillPercent / 100;
        left = std::clamp(left, std::max(1, n - max), std::min(max, n - 1));
    } else {
        const int threshold = bytes(0, n) * m_shape.fillPercent / 100;
        left = n;
        for (int i = 0; i < n; ++i)
            if (static_cast<int>(m_starts[static_cast<std::size_t>(i)]) >= threshold) {
                left = i;
                break;
            }
        left = std::clamp(left, 1, n - 1);
        while (left > 1 && (bytes(0, left) > m_usable || left > QVT_BT_VAR_MAX_ITEMS))
            --left;
        while (left < n - 1 && (bytes(left, n) > m_usable || n - left > QVT_BT_VAR_MAX_ITEMS))
            ++left;
        if (bytes(0, left) > m_usable || bytes(left, n) > m_usable)
            return fail(QVT_E_BT_DAMAGED);
    }
    // The separator: the left half's block and its last key.
    const std::uint8_t* last = m_scratch.data() + m_starts[static_cast<std::size_t>(left - 1)];
    int keyLength = 0;
    const std::uint8_t* key = keyOf(last, bytes(left - 1, left), m_shape.variable, width, m_shape.keySize, &keyLength);
    std::vector<std::uint8_t> separator(static_cast<std::size_t>((m_shape.variable ? 2 : 0) + 4 + keyLength));
    std::uint8_t* s = separator.data();
    if (m_shape.variable) {
        put16(s, keyLength + 6);
        s += 2;
    }
    std::memcpy(s + 4, key, static_cast<std::size_t>(keyLength));

    Node leftNode;
    leftNode.pin.get(m_shape, 0);
    if (leftNode.pin.number() == 0)
        return -1;
    const std::uint32_t leftBlock = leftNode.pin.number();
    put32(s, leftBlock);
    Node rightNode;
    std::uint32_t rightBlock = block;
    if (isRoot) {
        if (rightNode.pin.get(m_shape, 0) == 0)
            return -1;
        rightBlock = rightNode.pin.number();
    } else if (rightNode.pin.get(m_shape, block) == 0) {
        return -1;
    }
    // The left half; a node's last item gives its child as the rightmost.
    int leftItems = left;
    leftNode.right = 0;
    if (isNode) {
        --leftItems;
        leftNode.right = childOf(last, m_shape.variable);
    }
    std::memcpy(leftNode.pin.bytes() + QVT_BT_HEADER, m_scratch.data(), static_cast<std::size_t>(bytes(0, leftItems)));
    leftNode.previous = isRoot ? 0 : previous;
    leftNode.next = rightBlock;
    leftNode.count = leftItems;
    leftNode.header();
    std::memcpy(rightNode.pin.bytes() + QVT_BT_HEADER, m_scratch.data() + m_starts[static_cast<std::size_t>(left)],
        static_cast<std::size_t>(bytes(left, n)));
    rightNode.previous = leftBlock;
    rightNode.next = isRoot ? 0 : next;
    rightNode.right = right;
    rightNode.count = n - left;
    rightNode.header();
    rightNode.pin.changed();
    leftNode.pin.changed();
    if (rightNode.pin.release() != 0 || leftNode.pin.release() != 0)
        return -1;
    if (isRoot) {
        Node root;
        if (root.pin.get(m_shape, block) == 0)
            return -1;
        root.previous = 0;
        root.next = 0;
        root.right = rightBlock;
        root.count = 1;
        root.header();
        std::memcpy(root.pin.bytes() + QVT_BT_HEADER, separator.data(), separator.size());
        root.pin.changed();
        if (root.pin.release() != 0)
            return -1;
    } else if (previous != 0) {
        Node before;
        if (load(previous, &before) != 0)
            return -1;
        before.next = leftBlock;
        before.header();
        before.pin.changed();
        if (before.pin.release() != 0)
            return -1;
    }
    *item = std::move(separator);
    return 0;
}

int BtTree::insert(const std::uint8_t* item, int length, const BtPath& path)
{
    refresh();
    if (!item || path.last < 0 || path.last >= QVT_BT_MAX_LEVELS)
        return fail(QVT_E_BT_NULL);
    std::vector<std::uint8_t> bytes;
    if (m_shape.variable) {
        if (length + 2 > QVT_BT_VAR_MAX_ITEMS || length <= m_shape.payloadSize)
            return fail(QVT_E_BT_VAR_COUNT);
        bytes.resize(static_cast<std::size_t>(length) + 2);
        put16(bytes.data(), length + 2);
        std::memcpy(bytes.data() + 2, item, static_cast<std::size_t>(length));
    } else {
        if (length != leafItemSize())
            return fail(QVT_E_BT_NULL);
        bytes.assign(item, item + length);
    }
    for (int level = path.last; level >= 0; --level) {
        const BtLevel& at = path.levels[static_cast<std::size_t>(level)];
        const int result = insertBlock(at.block, at.position, bytes.data(), static_cast<int>(bytes.size()));
        if (result <= 0)
            return result;
        if (splitBlock(at.block, at.position, level == 0, &bytes) != 0)
            return -1;
        if (level == 0)
            return 0;
    }
    return 0;
}

int BtTree::deleteBlock(std::uint32_t block, int position, bool isRoot)
{
    Node node;
    if (load(block, &node) != 0)
        return -1;
    if (isRoot && node.count == 0) {
        node.right = 0;
        node.header();
        node.pin.changed();
        return node.pin.release();
    }
    if (position < 0 || position > node.count || (!node.isNode && position == node.count))
        return fail(QVT_E_BT_DAMAGED);
    if (!isRoot && ((!node.isNode && node.count == 1) || (node.isNode && node.count == 0))) {
        // Unlinked from its level before it joins the free chain.
        const std::uint32_t previous = node.previous;
        const std::uint32_t next = node.next;
        if (node.pin.free() != 0)
            return -1;
        if (previous != 0) {
            Node before;
            if (load(previous, &before) != 0)
                return -1;
            before.next = next;
            before.header();
            before.pin.changed();
            if (before.pin.release() != 0)
                return -1;
        }
        if (next != 0) {
            Node after;
            if (load(next, &after) != 0)
                return -1;
            after.previous = previous;
            after.header();
            after.pin.changed();
            if (after.pin.release() != 0)
                return -1;
        }
        return 1;
    }
    if (node.isNode && position == node.count) {
        node.right = childOf(node.at(node.count - 1), m_shape.variable);
        position = node.count - 1;
    }
    std::uint8_t* at = node.at(position);
    const int length = node.length(position);
    const int tail = node.start(node.count) - node.start(position) - length;
    std::memmove(at, at + length, static_cast<std::size_t>(tail));
    --node.count;
    node.header();
    node.pin.changed();
    return node.pin.release();
}

int BtTree::remove(const BtPath& path)
{
    refresh();
    if (path.last < 0 || path.last >= QVT_BT_MAX_LEVELS)
        return fail(QVT_E_BT_NULL);
    for (int level = path.last; level >= 0; --level) {
        const BtLevel& at = path.levels[static_cast<std::size_t>(level)];
        const int result = deleteBlock(at.block, at.position, level == 0);
        if (result <= 0)
            return result;
    }
    return 0;
}

int BtTree::writePayload(std::uint32_t block, int position, const std::uint8_t* payload)
{
    refresh();
    Node node;
    // Only the items up to the one rewritten are walked and checked: the
    // rest of the block is not read.
    if (position < 0)
        return fail(QVT_E_BT_DAMAGED);
    if (load(block, &node, std::min(position, QVT_BT_VAR_MAX_ITEMS) + 1) != 0)
        return -1;
    if (node.isNode || position >= node.count)
        return fail(QVT_E_BT_DAMAGED);
    std::memcpy(node.at(position) + (m_shape.variable ? 2 : 0), payload, static_cast<std::size_t>(m_shape.payloadSize));
    node.pin.changed();
    return node.pin.release();
}

int BtTree::fetch(
    BtLevel* current, const BtLevel& start, const BtLevel& end, bool endInclusive, int direction, BtItem* item)
{
    refresh();
    if (!current)
        return fail(QVT_E_BT_NULL);
    auto beyond = [&](std::uint32_t block, int position) {
        if (direction == 0)
            return block == end.block && (endInclusive ? position > end.position : position >= end.position);
        return block == start.block && position < start.position;
    };
    std::uint32_t block = current->block;
    int position = current->position + (direction == 0 ? 1 : -1);
    if (beyond(block, position))
        return 0;
    Node node;
    if (load(block, &node) != 0)
        return -1;
    const std::uint32_t limit = total();
    for (std::uint32_t steps = 0; position < 0 || position >= node.count; ++steps) {
        const std::uint32_t other = direction == 0 ? node.next : node.previous;
        if (other == 0 || steps > limit)
            return steps > limit ? fail(QVT_E_BT_DAMAGED) : 0;
        if (load(other, &node) != 0)
            return -1;
        if (node.isNode)
            return fail(QVT_E_BT_DAMAGED);
        block = other;
        position = direction == 0 ? 0 : node.count - 1;
        if (beyond(block, position))
            return 0;
    }
    fillItem(node, position, false, item);
    *current = { block, position };
    return 1;
}

int BtTree::cross(
    const BtLevel& start, const BtLevel* end, bool startInclusive, bool endInclusive, qvt_bt_cross_fn fn, void* arg)
{
    refresh();
    if (!fn)
        return fail(QVT_E_BT_NULL);
    std::uint32_t block = start.block;
    int position = start.position + (startInclusive ? 0 : 1);
    const std::uint32_t limit = total();
    BtItem item;
    for (std::uint32_t steps = 0; block != 0; ++steps) {
        if (steps > limit)
            return fail(QVT_E_BT_DAMAGED);
        Node node;
        if (load(block, &node) != 0)
            return -1;
        if (node.isNode)
            return fail(QVT_E_BT_DAMAGED);
        for (; position < node.count; ++position) {
            if (end && block == end->block && (endInclusive ? position > end->position : position >= end->position))
                return 0;
            fillItem(node, position, false, &item);
            if (fn(arg, item) < 0)
                return -1;
        }
        if (end && block == end->block)
            return 0;
        block = node.next;
        position = 0;
    }
    return 0;
}

int BtTree::firstBlocks(std::array<std::uint32_t, QVT_BT_MAX_LEVELS>* firsts, int* levels)
{
    BtPath path;
    if (offset(0, &path) != 0)
        return -1;
    *levels = path.last + 1;
    for (int i = 0; i < *levels; ++i)
        (*firsts)[static_cast<std::size_t>(i)] = path.levels[static_cast<std::size_t>(i)].block;
    return 0;
}

int BtTree::freeChain(std::uint32_t first)
{
    const std::uint32_t limit = total();
    std::uint32_t block = first;
    for (std::uint32_t steps = 0; block != 0; ++steps) {
        if (steps > limit)
            return fail(QVT_E_BT_DAMAGED);
        Node node;
        if (load(block, &node) != 0)
            return -1;
        block = node.next;
        if (node.pin.free() != 0)
            return -1;
    }
    return 0;
}

int BtTree::drop()
{
    refresh();
    std::array<std::uint32_t, QVT_BT_MAX_LEVELS> firsts {};
    int levels = 0;
    if (firstBlocks(&firsts, &levels) != 0)
        return -1;
    for (int i = levels - 1; i >= 0; --i)
        if (freeChain(firsts[static_cast<std::size_t>(i)]) != 0)
            return -1;
    return 0;
}

int BtTree::empty()
{
    refresh();
    std::array<std::uint32_t, QVT_BT_MAX_LEVELS> firsts {};
    int levels = 0;
    if (firstBlocks(&firsts, &levels) != 0)
        return -1;
    for (int i = levels - 1; i >= 1; --i)
        if (freeChain(firsts[static_cast<std::size_t>(i)]) != 0)
            return -1;
    Pin root;
    if (root.get(m_shape, m_shape.root) == 0)
        return -1;
    std::memset(root.bytes(), 0, QVT_BT_HEADER);
    root.changed();
    return root.release();
}

long long BtTree::check()
{
    refresh();
    std::array<std::uint32_t, QVT_BT_MAX_LEVELS> firsts {};
    int levels = 0;
    if (firstBlocks(&firsts, &levels) != 0)
        return -1;
    const std::uint32_t limit = total();
    std::vector<std::uint32_t> children; // of the level above, in order
    std::vector<std::uint8_t> lastKey;
    long long leafItems = 0;
    for (int level = 0; level < levels; ++level) {
        std::vector<std::uint32_t> next;
        std::uint32_t block = firsts[static_cast<std::size_t>(level)];
        std::uint32_t previous = 0;
        std::size_t index = 0;
        lastKey.clear();
        for (std::uint32_t steps = 0; block != 0; ++steps) {
            Node node;
            if (steps > limit || load(block, &node) != 0 || node.previous != previous
                || node.isNode != (level + 1 < levels))
                return fail(QVT_E_BT_DAMAGED);
            if (level > 0 && (index >= children.size() || children[index] != block))
                return fail(QVT_E_BT_DAMAGED);
            ++index;
            if (level > 0 && !node.isNode && node.count == 0)
                return fail(QVT_E_BT_DAMAGED);
            for (int i = 0; i < node.count; ++i) {
                int keyLength = 0;
                const std::uint8_t* k
                    = keyOf(node.at(i), node.length(i), m_shape.variable, node.width, m_shape.keySize, &keyLength);
                if (!lastKey.empty() && !node.isNode) {
                    int out = 0;
                    if (m_shape.compare(m_shape.compareArg, lastKey.data(), k, keyLength, &out) != 0)
                        return -1;
                    if (out > 0)
                        return fail(QVT_E_BT_DAMAGED);
                }
                if (!node.isNode)
                    lastKey.assign(k, k + keyLength);
                if (node.isNode)
                    next.push_back(childOf(node.at(i), m_shape.variable));
            }
            if (node.isNode)
                next.push_back(node.right);
            else
                leafItems += node.count;
            previous = block;
            block = node.next;
        }
        if (level > 0 && index != children.size())
            return fail(QVT_E_BT_DAMAGED);
        children = std::move(next);
    }
    return leafItems;
}

} // namespace qbe
