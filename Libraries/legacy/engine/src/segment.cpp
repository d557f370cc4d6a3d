#include "legacy/engine/segment.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"
#include "blockbytes.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qbe
{

namespace
{

constexpr std::uint8_t kUsed = 'u';
constexpr std::uint8_t kFree = 'f';

using blockbytes::fail;
using blockbytes::get16;
using blockbytes::get32;
using blockbytes::put16;
using blockbytes::put32;

// Releases a pinned block after a failure, keeping the failure's code.
int failReleasing(std::uint8_t* block, int code, bool changed = false)
{
    static_cast<void>(qvt_bm_block(block, changed ? QVT_CM_RELEASE_CHANGED : QVT_CM_RELEASE));
    return fail(code);
}

bool validClass(int cls)
{
    return cls >= 0 && cls <= 5;
}

std::uint8_t* unitAt(const _qvt_seg* seg, std::uint8_t* block, int pos)
{
    return block + QVT_SEG_DATA_OFFSET + static_cast<std::size_t>(pos - 1) * seg->unitSize;
}

// The address lies inside the segment's geometry and the class's blocks.
bool addressFits(const _qvt_seg* seg, const qvt_seg_addr& a)
{
    return a.block != 0 && a.pos >= 1 && a.count >= 1 && a.pos + a.count - 1 <= seg->unitsPerBlock
        && a.block <= qvt_bm_total(seg->bm, seg->cls);
}

bool noAddress(const qvt_seg_addr& a)
{
    return a.block == 0 && a.pos == 0 && a.count == 0;
}

void encodeHeader(const _qvt_seg* seg, std::uint8_t* h)
{
    std::memset(h, 0, QVT_SEG_HEADER_SIZE);
    put16(h, QVT_SEG_ROOT_MAGIC);
    put16(h + 2, seg->unitSize);
    put16(h + 4, seg->unitsPerBlock);
    put16(h + 6, seg->topClass);
    put32(h + 8, seg->blockList);
    put32(h + 12, seg->blockTotal);
    put32(h + 16, seg->freeBlockList);
    put32(h + 20, seg->freeBlockCount);
    for (int c = 0; c < QVT_SEG_CLASSES; ++c)
        seg->freeTable[static_cast<std::size_t>(c)].encode(h + 24 + 8 * c);
}

// Checks a header read from a root block against the block size and the
// class's totals; false for anything that does not fit.
bool decodeHeader(_qvt_seg* seg, const std::uint8_t* h)
{
    if (get16(h) != QVT_SEG_ROOT_MAGIC)
        return false;
    seg->unitSize = get16(h + 2);
    seg->unitsPerBlock = get16(h + 4);
    seg->topClass = get16(h + 6);
    seg->blockList = get32(h + 8);
    seg->blockTotal = get32(h + 12);
    seg->freeBlockList = get32(h + 16);
    seg->freeBlockCount = get32(h + 20);
    for (int c = 0; c < QVT_SEG_CLASSES; ++c)
        seg->freeTable[static_cast<std::size_t>(c)] = qvt_seg_addr::decode(h + 24 + 8 * c);
    const std::uint32_t room = seg->blockSize - QVT_SEG_DATA_OFFSET;
    if (seg->unitSize < QVT_SEG_MIN_PAYLOAD + 1 || seg->unitSize > room || seg->unitsPerBlock != room / seg->unitSize
        || seg->topClass != qvt_seg_size_class(seg->unitsPerBlock))
        return false;
    const std::uint32_t total = qvt_bm_total(seg->bm, seg->cls);
    if (seg->blockList > total || seg->freeBlockList > total || seg->freeBlockCount > total)
        return false;
    for (const qvt_seg_addr& a : seg->freeTable)
        if (!noAddress(a) && !addressFits(seg, a))
            return false;
    return true;
}

int writeHeader(const _qvt_seg* seg)
{
    std::uint8_t* root = nullptr;
    if (qvt_bm_get_block(seg->bm, seg->root, seg->owner, seg->cls, &root, 0) == 0)
        return -1;
    encodeHeader(seg, root);
    return qvt_bm_block(root, QVT_CM_RELEASE_CHANGED);
}

// Pins a data block of the segment; its magic and state are checked.
int pinData(const _qvt_seg* seg, std::uint32_t block, std::uint8_t** bytes, std::uint8_t state = kUsed)
{
    if (block == 0 || block > qvt_bm_total(seg->bm, seg->cls))
        return fail(QVT_E_SEG_ADDRESS);
    if (qvt_bm_get_block(seg->bm, block, seg->owner, seg->cls, bytes, 0) == 0)
        return -1;
    if (get16(*bytes) != QVT_SEG_DATA_MAGIC)
        return failReleasing(*bytes, QVT_E_SEG_MAGIC);
    if ((*bytes)[2] != state)
        return failReleasing(*bytes, QVT_E_SEG_STATE);
    return 0;
}

// Takes a data block (a given-back one first), links it into the block
// list and leaves it pinned; its number, 0 on failure.
std::uint32_t takeDataBlock(_qvt_seg* seg, std::uint8_t** bytes)
{
    std::uint32_t block = 0;
    if (seg->freeBlockCount > 0 && seg->freeBlockList != 0) {
        block = seg->freeBlockList;
        if (pinData(seg, block, bytes, kFree) != 0)
            return 0;
        const std::uint32_t next = get32(*bytes + 4);
        if (next > qvt_bm_total(seg->bm, seg->cls)) {
            static_cast<void>(failReleasing(*bytes, QVT_E_SEG_STATE));
            return 0;
        }
        seg->freeBlockList = next;
        --seg->freeBlockCount;
    } else {
        block = qvt_bm_get_block(seg->bm, 0, seg->owner, seg->cls, bytes, 0);
        if (block == 0)
            return 0;
        put16(*bytes, QVT_SEG_DATA_MAGIC);
    }
    (*bytes)[2] = kUsed;
    (*bytes)[3] = 0;
    put32(*bytes + 4, seg->blockList);
    seg->blockList = block;
    ++seg->blockTotal;
    return block;
}

// Puts a chunk at the head of its size class's list.
void pushFree(_qvt_seg* seg, std::uint8_t* block, const qvt_seg_addr& a)
{
    std::uint8_t* tag = unitAt(seg, block, a.pos);
    const auto c = static_cast<std::size_t>(qvt_seg_size_class(a.count));
    tag[0] = kFree;
    seg->freeTable[c].encode(tag + 1);
    seg->freeTable[c] = a;
}

// A fresh data block as one free chunk of the top class.
int addFreeBlock(_qvt_seg* seg)
{
    std::uint8_t* bytes = nullptr;
    const std::uint32_t block = takeDataBlock(seg, &bytes);
    if (block == 0)
        return -1;
    pushFree(seg, bytes, { block, 1, seg->unitsPerBlock });
    return qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED);
}

// Frees every block of a chain (block list or given-back list), at most
// `limit` of them; a block that is not the segment's ends the walk.
int freeChain(_qvt_seg* seg, std::uint32_t first, std::uint8_t state)
{
    const std::uint32_t limit = qvt_bm_total(seg->bm, seg->cls);
    std::uint32_t block = first;
    for (std::uint32_t steps = 0; block != 0; ++steps) {
        if (steps >= limit)
            return fail(QVT_E_SEG_STATE);
        std::uint8_t* bytes = nullptr;
        if (pinData(seg, block, &bytes, state) != 0)
            return -1;
        const std::uint32_t next = get32(bytes + 4);
        if (qvt_bm_block(bytes, QVT_CM_FREE) != 0)
            return -1;
        block = next;
    }
    return 0;
}

int allocInto(_qvt_seg* seg, int n, qvt_seg_addr* addr, std::uint8_t** payload)
{
    const int first = qvt_seg_size_class(n);
    int found = -1;
    for (int c = first; c <= seg->topClass && found < 0; ++c) {
        const qvt_seg_addr& head = seg->freeTable[static_cast<std::size_t>(c)];
        if (head.block != 0 && head.count >= n)
            found = c;
    }
    if (found < 0) {
        if (addFreeBlock(seg) != 0)
            return -1;
        found = seg->topClass;
    }
    const qvt_seg_addr chunk = seg->freeTable[static_cast<std::size_t>(found)];
    if (!addressFits(seg, chunk) || qvt_seg_size_class(chunk.count) != found)
        return fail(QVT_E_SEG_ADDRESS);
    std::uint8_t* bytes = nullptr;
    if (pinData(seg, chunk.block, &bytes) != 0)
        return -1;
    std::uint8_t* tag = unitAt(seg, bytes, chunk.pos);
    if (tag[0] != kFree)
        return failReleasing(bytes, QVT_E_SEG_TAG);
    seg->freeTable[static_cast<std::size_t>(found)] = qvt_seg_addr::decode(tag + 1);
    tag[0] = kUsed;
    qvt_seg_addr taken = chunk;
    if (chunk.count > n) {
        taken.count = static_cast<std::uint16_t>(n);
        pushFree(seg, bytes,
            { chunk.block, static_cast<std::uint16_t>(chunk.pos + n), static_cast<std::uint16_t>(chunk.count - n) });
    }
    if (writeHeader(seg) != 0) {
        const int code = qvt_error_code();
        return failReleasing(bytes, code, true);
    }
    *addr = taken;
    *payload = tag + 1;
    return 0;
}

} // namespace

