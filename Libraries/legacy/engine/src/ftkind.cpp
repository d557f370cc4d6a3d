// The full-text index's row of the index dispatch table: every character
// position of every text field of a row is entered into an inner B-tree
// under the n characters starting there, with the row id followed by a
// position word ((P << 4) | field). A query cuts its text into pieces of n
// characters, looks each up and keeps the rows where they follow one another.

#include "blockbytes.h"
#include "indexkinds.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btadapter.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/rowidlist.h"
#include "legacy/engine/workspace.h"

#include <atomic>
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

constexpr int kHeaderBytes = 120;
constexpr int kDescAt = 12;
constexpr int kHeaderClass = 1;
constexpr std::uint16_t kMagic = 0x4444;
constexpr int kMaxFields = 16;
// Texts are read up to their terminator and never past this many bytes.
constexpr int kTextBytes = 4096;
// Result lists start small and grow (the arrays grow geometrically): zeroing
// a room of 100 000 ids up front costs more than most queries.
constexpr int kPrefixRoom = 4096;
constexpr int kListRoom = 4096;
constexpr int kGrowth = 4096;

enum : int {
    QVT_E_FT_WIDTH = 150007,
    QVT_E_FT_FIELDS = 150008,
    QVT_E_FT_TEXTS = 150020,
    QVT_E_FT_MAGIC = 50304,
};

struct FtKindHandle : TreeKindHandle {
    BlockManager* bm = nullptr;
    std::uint32_t owner = 0;
    std::uint32_t header = 0;
    int n = 2;
    int w = 2;
    int rowWidth = 4;
    int fields = 1;
    const _qbe_code_entry* code = nullptr;
};

struct FtKindCursor : IndexKindCursor {
    FtKindHandle* index = nullptr;
    RowIdList result;
    int keyPosition = -1;
    int rowPosition = -1;
    int direction = 0;
    std::atomic<int> interrupted { 0 };
};

FtKindHandle* handleOf(_qvt_idx* idx)
{
    return static_cast<FtKindHandle*>(idx->kindHandle.get());
}

FtKindCursor* cursorOf(IndexKindCursor* cursor)
{
    return static_cast<FtKindCursor*>(cursor);
}

int setting(qvt_env_index index, int low, int high, int fallback)
{
    const int value = qvt_env_get(index);
    return value >= low && value <= high ? value : fallback;
}

int create(_qvt_wks* wks, std::uint8_t* record)
{
    BlockManager* bm = qvt_idx_bm(wks);
    if ((get16(record + 12) & 0xff) != 10)
        return fail(QVT_E_BT_KEY_TYPE);
    const int w = get16(record + 2);
    if (w != 2 && w != 4)
        return fail(QVT_E_FT_WIDTH);
    int fields = get16(record + 4);
    if (fields > kMaxFields)
        return fail(QVT_E_FT_FIELDS);
    if (fields == 0)
        fields = 1;
    put16(record + 4, static_cast<std::uint16_t>(fields));
    put16(record + 64, static_cast<std::uint16_t>(fields));
    std::array<std::uint8_t, kHeaderBytes> header {};
    put16(header.data(), kMagic);
    put16(header.data() + 2, static_cast<std::uint16_t>(setting(QVT_ENV_FTIO_NGRAM, 1, 3, 2)));
    const int inlineIds = setting(QVT_ENV_FTIO_MASTER, 2, 16, 8);
    const int overflow = setting(QVT_ENV_FTIO_OVFL, 8, 32, 32);
    put16(header.data() + 4, static_cast<std::uint16_t>(inlineIds));
    put16(header.data() + 6, static_cast<std::uint16_t>(overflow));
    put16(header.data() + 8, static_cast<std::uint16_t>(w));
    std::uint8_t* d = header.data() + kDescAt;
    std::memcpy(d, record, QVT_IDX_REC_SIZE);
    put16(d, QVT_KIND_BTREE);
    put16(d + 2, static_cast<std::uint16_t>(inlineIds));
    put16(d + 4, static_cast<std::uint16_t>(overflow));
    put16(d + 6, 0);
    put16(d + 8, 0);
    put16(d + 10, static_cast<std::uint16_t>(get16(record + 10) + w));
    put16(d + 12, 9);
    put16(d + 14, 32);
    std::memset(d + 52, 0, 8);
    put16(d + 64, 1);
    put16(d + 66, static_cast<std::uint16_t>(w));
    qvt_bt_desc desc = qvt_bt_desc::decode(d);
    if (desc.idSize > 8)
        return fail(QVT_E_FT_WIDTH);
    if (qvt_bt_create(bm, &desc) != 0)
        return -1;
    desc.encode(d);
    std::uint8_t* block = nullptr;
    const std::uint32_t number = qvt_bm_get_block(bm, 0, get32(record + 60), kHeaderClass, &block, 0);
    if (number == 0)
        return -1;
    std::memset(block, 0, qvt_bm_block_size(bm));
    std::memcpy(block, header.data(), kHeaderBytes);
    if (qvt_bm_block(block, QVT_CM_RELEASE_CHANGED) != 0)
        return -1;
    put32(record + 52, number);
    return 0;
}

