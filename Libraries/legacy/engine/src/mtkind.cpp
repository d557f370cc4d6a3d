// The master table's row of the index dispatch table: one unique key to one
// record of any length. An inner B-tree maps the key to the 4-byte number of
// a variable row holding the record; a header block of class 1 keeps the
// inner B-tree's descriptor and the row store's state, written back after
// every change. With key type 15 the table assigns the keys: the largest so
// far plus 1.

#include "blockbytes.h"
#include "indexkinds.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btadapter.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/engine/keycompare.h"
#include "legacy/engine/vrow.h"
#include "legacy/engine/workspace.h"

#include <cstdio>
#include <cstring>
#include <new>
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

constexpr int kHeaderBytes = 652;
constexpr int kRowsAt = 108;
constexpr int kHeaderClass = 1;
constexpr int kRowClass = 5;
constexpr int kAutoKey = 15;
constexpr int kRecordBuffer = 1024;
constexpr int kDumpKeyBytes = 2048;
// The longest record a dump may hand the table.
constexpr std::int64_t kDumpRecordBytes = 64 * 1024 * 1024;

enum : int {
    QVT_E_MT_NO_DATA = 150016,
};

struct MtKindHandle : TreeKindHandle {
    BlockManager* bm = nullptr;
    std::uint32_t owner = 0;
    std::uint32_t header = 0;
    int keyType = 0;
    int keyLength = 0;
    int language = 3;
    std::array<std::uint8_t, kHeaderBytes> bytes {};
    _qvt_vrow_desc rows;
};

struct MtKindCursor : IndexKindCursor {
    MtKindHandle* table = nullptr;
    BtWork work;
    std::vector<std::uint8_t> record;
};

MtKindHandle* handleOf(_qvt_idx* idx)
{
    return static_cast<MtKindHandle*>(idx->kindHandle.get());
}

MtKindCursor* cursorOf(IndexKindCursor* cursor)
{
    return static_cast<MtKindCursor*>(cursor);
}

int writeState(MtKindHandle* t)
{
    t->rows.encode(t->bytes.data() + kRowsAt);
    std::uint8_t* block = nullptr;
    if (qvt_bm_get_block(t->bm, t->header, t->owner, kHeaderClass, &block, 0) != t->header)
        return -1;
    std::memcpy(block + kRowsAt, t->bytes.data() + kRowsAt, QVT_VROW_DESC_SIZE);
    return qvt_bm_block(block, QVT_CM_RELEASE_CHANGED);
}

int create(_qvt_wks* wks, std::uint8_t* record)
{
    BlockManager* bm = qvt_idx_bm(wks);
    const int keyType = get16(record + 12) & 0xff;
    const int keyLength = get16(record + 14);
    if (keyType == 9 && (keyLength == 0 || keyLength > QVT_BT_MAX_STRING))
        return fail(QVT_E_BT_KEY_LONG);
    if (keyType == 10)
        return fail(QVT_E_BT_KEY_TYPE);
    if (get16(record + 2) == 0 && get16(record + 4) == 0) {
        put16(record + 2, 1);
        put16(record + 4, 0);
    }
    const std::uint32_t owner = get32(record + 60);
    std::array<std::uint8_t, kHeaderBytes> header {};
    _qvt_vrow_desc rows;
    if (qvt_vrow_create(bm, &rows, kRowClass, 2) != 0)
        return -1;
    rows.encode(header.data() + kRowsAt);
    // The inner B-tree: the table's record as a B-tree of single 4-byte ids.
    std::memcpy(header.data(), record, QVT_IDX_REC_SIZE);
    put16(header.data(), QVT_KIND_BTREE);
    put16(header.data() + 2, 1);
    put16(header.data() + 4, 0);
    put16(header.data() + 10, 4);
    put16(header.data() + 12, static_cast<std::uint16_t>(keyType == kAutoKey ? 6 : get16(record + 12)));
    char name[QVT_IDX_NAME_SIZE + 8] = {};
    std::snprintf(name, sizeof name, "%s_sysmt", reinterpret_cast<const char*>(record + QVT_IDX_NAME_AT));
    std::memset(header.data() + QVT_IDX_NAME_AT, 0, QVT_IDX_NAME_SIZE);
    std::memcpy(header.data() + QVT_IDX_NAME_AT, name, std::min<std::size_t>(std::strlen(name), 31));
    qvt_bt_desc desc = qvt_bt_desc::decode(header.data());
    desc.keyType = static_cast<std::uint16_t>(desc.keyType & 0xff);
    if (qvt_bt_create(bm, &desc) != 0)
        return -1;
    desc.encode(header.data());
    put16(header.data() + 12, static_cast<std::uint16_t>(keyType == kAutoKey ? 6 : get16(record + 12)));
    std::uint8_t* block = nullptr;
    const std::uint32_t number = qvt_bm_get_block(bm, 0, owner, kHeaderClass, &block, 0);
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
    auto t = std::make_unique<MtKindHandle>();
    t->bm = qvt_idx_bm(idx->wks);
    t->owner = qvt_idx_rec_id(idx->record.data());
    t->header = get32(idx->record.data() + 52);
    t->keyType = qvt_idx_rec_key_type(idx->record.data()) & 0xff;
    t->keyLength = get16(idx->record.data() + 14);
    t->language = qvt_idx_language(idx->wks);
    std::uint8_t* block = nullptr;
    if (t->header == 0 || qvt_bm_get_block(t->bm, t->header, t->owner, kHeaderClass, &block, 0) != t->header)
        return fail(QVT_E_BT_DUMP);
    std::memcpy(t->bytes.data(), block, kHeaderBytes);
    if (qvt_bm_block(block, QVT_CM_RELEASE) != 0)
        return -1;
    t->rows = _qvt_vrow_desc::decode(t->bytes.data() + kRowsAt);
    qvt_bt_desc desc = qvt_bt_desc::decode(t->bytes.data());
    desc.keyType = static_cast<std::uint16_t>(desc.keyType & 0xff);
    if (desc.idSize != 4 || desc.number != t->owner)
        return fail(QVT_E_BT_DUMP);
    if (t->openTree(t->bm, desc, t->language) != 0)
        return -1;
    idx->kindHandle = std::move(t);
    return 0;
}

