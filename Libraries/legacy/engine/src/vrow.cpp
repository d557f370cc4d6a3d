#include "legacy/engine/vrow.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"
#include "blockbytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qbe
{

namespace
{

constexpr std::uint8_t kLive = 't';
constexpr std::uint8_t kFree = 'f';
constexpr int kLinkBytes = 4;

using blockbytes::fail;
using blockbytes::get16;
using blockbytes::get32;
using blockbytes::put16;
using blockbytes::put32;

int separatorBits(std::uint32_t blockSize, int align)
{
    const std::uint32_t places = blockSize / static_cast<std::uint32_t>(align);
    int b = 0;
    while ((1u << b) < places)
        ++b;
    return b;
}

struct Pos {
    std::uint32_t block = 0;
    std::uint32_t off = 0;
};

// One call's view of an area: its descriptor (checked once), the block
// size, and the reads and writes of the row stream across block ends.
class Area
{
public:
    Area(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* d)
        : m_bm(bm)
        , m_owner(owner)
        , m_d(d)
        , m_bs(qvt_bm_block_size(bm))
    {
    }

    // The descriptor fits the block size and the class's blocks.
    bool check()
    {
        if (!m_bm || !m_d || m_d->cls > 5 || (m_d->lengthSize != 2 && m_d->lengthSize != 4)
            || m_d->alignSize != (m_d->lengthSize == 2 ? 8 : 16)
            || m_d->sepBit != separatorBits(m_bs, m_d->alignSize)) {
            qvt_error_set(QVT_E_VROW_ARG);
            return false;
        }
        m_total = qvt_bm_total(m_bm, m_d->cls);
        if (m_d->startBlock == 0 || m_d->startBlock > m_total || m_d->lastBlock == 0 || m_d->lastBlock > m_total
            || m_d->useCount == 0 || m_d->curPos < start() || m_d->curPos >= m_bs || m_d->curPos % m_d->alignSize) {
            qvt_error_set(QVT_E_VROW_ARG);
            return false;
        }
        return true;
    }

    // Rows begin at multiples of the align size; the first at the align size.
    std::uint32_t start() const { return m_d->alignSize; }
    int ls() const { return m_d->lengthSize; }
    int align() const { return m_d->alignSize; }
    int header() const { return 1 + ls(); }

    std::uint32_t rowSize(std::uint32_t length) const
    {
        const std::uint32_t raw = static_cast<std::uint32_t>(header()) + length;
        return (raw + static_cast<std::uint32_t>(align()) - 1) / static_cast<std::uint32_t>(align())
            * static_cast<std::uint32_t>(align());
    }
    int sizeClass(std::uint32_t size) const
    {
        const std::uint32_t c = size / static_cast<std::uint32_t>(align()) - 1;
        return c > 127 ? 127 : static_cast<int>(c);
    }

    bool posOf(std::uint32_t row, Pos& p) const
    {
        p.block = row >> m_d->sepBit;
        p.off = (row & ((1u << m_d->sepBit) - 1)) * static_cast<std::uint32_t>(align());
        return p.block != 0 && p.block <= m_total && p.off >= start() && p.off < m_bs;
    }
    std::uint32_t rowOf(const Pos& p) const
    {
        if (p.block == 0 || p.block >= (1u << (32 - m_d->sepBit)))
            return 0;
        return (p.block << m_d->sepBit) | (p.off / static_cast<std::uint32_t>(align()));
    }
    bool atEnd(const Pos& p) const { return p.block == m_d->lastBlock && p.off >= m_d->curPos; }

    // Walks n bytes from p, copying them out, writing `in` (or zeros when
    // `zeros`), or only moving; never past the area's end (21102). p ends
    // after the bytes, at the next block's first row place on a block end.
    int walk(Pos& p, std::uint32_t n, std::uint8_t* out, const std::uint8_t* in, bool zeros = false)
    {
        const bool write = in || zeros;
        while (n > 0) {
            if (p.block == 0 || p.block > m_total)
                return fail(QVT_E_VROW_TAG);
            const std::uint32_t take = std::min(n, m_bs - p.off);
            if (p.block == m_d->lastBlock && p.off + take > m_d->curPos)
                return fail(QVT_E_VROW_TAG);
            std::uint8_t* bytes = nullptr;
            if (qvt_bm_get_block(m_bm, p.block, m_owner, m_d->cls, &bytes, 0) == 0)
                return -1;
            if (out) {
                std::memcpy(out, bytes + p.off, take);
                out += take;
            }
            if (in) {
                std::memcpy(bytes + p.off, in, take);
                in += take;
            } else if (zeros) {
                std::memset(bytes + p.off, 0, take);
            }
            p.off += take;
            n -= take;
            std::uint32_t next = 0;
            if (p.off == m_bs)
                next = get32(bytes + 4);
            if (qvt_bm_block(bytes, write ? QVT_CM_RELEASE_CHANGED : QVT_CM_RELEASE) != 0)
                return -1;
            if (p.off == m_bs)
                p = { next, start() };
        }
        return 0;
    }

    // Appends n bytes (zeros when in is null) at the area's end, making the
    // chain's next block as soon as one fills.
    int append(const std::uint8_t* in, std::uint32_t n)
    {
        while (n > 0) {
            std::uint8_t* bytes = nullptr;
            if (qvt_bm_get_block(m_bm, m_d->lastBlock, m_owner, m_d->cls, &bytes, 0) == 0)
                return -1;
            const std::uint32_t take = std::min(n, m_bs - m_d->curPos);
            if (in) {
                std::memcpy(bytes + m_d->curPos, in, take);
                in += take;
            } else {
                std::memset(bytes + m_d->curPos, 0, take);
            }
            n -= take;
            if (m_d->curPos + take < m_bs) {
                m_d->curPos += take;
                if (qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0)
                    return -1;
                continue;
            }
            // The block is full: on to the chain's next block, made now when
            // there is none (one left behind by a failed insert is reused).
            std::uint32_t next = get32(bytes + 4);
            if (next != 0 && next > m_total) {
                static_cast<void>(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED));
                return fail(QVT_E_VROW_TAG);
            }
            if (next == 0) {
                std::uint8_t* fresh = nullptr;
                next = qvt_bm_get_block(m_bm, 0, m_owner, m_d->cls, &fresh, 0);
                if (next == 0) {
                    const int code = qvt_error_code();
                    static_cast<void>(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED));
                    return fail(code);
                }
                put32(fresh, m_d->lastBlock);
                put32(fresh + 4, 0);
                put32(bytes + 4, next);
                if (qvt_bm_block(fresh, QVT_CM_RELEASE_CHANGED) != 0) {
                    static_cast<void>(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED));
                    return -1;
                }
                m_total = qvt_bm_total(m_bm, m_d->cls);
                ++m_d->useCount;
            }
            if (qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0)
                return -1;
            m_d->lastBlock = next;
            m_d->curPos = start();
        }
        return 0;
    }

    // Reads a row's tag and length (and a free row's link).
    int readHead(const Pos& p, std::uint8_t& tag, std::uint32_t& length, std::uint32_t* link = nullptr)
    {
        std::uint8_t h[9] = {};
        Pos at = p;
        const std::uint32_t n = static_cast<std::uint32_t>(header()) + (link ? kLinkBytes : 0);
        if (walk(at, n, h, nullptr) != 0)
            return -1;
        tag = h[0];
        length = ls() == 2 ? get16(h + 1) : get32(h + 1);
        if (link)
            *link = get32(h + header());
        return 0;
    }

    void encodeHead(std::uint8_t* h, std::uint8_t tag, std::uint32_t length) const
    {
        h[0] = tag;
        if (ls() == 2)
            put16(h + 1, static_cast<std::uint16_t>(length));
        else
            put32(h + 1, length);
    }

    // Writes tag, length, bytes and padding up to size at p; p moves past.
    int writeRow(Pos& p, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t size)
    {
        std::uint8_t h[5];
        encodeHead(h, kLive, length);
        const std::uint32_t pad = size - static_cast<std::uint32_t>(header()) - length;
        if (walk(p, static_cast<std::uint32_t>(header()), nullptr, h) != 0 || walk(p, length, nullptr, bytes) != 0)
            return -1;
        return pad ? walk(p, pad, nullptr, nullptr, true) : 0;
    }

    // Makes the place p of the given size a free row at the head of its class.
    int makeFree(const Pos& p, std::uint32_t size)
    {
        const std::uint32_t row = rowOf(p);
        if (row == 0)
            return fail(QVT_E_VROW_ARG);
        const auto c = static_cast<std::size_t>(sizeClass(size));
        std::uint8_t h[9];
        encodeHead(h, kFree, size - static_cast<std::uint32_t>(header()));
        put32(h + header(), m_d->freeTable[c]);
        Pos at = p;
        if (walk(at, static_cast<std::uint32_t>(header()) + kLinkBytes, nullptr, h) != 0)
            return -1;
        m_d->freeTable[c] = row;
        ++m_d->freeCount;
        return 0;
    }

    // A live row at p: its length and size, its whole extent inside the area.
    int liveRow(const Pos& p, std::uint32_t& length, std::uint32_t& size)
    {
        std::uint8_t tag = 0;
        if (readHead(p, tag, length) != 0)
            return -1;
        if (tag != kLive)
            return fail(QVT_E_VROW_TAG);
        size = rowSize(length);
        Pos end = p;
        return walk(end, size, nullptr, nullptr);
    }

    // Stores a row: a fitting free row, else at the end. Its number, 0 on
    // failure.
    std::uint32_t store(const std::uint8_t* bytes, std::uint32_t length)
    {
        const std::uint32_t s = rowSize(length);
        if (m_d->freeCount > 0 && s <= 128u * static_cast<std::uint32_t>(align())) {
            for (int c = sizeClass(s); c < QVT_VROW_FREE_CLASSES; ++c) {
                const std::uint32_t head = m_d->freeTable[static_cast<std::size_t>(c)];
                if (head == 0)
                    continue;
                return reuse(c, head, bytes, length, s);
            }
        }
        const Pos at { m_d->lastBlock, m_d->curPos };
        const std::uint32_t row = rowOf(at);
        if (row == 0) {
            qvt_error_set(QVT_E_VROW_ARG);
            return 0;
        }
        const Pos before = at;
        std::uint8_t h[5];
        encodeHead(h, kLive, length);
        const std::uint32_t pad = s - static_cast<std::uint32_t>(header()) - length;
        if (append(h, static_cast<std::uint32_t>(header())) != 0 || append(bytes, length) != 0
            || (pad && append(nullptr, pad) != 0)) {
            // The area ends where it ended; blocks already chained stay for
            // the next insert.
            const int code = qvt_error_code();
            m_d->lastBlock = before.block;
            m_d->curPos = before.off;
            qvt_error_set(code);
            return 0;
        }
        return row;
    }

    std::uint32_t reuse(int c, std::uint32_t head, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t s)
    {
        Pos p;
        if (!posOf(head, p)) {
            qvt_error_set(QVT_E_VROW_TAG);
            return 0;
        }
        std::uint8_t tag = 0;
        std::uint32_t freeLength = 0, link = 0;
        if (readHead(p, tag, freeLength, &link) != 0)
            return 0;
        const std::uint32_t m = freeLength + static_cast<std::uint32_t>(header());
        if (tag != kFree || m % static_cast<std::uint32_t>(align()) != 0 || m < static_cast<std::uint32_t>(align())
            || sizeClass(m) != c) {
            qvt_error_set(QVT_E_VROW_TAG);
            return 0;
        }
        if (m < s) {
            qvt_error_set(QVT_E_VROW_SIZE);
            return 0;
        }
        Pos end = p;
        if (walk(end, m, nullptr, nullptr) != 0)
            return 0;
        m_d->freeTable[static_cast<std::size_t>(c)] = link;
        --m_d->freeCount;
        Pos at = p;
        if (writeRow(at, bytes, length, s) != 0)
            return 0;
        if (m - s >= static_cast<std::uint32_t>(align()) && makeFree(at, m - s) != 0)
            return 0;
        return head;
    }