int open(_qvt_idx* idx)
{
    auto t = std::make_unique<FtKindHandle>();
    t->bm = qvt_idx_bm(idx->wks);
    t->owner = qvt_idx_rec_id(idx->record.data());
    t->header = get32(idx->record.data() + 52);
    t->rowWidth = qvt_idx_rec_id_size(idx->record.data());
    t->fields = get16(idx->record.data() + 64);
    t->code = qvt_code_entry(qvt_idx_language(idx->wks));
    std::array<std::uint8_t, kHeaderBytes> header {};
    std::uint8_t* block = nullptr;
    if (t->header == 0 || qvt_bm_get_block(t->bm, t->header, t->owner, kHeaderClass, &block, 0) != t->header)
        return fail(QVT_E_FT_MAGIC);
    std::memcpy(header.data(), block, kHeaderBytes);
    if (qvt_bm_block(block, QVT_CM_RELEASE) != 0)
        return -1;
    if (get16(header.data()) != kMagic)
        return fail(QVT_E_FT_MAGIC);
    t->n = get16(header.data() + 2);
    t->w = get16(header.data() + 8);
    if (t->n < 1 || t->n > 3 || (t->w != 2 && t->w != 4) || t->fields < 1 || t->fields > kMaxFields || !t->code
        || t->rowWidth < 1 || t->rowWidth + t->w > 8)
        return fail(QVT_E_FT_MAGIC);
    qvt_bt_desc desc = qvt_bt_desc::decode(header.data() + kDescAt);
    if (desc.idSize != t->rowWidth + t->w || desc.number != t->owner)
        return fail(QVT_E_FT_MAGIC);
    if (t->openTree(t->bm, desc, qvt_idx_language(idx->wks)) != 0)
        return -1;
    idx->kindHandle = std::move(t);
    return 0;
}

void close(_qvt_idx* idx)
{
    if (FtKindHandle* t = handleOf(idx)) {
        t->closeTree();
    }
}

