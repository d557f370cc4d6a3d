// The z-order index's row of the index dispatch table: rows by a point of
// two coordinates. Each point's z-value is the key of an inner B-tree (key
// type 14, high word then low word); a box query scans the z range between
// its corners and drops the points outside the box. A header block of class
// 1 keeps the inner B-tree's parameters and descriptor, fixed at creation.

#include "blockbytes.h"
#include "indexkinds.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btadapter.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/engine/zorder.h"

#include <array>
#include <cstring>

namespace qbe
{

namespace
{

using blockbytes::fail;
using blockbytes::get16;
using blockbytes::get32;
using blockbytes::put16;
using blockbytes::put32;

constexpr int kHeaderBytes = 116;
constexpr int kDescAt = 8;
constexpr int kHeaderClass = 1;
constexpr int kKeyType = 14;

using Header = std::array<std::uint8_t, kHeaderBytes>;

struct ZtKindHandle : TreeKindHandle {
    Header bytes {};
};

// A cursor's corners as the caller gave them; the filter reads them.
struct Box {
    bool present = false;
    std::uint32_t lowerX = 0;
    std::uint32_t lowerY = 0;
    std::uint32_t upperX = 0;
    std::uint32_t upperY = 0;
};

struct ZtKindCursor : TreeKindCursor {
    ZtKindHandle* index = nullptr;
    std::array<std::uint8_t, 8> lowerKey {};
    std::array<std::uint8_t, 8> upperKey {};
    Box box;
};

ZtKindHandle* handleOf(_qvt_idx* idx)
{
    return static_cast<ZtKindHandle*>(idx->kindHandle.get());
}

ZtKindCursor* cursorOf(IndexKindCursor* cursor)
{
    return static_cast<ZtKindCursor*>(cursor);
}

// The B-tree key of a caller's point (x then y, 32-bit each).
std::array<std::uint8_t, 8> keyOf(const std::uint8_t* point)
{
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    qvt_zorder_encode(get32(point), get32(point + 4), &high, &low);
    std::array<std::uint8_t, 8> key {};
    put32(key.data(), high);
    put32(key.data() + 4, low);
    return key;
}

int create(_qvt_wks* wks, std::uint8_t* record)
{
    BlockManager* bm = qvt_idx_bm(wks);
    if ((get16(record + 12) & 0xff) != kKeyType)
        return fail(QVT_E_BT_KEY_TYPE);
    const int master = qvt_env_get(QVT_ENV_ZORDER_MASTER);
    const int overflow = qvt_env_get(QVT_ENV_ZORDER_OVFL);
    Header header {};
    put16(header.data(), static_cast<std::uint16_t>(master >= 0 && master <= 16 ? master : 2));
    put16(header.data() + 2, static_cast<std::uint16_t>(overflow >= 16 && overflow <= 128 ? overflow : 32));
    put16(header.data() + 4, 2);
    put16(header.data() + 6, 0);
    std::uint8_t* d = header.data() + kDescAt;
    std::memcpy(d, record, QVT_IDX_REC_SIZE);
    put16(d, QVT_KIND_BTREE);
    put16(d + 2, get16(header.data()));
    put16(d + 4, get16(header.data() + 2));
    put16(d + 6, 2);
    put16(d + 8, 0);
    put16(d + 12, kKeyType);
    put16(d + 14, 0);
    std::memset(d + 52, 0, 8);
    put16(d + 64, 1);
    put16(d + 66, 0);
    qvt_bt_desc desc = qvt_bt_desc::decode(d);
    if (qvt_bt_create(bm, &desc) != 0)
        return -1;
    desc.encode(d);
    std::uint8_t* block = nullptr;
    const std::uint32_t number = qvt_bm_get_block(bm, 0, get32(record + 60), kHeaderClass, &block, 0);
    if (number == 0) {
        // The tree made above has no owner without its header: take it back.
        if (BtIndex made = qvt_bt_open(bm, &desc)) {
            static_cast<void>(qvt_bt_drop(made.get()));
            qvt_bt_close(std::move(made));
        }
        return -1;
    }
    std::memset(block, 0, qvt_bm_block_size(bm));
    std::memcpy(block, header.data(), kHeaderBytes);
    if (qvt_bm_block(block, QVT_CM_RELEASE_CHANGED) != 0)
        return -1;
    put32(record + 52, number);
    return 0;
}

int open(_qvt_idx* idx)
{
    auto t = std::make_unique<ZtKindHandle>();
    BlockManager* bm = qvt_idx_bm(idx->wks);
    const std::uint32_t owner = qvt_idx_rec_id(idx->record.data());
    const std::uint32_t header = get32(idx->record.data() + 52);
    std::uint8_t* block = nullptr;
    if (header == 0 || qvt_bm_get_block(bm, header, owner, kHeaderClass, &block, 0) != header)
        return -1;
    std::memcpy(t->bytes.data(), block, kHeaderBytes);
    if (qvt_bm_block(block, QVT_CM_RELEASE) != 0)
        return -1;
    qvt_bt_desc desc = qvt_bt_desc::decode(t->bytes.data() + kDescAt);
    if (get16(t->bytes.data() + kDescAt) != QVT_KIND_BTREE || desc.idSize != idx->idSize || desc.number != owner
        || (desc.keyType & 0xff) != kKeyType || desc.trailing != 0) {
        qCWarning(log_legacy) << "z-order index header" << header << "does not describe its tree";
        return fail(QVT_E_BT_DUMP);
    }
    desc.keyType = kKeyType;
    if (t->openTree(bm, desc, qvt_idx_language(idx->wks)) != 0)
        return -1;
    idx->kindHandle = std::move(t);
    return 0;
}

void close(_qvt_idx* idx)
{
    if (ZtKindHandle* t = handleOf(idx))
        t->closeTree();
}

int drop(_qvt_idx* idx)
{
    ZtKindHandle* t = handleOf(idx);
    if (qvt_bt_drop(t->bt.get()) != 0)
        return -1;
    BlockManager* bm = qvt_idx_bm(idx->wks);
    const std::uint32_t header = get32(idx->record.data() + 52);
    std::uint8_t* block = nullptr;
    if (qvt_bm_get_block(bm, header, qvt_idx_rec_id(idx->record.data()), kHeaderClass, &block, 0) != header)
        return -1;
    return qvt_bm_block(block, QVT_CM_FREE);
}

int empty(_qvt_idx* idx)
{
    return qvt_bt_empty(handleOf(idx)->bt.get());
}

int exportIndex(_qvt_idx* idx, qvt_fd file, int driver)
{
    return qvt_bt_export(handleOf(idx)->bt.get(), file, driver);
}

// A z-value's words hold 31 bits each: a key with bit 31 set is no point's,
// no box would find it, and the dump holding it is refused.
int importIndex(_qvt_idx* idx, qvt_fd file, int driver, std::int64_t offset)
{
    _qvt_bt* bt = handleOf(idx)->bt.get();
    if (qvt_bt_idx_import(bt, file, driver, offset) != 0)
        return -1;
    BtWork cursor = qvt_bt_cur_prepare(bt);
    if (!cursor || qvt_bt_cur_open(cursor.get(), 3, nullptr, nullptr) < 0 || qvt_bt_cur_setdir(cursor.get(), 0) != 0)
        return -1;
    for (;;) {
        const int step = qvt_bt_cur_fetch(cursor.get());
        if (step <= 0)
            return step;
        std::array<std::uint8_t, 8> key {};
        if (qvt_bt_cur_getkey(cursor.get(), key.data(), static_cast<int>(key.size())) != 0)
            return -1;
        if ((get32(key.data()) | get32(key.data() + 4)) & 0x80000000u) {
            qCWarning(log_legacy) << "z-order dump refused: a key with bit 31 set";
            return fail(QVT_E_BT_DUMP);
        }
    }
}

int insert(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option)
{
    if (!keys[0] || !data)
        return fail(QVT_E_IDX_NULL);
    if (length != idx->idSize)
        return fail(QVT_E_BT_WRONG_ID);
    ZtKindHandle* t = handleOf(idx);
    const auto key = keyOf(keys[0]);
    return qvt_bt_insert(t->bt.get(), key.data(), data, t->work.get(), option);
}

int remove(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int option)
{
    if (!keys[0])
        return fail(QVT_E_IDX_NULL);
    ZtKindHandle* t = handleOf(idx);
    const auto key = keyOf(keys[0]);
    return data ? qvt_bt_delete(t->bt.get(), key.data(), data, t->work.get(), option)
                : qvt_bt_delete_nul(t->bt.get(), key.data(), nullptr, t->work.get(), option);
}

int deleteIds(_qvt_idx* idx, const std::uint8_t* ids, int count, int option)
{
    ZtKindHandle* t = handleOf(idx);
    return qvt_bt_delete_ids(t->bt.get(), ids, count, idx->idSize, t->work.get(), option, nullptr, nullptr);
}

int boxFilter(const _qvt_bt*, const std::uint8_t* itemKey, int, const _qvt_bt_work* work)
{
    const auto* box = static_cast<const Box*>(work->filterArg);
    if (!box || !box->present)
        return 1;
    return qvt_zorder_is_include(
        get32(itemKey), get32(itemKey + 4), box->lowerX, box->lowerY, box->upperX, box->upperY);
}

std::unique_ptr<IndexKindCursor> curPrepare(_qvt_idx* idx)
{
    return qvt_tree_cur_prepare<ZtKindCursor>(handleOf(idx));
}

int curOpen(IndexKindCursor* kindCursor, int type, const std::uint8_t* const* lower, const std::uint8_t* const* upper,
    const std::int16_t*)
{
    ZtKindCursor* c = cursorOf(kindCursor);
    c->opened = false;
    c->box = Box {};
    if (type == 3) {
        if (qvt_bt_cur_open(c->work.get(), 3, nullptr, nullptr) < 0)
            return -1;
        c->opened = true;
        return 0;
    }
    if (!lower || !lower[0] || (type == 2 && (!upper || !upper[0])))
        return fail(QVT_E_IDX_NULL);
    c->lowerKey = keyOf(lower[0]);
    if (type == 2) {
        c->upperKey = keyOf(upper[0]);
        // A box whose lower corner has the larger z-value holds no point
        // (one of its coordinates is inverted); the tree is not asked.
        const std::uint64_t from = (std::uint64_t { get32(c->lowerKey.data()) } << 31) | get32(c->lowerKey.data() + 4);
        const std::uint64_t to = (std::uint64_t { get32(c->upperKey.data()) } << 31) | get32(c->upperKey.data() + 4);
        if (from > to)
            return 0;
        // Bit 31 takes no part, as in the keys.
        constexpr std::uint32_t kBits = 0x7fffffffu;
        c->box = Box { true, get32(lower[0]) & kBits, get32(lower[0] + 4) & kBits, get32(upper[0]) & kBits,
            get32(upper[0] + 4) & kBits };
    }
    if (qvt_bt_cur_open(c->work.get(), type, c->lowerKey.data(), type == 2 ? c->upperKey.data() : nullptr) < 0)
        return -1;
    c->work->filter = boxFilter;
    c->work->filterArg = &c->box;
    c->opened = true;
    return 0;
}

int curGetdid(IndexKindCursor* cursor, const std::uint8_t** row, int* length)
{
    ZtKindCursor* c = cursorOf(cursor);
    if (!c->opened) {
        *row = nullptr;
        *length = 0;
        return 0;
    }
    return qvt_bt_cur_getdid(c->work.get(), row, length);
}

// The current key as its point: x then y.
int curGetkey(IndexKindCursor* cursor, std::uint8_t* buffer, int size)
{
    ZtKindCursor* c = cursorOf(cursor);
    if (!c->opened)
        return fail(QVT_E_BT_NO_KEY);
    if (size < 8)
        return fail(QVT_E_BT_KEY_LONG);
    std::array<std::uint8_t, 8> key {};
    if (qvt_bt_cur_getkey(c->work.get(), key.data(), 8) != 0)
        return -1;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    qvt_zorder_decode(get32(key.data()), get32(key.data() + 4), &x, &y);
    put32(buffer, x);
    put32(buffer + 4, y);
    return 0;
}

} // namespace

void qvt_zorder_encode(std::uint32_t x, std::uint32_t y, std::uint32_t* high, std::uint32_t* low)
{
    std::uint64_t z = 0;
    for (int i = 0; i < 31; ++i) {
        z |= std::uint64_t { (x >> i) & 1u } << (2 * i);
        z |= std::uint64_t { (y >> i) & 1u } << (2 * i + 1);
    }
    *low = static_cast<std::uint32_t>(z & 0x7fffffffu);
    *high = static_cast<std::uint32_t>((z >> 31) & 0x7fffffffu);
}

void qvt_zorder_decode(std::uint32_t high, std::uint32_t low, std::uint32_t* x, std::uint32_t* y)
{
    const std::uint64_t z = (std::uint64_t { high & 0x7fffffffu } << 31) | (low & 0x7fffffffu);
    std::uint32_t outX = 0;
    std::uint32_t outY = 0;
    for (int i = 0; i < 31; ++i) {
        outX |= static_cast<std::uint32_t>((z >> (2 * i)) & 1u) << i;
        outY |= static_cast<std::uint32_t>((z >> (2 * i + 1)) & 1u) << i;
    }
    *x = outX;
    *y = outY;
}

int qvt_zorder_is_include(std::uint32_t high, std::uint32_t low, std::uint32_t lowerX, std::uint32_t lowerY,
    std::uint32_t upperX, std::uint32_t upperY)
{
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    qvt_zorder_decode(high, low, &x, &y);
    return lowerX <= x && x <= upperX && lowerY <= y && y <= upperY ? 1 : 0;
}

qvt_idx_fn qvt_zt_idx_fn()
{
    qvt_idx_fn row {};
    row.create = create;
    row.exp = exportIndex;
    row.imp = importIndex;
    row.drop = drop;
    row.empty = empty;
    row.open = open;
    row.close = close;
    row.set_sfn = qvt_tree_refuse_sfn;
    row.insert = insert;
    row.remove = remove;
    row.delete_ids = deleteIds;
    row.update = qvt_tree_refuse_update;
    row.cur_prepare = curPrepare;
    row.cur_open = curOpen;
    row.cur_intr = qvt_tree_cur_intr;
    row.cur_fetch = qvt_tree_cur_fetch;
    row.cur_fetch_offset = qvt_tree_cur_fetch_offset;
    row.cur_getdid = curGetdid;
    row.cur_getcnt = qvt_tree_cur_getcnt;
    row.cur_getkey = curGetkey;
    row.cur_setdir = qvt_tree_cur_setdir;
    return row;
}

} // namespace qbe
