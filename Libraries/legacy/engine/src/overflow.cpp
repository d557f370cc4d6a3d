#include "legacy/engine/overflow.h"

#include "blockbytes.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/rowidlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qbe
{

namespace
{

using blockbytes::fail;
using blockbytes::get32;

// The leading (up to 4) bytes of an item as a number.
std::uint32_t firstId(const std::uint8_t* item, int size)
{
    std::uint32_t v = 0;
    for (int i = 0; i < std::min(size, 4); ++i)
        v |= static_cast<std::uint32_t>(item[i]) << (8 * i);
    return v;
}

// What a tree walk does with each item.
struct Visit {
    int mode = 0; // 0 copy the first item out, 1 append to a list, 2 print
    std::uint8_t* out = nullptr;
    _qvt_rlst* list = nullptr;
    int number = 0;
};

// The items a chunk of `units` units holds.
int chunkCapacity(const _qvt_crl* list, int units)
{
    return units * list->perChunk;
}

// A pinned chunk, handed back unchanged unless marked.
class Chunk
{
public:
    explicit Chunk(_qvt_crl* list)
        : m_list(list)
    {
    }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk() { static_cast<void>(release()); }

    [[nodiscard]] int get(const qvt_seg_addr& addr, int count)
    {
        m_addr = addr;
        if (qvt_seg_get(m_list->seg.get(), &m_addr, &m_payload) != 0) {
            m_payload = nullptr;
            return -1;
        }
        // The count comes from the key's leaf: it must fit the chunk.
        if (count < 0 || count > chunkCapacity(m_list, m_addr.count))
            return fail(QVT_E_SEG_OVERRUN);
        return 0;
    }
    [[nodiscard]] int grow(qvt_seg_addr* addr, int addUnits)
    {
        if (qvt_seg_realloc(m_list->seg.get(), addUnits, addr, &m_payload) != 0) {
            m_payload = nullptr;
            return -1;
        }
        m_addr = *addr;
        // The grown chunk was written into its block: it goes back changed
        // even when the item turns out to be listed already.
        m_changed = true;
        return 0;
    }
    std::uint8_t* item(int i) const { return m_payload + static_cast<std::size_t>(i) * m_list->itemSize; }
    void changed() { m_changed = true; }
    [[nodiscard]] int release()
    {
        if (!m_payload)
            return 0;
        std::uint8_t* payload = m_payload;
        m_payload = nullptr;
        return qvt_seg_rel_internal(m_list->seg.get(), &m_addr, payload, m_changed ? 1 : 0);
    }
    [[nodiscard]] int giveBack()
    {
        std::uint8_t* payload = m_payload;
        m_payload = nullptr;
        return qvt_seg_free_internal(m_list->seg.get(), &m_addr, payload);
    }

private:
    _qvt_crl* m_list;
    qvt_seg_addr m_addr;
    std::uint8_t* m_payload = nullptr;
    bool m_changed = false;
};

int compareItems(const _qvt_crl* list, const std::uint8_t* a, const std::uint8_t* b)
{
    return qvt_id_cmp2(a, b, list->itemSize, list->trailing);
}

// Binary search in a sorted array: the index of an equal item (found set)
// or where the item belongs.
int place(const _qvt_crl* list, const Chunk& chunk, int count, const std::uint8_t* item, bool* found)
{
    int low = 0;
    int high = count;
    *found = false;
    while (low < high) {
        const int mid = (low + high) / 2;
        const int c = compareItems(list, chunk.item(mid), item);
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

int growth(const _qvt_crl* list, int units)
{
    if (units == 0)
        return 1;
    if (list->par2 == 0)
        return 1;
    if (list->par2 == 2)
        return units;
    return units * 2;
}

} // namespace

int qvt_crl_chunk_insert(_qvt_crl* list, std::uint8_t* reference, int count, const std::uint8_t* item)
{
    qvt_seg_addr addr = qvt_seg_addr::decode(reference);
    if (addr.block == 0 && count != 0)
        return fail(QVT_E_SEG_OVERRUN);
    Chunk chunk(list);
    const int maxUnits = list->seg->unitsPerBlock - 1;
    if (addr.block != 0 && count < chunkCapacity(list, addr.count)) {
        if (chunk.get(addr, count) != 0)
            return -1;
    } else {
        if (addr.block != 0) {
            // The chunk is checked before it grows.
            Chunk check(list);
            if (check.get(addr, count) != 0 || check.release() != 0)
                return -1;
        }
        const int add = std::min(growth(list, addr.count), maxUnits - addr.count);
        if (add <= 0)
            return fail(QVT_E_SEG_TOO_LARGE);
        if (chunk.grow(&addr, add) != 0)
            return -1;
        addr.encode(reference);
    }
    const std::size_t size = static_cast<std::size_t>(list->itemSize);
    int at = 0;
    if (count > 0) {
        const int last = compareItems(list, chunk.item(count - 1), item);
        if (last == 0)
            return 1;
        if (last < 0) {
            at = count;
        } else {
            bool found = false;
            at = place(list, chunk, count, item, &found);
            if (found)
                return 1;
            std::memmove(chunk.item(at + 1), chunk.item(at), static_cast<std::size_t>(count - at) * size);
        }
    }
    std::memcpy(chunk.item(at), item, size);
    chunk.changed();
    return chunk.release() == 0 ? 0 : -1;
}

namespace
{

// The chunk has reached a block's worth: its items become a tree.
int chunkToTree(_qvt_crl* list, std::uint8_t* reference, int count)
{
    const qvt_seg_addr addr = qvt_seg_addr::decode(reference);
    Chunk chunk(list);
    if (chunk.get(addr, count) != 0)
        return -1;
    const std::uint32_t root = qvt_ibt_create_copy(&list->shape, chunk.item(0), count);
    if (root == 0)
        return -1;
    if (chunk.giveBack() != 0)
        return -1;
    qvt_seg_addr tree;
    tree.block = root;
    tree.encode(reference);
    return 0;
}

} // namespace

std::uint32_t CrlTreeBlocks::newBlock(std::uint8_t** out)
{
    return qvt_seg_new_blk(m_list->seg.get(), out);
}
int CrlTreeBlocks::getBlock(std::uint32_t block, std::uint8_t** out)
{
    return qvt_seg_get_blk(m_list->seg.get(), block, out);
}
int CrlTreeBlocks::release(std::uint8_t* bytes)
{
    return qvt_bm_block(bytes, QVT_CM_RELEASE);
}
int CrlTreeBlocks::releaseChanged(std::uint8_t* bytes)
{
    return qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED);
}
int CrlTreeBlocks::freeBlock(std::uint32_t block, std::uint8_t* bytes)
{
    if (qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0)
        return -1;
    return qvt_seg_del_blk(m_list->seg.get(), block);
}
int CrlTreeBlocks::compare(const std::uint8_t* key, const std::uint8_t* itemKey, int, int, int* out)
{
    *out = compareItems(m_list, key, itemKey);
    return 0;
}
int CrlTreeBlocks::processItem(const std::uint8_t* item, int payloadLength, int keyLength, void* user)
{
    auto* visit = static_cast<Visit*>(user);
    const std::uint8_t* key = item + payloadLength;
    switch (visit->mode) {
    case 0:
        std::memcpy(visit->out, key, static_cast<std::size_t>(keyLength));
        ++visit->number;
        return 0;
    case 1:
        ++visit->number;
        return qvt_rlst_insert(visit->list, key);
    default:
        std::printf("%06d rno:[%u]\n", ++visit->number, static_cast<unsigned>(firstId(key, keyLength)));
        return 0;
    }
}
std::uint32_t CrlTreeBlocks::total() const
{
    return qvt_bm_total(m_list->seg->bm, m_list->seg->cls);
}

bool qvt_crl_exists(const std::uint8_t* reference)
{
    return reference && get32(reference) != 0;
}

bool qvt_crl_is_tree(const std::uint8_t* reference)
{
    const qvt_seg_addr addr = qvt_seg_addr::decode(reference);
    return addr.block != 0 && addr.pos == 0 && addr.count == 0;
}

CrlList qvt_crl_open(BlockManager* bm, std::uint32_t owner, int cls, std::uint32_t segRoot, int perChunk, int itemSize,
    int trailing, int par1, int par2)
{
    if (!bm || perChunk <= 0 || itemSize <= 0 || itemSize > QVT_IBT_MAX_KEY || trailing < 0 || trailing > itemSize) {
        qvt_error_set(QVT_E_CRL_ARG);
        return nullptr;
    }
    auto list = std::make_unique<_qvt_crl>();
    list->seg = qvt_seg_open(bm, owner, cls, segRoot);
    if (!list->seg)
        return nullptr;
    if (list->seg->unitSize < perChunk * itemSize + 1 || list->seg->unitsPerBlock < 2) {
        qvt_error_set(QVT_E_CRL_ARG);
        return nullptr;
    }
    list->perChunk = perChunk;
    list->itemSize = itemSize;
    list->trailing = trailing;
    list->par1 = par1;
    list->par2 = par2;
    std::uint8_t* root = nullptr;
    if (qvt_bm_get_block(bm, segRoot, owner, cls, &root, 0) != segRoot)
        return nullptr;
    if (qvt_bm_block_size(bm) >= QVT_SEG_HEADER_SIZE + 48)
        std::memcpy(list->reserved.data(), root + QVT_SEG_HEADER_SIZE, list->reserved.size());
    if (qvt_bm_block(root, QVT_CM_RELEASE) != 0)
        return nullptr;
    list->blocks = std::make_unique<CrlTreeBlocks>(list.get());
    list->shape.blocks = list->blocks.get();
    list->shape.keyLength = itemSize;
    list->shape.payloadLength = 0;
    list->shape.headerOffset = QVT_SEG_DATA_OFFSET;
    list->shape.areaSize = static_cast<int>(qvt_bm_block_size(bm)) - QVT_SEG_DATA_OFFSET;
    list->shape.fillPercent = par1 > 0 && par1 <= 100 ? par1 : 65;
    return list;
}

void qvt_crl_close(CrlList list)
{
    if (list)
        qvt_seg_close(std::move(list->seg));
}

int qvt_crl_insert(_qvt_crl* list, std::uint8_t* reference, int count, const std::uint8_t* item)
{
    if (!list || !reference || !item || count < 0)
        return fail(QVT_E_CRL_ARG);
    if (qvt_crl_is_tree(reference))
        return qvt_ibt_insert(&list->shape, get32(reference), item, nullptr, nullptr);
    if (count / list->perChunk + 1 < list->seg->unitsPerBlock || count == 0)
        return qvt_crl_chunk_insert(list, reference, count, item);
    if (chunkToTree(list, reference, count) != 0)
        return -1;
    return qvt_ibt_insert(&list->shape, get32(reference), item, nullptr, nullptr);
}

int qvt_crl_holds(_qvt_crl* list, const std::uint8_t* reference, int count, const std::uint8_t* item)
{
    if (!list || !reference || !item || count < 0)
        return fail(QVT_E_CRL_ARG);
    if (!qvt_crl_exists(reference) || count == 0)
        return 0;
    if (qvt_crl_is_tree(reference))
        return qvt_ibt_search(&list->shape, get32(reference), item, nullptr, nullptr);
    Chunk chunk(list);
    if (chunk.get(qvt_seg_addr::decode(reference), count) != 0)
        return -1;
    bool found = false;
    static_cast<void>(place(list, chunk, count, item, &found));
    return chunk.release() == 0 ? (found ? 1 : 0) : -1;
}

int qvt_crl_delete(_qvt_crl* list, std::uint8_t* reference, int count, const std::uint8_t* item)
{
    if (!list || !reference || !item || count < 0)
        return fail(QVT_E_CRL_ARG);
    if (!qvt_crl_exists(reference))
        return fail(QVT_E_CRL_ABSENT);
    if (qvt_crl_is_tree(reference))
        return qvt_ibt_delete(&list->shape, get32(reference), item);
    return qvt_crl_chunk_delete(list, reference, count, item);
}

int qvt_crl_chunk_delete(_qvt_crl* list, const std::uint8_t* reference, int count, const std::uint8_t* item)
{
    Chunk chunk(list);
    if (chunk.get(qvt_seg_addr::decode(reference), count) != 0)
        return -1;
    bool found = false;
    const int at = place(list, chunk, count, item, &found);
    if (!found)
        return fail(QVT_E_CRL_ABSENT);
    std::memmove(chunk.item(at), chunk.item(at + 1), static_cast<std::size_t>(count - at - 1) * list->itemSize);
    chunk.changed();
    return chunk.release() == 0 ? 0 : -1;
}

int qvt_crl_gettop(_qvt_crl* list, std::uint8_t* reference, int count, std::uint8_t* out)
{
    if (!list || !reference || !out || count <= 0 || !qvt_crl_exists(reference))
        return fail(QVT_E_CRL_ARG);
    if (qvt_crl_is_tree(reference)) {
        Visit visit;
        visit.out = out;
        if (qvt_ibt_get(&list->shape, get32(reference), 1, &visit) != 0)
            return -1;
        if (visit.number == 0)
            return fail(QVT_E_CRL_ABSENT);
        return qvt_ibt_delete(&list->shape, get32(reference), out);
    }
    return qvt_crl_chunk_gettop(list, reference, count, out);
}

int qvt_crl_chunk_gettop(_qvt_crl* list, const std::uint8_t* reference, int count, std::uint8_t* out)
{
    if (count <= 0)
        return fail(QVT_E_CRL_ABSENT);
    Chunk chunk(list);
    if (chunk.get(qvt_seg_addr::decode(reference), count) != 0)
        return -1;
    std::memcpy(out, chunk.item(0), static_cast<std::size_t>(list->itemSize));
    std::memmove(chunk.item(0), chunk.item(1), static_cast<std::size_t>(count - 1) * list->itemSize);
    chunk.changed();
    return chunk.release() == 0 ? 0 : -1;
}

int qvt_crl_getlst(_qvt_crl* list, const std::uint8_t* reference, int count, _qvt_rlst* out)
{
    if (!list || !reference || !out || count < 0)
        return fail(QVT_E_CRL_ARG);
    if (!qvt_crl_exists(reference) || count == 0)
        return 0;
    if (qvt_crl_is_tree(reference)) {
        Visit visit;
        visit.mode = 1;
        visit.list = out;
        if (qvt_ibt_get(&list->shape, get32(reference), 0, &visit) != 0)
            return -1;
        // A tree holding another number of ids than its leaf counts is damaged.
        return visit.number == count ? 0 : fail(QVT_E_SEG_OVERRUN);
    }
    return qvt_crl_chunk_getlst(list, reference, count, out);
}

int qvt_crl_chunk_getlst(_qvt_crl* list, const std::uint8_t* reference, int count, _qvt_rlst* out)
{
    Chunk chunk(list);
    if (chunk.get(qvt_seg_addr::decode(reference), count) != 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        if (qvt_rlst_insert(out, chunk.item(i)) != 0)
            return -1;
    }
    return chunk.release() == 0 ? 0 : -1;
}

int qvt_crl_free(_qvt_crl* list, std::uint8_t* reference)
{
    if (!list || !reference)
        return fail(QVT_E_CRL_ARG);
    if (!qvt_crl_exists(reference))
        return 0;
    const qvt_seg_addr addr = qvt_seg_addr::decode(reference);
    const int result = qvt_crl_is_tree(reference) ? qvt_seg_del_blk(list->seg.get(), addr.block)
                                                  : qvt_seg_free(list->seg.get(), &addr);
    if (result != 0)
        return -1;
    std::memset(reference, 0, 8);
    return 0;
}

int qvt_crl_open_cur(_qvt_crl* list, const std::uint8_t* reference, int count, CrlCursor* cursor, int direction)
{
    if (!list || !reference || !cursor || count < 0)
        return fail(QVT_E_CRL_ARG);
    std::memcpy(cursor->reference.data(), reference, 8);
    cursor->count = count;
    cursor->position = -1;
    cursor->tree = qvt_crl_is_tree(reference);
    if (cursor->tree)
        return qvt_ibt_cur_open(&list->shape, get32(reference), &cursor->treeCursor, direction);
    return 0;
}

int qvt_crl_get_cur(_qvt_crl* list, CrlCursor* cursor, int direction)
{
    if (!list || !cursor)
        return fail(QVT_E_CRL_ARG);
    if (cursor->tree)
        return qvt_ibt_cur_fetch(&list->shape, &cursor->treeCursor, cursor->item.data(), direction);
    return qvt_crl_chunk_get(list, cursor);
}

int qvt_crl_chunk_get(_qvt_crl* list, CrlCursor* cursor)
{
    if (cursor->position < 0 || cursor->position >= cursor->count || !qvt_crl_exists(cursor->reference.data()))
        return 0;
    Chunk chunk(list);
    if (chunk.get(qvt_seg_addr::decode(cursor->reference.data()), cursor->count) != 0)
        return -1;
    std::memcpy(cursor->item.data(), chunk.item(cursor->position), static_cast<std::size_t>(list->itemSize));
    return chunk.release() == 0 ? 1 : -1;
}

void qvt_crl_debug_print(const _qvt_crl* list)
{
    if (!list)
        return;
    std::printf("\n***  ROW ID LIST Information ***\n");
    std::printf("    per chunk item count : %d\n    item size : %d\n    par 1 : %d\n    par 2 : %d\n", list->perChunk,
        list->itemSize, list->par1, list->par2);
    qvt_seg_debug_print(list->seg.get());
    std::printf("\n[segment stack -- row id list]\n");
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* e = list->reserved.data() + i * 12;
        std::printf("[%d] count:%d  sb:%d sp:%d sc:%d\n", i, static_cast<int>(get32(e)), static_cast<int>(get32(e + 4)),
            e[8] | (e[9] << 8), e[10] | (e[11] << 8));
    }
}

int qvt_crl_debug_lst(_qvt_crl* list, const std::uint8_t* reference, int count)
{
    if (count <= 0) {
        std::printf(" *** CRL DEBUG LIST: counter 0 ***\n");
        return -1;
    }
    if (!list || !qvt_crl_exists(reference)) {
        std::printf(" *** CRL DBEUG LIST: segment ptr not found ***\n");
        return -1;
    }
    if (qvt_crl_is_tree(reference)) {
        Visit visit;
        visit.mode = 2;
        return qvt_ibt_get(&list->shape, get32(reference), 0, &visit);
    }
    Chunk chunk(list);
    if (chunk.get(qvt_seg_addr::decode(reference), count) != 0)
        return -1;
    for (int i = 0; i < count; ++i)
        std::printf("%03d rno:[%u]\n", i + 1, static_cast<unsigned>(firstId(chunk.item(i), list->itemSize)));
    return chunk.release() == 0 ? 0 : -1;
}

} // namespace qbe
