// The B-tree's row of the index dispatch table.

#include "blockbytes.h"
#include "indexkinds.h"

#include "legacy/engine/btadapter.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/keycompare.h"

namespace qbe
{

namespace
{

using blockbytes::fail;
using blockbytes::get16;
using blockbytes::put16;

struct BtKindHandle : TreeKindHandle {
};

struct BtKindCursor : IndexKindCursor {
    BtWork work;
};

BtKindHandle* handleOf(_qvt_idx* idx)
{
    return static_cast<BtKindHandle*>(idx->kindHandle.get());
}

_qvt_bt_work* workOf(IndexKindCursor* cursor)
{
    return static_cast<BtKindCursor*>(cursor)->work.get();
}

// The record's B-tree fields, with the key type's low byte (the high byte
// belongs to the caller and stays in the record).
qvt_bt_desc descOf(const std::uint8_t* record)
{
    qvt_bt_desc desc = qvt_bt_desc::decode(record);
    desc.keyType = static_cast<std::uint16_t>(desc.keyType & 0xff);
    return desc;
}

// The fields opening checks, tested before anything is made, so that an
// index that exists can always be opened and dropped.
int checkDesc(const qvt_bt_desc& desc)
{
    const int type = desc.keyType;
    bool valid = desc.idSize >= 1 && desc.idSize <= 8 && desc.inlineIds <= QVT_BT_MAX_INLINE
        && desc.trailing <= desc.idSize && type >= 1 && type <= 15;
    if (valid && type == 9)
        valid = desc.keyLength >= 1 && desc.keyLength <= QVT_BT_MAX_STRING;
    else if (valid) {
        const int size = qvt_dt_size(type, desc.keyLength);
        valid = size > 0 && size <= QVT_BT_KEY_BYTES;
    }
    return valid ? 0 : fail(QVT_E_BT_KEY_TYPE);
}

int create(_qvt_wks* wks, std::uint8_t* record)
{
    qvt_bt_desc desc = descOf(record);
    if (checkDesc(desc) != 0)
        return -1;
    const std::uint16_t keyType = get16(record + 12);
    if (qvt_bt_idx_create(qvt_idx_bm(wks), &desc, 0) != 0)
        return -1;
    desc.encode(record);
    put16(record + 12, keyType);
    return 0;
}

int open(_qvt_idx* idx)
{
    const qvt_bt_desc desc = descOf(idx->record.data());
    auto handle = std::make_unique<BtKindHandle>();
    if (handle->openTree(qvt_idx_bm(idx->wks), desc, qvt_idx_language(idx->wks)) != 0)
        return -1;
    idx->kindHandle = std::move(handle);
    return 0;
}

void close(_qvt_idx* idx)
{
    if (BtKindHandle* handle = handleOf(idx)) {
        handle->closeTree();
    }
}

int exportIndex(_qvt_idx* idx, qvt_fd file, int driver)
{
    return qvt_bt_export(handleOf(idx)->bt.get(), file, driver);
}

int importIndex(_qvt_idx* idx, qvt_fd file, int driver, std::int64_t offset)
{
    return qvt_bt_idx_import(handleOf(idx)->bt.get(), file, driver, offset);
}

int drop(_qvt_idx* idx)
{
    return qvt_bt_drop(handleOf(idx)->bt.get());
}

int empty(_qvt_idx* idx)
{
    return qvt_bt_empty(handleOf(idx)->bt.get());
}

int setSfn(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn)
{
    if (qvt_bt_set_sfn(handleOf(idx)->bt.get(), reinterpret_cast<qvt_bt_sfn>(sortFn), nullptr) != 0)
        return -1;
    idx->keyFn = keyFn;
    return 0;
}

// A pair's id is the data; it must be as wide as the index's ids.
int checkPair(const _qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length)
{
    if (!keys[0] || !data)
        return fail(QVT_E_IDX_NULL);
    if (length != idx->idSize)
        return fail(QVT_E_BT_WRONG_ID);
    return 0;
}

int insert(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option)
{
    if (checkPair(idx, keys, data, length) != 0)
        return -1;
    BtKindHandle* handle = handleOf(idx);
    return qvt_bt_insert(handle->bt.get(), keys[0], data, handle->work.get(), option);
}

int remove(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int option)
{
    if (!keys[0])
        return fail(QVT_E_IDX_NULL);
    BtKindHandle* handle = handleOf(idx);
    return data ? qvt_bt_delete(handle->bt.get(), keys[0], data, handle->work.get(), option)
                : qvt_bt_delete_nul(handle->bt.get(), keys[0], nullptr, handle->work.get(), option);
}

int deleteIds(_qvt_idx* idx, const std::uint8_t* ids, int count, int option)
{
    BtKindHandle* handle = handleOf(idx);
    return qvt_bt_delete_ids(handle->bt.get(), ids, count, idx->idSize, handle->work.get(), option, nullptr, nullptr);
}

std::unique_ptr<IndexKindCursor> curPrepare(_qvt_idx* idx)
{
    auto cursor = std::make_unique<BtKindCursor>();
    cursor->work = qvt_bt_cur_prepare(handleOf(idx)->bt.get());
    if (!cursor->work)
        return nullptr;
    return cursor;
}

int curOpen(IndexKindCursor* cursor, int type, const std::uint8_t* const* lower, const std::uint8_t* const* upper,
    const std::int16_t*)
{
    const std::uint8_t* key = lower ? lower[0] : nullptr;
    const std::uint8_t* key2 = upper ? upper[0] : nullptr;
    return qvt_bt_cur_open(workOf(cursor), type, key, key2) < 0 ? -1 : 0;
}

void curIntr(IndexKindCursor* cursor)
{
    qvt_bt_cur_intr(workOf(cursor));
}

int curFetch(IndexKindCursor* cursor)
{
    return qvt_bt_cur_fetch(workOf(cursor));
}

int curFetchOffset(IndexKindCursor* cursor, int which)
{
    return qvt_bt_cur_fetch_edge(workOf(cursor), which == 0 ? 2 : 3);
}

int curGetdid(IndexKindCursor* cursor, const std::uint8_t** row, int* length)
{
    return qvt_bt_cur_getdid(workOf(cursor), row, length);
}

int curGetcnt(IndexKindCursor* cursor, int* count)
{
    return qvt_bt_cur_getcnt(workOf(cursor), count);
}

int curGetkey(IndexKindCursor* cursor, std::uint8_t* buffer, int size)
{
    return qvt_bt_cur_getkey(workOf(cursor), buffer, size);
}

int curSetdir(IndexKindCursor* cursor, int direction)
{
    return qvt_bt_cur_setdir(workOf(cursor), direction);
}

} // namespace

int qvt_bt_idx_debug(_qvt_idx* idx, int kind)
{
    if (!idx || idx->kind != QVT_KIND_BTREE || !idx->kindHandle)
        return fail(QVT_E_LS_KIND);
    BtKindHandle* handle = handleOf(idx);
    return qvt_bt_debug_print(handle->bt.get(), kind, handle->work.get());
}

qvt_idx_fn qvt_bt_idx_fn()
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