qvt_seg_addr qvt_seg_addr::decode(const std::uint8_t* b)
{
    return { get32(b), get16(b + 4), get16(b + 6) };
}

void qvt_seg_addr::encode(std::uint8_t* b) const
{
    put32(b, block);
    put16(b + 4, pos);
    put16(b + 6, count);
}

int qvt_seg_size_class(int units)
{
    int c = 0;
    while (c < QVT_SEG_CLASSES - 1 && (1 << c) < units)
        ++c;
    return c;
}

std::uint32_t qvt_seg_create(BlockManager* bm, std::uint32_t owner, int cls, int payload)
{
    const std::uint32_t blockSize = qvt_bm_block_size(bm);
    if (!bm || !validClass(cls) || payload < QVT_SEG_MIN_PAYLOAD
        || static_cast<std::uint32_t>(payload) + 1 > blockSize - QVT_SEG_DATA_OFFSET) {
        qvt_error_set(QVT_E_SEG_ARG);
        return 0;
    }
    _qvt_seg seg;
    seg.bm = bm;
    seg.owner = owner;
    seg.cls = cls;
    seg.blockSize = blockSize;
    seg.unitSize = static_cast<std::uint16_t>(payload + 1);
    seg.unitsPerBlock = static_cast<std::uint16_t>((blockSize - QVT_SEG_DATA_OFFSET) / seg.unitSize);
    seg.topClass = static_cast<std::uint16_t>(qvt_seg_size_class(seg.unitsPerBlock));
    std::uint8_t* root = nullptr;
    seg.root = qvt_bm_get_block(bm, 0, owner, cls, &root, 0);
    if (seg.root == 0)
        return 0;
    if (addFreeBlock(&seg) != 0) {
        const int code = qvt_error_code();
        static_cast<void>(qvt_bm_block(root, QVT_CM_FREE));
        qvt_error_set(code);
        return 0;
    }
    encodeHeader(&seg, root);
    if (qvt_bm_block(root, QVT_CM_RELEASE_CHANGED) != 0)
        return 0;
    return seg.root;
}