void close(_qvt_idx* idx)
{
    if (MtKindHandle* t = handleOf(idx)) {
        t->closeTree();
    }
}

int drop(_qvt_idx* idx)
{
    MtKindHandle* t = handleOf(idx);
    if (qvt_bt_drop(t->bt.get()) != 0 || qvt_vrow_drop(t->bm, t->owner, &t->rows) != 0)
        return -1;
    std::uint8_t* block = nullptr;
    if (qvt_bm_get_block(t->bm, t->header, t->owner, kHeaderClass, &block, 0) != t->header)
        return -1;
    return qvt_bm_block(block, QVT_CM_FREE);
}

int empty(_qvt_idx* idx)
{
    MtKindHandle* t = handleOf(idx);
    if (qvt_vrow_empty(t->bm, t->owner, &t->rows) != 0 || qvt_bt_empty(t->bt.get()) != 0)
        return -1;
    return writeState(t);
}

int setSfn(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn)
{
    if (qvt_bt_set_sfn(handleOf(idx)->bt.get(), reinterpret_cast<qvt_bt_sfn>(sortFn), nullptr) != 0)
        return -1;
    idx->keyFn = keyFn;
    return 0;
}

// The row number under a key: 1 found, 0 absent, -1 failure.
int findRow(MtKindHandle* t, const std::uint8_t* key, std::uint32_t* row)
{
    std::array<std::uint8_t, 4> id {};
    if (qvt_bt_cur_get_eq_dat(t->bt.get(), key, id.data()) != 0) {
        if (qvt_error_code() == QVT_E_BT_NO_KEY)
            return 0;
        return -1;
    }
    *row = get32(id.data());
    return 1;
}

// The largest key plus 1, or 1 for an empty table.
int nextKey(MtKindHandle* t, std::uint32_t* key)
{
    BtWork cursor = qvt_bt_cur_prepare(t->bt.get());
    if (!cursor)
        return -1;
    const int any = qvt_bt_cur_open(cursor.get(), 3, nullptr, nullptr);
    if (any < 0)
        return -1;
    if (any == 0) {
        *key = 1;
        return 0;
    }
    if (qvt_bt_cur_fetch_edge(cursor.get(), 3) < 0 || qvt_bt_cur_setdir(cursor.get(), 1) != 0)
        return -1;
    const int step = qvt_bt_cur_fetch(cursor.get());
    if (step < 0)
        return -1;
    if (step == 0) {
        *key = 1;
        return 0;
    }
    std::array<std::uint8_t, 4> last {};
    if (qvt_bt_cur_getkey(cursor.get(), last.data(), 4) != 0)
        return -1;
    // A kept key of 0xffffffff leaves no next one (0 would wrap round).
    const std::uint32_t highest = get32(last.data());
    if (highest == 0xffffffffu)
        return fail(QVT_E_IDX_FULL);
    *key = highest + 1;
    return 0;
}

