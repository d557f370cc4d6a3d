#include "legacy/engine/ibt.h"

#include "legacy/engine/qvt.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qbe
{

namespace
{

std::uint32_t get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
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

bool validShape(const IbtShape* s)
{
    return s && s->blocks && s->keyLength > 0 && s->keyLength <= QVT_IBT_MAX_KEY && s->payloadLength >= 0
        && s->headerOffset >= 0 && s->areaSize > 16 && qvt_ibt_leaf_max(*s) >= 2 && qvt_ibt_node_max(*s) >= 2;
}

// A pinned, checked block of the tree, handed back when it goes.
class Block
{
public:
    explicit Block(const IbtShape* s)
        : m_s(s)
    {
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { static_cast<void>(release()); }

    [[nodiscard]] int load(std::uint32_t block)
    {
        static_cast<void>(release());
        const std::uint32_t total = m_s->blocks->total();
        if (block == 0 || block > total)
            return fail(QVT_E_IBT_DAMAGED);
        std::uint8_t* bytes = nullptr;
        if (m_s->blocks->getBlock(block, &bytes) < 0 || !bytes)
            return -1;
        m_bytes = bytes;
        m_number = block;
        const std::uint8_t* h = head();
        previous = get32(h);
        next = get32(h + 4);
        right = get32(h + 8);
        count = static_cast<std::int32_t>(get32(h + 12));
        if (previous > total || next > total || right > total || count < 0 || count > max() || right == block
            || next == block || previous == block)
            return fail(QVT_E_IBT_DAMAGED);
        if (isNode())
            for (int i = 0; i < count; ++i) {
                const std::uint32_t c = child(i);
                if (c == 0 || c > total || c == block)
                    return fail(QVT_E_IBT_DAMAGED);
            }
        return 0;
    }
    [[nodiscard]] int fresh()
    {
        static_cast<void>(release());
        std::uint8_t* bytes = nullptr;
        m_number = m_s->blocks->newBlock(&bytes);
        if (m_number == 0 || !bytes)
            return -1;
        m_bytes = bytes;
        previous = next = right = 0;
        count = 0;
        return 0;
    }
    [[nodiscard]] int release()
    {
        if (!m_bytes)
            return 0;
        std::uint8_t* bytes = m_bytes;
        m_bytes = nullptr;
        return m_changed ? m_s->blocks->releaseChanged(bytes) : m_s->blocks->release(bytes);
    }
    [[nodiscard]] int write()
    {
        std::uint8_t* h = head();
        put32(h, previous);
        put32(h + 4, next);
        put32(h + 8, right);
        put32(h + 12, static_cast<std::uint32_t>(count));
        m_changed = true;
        return release();
    }
    [[nodiscard]] int free()
    {
        std::uint8_t* bytes = m_bytes;
        m_bytes = nullptr;
        return m_s->blocks->freeBlock(m_number, bytes);
    }

    bool isNode() const { return right != 0; }
    int itemSize() const { return (isNode() ? 4 : m_s->payloadLength) + m_s->keyLength; }
    int max() const { return isNode() ? qvt_ibt_node_max(*m_s) : qvt_ibt_leaf_max(*m_s); }
    std::uint8_t* head() const { return m_bytes + m_s->headerOffset; }
    std::uint8_t* item(int i) const { return head() + 16 + i * itemSize(); }
    const std::uint8_t* key(int i) const { return item(i) + (isNode() ? 4 : m_s->payloadLength); }
    std::uint32_t child(int i) const { return get32(item(i)); }
    std::uint32_t number() const { return m_number; }

    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    std::uint32_t right = 0;
    int count = 0;

private:
    const IbtShape* m_s;
    std::uint8_t* m_bytes = nullptr;
    std::uint32_t m_number = 0;
    bool m_changed = false;
};

int compareAt(const IbtShape* s, const Block& b, const std::uint8_t* key, int i, int* out)
{
    return s->blocks->compare(key, b.key(i), s->keyLength, s->compareParam, out) < 0 ? -1 : 0;
}

// One block's search: 1 found, 0 not, -1 failure.
int searchBlock(const IbtShape* s, const Block& b, const std::uint8_t* key, int* position)
{
    if (b.count == 0) {
        *position = 0;
        return 0;
    }
    int out = 0;
    if (compareAt(s, b, key, b.count - 1, &out) != 0)
        return -1;
    if (out == 0) {
        *position = b.count - 1;
        return 1;
    }
    if (out > 0) {
        *position = b.count;
        return 0;
    }
    int low = 0;
    int high = b.count - 1;
    while (low <= high) {
        const int mid = (low + high) >> 1;
        if (compareAt(s, b, key, mid, &out) != 0)
            return -1;
        if (out < 0)
            high = mid - 1;
        else if (out > 0)
            low = mid + 1;
        else {
            *position = mid;
            return 1;
        }
    }
    *position = low;
    return 0;
}

int descendEdge(std::uint32_t root, int direction, IbtPath* path, Block* leaf)
{
    std::uint32_t block = root;
    for (int level = 0; level < QVT_IBT_MAX_LEVELS; ++level) {
        if (leaf->load(block) != 0)
            return -1;
        const int position = direction == 0 ? 0 : leaf->count;
        path->block[static_cast<std::size_t>(level)] = block;
        path->position[static_cast<std::size_t>(level)] = position;
        path->last = level;
        if (!leaf->isNode())
            return 0;
        block = direction == 0 && leaf->count > 0 ? leaf->child(0) : leaf->right;
    }
    return fail(QVT_E_IBT_DEPTH);
}

// Inserts an item into one block: 0 done, 1 full, -1 failure.
int insertBlock(const IbtShape* s, std::uint32_t block, int position, const std::uint8_t* item)
{
    Block b(s);
    if (b.load(block) != 0)
        return -1;
    if (position < 0 || position > b.count)
        return fail(QVT_E_IBT_DAMAGED);
    if (b.count >= b.max())
        return 1;
    const int size = b.itemSize();
    std::memmove(b.item(position + 1), b.item(position), static_cast<std::size_t>((b.count - position) * size));
    std::memcpy(b.item(position), item, static_cast<std::size_t>(size));
    ++b.count;
    return b.write();
}

// Splits a full block around the new item; the separator comes back in item.
int splitBlock(const IbtShape* s, std::uint32_t block, int position, bool isRoot, std::vector<std::uint8_t>* item)
{
    std::vector<std::uint8_t> all;
    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    std::uint32_t right = 0;
    bool isNode = false;
    int size = 0;
    int max = 0;
    {
        Block b(s);
        if (b.load(block) != 0)
            return -1;
        if (position < 0 || position > b.count)
            return fail(QVT_E_IBT_DAMAGED);
        previous = b.previous;
        next = b.next;
        right = b.right;
        isNode = b.isNode();
        size = b.itemSize();
        max = b.max();
        all.assign(b.item(0), b.item(b.count));
        all.insert(all.begin() + position * size, item->begin(), item->end());
    }
    const int n = static_cast<int>(all.size()) / size;
    const int left = std::clamp(max * s->fillPercent / 100, std::max(1, n - max), std::min(max, n - 1));
    const std::uint8_t* last = all.data() + (left - 1) * size;
    std::vector<std::uint8_t> separator(static_cast<std::size_t>(4 + s->keyLength));
    std::memcpy(separator.data() + 4, last + (isNode ? 4 : s->payloadLength), static_cast<std::size_t>(s->keyLength));

    Block l(s);
    if (l.fresh() != 0)
        return -1;
    Block r(s);
    if (isRoot ? r.fresh() != 0 : r.load(block) != 0)
        return -1;
    put32(separator.data(), l.number());
    int leftItems = left;
    l.right = 0;
    if (isNode) {
        --leftItems;
        l.right = get32(last);
    }
    l.previous = isRoot ? 0 : previous;
    l.next = r.number();
    l.count = leftItems;
    std::memcpy(l.item(0), all.data(), static_cast<std::size_t>(leftItems * size));
    r.previous = l.number();
    r.next = isRoot ? 0 : next;
    r.right = right;
    r.count = n - left;
    std::memcpy(r.item(0), all.data() + left * size, static_cast<std::size_t>((n - left) * size));
    const std::uint32_t rightNumber = r.number();
    if (r.write() != 0 || l.write() != 0)
        return -1;
    if (isRoot) {
        Block root(s);
        if (root.load(block) != 0)
            return -1;
        root.previous = root.next = 0;
        root.right = rightNumber;
        root.count = 1;
        std::memcpy(root.item(0), separator.data(), separator.size());
        if (root.write() != 0)
            return -1;
    } else if (previous != 0) {
        Block before(s);
        if (before.load(previous) != 0)
            return -1;
        before.next = l.number();
        if (before.write() != 0)
            return -1;
    }
    *item = std::move(separator);
    return 0;
}

int deleteBlock(const IbtShape* s, std::uint32_t block, int position, bool isRoot)
{
    Block b(s);
    if (b.load(block) != 0)
        return -1;
    if (isRoot && b.count == 0) {
        b.right = 0;
        return b.write();
    }
    if (position < 0 || position > b.count || (!b.isNode() && position == b.count))
        return fail(QVT_E_IBT_DAMAGED);
    if (!isRoot && ((!b.isNode() && b.count == 1) || (b.isNode() && b.count == 0))) {
        const std::uint32_t previous = b.previous;
        const std::uint32_t next = b.next;
        if (b.free() != 0)
            return -1;
        if (previous != 0) {
            Block before(s);
            if (before.load(previous) != 0)
                return -1;
            before.next = next;
            if (before.write() != 0)
                return -1;
        }
        if (next != 0) {
            Block after(s);
            if (after.load(next) != 0)
                return -1;
            after.previous = previous;
            if (after.write() != 0)
                return -1;
        }
        return 1;
    }
    if (b.isNode() && position == b.count) {
        b.right = b.child(b.count - 1);
        position = b.count - 1;
    }
    const int size = b.itemSize();
    std::memmove(b.item(position), b.item(position + 1), static_cast<std::size_t>((b.count - position - 1) * size));
    --b.count;
    return b.write();
}

} // namespace

int qvt_ibt_leaf_max(const IbtShape& s)
{
    return (s.areaSize - 16) / std::max(1, s.payloadLength + s.keyLength);
}

int qvt_ibt_node_max(const IbtShape& s)
{
    return (s.areaSize - 16) / (4 + s.keyLength);
}

std::uint32_t qvt_ibt_create(const IbtShape* s)
{
    if (!validShape(s)) {
        qvt_error_set(QVT_E_IBT_ARG);
        return 0;
    }
    Block b(s);
    if (b.fresh() != 0)
        return 0;
    const std::uint32_t number = b.number();
    return b.write() == 0 ? number : 0;
}

std::uint32_t qvt_ibt_create_copy(const IbtShape* s, const std::uint8_t* items, int count)
{
    if (!validShape(s) || !items || count < 1 || count > qvt_ibt_leaf_max(*s)) {
        qvt_error_set(QVT_E_IBT_ARG);
        return 0;
    }
    Block b(s);
    if (b.fresh() != 0)
        return 0;
    b.count = count;
    std::memcpy(b.item(0), items, static_cast<std::size_t>(count * b.itemSize()));
    const std::uint32_t number = b.number();
    return b.write() == 0 ? number : 0;
}

int qvt_ibt_search(const IbtShape* s, std::uint32_t root, const std::uint8_t* key, std::uint8_t* payload, IbtPath* path)
{
    if (!validShape(s) || root == 0 || !key) {
        qvt_error_set(QVT_E_IBT_ARG);
        return 0;
    }
    IbtPath local;
    IbtPath* p = path ? path : &local;
    std::uint32_t block = root;
    for (int level = 0; level < QVT_IBT_MAX_LEVELS; ++level) {
        Block b(s);
        if (b.load(block) != 0)
            return -1;
        int position = 0;
        const int found = searchBlock(s, b, key, &position);
        if (found < 0)
            return -1;
        p->block[static_cast<std::size_t>(level)] = block;
        p->position[static_cast<std::size_t>(level)] = position;
        p->last = level;
        if (!b.isNode()) {
            if (found == 1 && payload && s->payloadLength > 0)
                std::memcpy(payload, b.item(position), static_cast<std::size_t>(s->payloadLength));
            return found;
        }
        block = position < b.count ? b.child(position) : b.right;
    }
    return fail(QVT_E_IBT_DEPTH);
}

int qvt_ibt_insert(
    const IbtShape* s, std::uint32_t root, const std::uint8_t* key, const std::uint8_t* payload, IbtPath* path)
{
    if (!validShape(s) || root == 0 || !key)
        return fail(QVT_E_IBT_ARG);
    IbtPath local;
    if (!path) {
        const int found = qvt_ibt_search(s, root, key, nullptr, &local);
        if (found != 0)
            return found;
        path = &local;
    }
    if (path->last < 0 || path->last >= QVT_IBT_MAX_LEVELS)
        return fail(QVT_E_IBT_ARG);
    std::vector<std::uint8_t> item(static_cast<std::size_t>(s->payloadLength + s->keyLength));
    if (s->payloadLength > 0 && payload)
        std::memcpy(item.data(), payload, static_cast<std::size_t>(s->payloadLength));
    std::memcpy(item.data() + s->payloadLength, key, static_cast<std::size_t>(s->keyLength));
    for (int level = path->last; level >= 0; --level) {
        const std::uint32_t block = path->block[static_cast<std::size_t>(level)];
        const int position = path->position[static_cast<std::size_t>(level)];
        const int result = insertBlock(s, block, position, item.data());
        if (result <= 0)
            return result;
        if (splitBlock(s, block, position, level == 0, &item) != 0)
            return -1;
    }
    return 0;
}

int qvt_ibt_delete(const IbtShape* s, std::uint32_t root, const std::uint8_t* key)
{
    if (!validShape(s) || root == 0 || !key)
        return fail(QVT_E_IBT_ARG);
    IbtPath path;
    const int found = qvt_ibt_search(s, root, key, nullptr, &path);
    if (found < 0)
        return -1;
    if (found == 0)
        return fail(QVT_E_IBT_ABSENT);
    for (int level = path.last; level >= 0; --level) {
        const int result = deleteBlock(
            s, path.block[static_cast<std::size_t>(level)], path.position[static_cast<std::size_t>(level)], level == 0);
        if (result <= 0)
            return result;
    }
    return 0;
}

int qvt_ibt_cur_open(const IbtShape* s, std::uint32_t root, IbtCursor* cursor, int direction)
{
    if (!validShape(s) || root == 0 || !cursor)
        return fail(QVT_E_IBT_ARG);
    Block leaf(s);
    if (descendEdge(root, direction, &cursor->path, &leaf) != 0)
        return -1;
    cursor->block = leaf.number();
    cursor->position = direction == 0 ? -1 : leaf.count;
    return 0;
}

int qvt_ibt_cur_fetch(const IbtShape* s, IbtCursor* cursor, std::uint8_t* out, int direction)
{
    if (!validShape(s) || !cursor || cursor->block == 0 || !out)
        return fail(QVT_E_IBT_ARG);
    Block b(s);
    if (b.load(cursor->block) != 0)
        return -1;
    int position = cursor->position;
    if (direction == 0 && position < b.count)
        ++position;
    else if (direction != 0 && position >= 0)
        --position;
    const std::uint32_t total = s->blocks->total();
    for (std::uint32_t steps = 0; position < 0 || position >= b.count; ++steps) {
        const std::uint32_t other = direction == 0 ? b.next : b.previous;
        if (other == 0)
            return 0;
        if (steps > total || b.load(other) != 0 || b.isNode())
            return fail(QVT_E_IBT_DAMAGED);
        position = direction == 0 ? 0 : b.count - 1;
    }
    std::memcpy(out, b.item(position), static_cast<std::size_t>(b.itemSize()));
    cursor->block = b.number();
    cursor->position = position;
    return 1;
}

void qvt_ibt_cur_close(const IbtShape*, IbtCursor* cursor)
{
    if (!cursor)
        return;
    cursor->block = 0;
    cursor->position = -1;
    cursor->path.last = -1;
}

int qvt_ibt_get(const IbtShape* s, std::uint32_t root, int limit, void* user)
{
    if (!validShape(s) || root == 0)
        return fail(QVT_E_IBT_ARG);
    IbtPath path;
    Block b(s);
    if (descendEdge(root, 0, &path, &b) != 0)
        return -1;
    const std::uint32_t total = s->blocks->total();
    int done = 0;
    for (std::uint32_t steps = 0;; ++steps) {
        for (int i = 0; i < b.count; ++i) {
            if (limit > 0 && done >= limit)
                return 0;
            if (s->blocks->processItem(b.item(i), s->payloadLength, s->keyLength, user) < 0)
                return -1;
            ++done;
        }
        if (b.next == 0)
            return 0;
        if (steps > total || b.load(b.next) != 0 || b.isNode())
            return fail(QVT_E_IBT_DAMAGED);
    }
}

long long qvt_ibt_check(const IbtShape* s, std::uint32_t root)
{
    if (!validShape(s) || root == 0)
        return fail(QVT_E_IBT_ARG);
    std::array<std::uint32_t, QVT_IBT_MAX_LEVELS> firsts {};
    int levels = 0;
    {
        IbtPath path;
        Block leaf(s);
        if (descendEdge(root, 0, &path, &leaf) != 0)
            return -1;
        levels = path.last + 1;
        for (int i = 0; i < levels; ++i)
            firsts[static_cast<std::size_t>(i)] = path.block[static_cast<std::size_t>(i)];
    }
    const std::uint32_t total = s->blocks->total();
    std::vector<std::uint32_t> children;
    long long items = 0;
    for (int level = 0; level < levels; ++level) {
        std::vector<std::uint32_t> next;
        std::vector<std::uint8_t> lastKey;
        std::uint32_t block = firsts[static_cast<std::size_t>(level)];
        std::uint32_t previous = 0;
        std::size_t index = 0;
        for (std::uint32_t steps = 0; block != 0; ++steps) {
            Block b(s);
            if (steps > total || b.load(block) != 0 || b.previous != previous || b.isNode() != (level + 1 < levels)
                || (level > 0 && (index >= children.size() || children[index] != block)))
                return fail(QVT_E_IBT_DAMAGED);
            ++index;
            for (int i = 0; i < b.count; ++i) {
                if (!b.isNode()) {
                    int out = 0;
                    if (!lastKey.empty() && (compareAt(s, b, lastKey.data(), i, &out) != 0 || out >= 0))
                        return fail(QVT_E_IBT_DAMAGED);
                    lastKey.assign(b.key(i), b.key(i) + s->keyLength);
                } else {
                    next.push_back(b.child(i));
                }
            }
            if (b.isNode())
                next.push_back(b.right);
            else
                items += b.count;
            previous = block;
            block = b.next;
        }
        if (level > 0 && index != children.size())
            return fail(QVT_E_IBT_DAMAGED);
        children = std::move(next);
    }
    return items;
}

} // namespace qbe