private:
    BlockManager* m_bm;
    std::uint32_t m_owner;
    _qvt_vrow_desc* m_d;
    std::uint32_t m_bs;
    std::uint32_t m_total = 0;
};

bool tooLong(const _qvt_vrow_desc* d, std::uint32_t size)
{
    return d->lengthSize == 2 && size > 65535;
}

} // namespace

void _qvt_vrow_desc::encode(std::uint8_t* b) const
{
    std::memset(b, 0, QVT_VROW_DESC_SIZE);
    put32(b, startBlock);
    put32(b + 4, lastBlock);
    put32(b + 8, useCount);
    put32(b + 12, curPos);
    put32(b + 16, rowCount);
    put16(b + 20, alignSize);
    put16(b + 22, lengthSize);
    put16(b + 24, sepBit);
    put16(b + 26, cls);
    put32(b + 28, freeCount);
    for (int c = 0; c < QVT_VROW_FREE_CLASSES; ++c)
        put32(b + 32 + 4 * c, freeTable[static_cast<std::size_t>(c)]);
}

_qvt_vrow_desc _qvt_vrow_desc::decode(const std::uint8_t* b)
{
    _qvt_vrow_desc d;
    d.startBlock = get32(b);
    d.lastBlock = get32(b + 4);
    d.useCount = get32(b + 8);
    d.curPos = get32(b + 12);
    d.rowCount = get32(b + 16);
    d.alignSize = get16(b + 20);
    d.lengthSize = get16(b + 22);
    d.sepBit = get16(b + 24);
    d.cls = get16(b + 26);
    d.freeCount = get32(b + 28);
    for (int c = 0; c < QVT_VROW_FREE_CLASSES; ++c)
        d.freeTable[static_cast<std::size_t>(c)] = get32(b + 32 + 4 * c);
    return d;
}