int drop(_qvt_idx* idx)
{
    FtKindHandle* t = handleOf(idx);
    if (qvt_bt_drop(t->bt.get()) != 0)
        return -1;
    std::uint8_t* block = nullptr;
    if (qvt_bm_get_block(t->bm, t->header, t->owner, kHeaderClass, &block, 0) != t->header)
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

int importIndex(_qvt_idx* idx, qvt_fd file, int driver, std::int64_t offset)
{
    return qvt_bt_idx_import(handleOf(idx)->bt.get(), file, driver, offset);
}

int setSfn(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn)
{
    if (qvt_bt_set_sfn(handleOf(idx)->bt.get(), reinterpret_cast<qvt_bt_sfn>(sortFn), nullptr) != 0)
        return -1;
    idx->keyFn = keyFn;
    return 0;
}

bool absentPair(int code)
{
    return code == QVT_E_BT_ABSENT_KEY || code == QVT_E_BT_ABSENT_ID || code == QVT_E_BT_WRONG_ID
        || code == QVT_E_BT_NO_KEY || code == 22101;
}

// Enters (or removes) every n-gram of a row's texts.
int walk(_qvt_idx* idx, const std::uint8_t* const* texts, const std::uint8_t* rowId, int option, bool remove)
{
    FtKindHandle* t = handleOf(idx);
    int count = 0;
    while (texts[count])
        ++count;
    if (count != t->fields)
        return fail(QVT_E_FT_TEXTS);
    std::array<std::uint8_t, 12> id {};
    std::memcpy(id.data(), rowId, static_cast<std::size_t>(t->rowWidth));
    const auto& lib = t->code->lib;
    std::vector<std::uint8_t> key(static_cast<std::size_t>((t->n + 1) * 4), 0);
    std::uint32_t p = 1;
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* text = texts[k];
        const int bytes = lib.blen(text, kTextBytes, 0);
        for (int pos = 0; bytes > 0 && pos >= 0 && pos < bytes; pos = lib.inc(text, bytes, pos)) {
            if (lib.ncpy(key.data(), static_cast<int>(key.size()), text + pos, bytes - pos, t->n) < 0)
                return fail(QVT_E_BT_KEY_LONG);
            const std::uint32_t word = (p << 4) | static_cast<std::uint32_t>(k);
            if (t->w == 4)
                put32(id.data() + t->rowWidth, word);
            else
                put16(id.data() + t->rowWidth, static_cast<std::uint16_t>(word));
            if (!remove) {
                if (qvt_bt_insert(t->bt.get(), key.data(), id.data(), t->work.get(), option) != 0)
                    return -1;
            } else if (qvt_bt_delete(t->bt.get(), key.data(), id.data(), t->work.get(), option) != 0) {
                // A pair already gone is no reason to leave the others behind.
                if (!absentPair(qvt_error_code()))
                    return -1;
                qvt_error_clear();
            }
            ++p;
        }
        p += 2;
    }
    return 0;
}

int insert(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int, int option)
{
    if (!data)
        return fail(QVT_E_IDX_NULL);
    return walk(idx, keys, data, option, false);
}

int remove(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int option)
{
    if (!data)
        return fail(QVT_E_LS_KIND);
    return walk(idx, keys, data, option, true);
}

int deleteIds(_qvt_idx* idx, const std::uint8_t* ids, int count, int option)
{
    FtKindHandle* t = handleOf(idx);
    return qvt_bt_delete_ids(t->bt.get(), ids, count, t->rowWidth, t->work.get(), option, nullptr, nullptr);
}

// The position filter: the field list of a cursor (ending with a negative number).
struct FieldFilter {
    const std::int16_t* fields = nullptr;
    int w = 2;
};

int keepField(const std::uint8_t*, const std::uint8_t* extras, void* data, int)
{
    const auto* f = static_cast<const FieldFilter*>(data);
    if (!f->fields)
        return 1;
    const int field = extras[0] & 0x0f;
    for (const std::int16_t* p = f->fields; *p >= 0; ++p)
        if (*p == field)
            return 1;
    return 0;
}

// Replaces every position word of a list by its position.
void positionsOnly(_qvt_rlst* list, int w)
{
    for (int i = 0; i < list->count; ++i) {
        std::uint8_t* e = list->ext.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(w);
        if (w == 4)
            put32(e, get32(e) >> 4);
        else
            put16(e, static_cast<std::uint16_t>(get16(e) >> 4));
    }
}

void addToPositions(_qvt_rlst* list, int w, int m)
{
    for (int i = 0; i < list->count; ++i) {
        std::uint8_t* e = list->ext.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(w);
        if (w == 4)
            put32(e, get32(e) + static_cast<std::uint32_t>(m));
        else
            put16(e, static_cast<std::uint16_t>(get16(e) + m));
    }
}

// The ids under a search's keys, filtered, as (row id, position) pairs.
RowIdList listIds(FtKindHandle* t, _qvt_bt_work* work, int room, FieldFilter* filter)
{
    RowIdList list = qvt_rlst_alloc(nullptr, t->rowWidth, t->w, room, kGrowth, 0, keepField, filter, 0);
    if (!list)
        return nullptr;
    if (qvt_bt_getlst(t->bt.get(), list.get(), work) != 0)
        return nullptr;
    positionsOnly(list.get(), t->w);
    return list;
}