Segment qvt_seg_open(BlockManager* bm, std::uint32_t owner, int cls, std::uint32_t root)
{
    if (!bm || !validClass(cls) || root == 0) {
        qvt_error_set(QVT_E_SEG_ARG);
        return nullptr;
    }
    Segment seg(new (std::nothrow) _qvt_seg);
    if (!seg) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    seg->bm = bm;
    seg->owner = owner;
    seg->cls = cls;
    seg->root = root;
    seg->blockSize = qvt_bm_block_size(bm);
    if (root > qvt_bm_total(bm, cls)) {
        qvt_error_set(QVT_E_SEG_ROOT);
        return nullptr;
    }
    std::uint8_t* bytes = nullptr;
    if (qvt_bm_get_block(bm, root, owner, cls, &bytes, 0) == 0)
        return nullptr;
    std::uint8_t header[QVT_SEG_HEADER_SIZE];
    std::memcpy(header, bytes, sizeof header);
    if (qvt_bm_block(bytes, QVT_CM_RELEASE) != 0)
        return nullptr;
    if (!decodeHeader(seg.get(), header)) {
        qvt_error_set(QVT_E_SEG_ROOT);
        return nullptr;
    }
    return seg;
}

void qvt_seg_close(Segment) { }

int qvt_seg_drop(BlockManager* bm, std::uint32_t owner, int cls, std::uint32_t root)
{
    if (!bm || !validClass(cls) || root == 0)
        return fail(QVT_E_SEG_ARG);
    Segment seg = qvt_seg_open(bm, owner, cls, root);
    if (!seg)
        return -1;
    if (freeChain(seg.get(), seg->blockList, kUsed) != 0 || freeChain(seg.get(), seg->freeBlockList, kFree) != 0)
        return -1;
    return qvt_bm_drop(bm, root, cls);
}

