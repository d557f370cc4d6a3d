#include "legacy/engine/chainlist.h"

#include "blockbytes.h"
#include "blockpin.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/rowidlist.h"
#include "legacy/engine/segment.h"

#include <cstring>
#include <vector>

namespace qbe
{

namespace
{

using blockbytes::fail;
using blockbytes::get16;
using blockbytes::get32;
using blockbytes::put16;
using blockbytes::put32;

constexpr int kHeadClass = 2;
constexpr int kChainClass = 3;

// A chain or head block of the list's owner.
class Pin : public BlockPin
{
public:
    Pin(BlockManager* bm, std::uint32_t owner, int cls)
        : BlockPin(bm, owner, cls, QVT_E_ORL_DAMAGED)
    {
    }
};

// Fields of a chain block.
std::uint32_t allLink(const std::uint8_t* b)
{
    return get32(b);
}
std::uint32_t freeLink(const std::uint8_t* b)
{
    return get32(b + 4);
}
int itemCount(const std::uint8_t* b)
{
    return static_cast<int>(get32(b + 8));
}
std::uint32_t previous(const std::uint8_t* b)
{
    return get32(b + 12);
}
std::uint32_t next(const std::uint8_t* b)
{
    return get32(b + 16);
}

// A chain block's count checked against its capacity.
int loadChain(_qvt_orl2* list, Pin* pin, std::uint32_t block)
{
    if (pin->get(block) != 0)
        return -1;
    const std::uint8_t* b = pin->bytes();
    const std::uint32_t total = qvt_bm_total(list->bm, kChainClass);
    if (get32(b + 8) > static_cast<std::uint32_t>(list->perBlock) || next(b) > total || previous(b) > total
        || next(b) == block || previous(b) == block)
        return fail(QVT_E_ORL_DAMAGED);
    return 0;
}

std::uint8_t* itemAt(const _qvt_orl2* list, std::uint8_t* b, int i)
{
    return b + QVT_ORL_CHAIN_HEADER + static_cast<std::size_t>(i) * list->itemSize;
}

int search(const _qvt_orl2* list, std::uint8_t* b, int count, const std::uint8_t* item, bool* found)
{
    int low = 0;
    int high = count;
    *found = false;
    while (low < high) {
        const int mid = (low + high) / 2;
        const int c = qvt_id_cmp2(itemAt(list, b, mid), item, list->itemSize, list->trailing);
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

int writeHead(_qvt_orl2* list)
{
    Pin head(list->bm, list->owner, kHeadClass);
    if (head.get(list->head) != 0)
        return -1;
    std::memcpy(head.bytes(), list->headBytes.data(), list->headBytes.size());
    head.changed();
    return head.release();
}

bool isLarge(const std::uint8_t* reference)
{
    return qvt_crl_is_tree(reference);
}

// A batch of chain blocks after block p (0 for a new chain): given-back
// blocks first, then new ones; linked in order. The batch's first block, 0
// on failure.
std::uint32_t takeBatch(_qvt_orl2* list, std::uint32_t p)
{
    std::vector<std::uint32_t> blocks;
    const std::uint32_t total = qvt_bm_total(list->bm, kChainClass);
    Pin pin(list->bm, list->owner, kChainClass);
    for (int i = 0; i < list->batch; ++i) {
        const std::uint32_t top = get32(list->headBytes.data() + 8);
        if (top != 0) {
            if (pin.get(top) != 0)
                return 0;
            const std::uint32_t after = freeLink(pin.bytes());
            if (after > total || after == top) {
                qvt_error_set(QVT_E_ORL_DAMAGED);
                return 0;
            }
            put32(list->headBytes.data() + 8, after);
        } else {
            if (pin.fresh() != 0)
                return 0;
            std::memset(pin.bytes(), 0, QVT_ORL_CHAIN_HEADER);
            put32(pin.bytes(), get32(list->headBytes.data() + 4));
            put32(list->headBytes.data() + 4, pin.number());
        }
        blocks.push_back(pin.number());
        if (pin.release() != 0)
            return 0;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (pin.get(blocks[i]) != 0)
            return 0;
        std::uint8_t* b = pin.bytes();
        put32(b + 4, 0);
        put32(b + 8, 0);
        put32(b + 12, i == 0 ? p : blocks[i - 1]);
        put32(b + 16, i + 1 < blocks.size() ? blocks[i + 1] : 0);
        pin.changed();
        if (pin.release() != 0)
            return 0;
    }
    if (p != 0) {
        if (pin.get(p) != 0)
            return 0;
        put32(pin.bytes() + 16, blocks.front());
        pin.changed();
        if (pin.release() != 0)
            return 0;
    }
    return writeHead(list) == 0 ? blocks.front() : 0;
}

// An item is looked for in every block of the chain (each block is sorted,
// the chain as a whole is not), so that it is never held twice; it goes into
// the first block with room, or into a new batch after the last block.
int chainInsert(_qvt_orl2* list, const std::uint8_t* reference, const std::uint8_t* item)
{
    Pin pin(list->bm, list->owner, kChainClass);
    const std::uint32_t total = qvt_bm_total(list->bm, kChainClass);
    std::uint32_t block = get32(reference);
    std::uint32_t last = 0;
    std::uint32_t room = 0;
    for (std::uint32_t steps = 0; block != 0; ++steps) {
        if (steps > total || loadChain(list, &pin, block) != 0)
            return steps > total ? fail(QVT_E_ORL_DAMAGED) : -1;
        std::uint8_t* b = pin.bytes();
        const int count = itemCount(b);
        bool found = false;
        static_cast<void>(search(list, b, count, item, &found));
        if (found)
            return 1;
        if (room == 0 && count < list->perBlock)
            room = block;
        last = block;
        block = next(b);
    }
    if (room == 0) {
        if (pin.release() != 0)
            return -1;
        room = takeBatch(list, last);
        if (room == 0)
            return -1;
    }
    if (loadChain(list, &pin, room) != 0)
        return -1;
    std::uint8_t* b = pin.bytes();
    const int count = itemCount(b);
    bool found = false;
    const int at = search(list, b, count, item, &found);
    std::memmove(itemAt(list, b, at + 1), itemAt(list, b, at), static_cast<std::size_t>(count - at) * list->itemSize);
    std::memcpy(itemAt(list, b, at), item, static_cast<std::size_t>(list->itemSize));
    put32(b + 8, static_cast<std::uint32_t>(count + 1));
    pin.changed();
    return pin.release();
}

// Walks the chain: fn(block bytes, count) per block; a non-zero result of
// fn ends the walk with it.
template <typename Fn> int walkChain(_qvt_orl2* list, const std::uint8_t* reference, Fn fn)
{
    Pin pin(list->bm, list->owner, kChainClass);
    const std::uint32_t total = qvt_bm_total(list->bm, kChainClass);
    std::uint32_t block = get32(reference);
    for (std::uint32_t steps = 0; block != 0; ++steps) {
        if (steps > total || loadChain(list, &pin, block) != 0)
            return steps > total ? fail(QVT_E_ORL_DAMAGED) : -1;
        const int r = fn(pin, itemCount(pin.bytes()));
        if (r != 0)
            return r;
        block = next(pin.bytes());
    }
    return 0;
}

// Every block of the all-blocks list given back to the class.
int freeAllBlocks(BlockManager* bm, std::uint32_t owner, std::uint32_t first)
{
    const std::uint32_t total = qvt_bm_total(bm, kChainClass);
    Pin pin(bm, owner, kChainClass);
    std::uint32_t block = first;
    for (std::uint32_t steps = 0; block != 0; ++steps) {
        if (steps > total || pin.get(block) != 0)
            return steps > total ? fail(QVT_E_ORL_DAMAGED) : -1;
        const std::uint32_t after = allLink(pin.bytes());
        if (after > total || after == block)
            return fail(QVT_E_ORL_DAMAGED);
        if (pin.free() != 0)
            return -1;
        block = after;
    }
    return 0;
}

int readHead(BlockManager* bm, std::uint32_t owner, std::uint32_t head, std::array<std::uint8_t, 28>* out)
{
    Pin pin(bm, owner, kHeadClass);
    if (pin.get(head) != 0)
        return -1;
    std::memcpy(out->data(), pin.bytes(), out->size());
    return pin.release();
}

} // namespace

OrlCursor::OrlCursor() = default;
OrlCursor::~OrlCursor() = default;

std::uint32_t qvt_orl2_create(BlockManager* bm, int itemSize, int trailing, std::uint32_t owner, int perUnit, int batch)
{
    if (!bm || itemSize <= 0 || itemSize > QVT_IBT_MAX_KEY || trailing < 0 || trailing > itemSize || perUnit <= 0
        || batch <= 0 || batch > 0xffff) {
        qvt_error_set(QVT_E_CRL_ARG);
        return 0;
    }
    Pin head(bm, owner, kHeadClass);
    if (head.fresh() != 0)
        return 0;
    const std::uint32_t root = qvt_seg_create(bm, owner, kHeadClass, perUnit * itemSize);
    if (root == 0)
        return 0;
    std::uint8_t* h = head.bytes();
    std::memset(h, 0, QVT_ORL_HEAD_BYTES);
    put32(h, owner);
    put32(h + 12, root);
    put16(h + 16, itemSize);
    put16(h + 18, trailing);
    put16(h + 20, batch);
    put16(h + 22, perUnit);
    const std::uint32_t number = head.number();
    return head.release() == 0 ? number : 0;
}

OrlList qvt_orl2_open(BlockManager* bm, std::uint32_t owner, std::uint32_t head)
{
    auto list = std::make_unique<_qvt_orl2>();
    list->bm = bm;
    list->owner = owner;
    list->head = head;
    if (!bm || readHead(bm, owner, head, &list->headBytes) != 0)
        return nullptr;
    const std::uint8_t* h = list->headBytes.data();
    list->itemSize = get16(h + 16);
    list->trailing = get16(h + 18);
    list->batch = get16(h + 20);
    const int perUnit = get16(h + 22);
    const int blockSize = static_cast<int>(qvt_bm_block_size(bm));
    if (get32(h) != owner || list->itemSize <= 0 || list->itemSize > QVT_IBT_MAX_KEY || list->trailing > list->itemSize
        || list->batch <= 0 || perUnit <= 0) {
        qvt_error_set(QVT_E_ORL_DAMAGED);
        return nullptr;
    }
    list->perBlock = (blockSize - QVT_ORL_CHAIN_HEADER) / list->itemSize;
    list->chunks.seg = qvt_seg_open(bm, owner, kHeadClass, get32(h + 12));
    if (!list->chunks.seg)
        return nullptr;
    list->chunks.perChunk = perUnit;
    list->chunks.itemSize = list->itemSize;
    list->chunks.trailing = list->trailing;
    list->chunks.par2 = 3;
    if (list->chunks.seg->unitSize < perUnit * list->itemSize + 1 || list->chunks.seg->unitsPerBlock < 2) {
        qvt_error_set(QVT_E_ORL_DAMAGED);
        return nullptr;
    }
    return list;
}

void qvt_orl2_close(OrlList list)
{
    if (list)
        qvt_seg_close(std::move(list->chunks.seg));
}

int qvt_orl2_drop(BlockManager* bm, std::uint32_t owner, std::uint32_t head)
{
    std::array<std::uint8_t, 28> h {};
    if (readHead(bm, owner, head, &h) != 0)
        return -1;
    Pin pin(bm, owner, kHeadClass);
    if (pin.get(head) != 0 || pin.free() != 0)
        return -1;
    if (qvt_seg_drop(bm, owner, kHeadClass, get32(h.data() + 12)) != 0)
        return -1;
    return freeAllBlocks(bm, owner, get32(h.data() + 4));
}

int qvt_orl2_empty(BlockManager* bm, std::uint32_t owner, std::uint32_t head)
{
    OrlList list = qvt_orl2_open(bm, owner, head);
    if (!list)
        return -1;
    const std::uint32_t root = get32(list->headBytes.data() + 12);
    qvt_seg_close(std::move(list->chunks.seg));
    if (qvt_seg_empty(bm, owner, kHeadClass, root) != 0)
        return -1;
    if (freeAllBlocks(bm, owner, get32(list->headBytes.data() + 4)) != 0)
        return -1;
    put32(list->headBytes.data() + 4, 0);
    put32(list->headBytes.data() + 8, 0);
    return writeHead(list.get());
}

int qvt_orl2_insert(_qvt_orl2* list, std::uint8_t* reference, int count, const std::uint8_t* item)
{
    if (!list || !reference || !item || count < 0)
        return fail(QVT_E_CRL_ARG);
    if (isLarge(reference))
        return chainInsert(list, reference, item);
    const int perUnit = list->chunks.perChunk;
    if (count / perUnit + 1 < list->chunks.seg->unitsPerBlock || count == 0)
        return qvt_crl_chunk_insert(&list->chunks, reference, count, item);
    // The chunk would need a whole block: its items move into a chain.
    RowIdList items = qvt_rlst_alloc(nullptr, list->itemSize, 0, count, 16, 0);
    if (!items || qvt_crl_chunk_getlst(&list->chunks, reference, count, items.get()) != 0)
        return -1;
    if (count > list->perBlock)
        return fail(QVT_E_ORL_DAMAGED);
    const std::uint32_t first = takeBatch(list, 0);
    if (first == 0)
        return -1;
    {
        Pin pin(list->bm, list->owner, kChainClass);
        if (pin.get(first) != 0)
            return -1;
        std::memcpy(itemAt(list, pin.bytes(), 0), items->ids, static_cast<std::size_t>(count) * list->itemSize);
        put32(pin.bytes() + 8, static_cast<std::uint32_t>(count));
        pin.changed();
        if (pin.release() != 0)
            return -1;
    }
    const qvt_seg_addr chunk = qvt_seg_addr::decode(reference);
    if (qvt_seg_free(list->chunks.seg.get(), &chunk) != 0)
        return -1;
    qvt_seg_addr chain;
    chain.block = first;
    chain.encode(reference);
    return chainInsert(list, reference, item);
}

int qvt_orl2_delete(_qvt_orl2* list, std::uint8_t* reference, int count, const std::uint8_t* item)
{
    if (!list || !reference || !item || count < 0)
        return fail(QVT_E_CRL_ARG);
    if (!qvt_crl_exists(reference))
        return fail(QVT_E_CRL_ABSENT);
    if (!isLarge(reference))
        return qvt_crl_chunk_delete(&list->chunks, reference, count, item);
    const int r = walkChain(list, reference, [&](Pin& pin, int n) {
        bool found = false;
        const int at = search(list, pin.bytes(), n, item, &found);
        if (!found)
            return 0;
        std::memmove(itemAt(list, pin.bytes(), at), itemAt(list, pin.bytes(), at + 1),
            static_cast<std::size_t>(n - at - 1) * list->itemSize);
        put32(pin.bytes() + 8, static_cast<std::uint32_t>(n - 1));
        pin.changed();
        return pin.release() == 0 ? 1 : -1;
    });
    if (r < 0)
        return -1;
    return r == 1 ? 0 : fail(QVT_E_ORL_ABSENT);
}

int qvt_orl2_gettop(_qvt_orl2* list, std::uint8_t* reference, int count, std::uint8_t* out)
{
    if (!list || !reference || !out || count <= 0 || !qvt_crl_exists(reference))
        return fail(QVT_E_CRL_ARG);
    if (!isLarge(reference))
        return qvt_crl_chunk_gettop(&list->chunks, reference, count, out);
    const int r = walkChain(list, reference, [&](Pin& pin, int n) {
        if (n == 0)
            return 0;
        std::memcpy(out, itemAt(list, pin.bytes(), 0), static_cast<std::size_t>(list->itemSize));
        std::memmove(itemAt(list, pin.bytes(), 0), itemAt(list, pin.bytes(), 1),
            static_cast<std::size_t>(n - 1) * list->itemSize);
        put32(pin.bytes() + 8, static_cast<std::uint32_t>(n - 1));
        pin.changed();
        return pin.release() == 0 ? 1 : -1;
    });
    if (r < 0)
        return -1;
    return r == 1 ? 0 : fail(QVT_E_ORL_ABSENT);
}

int qvt_orl2_getlst(
    _qvt_orl2* list, const std::uint8_t* reference, int count, _qvt_rlst* out, const std::atomic<int>* interrupt)
{
    if (!list || !reference || !out || count < 0)
        return fail(QVT_E_CRL_ARG);
    if (!qvt_crl_exists(reference) || count == 0)
        return 0;
    if (!isLarge(reference))
        return qvt_crl_chunk_getlst(&list->chunks, reference, count, out);
    int appended = 0;
    const int r = walkChain(list, reference, [&](Pin& pin, int n) {
        if (interrupt && interrupt->load(std::memory_order_relaxed) != 0)
            return fail(QVT_E_ORL_INTERRUPTED);
        for (int i = 0; i < n && appended < count; ++i, ++appended) {
            if (qvt_rlst_insert(out, itemAt(list, pin.bytes(), i)) != 0)
                return -1;
        }
        return appended < count ? 0 : 1;
    });
    if (r < 0)
        return -1;
    // A chain holding fewer ids than its leaf counts is damaged, not a short list.
    return appended == count ? 0 : fail(QVT_E_ORL_DAMAGED);
}

int qvt_orl2_free(_qvt_orl2* list, std::uint8_t* reference)
{
    if (!list || !reference)
        return fail(QVT_E_CRL_ARG);
    if (!qvt_crl_exists(reference))
        return 0;
    if (!isLarge(reference)) {
        const qvt_seg_addr chunk = qvt_seg_addr::decode(reference);
        if (qvt_seg_free(list->chunks.seg.get(), &chunk) != 0)
            return -1;
        std::memset(reference, 0, 8);
        return 0;
    }
    const int r = walkChain(list, reference, [&](Pin& pin, int) {
        // A block already on the free list is never pushed twice.
        if (freeLink(pin.bytes()) != 0 || pin.number() == get32(list->headBytes.data() + 8))
            return fail(QVT_E_ORL_DAMAGED);
        put32(pin.bytes() + 4, get32(list->headBytes.data() + 8));
        put32(list->headBytes.data() + 8, pin.number());
        pin.changed();
        return 0;
    });
    // The head keeps whatever was pushed, even when the walk stopped.
    if (writeHead(list) != 0 || r < 0)
        return -1;
    std::memset(reference, 0, 8);
    return 0;
}

int qvt_orl2_open_cur(_qvt_orl2* list, const std::uint8_t* reference, int count, OrlCursor* cursor, int backward,
    const std::atomic<int>* interrupt)
{
    if (!list || !reference || !cursor || count < 0)
        return fail(QVT_E_CRL_ARG);
    std::memcpy(cursor->reference.data(), reference, 8);
    cursor->count = count;
    if (!cursor->list) {
        cursor->list = qvt_rlst_alloc(nullptr, list->itemSize, 0, 16, 256, 0);
        if (!cursor->list)
            return -1;
    } else {
        qvt_rlst_clear(cursor->list.get());
    }
    if (qvt_orl2_getlst(list, reference, count, cursor->list.get(), interrupt) != 0)
        return -1;
    cursor->position = backward ? cursor->list->count : -1;
    return 0;
}

int qvt_orl2_get_cur(_qvt_orl2* list, OrlCursor* cursor)
{
    if (!list || !cursor || !cursor->list)
        return fail(QVT_E_CRL_ARG);
    if (cursor->position < 0 || cursor->position >= cursor->list->count)
        return 0;
    return qvt_rlst_get_id(cursor->list.get(), cursor->position, cursor->item.data()) == 0 ? 1 : -1;
}

void qvt_orl2_close_cur(OrlCursor* cursor)
{
    if (cursor)
        cursor->list.reset();
}

} // namespace qbe