int checkTextKey(const MtKindHandle* t, const std::uint8_t* key)
{
    if (t->keyType != 9)
        return 0;
    const _qbe_code_entry* code = qvt_code_entry(t->language);
    if (!code || code->lib.len(key, kDumpKeyBytes) > t->keyLength)
        return fail(QVT_E_BT_KEY_LONG);
    return 0;
}

// Stores a record under a key; an auto key is assigned unless `keepKey`.
int store(MtKindHandle* t, std::uint8_t* key, const std::uint8_t* data, int length, int option, bool keepKey)
{
    if (length <= 0)
        return fail(QVT_E_MT_NO_DATA);
    if (checkTextKey(t, key) != 0)
        return -1;
    const std::uint32_t row = qvt_vrow_insert(t->bm, t->owner, &t->rows, data, length);
    if (row == 0)
        return -1;
    auto undo = [t, row] {
        static_cast<void>(qvt_vrow_delete(t->bm, t->owner, &t->rows, row));
        static_cast<void>(writeState(t));
        return -1;
    };
    if (t->keyType == kAutoKey && !keepKey) {
        std::uint32_t next = 0;
        if (nextKey(t, &next) != 0)
            return undo();
        put32(key, next);
    }
    std::array<std::uint8_t, 4> id {};
    put32(id.data(), row);
    if (qvt_bt_insert(t->bt.get(), key, id.data(), t->work.get(), option) != 0)
        return undo();
    return writeState(t);
}

int insert(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option)
{
    // The assigned key goes back through the caller's first key.
    return store(handleOf(idx), const_cast<std::uint8_t*>(keys[0]), data, length, option, false);
}

int remove(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t*, int option)
{
    MtKindHandle* t = handleOf(idx);
    std::uint32_t row = 0;
    const int found = findRow(t, keys[0], &row);
    if (found <= 0)
        return found == 0 ? fail(QVT_E_BT_NO_KEY) : -1;
    std::array<std::uint8_t, 4> id {};
    put32(id.data(), row);
    if (qvt_bt_delete(t->bt.get(), keys[0], id.data(), t->work.get(), option) != 0)
        return -1;
    if (qvt_vrow_delete(t->bm, t->owner, &t->rows, row) != 0)
        return -1;
    return writeState(t);
}

int deleteIds(_qvt_idx*, const std::uint8_t*, int, int)
{
    return fail(QVT_E_LS_KIND);
}

int update(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option)
{
    MtKindHandle* t = handleOf(idx);
    if (length <= 0)
        return fail(QVT_E_MT_NO_DATA);
    std::uint32_t row = 0;
    const int found = findRow(t, keys[0], &row);
    if (found <= 0)
        return found == 0 ? fail(QVT_E_BT_NO_KEY) : -1;
    const std::uint32_t moved = qvt_vrow_update(t->bm, t->owner, &t->rows, row, data, length);
    if (moved == 0)
        return -1;
    if (moved != row) {
        std::array<std::uint8_t, 4> oldId {};
        std::array<std::uint8_t, 4> newId {};
        put32(oldId.data(), row);
        put32(newId.data(), moved);
        if (qvt_bt_delete(t->bt.get(), keys[0], oldId.data(), t->work.get(), option) != 0
            || qvt_bt_insert(t->bt.get(), keys[0], newId.data(), t->work.get(), option) != 0)
            return -1;
    }
    return writeState(t);
}