int qvt_seg_empty(BlockManager* bm, std::uint32_t owner, int cls, std::uint32_t root)
{
    if (!bm || !validClass(cls) || root == 0)
        return fail(QVT_E_SEG_ARG);
    Segment seg = qvt_seg_open(bm, owner, cls, root);
    if (!seg)
        return -1;
    // The fresh block is taken first: when none can be had, nothing changed.
    const std::uint32_t oldBlocks = seg->blockList, oldFree = seg->freeBlockList;
    _qvt_seg fresh = *seg;
    fresh.blockList = fresh.blockTotal = fresh.freeBlockList = fresh.freeBlockCount = 0;
    fresh.freeTable.fill({});
    if (addFreeBlock(&fresh) != 0)
        return -1;
    const int freed = (freeChain(seg.get(), oldBlocks, kUsed) == 0 && freeChain(seg.get(), oldFree, kFree) == 0);
    if (writeHeader(&fresh) != 0)
        return -1;
    return freed ? 0 : -1;
}

int qvt_seg_alloc(_qvt_seg* seg, int units, qvt_seg_addr* addr, std::uint8_t** payload)
{
    if (!seg || units <= 0 || units > seg->unitsPerBlock || !addr || !payload)
        return fail(QVT_E_SEG_ARG);
    return allocInto(seg, units, addr, payload);
}