int qvt_vrow_create(BlockManager* bm, _qvt_vrow_desc* desc, int cls, int lengthSize)
{
    if (!bm || !desc || cls < 0 || cls > 5 || (lengthSize != 2 && lengthSize != 4))
        return fail(QVT_E_VROW_ARG);
    _qvt_vrow_desc d;
    d.cls = static_cast<std::uint16_t>(cls);
    std::uint8_t* bytes = nullptr;
    const std::uint32_t block = qvt_bm_get_block(bm, 0, 0, cls, &bytes, 0);
    if (block == 0)
        return -1;
    put32(bytes, 0);
    put32(bytes + 4, 0);
    if (qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0)
        return -1;
    d.lengthSize = static_cast<std::uint16_t>(lengthSize);
    d.alignSize = lengthSize == 2 ? 8 : 16;
    d.sepBit = static_cast<std::uint16_t>(separatorBits(qvt_bm_block_size(bm), d.alignSize));
    d.startBlock = d.lastBlock = block;
    d.curPos = d.alignSize;
    d.useCount = 1;
    *desc = d;
    return 0;
}

int qvt_vrow_drop(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc)
{
    Area area(bm, owner, desc);
    if (!area.check())
        return -1;
    const std::uint32_t total = qvt_bm_total(bm, desc->cls);
    // The chain is walked whole before anything is freed: a damaged link that
    // leads back into the chain (a freed block reads as a link to 0) would
    // otherwise free a block twice and loop the class's free list.
    std::vector<std::uint32_t> chain;
    std::vector<bool> seen(std::size_t(total) + 1, false);
    int result = 0;
    for (std::uint32_t block = desc->startBlock; block != 0;) {
        if (block > total || seen[block]) {
            qvt_error_set(QVT_E_VROW_TAG);
            result = -1;
            break;
        }
        seen[block] = true;
        std::uint8_t* bytes = nullptr;
        if (qvt_bm_get_block(bm, block, owner, desc->cls, &bytes, 0) == 0) {
            result = -1;
            break;
        }
        const std::uint32_t next = get32(bytes + 4);
        if (qvt_bm_block(bytes, QVT_CM_RELEASE) != 0) {
            result = -1;
            break;
        }
        chain.push_back(block);
        block = next;
    }
    for (std::size_t i = 0; result == 0 && i < chain.size(); ++i) {
        std::uint8_t* bytes = nullptr;
        if (qvt_bm_get_block(bm, chain[i], owner, desc->cls, &bytes, 0) == 0 || qvt_bm_block(bytes, QVT_CM_FREE) != 0)
            result = -1;
    }
    if (qvt_bm_cache(bm, QVT_CM_FLUSH_DROP, desc->cls, owner) != 0)
        result = -1;
    *desc = _qvt_vrow_desc();
    return result;
}