// Reads a row into a buffer grown to fit; its length, or -1.
int readRow(MtKindHandle* t, std::uint32_t row, std::vector<std::uint8_t>* buffer)
{
    int size = 0;
    const int sized = qvt_vrow_get_siz(t->bm, t->owner, &t->rows, row, &size);
    if (sized != 1)
        return sized < 0 ? -1 : fail(QVT_E_BT_DAMAGED);
    if (size > static_cast<int>(buffer->size())) {
        try {
            buffer->assign(static_cast<std::size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            return fail(QVT_E_NOMEM);
        }
    }
    int length = 0;
    std::uint32_t next = 0;
    const int got = qvt_vrow_get(
        t->bm, t->owner, &t->rows, row, buffer->data(), static_cast<int>(buffer->size()), &length, &next);
    if (got != 1)
        return got < 0 ? -1 : fail(QVT_E_BT_DAMAGED);
    return length;
}

int exportTable(_qvt_idx* idx, qvt_fd file, int driver)
{
    MtKindHandle* t = handleOf(idx);
    BtWork cursor = qvt_bt_cur_prepare(t->bt.get());
    if (!cursor)
        return -1;
    const int any = qvt_bt_cur_open(cursor.get(), 3, nullptr, nullptr);
    if (any < 0 || qvt_bt_cur_setdir(cursor.get(), 0) != 0)
        return -1;
    std::vector<std::uint8_t> record(kRecordBuffer);
    std::vector<std::uint8_t> bytes;
    for (int more = any ? qvt_bt_cur_fetch(cursor.get()) : 0; more != 0; more = qvt_bt_cur_fetch(cursor.get())) {
        if (more < 0)
            return -1;
        const std::uint8_t* id = nullptr;
        int idLength = 0;
        if (qvt_bt_cur_getdid(cursor.get(), &id, &idLength) != 1)
            return -1;
        const int length = readRow(t, get32(id), &record);
        if (length < 0)
            return -1;
        const bool text = t->bt->variable;
        const int keyBytes = text ? cursor->item.keyLength : t->bt->keySize;
        bytes.assign(static_cast<std::size_t>(1 + 2 + keyBytes + 4), 0);
        bytes[0] = 1;
        put16(bytes.data() + 1, static_cast<std::uint16_t>(keyBytes));
        std::memcpy(bytes.data() + 3, cursor->item.key.data(), static_cast<std::size_t>(keyBytes));
        put32(bytes.data() + 3 + keyBytes, static_cast<std::uint32_t>(length));
        bytes.insert(bytes.end(), record.begin(), record.begin() + length);
        if (qvt_iodrv_write_append(driver, file, bytes.data(), static_cast<std::int32_t>(bytes.size())) != 0)
            return -1;
    }
    const std::uint8_t end = 0;
    return qvt_iodrv_write_append(driver, file, &end, 1);
}

int refuseDump(const char* why)
{
    qCWarning(log_legacy) << "master table dump refused:" << why;
    return fail(QVT_E_BT_DUMP);
}

int importTable(_qvt_idx* idx, qvt_fd file, int driver, std::int64_t offset)
{
    MtKindHandle* t = handleOf(idx);
    // The records arrive in the dump's order; the table sorts as before after.
    const BtImportOrder order(t->bt.get());
    if (order.status() != 0)
        return -1;
    const std::int64_t size = qvt_iodrv_fsize(driver, file);
    if (size < 0)
        return -1;
    std::int64_t at = offset;
    auto read = [&](void* out, std::int64_t length) {
        if (length < 0 || at + length > size)
            return refuseDump("cut short");
        if (length > 0 && qvt_iodrv_read(driver, file, at, out, static_cast<std::int32_t>(length)) != 0)
            return -1;
        at += length;
        return 0;
    };
    const int unit = t->bt->variable && t->language == QVT_CODE_UTF16 ? 2 : 1;
    std::vector<std::uint8_t> key(kDumpKeyBytes + 4, 0);
    std::vector<std::uint8_t> data;
    for (;;) {
        std::uint8_t head[4] = {};
        if (read(head, 1) != 0)
            return -1;
        if (head[0] == 0)
            return 0;
        if (head[0] != 1 || read(head, 2) != 0)
            return head[0] != 1 ? refuseDump("no record marker") : -1;
        const int length = get16(head);
        if (length > kDumpKeyBytes)
            return refuseDump("key longer than 2048 bytes");
        const bool fits = t->bt->variable ? length >= unit && length % unit == 0 : length == t->bt->keySize;
        if (!fits)
            return refuseDump("key length does not fit the table");
        std::fill(key.begin(), key.end(), 0);
        if (read(key.data(), length) != 0 || read(head, 4) != 0)
            return -1;
        const std::int64_t dataLength = get32(head);
        if (dataLength <= 0 || dataLength > kDumpRecordBytes || at + dataLength > size)
            return refuseDump("record length outside the file");
        try {
            data.assign(static_cast<std::size_t>(dataLength), 0);
        } catch (const std::bad_alloc&) {
            return fail(QVT_E_NOMEM);
        }
        if (read(data.data(), dataLength) != 0)
            return -1;
        // Dumped keys are kept, self-assigned ones included: other indexes
        // refer to the rows by them.
        if (store(t, key.data(), data.data(), static_cast<int>(dataLength), 0, true) != 0)
            return -1;
    }
}

std::unique_ptr<IndexKindCursor> curPrepare(_qvt_idx* idx)
{
    auto cursor = std::make_unique<MtKindCursor>();
    cursor->table = handleOf(idx);
    cursor->work = qvt_bt_cur_prepare(cursor->table->bt.get());
    if (!cursor->work)
        return nullptr;
    cursor->record.assign(kRecordBuffer, 0);
    return cursor;
}

int curOpen(IndexKindCursor* cursor, int type, const std::uint8_t* const* lower, const std::uint8_t* const* upper,
    const std::int16_t*)
{
    const std::uint8_t* key = lower ? lower[0] : nullptr;
    const std::uint8_t* key2 = upper ? upper[0] : nullptr;
    return qvt_bt_cur_open(cursorOf(cursor)->work.get(), type, key, key2) < 0 ? -1 : 0;
}

void curIntr(IndexKindCursor* cursor)
{
    qvt_bt_cur_intr(cursorOf(cursor)->work.get());
}

int curFetch(IndexKindCursor* cursor)
{
    return qvt_bt_cur_fetch(cursorOf(cursor)->work.get());
}

int curFetchOffset(IndexKindCursor* cursor, int which)
{
    return qvt_bt_cur_fetch_edge(cursorOf(cursor)->work.get(), which == 0 ? 2 : 3);
}

int curGetdid(IndexKindCursor* kindCursor, const std::uint8_t** row, int* length)
{
    MtKindCursor* cursor = cursorOf(kindCursor);
    *row = nullptr;
    *length = 0;
    const std::uint8_t* id = nullptr;
    int idLength = 0;
    const int got = qvt_bt_cur_getdid(cursor->work.get(), &id, &idLength);
    if (got <= 0)
        return got;
    const int size = readRow(cursor->table, get32(id), &cursor->record);
    if (size < 0)
        return -1;
    *row = cursor->record.data();
    *length = size;
    return 1;
}

int curGetcnt(IndexKindCursor* cursor, int* count)
{
    return qvt_bt_cur_getcnt(cursorOf(cursor)->work.get(), count);
}

int curGetkey(IndexKindCursor* cursor, std::uint8_t* buffer, int size)
{
    return qvt_bt_cur_getkey(cursorOf(cursor)->work.get(), buffer, size);
}

int curSetdir(IndexKindCursor* cursor, int direction)
{
    return qvt_bt_cur_setdir(cursorOf(cursor)->work.get(), direction);
}

} // namespace