// The distinct row ids of a list sorted by row id.
RowIdList distinct(const _qvt_rlst* list, int width)
{
    RowIdList out = qvt_rlst_alloc(nullptr, width, 0, std::max(list->count, 1), kGrowth, 0);
    if (!out)
        return nullptr;
    for (int i = 0; i < list->count; ++i) {
        const std::uint8_t* id = list->ids + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
        if (out->count > 0
            && std::memcmp(out->ids + static_cast<std::size_t>(out->count - 1) * static_cast<std::size_t>(width), id,
                   static_cast<std::size_t>(width))
                == 0)
            continue;
        if (qvt_rlst_insert(out.get(), id) != 0)
            return nullptr;
    }
    out->flags |= QVT_RLST_SORTED;
    return out;
}

std::unique_ptr<IndexKindCursor> curPrepare(_qvt_idx* idx)
{
    auto cursor = std::make_unique<FtKindCursor>();
    cursor->index = handleOf(idx);
    return cursor;
}

int interruptedQuery(FtKindCursor* c)
{
    c->result.reset();
    return fail(150018);
}

int query(FtKindCursor* c, const std::uint8_t* text, FieldFilter* filter)
{
    FtKindHandle* t = c->index;
    const auto& lib = t->code->lib;
    const int bytes = lib.blen(text, kTextBytes, 0);
    if (bytes <= 0)
        return 0;
    BtWork work = qvt_bt_cur_prepare(t->bt.get());
    if (!work)
        return -1;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>((t->n + 1) * 4), 0);
    // Character start positions of the text.
    std::vector<int> starts;
    for (int pos = 0; pos >= 0 && pos < bytes; pos = lib.inc(text, bytes, pos))
        starts.push_back(pos);
    const int chars = static_cast<int>(starts.size());
    RowIdList acc;
    int done = 0;
    for (int i = 0; done < chars; ++i) {
        if (c->interrupted.load())
            return interruptedQuery(c);
        const int m = std::min(t->n, chars - done);
        int from = done;
        done += m;
        if (m < t->n) {
            if (i == 0) {
                if (lib.ncpy(piece.data(), static_cast<int>(piece.size()), text, bytes, m) < 0)
                    return fail(QVT_E_BT_KEY_LONG);
                const int found = qvt_bt_search(t->bt.get(), 1, piece.data(), nullptr, work.get());
                if (found <= 0)
                    return found;
                RowIdList ids = listIds(t, work.get(), kPrefixRoom, filter);
                if (!ids)
                    return -1;
                if (c->interrupted.load())
                    return interruptedQuery(c);
                if (qvt_rlst_dsort(ids.get()) != 0)
                    return -1;
                c->result = distinct(ids.get(), t->rowWidth);
                return c->result ? 0 : -1;
            }
            from = chars - t->n;
        }
        const int at = starts[static_cast<std::size_t>(from)];
        if (lib.ncpy(piece.data(), static_cast<int>(piece.size()), text + at, bytes - at, t->n) < 0)
            return fail(QVT_E_BT_KEY_LONG);
        const int found = qvt_bt_search(t->bt.get(), 0, piece.data(), nullptr, work.get());
        if (found <= 0)
            return found;
        RowIdList ids = listIds(t, work.get(), kListRoom, filter);
        if (!ids || qvt_rlst_sort(ids.get()) != 0)
            return -1;
        if (acc) {
            addToPositions(acc.get(), t->w, m);
            qvt_error_clear();
            acc = qvt_rlst_and(std::move(acc), std::move(ids));
            // Null is an empty intersection unless the call set a code.
            if (!acc)
                return qvt_error_code() != 0 ? -1 : 0;
        } else {
            acc = std::move(ids);
        }
    }
    if (!acc || acc->count == 0)
        return 0;
    if (qvt_rlst_sort(acc.get()) != 0)
        return -1;
    c->result = distinct(acc.get(), t->rowWidth);
    return c->result ? 0 : -1;
}

int curOpen(IndexKindCursor* kindCursor, int type, const std::uint8_t* const* lower, const std::uint8_t* const*,
    const std::int16_t* fields)
{
    FtKindCursor* c = cursorOf(kindCursor);
    FtKindHandle* t = c->index;
    c->result.reset();
    c->keyPosition = -1;
    c->rowPosition = -1;
    c->direction = 0;
    if (c->interrupted.load())
        return fail(150018);
    FieldFilter filter { fields, t->w };
    if (type == 3) {
        BtWork work = qvt_bt_cur_prepare(t->bt.get());
        if (!work)
            return -1;
        const int found = qvt_bt_search(t->bt.get(), 3, nullptr, nullptr, work.get());
        if (found <= 0)
            return found;
        FieldFilter none;
        RowIdList ids = listIds(t, work.get(), kListRoom, &none);
        if (!ids || qvt_rlst_sort(ids.get()) != 0)
            return -1;
        if (ids->count == 0)
            return 0;
        c->result = distinct(ids.get(), t->rowWidth);
        return c->result ? 0 : -1;
    }
    if (!lower || !lower[0])
        return fail(QVT_E_IDX_NULL);
    return query(c, lower[0], &filter);
}