int qvt_seg_realloc(_qvt_seg* seg, int addUnits, qvt_seg_addr* addr, std::uint8_t** payload)
{
    if (!seg || addUnits <= 0 || addUnits > seg->unitsPerBlock || !addr || !payload)
        return fail(QVT_E_SEG_ARG);
    if (addr->block == 0)
        return allocInto(seg, addUnits, addr, payload);
    const qvt_seg_addr old = *addr;
    if (old.count + addUnits > seg->unitsPerBlock)
        return fail(QVT_E_SEG_TOO_LARGE);
    if (!addressFits(seg, old))
        return fail(QVT_E_SEG_ADDRESS);
    // The old chunk is checked before anything is taken for the new one.
    std::uint8_t* oldBytes = nullptr;
    if (pinData(seg, old.block, &oldBytes) != 0)
        return -1;
    if (unitAt(seg, oldBytes, old.pos)[0] != kUsed)
        return failReleasing(oldBytes, QVT_E_SEG_TAG);
    if (qvt_bm_block(oldBytes, QVT_CM_RELEASE) != 0)
        return -1;

    qvt_seg_addr grown;
    std::uint8_t* newPayload = nullptr;
    if (allocInto(seg, old.count + addUnits, &grown, &newPayload) != 0)
        return -1;
    const std::size_t newOffset = QVT_SEG_DATA_OFFSET + static_cast<std::size_t>(grown.pos - 1) * seg->unitSize + 1;
    std::uint8_t* newBytes = newPayload - newOffset;
    const bool sameBlock = grown.block == old.block;
    if (!sameBlock && pinData(seg, old.block, &oldBytes) != 0) {
        const int code = qvt_error_code();
        return failReleasing(newBytes, code, true);
    }
    if (sameBlock)
        oldBytes = newBytes;
    // A damaged free table can hand out units of the chunk being grown:
    // the copy would run onto itself, so the store is refused as damaged.
    if (sameBlock && grown.pos < old.pos + old.count && old.pos < grown.pos + grown.count)
        return failReleasing(newBytes, QVT_E_SEG_TAG, true);
    std::uint8_t* oldTag = unitAt(seg, oldBytes, old.pos);
    if (oldTag[0] != kUsed) {
        if (!sameBlock)
            static_cast<void>(qvt_bm_block(oldBytes, QVT_CM_RELEASE));
        return failReleasing(newBytes, QVT_E_SEG_TAG, true);
    }
    std::memcpy(newPayload, oldTag + 1, static_cast<std::size_t>(old.count) * seg->unitSize - 1);
    pushFree(seg, oldBytes, old);
    if (!sameBlock && qvt_bm_block(oldBytes, QVT_CM_RELEASE_CHANGED) != 0) {
        const int code = qvt_error_code();
        return failReleasing(newBytes, code, true);
    }
    if (writeHeader(seg) != 0) {
        const int code = qvt_error_code();
        return failReleasing(newBytes, code, true);
    }
    *addr = grown;
    *payload = newPayload;
    return 0;
}

int qvt_seg_get(_qvt_seg* seg, const qvt_seg_addr* addr, std::uint8_t** payload)
{
    if (!seg || !addr || !payload)
        return fail(QVT_E_SEG_ARG);
    if (!addressFits(seg, *addr))
        return fail(QVT_E_SEG_ADDRESS);
    std::uint8_t* bytes = nullptr;
    if (pinData(seg, addr->block, &bytes) != 0)
        return -1;
    std::uint8_t* tag = unitAt(seg, bytes, addr->pos);
    if (tag[0] != kUsed)
        return failReleasing(bytes, QVT_E_SEG_TAG);
    *payload = tag + 1;
    return 0;
}

int qvt_seg_rel_internal(_qvt_seg* seg, const qvt_seg_addr* addr, std::uint8_t* payload, int changed)
{
    if (!seg || !addr || !payload)
        return fail(QVT_E_SEG_ARG);
    if (!addressFits(seg, *addr))
        return fail(QVT_E_SEG_ADDRESS);
    std::uint8_t* tag = payload - 1;
    std::uint8_t* bytes = tag - QVT_SEG_DATA_OFFSET - static_cast<std::size_t>(addr->pos - 1) * seg->unitSize;
    const int op = changed ? QVT_CM_RELEASE_CHANGED : QVT_CM_RELEASE;
    if (tag[0] != kUsed)
        return failReleasing(bytes, QVT_E_SEG_TAG, changed != 0);
    if (changed && addr->pos + addr->count <= seg->unitsPerBlock) {
        const std::uint8_t next = unitAt(seg, bytes, addr->pos + addr->count)[0];
        if (next != kUsed && next != kFree)
            return failReleasing(bytes, QVT_E_SEG_OVERRUN, true);
    }
    if (get16(bytes) != QVT_SEG_DATA_MAGIC)
        return failReleasing(bytes, QVT_E_SEG_MAGIC, changed != 0);
    return qvt_bm_block(bytes, op);
}

int qvt_seg_free(_qvt_seg* seg, const qvt_seg_addr* addr)
{
    std::uint8_t* payload = nullptr;
    if (qvt_seg_get(seg, addr, &payload) != 0)
        return -1;
    return qvt_seg_free_internal(seg, addr, payload);
}