int qvt_mt_idx_get_vdat(_qvt_idx* idx, const std::uint8_t* key, std::uint8_t* buffer, int size)
{
    if (!idx || idx->kind != QVT_KIND_MASTER || !idx->kindHandle || !key)
        return fail(QVT_E_IDX_NULL);
    MtKindHandle* t = handleOf(idx);
    std::uint32_t row = 0;
    const int found = findRow(t, key, &row);
    if (found <= 0)
        return found == 0 ? fail(QVT_E_BT_NO_KEY) : -1;
    int length = 0;
    if (!buffer) {
        const int sized = qvt_vrow_get_siz(t->bm, t->owner, &t->rows, row, &length);
        if (sized != 1)
            return sized < 0 ? -1 : fail(QVT_E_BT_DAMAGED);
        return length;
    }
    std::uint32_t next = 0;
    const int got = qvt_vrow_get(t->bm, t->owner, &t->rows, row, buffer, size, &length, &next);
    if (got < 0 && qvt_error_code() == QVT_E_VROW_SIZE)
        return fail(QVT_E_BT_KEY_LONG);
    if (got != 1)
        return got < 0 ? -1 : fail(QVT_E_BT_DAMAGED);
    return length;
}

qvt_idx_fn qvt_mt_idx_fn()
{
    qvt_idx_fn row {};
    row.create = create;
    row.exp = exportTable;
    row.imp = importTable;
    row.drop = drop;
    row.empty = empty;
    row.open = open;
    row.close = close;
    row.set_sfn = setSfn;
    row.insert = insert;
    row.remove = remove;
    row.delete_ids = deleteIds;
    row.update = update;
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