int qvt_vrow_empty(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc)
{
    if (!bm || !desc)
        return fail(QVT_E_VROW_ARG);
    const int cls = desc->cls, lengthSize = desc->lengthSize;
    if (qvt_vrow_drop(bm, owner, desc) != 0)
        return -1;
    return qvt_vrow_create(bm, desc, cls, lengthSize);
}

std::uint32_t qvt_vrow_insert(
    BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, const std::uint8_t* bytes, int length)
{
    if (!bytes || length <= 0) {
        qvt_error_set(QVT_E_VROW_ARG);
        return 0;
    }
    Area area(bm, owner, desc);
    if (!area.check())
        return 0;
    if (tooLong(desc, area.rowSize(static_cast<std::uint32_t>(length)))) {
        qvt_error_set(QVT_E_VROW_LONG);
        return 0;
    }
    const std::uint32_t row = area.store(bytes, static_cast<std::uint32_t>(length));
    if (row != 0)
        ++desc->rowCount;
    return row;
}

std::uint32_t qvt_vrow_update(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, std::uint32_t row,
    const std::uint8_t* bytes, int length)
{
    if (row == 0 || !bytes || length <= 0) {
        qvt_error_set(QVT_E_VROW_ARG);
        return 0;
    }
    Area area(bm, owner, desc);
    if (!area.check())
        return 0;
    const std::uint32_t s = area.rowSize(static_cast<std::uint32_t>(length));
    if (tooLong(desc, s)) {
        qvt_error_set(QVT_E_VROW_LONG);
        return 0;
    }
    Pos p;
    if (!area.posOf(row, p)) {
        qvt_error_set(QVT_E_VROW_ARG);
        return 0;
    }
    std::uint32_t oldLength = 0, u = 0;
    if (area.liveRow(p, oldLength, u) != 0)
        return 0;
    if (u >= s) {
        Pos at = p;
        if (area.writeRow(at, bytes, static_cast<std::uint32_t>(length), s) != 0)
            return 0;
        if (u - s >= static_cast<std::uint32_t>(area.align()) && area.makeFree(at, u - s) != 0)
            return 0;
        return row;
    }
    const std::uint32_t moved = area.store(bytes, static_cast<std::uint32_t>(length));
    if (moved == 0)
        return 0;
    if (area.makeFree(p, u) != 0)
        return 0;
    return moved;
}