int qvt_seg_free_internal(_qvt_seg* seg, const qvt_seg_addr* addr, std::uint8_t* payload)
{
    if (!seg || !addr || !payload)
        return fail(QVT_E_SEG_ARG);
    if (!addressFits(seg, *addr))
        return fail(QVT_E_SEG_ADDRESS);
    std::uint8_t* bytes = payload - 1 - QVT_SEG_DATA_OFFSET - static_cast<std::size_t>(addr->pos - 1) * seg->unitSize;
    if (payload[-1] != kUsed)
        return failReleasing(bytes, QVT_E_SEG_TAG);
    pushFree(seg, bytes, *addr);
    if (qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0)
        return -1;
    return writeHeader(seg);
}

std::uint32_t qvt_seg_new_blk(_qvt_seg* seg, std::uint8_t** block)
{
    if (!seg || !block) {
        qvt_error_set(QVT_E_SEG_ARG);
        return 0;
    }
    const std::uint32_t number = takeDataBlock(seg, block);
    if (number == 0)
        return 0;
    if (writeHeader(seg) != 0) {
        const int code = qvt_error_code();
        static_cast<void>(failReleasing(*block, code, true));
        return 0;
    }
    return number;
}

int qvt_seg_get_blk(_qvt_seg* seg, std::uint32_t number, std::uint8_t** block)
{
    if (!seg || !block || number == 0)
        return fail(QVT_E_SEG_ARG);
    return pinData(seg, number, block);
}

int qvt_seg_del_blk(_qvt_seg* seg, std::uint32_t number)
{
    if (!seg || number == 0)
        return fail(QVT_E_SEG_ARG);
    std::uint8_t* bytes = nullptr;
    if (pinData(seg, number, &bytes) != 0)
        return -1;
    const std::uint32_t next = get32(bytes + 4);
    // Out of the block list first, so that the two lists stay apart and
    // every block is freed once when the segment goes.
    if (seg->blockList == number) {
        seg->blockList = next;
    } else {
        const std::uint32_t limit = qvt_bm_total(seg->bm, seg->cls);
        std::uint32_t at = seg->blockList;
        bool unlinked = false;
        for (std::uint32_t steps = 0; at != 0 && steps < limit && !unlinked; ++steps) {
            std::uint8_t* prev = nullptr;
            if (pinData(seg, at, &prev) != 0) {
                const int code = qvt_error_code();
                return failReleasing(bytes, code);
            }
            const std::uint32_t after = get32(prev + 4);
            if (after == number) {
                put32(prev + 4, next);
                unlinked = true;
            }
            if (qvt_bm_block(prev, unlinked ? QVT_CM_RELEASE_CHANGED : QVT_CM_RELEASE) != 0) {
                const int code = qvt_error_code();
                return failReleasing(bytes, code);
            }
            at = after;
        }
        if (!unlinked)
            return failReleasing(bytes, QVT_E_SEG_ADDRESS);
    }
    bytes[2] = kFree;
    put32(bytes + 4, seg->freeBlockList);
    seg->freeBlockList = number;
    ++seg->freeBlockCount;
    if (qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0)
        return -1;
    return writeHeader(seg);
}

void qvt_seg_debug_print(const _qvt_seg* seg)
{
    if (!seg)
        return;
    std::printf("\n***  Segment Information ***\n");
    std::printf("[store information]\n");
    std::printf("    segment byte size : %u\n", seg->unitSize);
    std::printf("    segment max count : %u\n", seg->unitsPerBlock);
    std::printf("    segment max idx : %u\n", seg->topClass);
    std::printf("    segment block list : %u\n", seg->blockList);
    std::printf("    segment block total count : %u\n", seg->blockTotal);
    for (int c = 0; c < QVT_SEG_CLASSES; ++c) {
        const qvt_seg_addr& a = seg->freeTable[static_cast<std::size_t>(c)];
        std::printf("    [%d]  sb:[%d] sp:[%d] sc:[%d]\n", c, static_cast<int>(a.block), a.pos, a.count);
    }
    std::printf("[memory information]\n");
    std::printf("    root : %u\n", seg->root);
    std::printf("    group no : %u\n", seg->owner);
    std::printf("    block type : %d\n", seg->cls);
}

} // namespace qbe