void curIntr(IndexKindCursor* cursor)
{
    cursorOf(cursor)->interrupted.store(1);
}

int resultCount(const FtKindCursor* c)
{
    return c->result ? c->result->count : 0;
}

int curFetch(IndexKindCursor* kindCursor)
{
    FtKindCursor* c = cursorOf(kindCursor);
    if (resultCount(c) == 0)
        return 0;
    if (c->direction == 0) {
        if (c->keyPosition == -1) {
            c->keyPosition = 0;
            return 1;
        }
        c->keyPosition = 1;
        return 0;
    }
    if (c->keyPosition == 1) {
        c->keyPosition = 0;
        return 1;
    }
    c->keyPosition = -1;
    return 0;
}

int curFetchOffset(IndexKindCursor* kindCursor, int which)
{
    FtKindCursor* c = cursorOf(kindCursor);
    if (resultCount(c) == 0)
        return 1;
    if (which == 1) {
        c->keyPosition = 1;
        c->rowPosition = resultCount(c);
        c->direction = 1;
    } else {
        c->keyPosition = -1;
        c->rowPosition = -1;
        c->direction = 0;
    }
    return 1;
}

int curGetdid(IndexKindCursor* kindCursor, const std::uint8_t** row, int* length)
{
    FtKindCursor* c = cursorOf(kindCursor);
    *row = nullptr;
    *length = 0;
    const int count = resultCount(c);
    if (c->direction == 0) {
        if (c->rowPosition >= count)
            return 0;
        ++c->rowPosition;
        if (c->rowPosition >= count)
            return 0;
    } else {
        if (c->rowPosition <= 0) {
            c->rowPosition = -1;
            return 0;
        }
        --c->rowPosition;
    }
    const int width = c->index->rowWidth;
    *row = c->result->ids + static_cast<std::size_t>(c->rowPosition) * static_cast<std::size_t>(width);
    *length = width;
    return 1;
}

int curGetcnt(IndexKindCursor* cursor, int* count)
{
    *count = resultCount(cursorOf(cursor));
    return 0;
}

int refuseUpdate(_qvt_idx*, const std::uint8_t* const*, const std::uint8_t*, int, int)
{
    return fail(QVT_E_LS_KIND);
}

int curGetkey(IndexKindCursor*, std::uint8_t*, int)
{
    return fail(QVT_E_LS_KIND);
}

int curSetdir(IndexKindCursor* cursor, int direction)
{
    cursorOf(cursor)->direction = direction == 0 ? 0 : 1;
    return 0;
}

} // namespace

int qvt_ft_idx_debug(_qvt_idx* idx, int kind)
{
    if (!idx || idx->kind != QVT_KIND_FULLTEXT || !idx->kindHandle)
        return fail(QVT_E_LS_KIND);
    FtKindHandle* t = handleOf(idx);
    return qvt_bt_debug_print(t->bt.get(), kind, t->work.get());
}

qvt_idx_fn qvt_ft_idx_fn()
{
    qvt_idx_fn row {};
    row.create = create;
    row.exp = exportIndex;
    row.imp = importIndex;
    row.drop = drop;
    row.empty = empty;
    row.open = open;
    row.close = close;
    row.set_sfn = setSfn;
    row.insert = insert;
    row.remove = remove;
    row.delete_ids = deleteIds;
    row.update = refuseUpdate;
    row.cur_prepare = curPrepare;
    row.cur_open = curOpen;
    row.cur_intr = curIntr;
    row.cur_fetch = curFetch;
    row.cur_fetch_offset = curFetchOffset;
    row.cur_getdid = curGetdid;
    row.cur_getcnt = curGetcnt;
    row.cur_getkey = curGetkey;
    row.cur_setdir = curSetdir;
    return row;
}

} // namespace qbe