int qvt_vrow_delete(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, std::uint32_t row)
{
    if (row == 0)
        return fail(QVT_E_VROW_ARG);
    Area area(bm, owner, desc);
    if (!area.check())
        return -1;
    Pos p;
    if (!area.posOf(row, p))
        return fail(QVT_E_VROW_ARG);
    std::uint32_t length = 0, size = 0;
    if (area.liveRow(p, length, size) != 0 || area.makeFree(p, size) != 0)
        return -1;
    --desc->rowCount;
    return 0;
}

int qvt_vrow_get(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, std::uint32_t row, std::uint8_t* buffer,
    int bufferSize, int* length, std::uint32_t* next)
{
    if (!length || !buffer || row == 0 || bufferSize <= 0)
        return fail(QVT_E_VROW_ARG);
    *length = 0;
    if (next)
        *next = 0;
    Area area(bm, owner, desc);
    if (!area.check())
        return -1;
    Pos p;
    if (!area.posOf(row, p))
        return fail(QVT_E_VROW_ARG);
    if (area.atEnd(p))
        return 2;
    std::uint8_t tag = 0;
    std::uint32_t stored = 0;
    if (area.readHead(p, tag, stored) != 0)
        return -1;
    if (tag != kFree && tag != kLive)
        return fail(QVT_E_VROW_TAG);
    const std::uint32_t size = area.rowSize(stored);
    if (tag == kFree && size != stored + static_cast<std::uint32_t>(area.header()))
        return fail(QVT_E_VROW_TAG);
    Pos end = p;
    if (area.walk(end, size, nullptr, nullptr) != 0)
        return -1;
    if (tag == kFree) {
        if (next)
            *next = area.rowOf(end);
        return 0;
    }
    if (static_cast<std::uint32_t>(bufferSize) < stored)
        return fail(QVT_E_VROW_SIZE);
    Pos at = p;
    if (area.walk(at, static_cast<std::uint32_t>(area.header()), nullptr, nullptr) != 0
        || area.walk(at, stored, buffer, nullptr) != 0)
        return -1;
    *length = static_cast<int>(stored);
    if (next)
        *next = area.rowOf(end);
    return 1;
}

int qvt_vrow_get_siz(BlockManager* bm, std::uint32_t owner, _qvt_vrow_desc* desc, std::uint32_t row, int* length)
{
    if (!length || row == 0)
        return fail(QVT_E_VROW_ARG);
    *length = 0;
    Area area(bm, owner, desc);
    if (!area.check())
        return -1;
    Pos p;
    if (!area.posOf(row, p))
        return fail(QVT_E_VROW_ARG);
    if (area.atEnd(p))
        return 2;
    std::uint8_t tag = 0;
    std::uint32_t stored = 0;
    if (area.readHead(p, tag, stored) != 0)
        return -1;
    if (tag != kFree && tag != kLive)
        return fail(QVT_E_VROW_TAG);
    *length = static_cast<int>(stored);
    return 1;
}

std::uint32_t qvt_vrow_cvt_pos_to_rno(BlockManager* bm, std::uint32_t block, std::uint32_t offset)
{
    const int sep = separatorBits(qvt_bm_block_size(bm), 8);
    if (!bm || block == 0 || block >= (1u << (32 - sep)))
        return 0;
    return (block << sep) | (offset / 8);
}

int qvt_vrow_stat(BlockManager* bm, _qvt_vrow_desc* desc, qvt_vrow_stat_info* stat)
{
    if (!bm || !desc || !stat)
        return fail(QVT_E_VROW_ARG);
    *stat = qvt_vrow_stat_info();
    if (desc->lastBlock == 0)
        return 0;
    Area area(bm, 0, desc);
    if (!area.check())
        return -1;
    stat->totalBytes = static_cast<std::int64_t>(desc->lastBlock - 1) * qvt_bm_block_size(bm) + desc->curPos;
    // Every row is at least one align step long: the walk is bounded.
    const std::uint64_t limit
        = static_cast<std::uint64_t>(qvt_bm_total(bm, desc->cls)) * qvt_bm_block_size(bm) / desc->alignSize + 1;
    Pos p { desc->startBlock, area.start() };
    for (std::uint64_t steps = 0; !area.atEnd(p); ++steps) {
        if (steps > limit)
            return fail(QVT_E_VROW_TAG);
        std::uint8_t tag = 0;
        std::uint32_t length = 0;
        if (area.readHead(p, tag, length) != 0)
            return -1;
        const std::uint32_t size = area.rowSize(length);
        if (tag == kLive) {
            ++stat->liveCount;
            stat->liveBytes += size;
        } else if (tag == kFree) {
            ++stat->freeCount;
            stat->freeBytes += area.header() + length;
        } else {
            return fail(QVT_E_VROW_TAG);
        }
        if (area.walk(p, size, nullptr, nullptr) != 0)
            return -1;
    }
    return 0;
}

void qvt_vrow_desc_print(const _qvt_vrow_desc* desc, int detail, int flag, const char* title)
{
    if (!desc)
        return;
    if (detail > 0) {
        std::printf("[ Variable row : %s ]\n", title ? title : "");
        std::printf("  Row count        : %u\n", desc->rowCount);
        std::printf("  Use block count  : %u\n", desc->useCount);
        std::printf("  Start block      : %u\n", desc->startBlock);
        std::printf("  Last use block   : %u\n", desc->lastBlock);
        std::printf("  Current position : %u\n", desc->curPos);
        std::printf("  Align size       : %u\n", desc->alignSize);
        std::printf("  Length size      : %u\n", desc->lengthSize);
        std::printf("  Separator bit    : %u\n", desc->sepBit);
        std::printf("  Free Count       : %u\n", desc->freeCount);
        std::printf(" [ free vrow table ]\n");
        for (int c = 0; c < QVT_VROW_FREE_CLASSES; ++c)
            std::printf("  [%3d] %u\n", c, desc->freeTable[static_cast<std::size_t>(c)]);
    } else if (flag) {
        std::printf("  Row count        : %u\n", desc->rowCount);
    }
}

} // namespace qbe
