#include "legacy/engine/btindex.h"

#include "blockbytes.h"

#include "legacy/engine/blockmanager.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/keycompare.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/rowidlist.h"
#include "legacy/engine/segment.h"

#include <algorithm>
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

constexpr int kNodeClass = 1;
constexpr int kOverflowClass = 2;
constexpr int kMultiHead = 12; // id count and overflow reference

bool multi(const _qvt_bt* h)
{
    return h->desc.inlineIds >= 2;
}
int inlineCount(const _qvt_bt* h)
{
    return multi(h) ? h->desc.inlineIds : 1;
}
std::uint8_t* slot(const _qvt_bt* h, std::uint8_t* payload, int i)
{
    return payload + kMultiHead + static_cast<std::size_t>(i) * h->idSize;
}
const std::uint8_t* slot(const _qvt_bt* h, const std::uint8_t* payload, int i)
{
    return payload + kMultiHead + static_cast<std::size_t>(i) * h->idSize;
}
bool sorted(const _qvt_bt* h)
{
    return h->desc.rowForm != 0;
}
bool hasOverflow(const _qvt_bt* h)
{
    return sorted(h) ? h->overflow != nullptr : h->chain != nullptr;
}

// The key's overflow list, in whichever form the index keeps.
int listInsert(_qvt_bt* h, std::uint8_t* ref, int count, const std::uint8_t* id)
{
    return sorted(h) ? qvt_crl_insert(h->overflow.get(), ref, count, id)
                     : qvt_orl2_insert(h->chain.get(), ref, count, id);
}
int listDelete(_qvt_bt* h, std::uint8_t* ref, int count, const std::uint8_t* id)
{
    return sorted(h) ? qvt_crl_delete(h->overflow.get(), ref, count, id)
                     : qvt_orl2_delete(h->chain.get(), ref, count, id);
}
int listTop(_qvt_bt* h, std::uint8_t* ref, int count, std::uint8_t* out)
{
    return sorted(h) ? qvt_crl_gettop(h->overflow.get(), ref, count, out)
                     : qvt_orl2_gettop(h->chain.get(), ref, count, out);
}
int listFree(_qvt_bt* h, std::uint8_t* ref)
{
    return sorted(h) ? qvt_crl_free(h->overflow.get(), ref) : qvt_orl2_free(h->chain.get(), ref);
}

int idCmp(const _qvt_bt* h, const std::uint8_t* a, const std::uint8_t* b)
{
    return qvt_id_cmp2(a, b, h->idSize, h->trailing);
}

// The id count of a leaf payload, checked against the overflow reference:
// 0 with *count, else -1 with the node layer's damage code.
int payloadCount(const _qvt_bt* h, const std::uint8_t* payload, int* count)
{
    if (!multi(h)) {
        *count = 1;
        return 0;
    }
    const std::uint32_t n = get32(payload);
    const bool listed = qvt_crl_exists(payload + 4);
    if (n == 0 || n > 0x7fffffffu || (n > static_cast<std::uint32_t>(h->desc.inlineIds)) != listed
        || (listed && !hasOverflow(h)))
        return fail(QVT_E_BT_DAMAGED);
    *count = static_cast<int>(n);
    return 0;
}

const _qbe_code_lib_fn& code(const _qvt_bt* h)
{
    return qvt_code_entry(h->language)->lib;
}

template <typename T> int order(const std::uint8_t* a, const std::uint8_t* b)
{
    T x;
    T y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x > y ? 1 : (x < y ? -1 : 0);
}

int compareKeys(void* arg, const std::uint8_t* key, const std::uint8_t* itemKey, int itemKeyLength, int* out)
{
    auto* h = static_cast<_qvt_bt*>(arg);
    if (h->sfn) {
        const auto& lib = code(h);
        const int size = static_cast<int>(h->keyCopy.size());
        if (lib.cpy(h->keyCopy.data(), size, key, h->maxKeyBytes) < 0
            || lib.cpy(h->itemCopy.data(), size, itemKey, itemKeyLength) < 0)
            return fail(QVT_E_BT_DAMAGED);
        *out = h->sfn(h->sfnArg, qvt_code_entry(h->language), h->keyCopy.data(), size, h->itemCopy.data(), size);
        return 0;
    }
    // The integer types inline: a lookup makes a comparison per step of
    // every level's binary search.
    switch (h->keyType & 0xff) {
    case 3:
        *out = order<std::int32_t>(key, itemKey);
        return 0;
    case 5:
        *out = order<std::uint16_t>(key, itemKey);
        return 0;
    case 6:
    case 15:
        *out = order<std::uint32_t>(key, itemKey);
        return 0;
    default:
        break;
    }
    const int bound = h->variable ? itemKeyLength : QVT_DT_TEXT_BYTES;
    return qvt_dt_cmp(h->language, h->keyType, key, itemKey, out, bound) == 0 ? 0 : -1;
}

// The fixed integer keys the tree may compare itself; they take no
// comparison function.
BtIntegerKeys integerKeys(const _qvt_bt& h)
{
    if (h.variable || h.sfn)
        return BtIntegerKeys::None;
    switch (h.keyType & 0xff) {
    case 3:
        return h.keySize == 4 ? BtIntegerKeys::Int32 : BtIntegerKeys::None;
    case 5:
        return h.keySize == 2 ? BtIntegerKeys::UInt16 : BtIntegerKeys::None;
    case 6:
    case 15:
        return h.keySize == 4 ? BtIntegerKeys::UInt32 : BtIntegerKeys::None;
    default:
        return BtIntegerKeys::None;
    }
}

// The bytes of a key with its terminator; -1 with 150013 for a string with
// more characters than the key length.
int keyBytes(const _qvt_bt* h, const std::uint8_t* key)
{
    if (!h->variable)
        return h->keySize;
    const auto& lib = code(h);
    const int bytes = lib.blen(key, h->maxKeyBytes, 1);
    const int chars = lib.len(key, h->maxKeyBytes);
    if (bytes <= 0 || chars > h->desc.keyLength || bytes > h->maxKeyBytes)
        return fail(QVT_E_BT_KEY_LONG);
    return bytes;
}

int writeBack(_qvt_bt* h, const _qvt_bt_work* w)
{
    return h->tree.writePayload(w->item.block, w->item.position, w->item.payload.data());
}

// Arrival order: the next free inline slot, then the block-chain list. An id
// the inline slots hold already changes nothing, as in the list.
int chainInsert(_qvt_bt* h, const std::uint8_t* id, _qvt_bt_work* w, int count)
{
    std::uint8_t* p = w->item.payload.data();
    const int n = h->desc.inlineIds;
    for (int j = 0; j < std::min(n, count); ++j) {
        if (idCmp(h, slot(h, p, j), id) == 0)
            return 0;
    }
    if (count < n) {
        std::memcpy(slot(h, p, count), id, static_cast<std::size_t>(h->idSize));
        put32(p, static_cast<std::uint32_t>(count + 1));
        return writeBack(h, w);
    }
    if (!h->chain)
        return fail(QVT_E_BT_DAMAGED);
    std::array<std::uint8_t, 8> before {};
    std::memcpy(before.data(), p + 4, 8);
    const int added = qvt_orl2_insert(h->chain.get(), p + 4, count - n, id);
    if (added < 0)
        return -1;
    if (added == 0) {
        put32(p, static_cast<std::uint32_t>(count + 1));
        return writeBack(h, w);
    }
    return std::memcmp(before.data(), p + 4, 8) != 0 ? writeBack(h, w) : 0;
}

int rlstInsert(_qvt_bt* h, const std::uint8_t* id, _qvt_bt_work* w)
{
    std::uint8_t* p = w->item.payload.data();
    int count = 0;
    if (payloadCount(h, p, &count) != 0)
        return -1;
    const int n = h->desc.inlineIds;
    const std::size_t size = static_cast<std::size_t>(h->idSize);
    if (!sorted(h))
        return chainInsert(h, id, w, count);
    int j = 0;
    for (; j < n && j < count; ++j) {
        const int c = idCmp(h, slot(h, p, j), id);
        if (c == 0)
            return 0;
        if (c > 0)
            break;
    }
    if (count < n) {
        std::memmove(slot(h, p, j + 1), slot(h, p, j), static_cast<std::size_t>(count - j) * size);
        std::memcpy(slot(h, p, j), id, size);
        put32(p, static_cast<std::uint32_t>(count + 1));
        return writeBack(h, w);
    }
    if (!h->overflow)
        return fail(QVT_E_BT_DAMAGED);
    std::array<std::uint8_t, 8> toList {};
    if (j < n) {
        std::memcpy(toList.data(), slot(h, p, n - 1), size);
        std::memmove(slot(h, p, j + 1), slot(h, p, j), static_cast<std::size_t>(n - 1 - j) * size);
        std::memcpy(slot(h, p, j), id, size);
    } else {
        std::memcpy(toList.data(), id, size);
    }
    std::array<std::uint8_t, 8> before {};
    std::memcpy(before.data(), p + 4, 8);
    const int added = listInsert(h, p + 4, count - n, toList.data());
    if (added < 0)
        return -1;
    if (added == 0) {
        put32(p, static_cast<std::uint32_t>(count + 1));
        return writeBack(h, w);
    }
    return std::memcmp(before.data(), p + 4, 8) != 0 ? writeBack(h, w) : 0;
}

int rlstDelete(_qvt_bt* h, const std::uint8_t* id, _qvt_bt_work* w)
{
    std::uint8_t* p = w->item.payload.data();
    int count = 0;
    if (payloadCount(h, p, &count) != 0)
        return -1;
    const int n = h->desc.inlineIds;
    const int held = std::min(n, count);
    const std::size_t size = static_cast<std::size_t>(h->idSize);
    int j = 0;
    while (j < held && idCmp(h, slot(h, p, j), id) != 0)
        ++j;
    if (j == held && count <= n)
        return fail(QVT_E_BT_ABSENT_ID);
    if (j < held) {
        std::memmove(slot(h, p, j), slot(h, p, j + 1), static_cast<std::size_t>(held - 1 - j) * size);
        if (count > n) {
            if (listTop(h, p + 4, count - n, slot(h, p, n - 1)) != 0)
                return -1;
        } else {
            std::memset(slot(h, p, held - 1), 0, size);
        }
    } else if (listDelete(h, p + 4, count - n, id) != 0) {
        return -1;
    }
    --count;
    put32(p, static_cast<std::uint32_t>(count));
    if (count <= n && qvt_crl_exists(p + 4) && listFree(h, p + 4) != 0)
        return -1;
    return writeBack(h, w);
}

// Runs the key's search into the work record unless the caller reuses one.
int keySearch(_qvt_bt* h, const std::uint8_t* key, _qvt_bt_work* w, int reuse)
{
    if (reuse) {
        if ((w->flags & (QVT_BT_SF_FOUND | QVT_BT_SF_NONE)) == 0)
            return fail(QVT_E_BT_NO_REUSE);
        const int found = (w->flags & QVT_BT_SF_FOUND) ? 1 : 0;
        w->flags = 0;
        return found;
    }
    const int found = h->tree.search(0, key, &w->start, &w->item);
    w->flags = 0;
    w->type = 0;
    return found;
}

bool positionsDiffer(const BtPath& a, const BtPath& b)
{
    const BtLevel& x = a.levels[static_cast<std::size_t>(a.last)];
    const BtLevel& y = b.levels[static_cast<std::size_t>(b.last)];
    return x.block != y.block || x.position != y.position;
}

BtLevel leafOf(const BtPath& path)
{
    return path.levels[static_cast<std::size_t>(path.last)];
}

int prefixFilter(const _qvt_bt* h, const std::uint8_t* itemKey, int itemKeyLength, const _qvt_bt_work* w)
{
    const auto& lib = code(h);
    const int chars = lib.len(w->key1.data(), w->key1Bytes);
    return lib.ncmp(w->key1.data(), w->key1Bytes, itemKey, itemKeyLength, chars) == 0 ? 1 : 0;
}

int notEqualFilter(const _qvt_bt* h, const std::uint8_t* itemKey, int itemKeyLength, const _qvt_bt_work* w)
{
    int out = 0;
    if (qvt_dt_cmp(h->language, h->keyType, w->key1.data(), itemKey, &out,
            h->variable ? std::min(itemKeyLength, w->key1Bytes) : QVT_DT_TEXT_BYTES)
        != 0)
        return -1;
    return out != 0 ? 1 : 0;
}

void keepKey(_qvt_bt_work* w, std::vector<std::uint8_t>* into, const std::uint8_t* key, int bytes)
{
    into->assign(key, key + bytes);
    if (into == &w->key1)
        w->key1Bytes = bytes;
}

struct CrossList {
    _qvt_bt* h = nullptr;
    _qvt_bt_work* w = nullptr;
    _qvt_rlst* list = nullptr;
};

int appendIds(_qvt_bt* h, const BtItem& item, _qvt_rlst* list, const std::atomic<int>* interrupt)
{
    if (!multi(h))
        return qvt_rlst_insert(list, item.payload.data());
    int count = 0;
    if (payloadCount(h, item.payload.data(), &count) != 0)
        return -1;
    const int held = std::min(count, static_cast<int>(h->desc.inlineIds));
    for (int i = 0; i < held; ++i) {
        if (qvt_rlst_insert(list, slot(h, item.payload.data(), i)) != 0)
            return -1;
    }
    if (count <= held)
        return 0;
    if (sorted(h))
        return qvt_crl_getlst(h->overflow.get(), item.payload.data() + 4, count - held, list);
    return qvt_orl2_getlst(h->chain.get(), item.payload.data() + 4, count - held, list, interrupt);
}

int crossAppend(void* arg, const BtItem& item)
{
    auto* c = static_cast<CrossList*>(arg);
    if (c->w->interrupt.load(std::memory_order_relaxed) != 0)
        return fail(150018);
    if (c->w->filter) {
        const int keep = c->w->filter(c->h, item.key.data(), item.keyLength, c->w);
        if (keep < 0)
            return -1;
        if (keep == 0)
            return 0;
    }
    return appendIds(c->h, item, c->list, &c->w->interrupt);
}

int readExactly(int driver, qvt_fd file, std::int64_t* at, void* out, int length)
{
    if (qvt_iodrv_read(driver, file, *at, out, length) != 0)
        return -1;
    *at += length;
    return 0;
}

} // namespace

qvt_bt_desc qvt_bt_desc::decode(const std::uint8_t* e)
{
    qvt_bt_desc d;
    d.inlineIds = get16(e + 2);
    d.overflow = get16(e + 4);
    d.loadMode = get16(e + 6);
    d.fill = get16(e + 8);
    d.idSize = get16(e + 10);
    d.keyType = get16(e + 12);
    d.keyLength = get16(e + 14);
    d.rowForm = get16(e + 16);
    d.root = get32(e + 52);
    d.store = get32(e + 56);
    d.number = get32(e + 60);
    d.parts = get16(e + 64);
    d.trailing = get16(e + 66);
    return d;
}

void qvt_bt_desc::encode(std::uint8_t* e) const
{
    put16(e + 2, inlineIds);
    put16(e + 4, overflow);
    put16(e + 6, loadMode);
    put16(e + 8, fill);
    put16(e + 10, idSize);
    put16(e + 12, keyType);
    put16(e + 14, keyLength);
    put16(e + 16, rowForm);
    put32(e + 52, root);
    put32(e + 56, store);
    put32(e + 60, number);
    put16(e + 64, parts);
    put16(e + 66, trailing);
}

int qvt_bt_create(BlockManager* bm, qvt_bt_desc* desc, int orlBlockCount)
{
    if (!bm || !desc)
        return fail(QVT_E_BT_NULL);
    if (desc->idSize == 0 || desc->idSize > 8 || desc->inlineIds > QVT_BT_MAX_INLINE)
        return fail(QVT_E_BT_NULL);
    const std::uint32_t root = BtTree::createRoot(bm, desc->number, kNodeClass);
    if (root == 0)
        return -1;
    desc->root = root;
    if (desc->overflow > 0) {
        std::uint32_t store = 0;
        if (desc->rowForm != 0) {
            // Sized for what opening uses: the parameter's ids, at least 16.
            const int perChunk = std::max<int>(16, desc->overflow);
            store = qvt_seg_create(bm, 0, kOverflowClass, perChunk * desc->idSize);
        } else {
            const int batch = orlBlockCount > 0 ? orlBlockCount : std::max(1, qvt_env_get(QVT_ENV_ORL_CBLK_CNT));
            store = qvt_orl2_create(bm, desc->idSize, desc->trailing, desc->number, desc->overflow, batch);
        }
        if (store == 0)
            return -1;
        desc->store = store;
    }
    if (desc->loadMode == 3)
        desc->fill = 100;
    else if (desc->fill < 20 || desc->fill > 100)
        desc->fill = 80;
    return 0;
}

BtIndex qvt_bt_open(BlockManager* bm, const qvt_bt_desc* desc, int language)
{
    if (!bm || !desc) {
        qvt_error_set(QVT_E_BT_NULL);
        return nullptr;
    }
    if (!qvt_code_entry(language) || desc->idSize == 0 || desc->idSize > 8 || desc->inlineIds > QVT_BT_MAX_INLINE
        || desc->trailing > desc->idSize) {
        qvt_error_set(QVT_E_BT_NULL);
        return nullptr;
    }
    auto h = std::make_unique<_qvt_bt>();
    h->bm = bm;
    h->owner = desc->number;
    h->desc = *desc;
    h->keyType = desc->keyType;
    h->variable = desc->keyType == 9;
    h->language = language;
    if (h->variable) {
        if (desc->keyLength == 0 || desc->keyLength > QVT_BT_MAX_STRING) {
            qvt_error_set(QVT_E_BT_KEY_LONG);
            return nullptr;
        }
        h->maxKeyBytes = std::min<int>((desc->keyLength + 1) * (language == QVT_CODE_UTF16 ? 2 : 4), QVT_BT_KEY_BYTES);
        h->keySize = desc->keyLength;
    } else {
        h->keySize = qvt_dt_size(desc->keyType, desc->keyLength);
        if (h->keySize <= 0 || h->keySize > QVT_BT_KEY_BYTES) {
            qvt_error_set(QVT_E_BT_KEY_TYPE);
            return nullptr;
        }
        h->maxKeyBytes = h->keySize;
    }
    h->idSize = desc->idSize;
    h->trailing = desc->trailing;
    h->usable = static_cast<int>(qvt_bm_block_size(bm)) - QVT_BT_HEADER;
    h->payloadSize = multi(h.get()) ? kMultiHead + desc->inlineIds * desc->idSize : desc->idSize;
    BtShape shape;
    shape.bm = bm;
    shape.owner = desc->number;
    shape.cls = kNodeClass;
    shape.root = desc->root;
    shape.variable = h->variable;
    shape.keySize = h->variable ? 0 : h->keySize;
    shape.payloadSize = h->payloadSize;
    shape.fillPercent = desc->fill;
    shape.compare = compareKeys;
    shape.compareArg = h.get();
    shape.integerKeys = integerKeys(*h);
    if (h->tree.open(shape) != 0)
        return nullptr;
    if (desc->overflow > 0 && desc->rowForm != 0) {
        h->overflow = qvt_crl_open(
            bm, 0, kOverflowClass, desc->store, std::max<int>(16, desc->overflow), desc->idSize, desc->trailing, 65, 3);
        if (!h->overflow)
            return nullptr;
    } else if (desc->overflow > 0) {
        h->chain = qvt_orl2_open(bm, desc->number, desc->store);
        if (!h->chain)
            return nullptr;
        if (h->chain->itemSize != desc->idSize) {
            qvt_error_set(QVT_E_BT_DAMAGED);
            return nullptr;
        }
    }
    return h;
}

void qvt_bt_close(BtIndex handle)
{
    if (!handle)
        return;
    qvt_crl_close(std::move(handle->overflow));
    qvt_orl2_close(std::move(handle->chain));
}

int qvt_bt_drop(_qvt_bt* h)
{
    if (!h)
        return fail(QVT_E_BT_NULL);
    if (h->tree.drop() != 0)
        return -1;
    if (h->overflow) {
        const std::uint32_t store = h->overflow->seg->root;
        qvt_crl_close(std::move(h->overflow));
        return qvt_seg_drop(h->bm, 0, kOverflowClass, store);
    }
    if (h->chain) {
        const std::uint32_t head = h->chain->head;
        qvt_orl2_close(std::move(h->chain));
        return qvt_orl2_drop(h->bm, h->owner, head);
    }
    return 0;
}

int qvt_bt_empty(_qvt_bt* h)
{
    if (!h)
        return fail(QVT_E_BT_NULL);
    if (h->tree.empty() != 0)
        return -1;
    if (h->overflow) {
        const std::uint32_t store = h->overflow->seg->root;
        const int perChunk = h->overflow->perChunk;
        qvt_crl_close(std::move(h->overflow));
        if (qvt_seg_empty(h->bm, 0, kOverflowClass, store) != 0)
            return -1;
        h->overflow = qvt_crl_open(h->bm, 0, kOverflowClass, store, perChunk, h->idSize, h->trailing, 65, 3);
        if (!h->overflow)
            return -1;
    }
    if (h->chain) {
        const std::uint32_t head = h->chain->head;
        qvt_orl2_close(std::move(h->chain));
        if (qvt_orl2_empty(h->bm, h->owner, head) != 0)
            return -1;
        h->chain = qvt_orl2_open(h->bm, h->owner, head);
        if (!h->chain)
            return -1;
    }
    return 0;
}

int qvt_bt_set_sfn(_qvt_bt* h, qvt_bt_sfn sfn, void* arg)
{
    if (!h)
        return fail(QVT_E_BT_NULL);
    if (!h->variable)
        return fail(QVT_E_BT_NO_SFN);
    // The comparison's copies are only needed with a sort function: sized
    // here, not at every open.
    const std::size_t copy = static_cast<std::size_t>(std::max(QVT_BT_KEY_BYTES, h->maxKeyBytes + 4));
    if (sfn && h->keyCopy.size() != copy) {
        h->keyCopy.assign(copy, 0);
        h->itemCopy.assign(copy, 0);
    }
    h->sfn = sfn;
    h->sfnArg = arg;
    return 0;
}

int qvt_bt_insert(_qvt_bt* h, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* w, int reuse)
{
    if (!h || !key || !id || !w)
        return fail(QVT_E_BT_NULL);
    const int bytes = keyBytes(h, key);
    if (bytes < 0)
        return -1;
    const int found = keySearch(h, key, w, reuse);
    if (found < 0)
        return -1;
    if (found == 1) {
        if (!multi(h))
            return fail(QVT_E_BT_ONE_ID);
        return rlstInsert(h, id, w);
    }
    std::vector<std::uint8_t>& item = w->keyBuffer;
    item.assign(static_cast<std::size_t>(h->payloadSize + bytes), 0);
    if (multi(h)) {
        put32(item.data(), 1);
        std::memcpy(item.data() + kMultiHead, id, static_cast<std::size_t>(h->idSize));
    } else {
        std::memcpy(item.data(), id, static_cast<std::size_t>(h->idSize));
    }
    std::memcpy(item.data() + h->payloadSize, key, static_cast<std::size_t>(bytes));
    return h->tree.insert(item.data(), static_cast<int>(item.size()), w->start);
}

int qvt_bt_delete(_qvt_bt* h, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* w, int reuse)
{
    if (!h || !key || !id || !w)
        return fail(QVT_E_BT_NULL);
    if (keyBytes(h, key) < 0)
        return -1;
    const int found = keySearch(h, key, w, reuse);
    if (found < 0)
        return -1;
    if (found == 0)
        return fail(QVT_E_BT_ABSENT_KEY);
    int count = 0;
    if (payloadCount(h, w->item.payload.data(), &count) != 0)
        return -1;
    if (multi(h) && count >= 2)
        return rlstDelete(h, id, w);
    const std::uint8_t* single = multi(h) ? slot(h, w->item.payload.data(), 0) : w->item.payload.data();
    if (idCmp(h, single, id) != 0)
        return fail(QVT_E_BT_WRONG_ID);
    if (multi(h) && qvt_crl_exists(w->item.payload.data() + 4) && listFree(h, w->item.payload.data() + 4) != 0)
        return -1;
    return h->tree.remove(w->start);
}

int qvt_bt_search(_qvt_bt* h, int type, const std::uint8_t* key, const std::uint8_t* key2, _qvt_bt_work* w)
{
    if (!h || !w)
        return fail(QVT_E_BT_NULL);
    w->flags = 0;
    w->filter = nullptr;
    w->filterArg = nullptr;
    // An interrupt ends the search it was meant for, not every later one on this record.
    w->interrupt.store(0, std::memory_order_relaxed);
    if (type < 0 || type > 7)
        return fail(QVT_E_BT_TYPE);
    if (type != 3 && !key)
        return fail(type == 1 ? static_cast<int>(QVT_E_BT_PREFIX) : static_cast<int>(QVT_E_BT_NULL));
    if (type == 2 && !key2)
        return fail(QVT_E_BT_NULL);
    if (type == 1 && !h->variable)
        return fail(QVT_E_BT_PREFIX);
    int k1 = 0;
    if (key) {
        k1 = keyBytes(h, key);
        if (k1 < 0)
            return -1;
        keepKey(w, &w->key1, key, k1);
    }
    int result = 0;
    switch (type) {
    case 0: {
        result = h->tree.search(0, key, &w->start, &w->item);
        if (result < 0)
            return -1;
        w->end = w->start;
        w->flags = QVT_BT_SF_END_INCL;
        break;
    }
    case 1: {
        const auto& lib = code(h);
        if (lib.isnull(key, k1)) {
            result = 0;
            if (h->tree.offset(0, &w->start) != 0)
                return -1;
            w->end = w->start;
            break;
        }
        // The upper bound: the key with its last unit raised by one.
        std::vector<std::uint8_t> raised(key, key + k1);
        const int unit = h->language == QVT_CODE_UTF16 ? 2 : 1;
        const int last = k1 - unit * 2;
        if (unit == 2) {
            std::uint16_t u = 0;
            std::memcpy(&u, raised.data() + last, 2);
            ++u;
            std::memcpy(raised.data() + last, &u, 2);
        } else {
            ++raised[static_cast<std::size_t>(last)];
        }
        const int a = h->tree.search(1, key, &w->start, &w->item);
        if (a < 0)
            return -1;
        const int b = h->tree.search(1, raised.data(), &w->end, nullptr);
        if (b < 0)
            return -1;
        if (b == 1)
            w->flags = QVT_BT_SF_END_INCL;
        w->filter = prefixFilter;
        result = (a == 1 || b == 1 || positionsDiffer(w->start, w->end)) ? 1 : 0;
        break;
    }
    case 2: {
        const int k2 = keyBytes(h, key2);
        if (k2 < 0)
            return -1;
        const std::uint8_t* low = key;
        const std::uint8_t* high = key2;
        if (h->sfn) {
            int out = 0;
            if (compareKeys(h, key, key2, k2, &out) != 0)
                return -1;
            if (out > 0)
                std::swap(low, high);
        }
        keepKey(w, &w->key2, key2, k2);
        const int a = h->tree.search(1, low, &w->start, &w->item);
        if (a < 0)
            return -1;
        const int b = h->tree.search(1, high, &w->end, nullptr);
        if (b < 0)
            return -1;
        if (b == 1)
            w->flags = QVT_BT_SF_END_INCL;
        result = (a == 1 || b == 1 || positionsDiffer(w->start, w->end)) ? 1 : 0;
        break;
    }
    case 3:
    case 4:
    case 5: {
        if (h->tree.offset(0, &w->start) != 0)
            return -1;
        if (type == 3) {
            if (h->tree.offset(1, &w->end) != 0)
                return -1;
        } else {
            const int b = h->tree.search(0, key, &w->end, nullptr);
            if (b < 0)
                return -1;
            if (b == 1)
                w->flags = QVT_BT_SF_END_INCL;
            if (type == 4)
                w->filter = notEqualFilter;
        }
        result = positionsDiffer(w->start, w->end) || (w->flags & QVT_BT_SF_END_INCL) ? 1 : 0;
        break;
    }
    default: { // 6 and 7
        if (h->tree.search(0, key, &w->start, &w->item) < 0)
            return -1;
        if (h->tree.offset(1, &w->end) != 0)
            return -1;
        if (type == 6)
            w->filter = notEqualFilter;
        result = positionsDiffer(w->start, w->end) ? 1 : 0;
        break;
    }
    }
    w->flags = static_cast<std::uint16_t>(w->flags | (result ? QVT_BT_SF_FOUND : QVT_BT_SF_NONE));
    w->type = static_cast<std::uint16_t>(type);
    return result;
}

int qvt_bt_getlst(_qvt_bt* h, _qvt_rlst* list, _qvt_bt_work* w)
{
    if (!h || !list || !w)
        return fail(QVT_E_BT_NULL);
    if ((w->flags & (QVT_BT_SF_FOUND | QVT_BT_SF_NONE)) == 0)
        return fail(QVT_E_BT_NO_SEARCH);
    if (w->flags & QVT_BT_SF_NONE)
        return 0;
    if (w->type == 0)
        return appendIds(h, w->item, list, &w->interrupt);
    CrossList c { h, w, list };
    const BtLevel end = leafOf(w->end);
    return h->tree.cross(leafOf(w->start), &end, true, (w->flags & QVT_BT_SF_END_INCL) != 0, crossAppend, &c);
}

int qvt_bt_cur_get_eq_dat(_qvt_bt* h, const std::uint8_t* key, std::uint8_t* id)
{
    if (!h || !key || !id)
        return fail(QVT_E_BT_NULL);
    // A private search: the handle's lookup record, not the caller's.
    BtItem& item = h->lookupItem;
    const int found = h->tree.search(0, key, &h->lookupPath, &item);
    if (found < 0)
        return -1;
    if (found == 0)
        return fail(QVT_E_BT_NO_KEY);
    const std::uint8_t* first = multi(h) ? slot(h, item.payload.data(), 0) : item.payload.data();
    std::memcpy(id, first, static_cast<std::size_t>(h->idSize));
    return 0;
}

int qvt_bt_holds(_qvt_bt* h, const std::uint8_t* key, const std::uint8_t* id)
{
    if (!h || !key || !id)
        return fail(QVT_E_BT_NULL);
    if (keyBytes(h, key) < 0)
        return -1;
    // A private search: the handle's lookup record, not the caller's.
    BtItem& item = h->lookupItem;
    const int found = h->tree.search(0, key, &h->lookupPath, &item);
    if (found <= 0)
        return found;
    const std::uint8_t* p = item.payload.data();
    if (!multi(h))
        return idCmp(h, p, id) == 0 ? 1 : 0;
    int count = 0;
    if (payloadCount(h, p, &count) != 0)
        return -1;
    const int n = h->desc.inlineIds;
    for (int j = 0; j < std::min(n, count); ++j) {
        if (idCmp(h, slot(h, p, j), id) == 0)
            return 1;
    }
    if (count <= n)
        return 0;
    if (sorted(h)) {
        if (!h->overflow)
            return fail(QVT_E_BT_DAMAGED);
        return qvt_crl_holds(h->overflow.get(), p + 4, count - n, id);
    }
    // Arrival order: the chain is walked.
    RowIdList ids = qvt_rlst_alloc(nullptr, h->idSize, 0, 16, 64, 0);
    if (!ids || !h->chain)
        return ids ? fail(QVT_E_BT_DAMAGED) : -1;
    if (qvt_orl2_getlst(h->chain.get(), p + 4, count - n, ids.get(), nullptr) != 0)
        return -1;
    std::array<std::uint8_t, 8> one {};
    for (int i = 0; i < ids->count; ++i) {
        if (qvt_rlst_get_id(ids.get(), i, one.data()) != 0)
            return -1;
        if (idCmp(h, one.data(), id) == 0)
            return 1;
    }
    return 0;
}

int qvt_bt_delete_nul(_qvt_bt* h, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* w, int reuse)
{
    if (id || !w || !h || !key)
        return fail(QVT_E_BT_NULL);
    if (keyBytes(h, key) < 0)
        return -1;
    const int found = h->tree.search(0, key, &w->start, &w->item);
    if (found < 0)
        return -1;
    if (found == 0)
        return fail(QVT_E_BT_ABSENT_KEY);
    RowIdList ids = qvt_rlst_alloc(nullptr, h->idSize, 0, 16, 64, 0);
    if (!ids)
        return -1;
    w->flags = QVT_BT_SF_FOUND;
    w->type = 0;
    if (qvt_bt_getlst(h, ids.get(), w) != 0)
        return -1;
    std::array<std::uint8_t, 8> one {};
    for (int i = 0; i < ids->count; ++i) {
        if (qvt_rlst_get_id(ids.get(), i, one.data()) != 0
            || qvt_bt_delete(h, key, one.data(), w, i == 0 ? reuse : 0) != 0)
            return -1;
    }
    return 0;
}

int qvt_bt_delete_ids(_qvt_bt* h, const std::uint8_t* ids, int count, int idLength, _qvt_bt_work* w, int reuse,
    qvt_bt_deleted_fn fn, void* arg)
{
    if (!h || !ids || !w || count < 0 || idLength <= 0 || idLength > 8)
        return fail(QVT_E_BT_NULL);
    std::vector<std::uint8_t> key(static_cast<std::size_t>(QVT_BT_KEY_BYTES), 0);
    std::array<std::uint8_t, 8> id {};
    for (;;) {
        BtWork cursor = qvt_bt_cur_prepare(h);
        if (!cursor || qvt_bt_cur_open(cursor.get(), 3, nullptr, nullptr) < 0
            || qvt_bt_cur_setdir(cursor.get(), 0) != 0)
            return -1;
        bool matched = false;
        int more = qvt_bt_cur_fetch(cursor.get());
        for (; more == 1 && !matched; more = matched ? 1 : qvt_bt_cur_fetch(cursor.get())) {
            const std::uint8_t* got = nullptr;
            int length = 0;
            int step = 0;
            while (!matched && (step = qvt_bt_cur_getdid(cursor.get(), &got, &length)) == 1) {
                for (int i = 0; i < count && !matched; ++i)
                    matched = qvt_id_cmp2(got, ids + static_cast<std::size_t>(i) * idLength, idLength, 0) == 0;
            }
            if (step < 0)
                return -1;
            if (matched) {
                std::memcpy(id.data(), got, static_cast<std::size_t>(h->idSize));
                if (qvt_bt_cur_getkey(cursor.get(), key.data(), static_cast<int>(key.size())) != 0)
                    return -1;
            }
        }
        qvt_bt_cur_close(std::move(cursor));
        if (more < 0)
            return -1;
        if (!matched)
            return 0;
        if (qvt_bt_delete(h, key.data(), id.data(), w, reuse) != 0)
            return -1;
        if (fn && fn(key.data(), id.data(), arg) < 0)
            return -1;
    }
}

BtWork qvt_bt_cur_prepare(_qvt_bt* h)
{
    if (!h) {
        qvt_error_set(QVT_E_BT_NULL);
        return nullptr;
    }
    auto w = std::make_unique<_qvt_bt_work>();
    w->handle = h;
    w->idBuffer.assign(static_cast<std::size_t>(h->idSize), 0);
    return w;
}

int qvt_bt_cur_open(_qvt_bt_work* w, int type, const std::uint8_t* key, const std::uint8_t* key2)
{
    if (!w || !w->handle)
        return fail(QVT_E_BT_NULL);
    const int result = qvt_bt_search(w->handle, type, key, key2, w);
    if (result < 0)
        return -1;
    if (result == 1) {
        w->startBound = leafOf(w->start);
        w->endBound = type == 0 ? w->startBound : leafOf(w->end);
        w->current = { w->startBound.block, w->startBound.position - 1 };
        w->direction = 1;
    }
    return result;
}

int qvt_bt_cur_fetch(_qvt_bt_work* w)
{
    if (!w || !w->handle)
        return fail(QVT_E_BT_NULL);
    if ((w->flags & (QVT_BT_SF_FOUND | QVT_BT_SF_NONE)) == 0)
        return fail(QVT_E_BT_NOT_OPENED);
    if ((w->flags & QVT_BT_SF_NONE) || (w->fetch & QVT_BT_FS_EXHAUSTED)) {
        w->fetch = static_cast<std::uint16_t>(w->fetch & ~QVT_BT_FS_POSITIONED);
        return 0;
    }
    _qvt_bt* h = w->handle;
    const bool inclusive = (w->flags & QVT_BT_SF_END_INCL) != 0;
    for (;;) {
        const int step = h->tree.fetch(&w->current, w->startBound, w->endBound, inclusive, w->direction, &w->item);
        if (step < 0)
            return -1;
        if (step == 0) {
            if (w->direction == 0) {
                w->current = { w->endBound.block, w->endBound.position + (inclusive ? 1 : 0) };
            } else {
                w->current = { w->startBound.block, w->startBound.position - 1 };
            }
            w->fetch = static_cast<std::uint16_t>((w->fetch & ~QVT_BT_FS_POSITIONED) | QVT_BT_FS_EXHAUSTED);
            return 0;
        }
        if (w->filter) {
            const int keep = w->filter(h, w->item.key.data(), w->item.keyLength, w);
            if (keep < 0)
                return -1;
            if (keep == 0)
                continue;
        }
        int count = 0;
        if (payloadCount(h, w->item.payload.data(), &count) != 0)
            return -1;
        w->fetch = static_cast<std::uint16_t>(w->fetch | QVT_BT_FS_POSITIONED | QVT_BT_FS_FIRST_ID);
        w->idPosition = w->direction == 0 ? -1 : count;
        return 1;
    }
}

int qvt_bt_cur_getdid(_qvt_bt_work* w, const std::uint8_t** ids, int* length)
{
    if (!w || !w->handle || !ids || !length)
        return fail(QVT_E_BT_NULL);
    if ((w->fetch & QVT_BT_FS_POSITIONED) == 0)
        return 0;
    _qvt_bt* h = w->handle;
    const std::uint8_t* p = w->item.payload.data();
    int count = 0;
    if (payloadCount(h, p, &count) != 0)
        return -1;
    const int next = w->idPosition + (w->direction == 0 ? 1 : -1);
    if (next < 0 || next >= count)
        return 0;
    w->idPosition = next;
    const bool first = (w->fetch & QVT_BT_FS_FIRST_ID) != 0;
    w->fetch = static_cast<std::uint16_t>(w->fetch & ~QVT_BT_FS_FIRST_ID);
    const std::size_t size = static_cast<std::size_t>(h->idSize);
    const int n = inlineCount(h);
    if (!multi(h)) {
        std::memcpy(w->idBuffer.data(), p, size);
    } else {
        if (first && count > n) {
            const int opened = sorted(h)
                ? qvt_crl_open_cur(h->overflow.get(), p + 4, count - n, &w->crlCursor, w->direction)
                : qvt_orl2_open_cur(h->chain.get(), p + 4, count - n, &w->orlCursor, w->direction, &w->interrupt);
            if (opened != 0)
                return -1;
        }
        if (next < n) {
            std::memcpy(w->idBuffer.data(), slot(h, p, next), size);
        } else if (!sorted(h)) {
            w->orlCursor.position = next - n;
            const int got = qvt_orl2_get_cur(h->chain.get(), &w->orlCursor);
            if (got <= 0)
                return got < 0 ? -1 : fail(QVT_E_BT_DAMAGED);
            std::memcpy(w->idBuffer.data(), w->orlCursor.item.data(), size);
        } else {
            w->crlCursor.position = next - n;
            const int got = qvt_crl_get_cur(h->overflow.get(), &w->crlCursor, w->direction);
            if (got < 0)
                return -1;
            if (got == 0)
                return fail(QVT_E_BT_DAMAGED);
            std::memcpy(w->idBuffer.data(), w->crlCursor.item.data(), size);
        }
    }
    *ids = w->idBuffer.data();
    *length = h->idSize;
    return 1;
}

int qvt_bt_cur_getkey(_qvt_bt_work* w, std::uint8_t* buffer, int size)
{
    if (!w || !w->handle || !buffer || size < 0)
        return fail(QVT_E_BT_NULL);
    if ((w->fetch & QVT_BT_FS_POSITIONED) == 0)
        return fail(QVT_E_BT_NO_KEY);
    const int length = w->handle->variable ? w->item.keyLength : w->handle->keySize;
    const int n = std::min(length, size);
    std::memset(buffer, 0, static_cast<std::size_t>(n));
    std::memcpy(buffer, w->item.key.data(), static_cast<std::size_t>(n));
    return 0;
}

int qvt_bt_cur_getcnt(_qvt_bt_work* w, int* count)
{
    if (!w || !w->handle || !count)
        return fail(QVT_E_BT_NULL);
    if ((w->fetch & QVT_BT_FS_POSITIONED) == 0)
        return fail(QVT_E_BT_NOT_OPENED);
    return payloadCount(w->handle, w->item.payload.data(), count);
}

int qvt_bt_cur_setdir(_qvt_bt_work* w, int direction)
{
    if (!w)
        return fail(QVT_E_BT_NULL);
    const std::uint16_t d = direction == 0 ? 0 : 1;
    if (d != w->direction) {
        w->direction = d;
        w->fetch = static_cast<std::uint16_t>(w->fetch & ~QVT_BT_FS_EXHAUSTED);
    }
    return 0;
}

int qvt_bt_cur_getdir(const _qvt_bt_work* w)
{
    return w && w->direction != 0 ? 1 : 0;
}

int qvt_bt_cur_fetch_offset(_qvt_bt_work* w, int which)
{
    if (!w)
        return fail(QVT_E_BT_NULL);
    if (which == 0) {
        w->current = { w->startBound.block, w->startBound.position - 1 };
        w->direction = 1;
    } else {
        const bool inclusive = (w->flags & QVT_BT_SF_END_INCL) != 0;
        w->current = { w->endBound.block, w->endBound.position + (inclusive ? 1 : 0) };
        w->direction = 0;
    }
    w->fetch = static_cast<std::uint16_t>((w->fetch | QVT_BT_FS_EXHAUSTED) & ~QVT_BT_FS_POSITIONED);
    return 1;
}

int qvt_bt_cur_fetch_edge(_qvt_bt_work* w, int edge)
{
    if (!w)
        return fail(QVT_E_BT_NULL);
    if ((w->flags & QVT_BT_SF_FOUND) == 0)
        return 1;
    return qvt_bt_cur_fetch_offset(w, edge == 2 ? 0 : 1);
}

void qvt_bt_cur_intr(_qvt_bt_work* w)
{
    if (w)
        w->interrupt.store(1, std::memory_order_relaxed);
}

void qvt_bt_cur_close(BtWork w)
{
    if (w)
        qvt_orl2_close_cur(&w->orlCursor);
}

int qvt_bt_export(_qvt_bt* h, qvt_fd file, int driver)
{
    if (!h)
        return fail(QVT_E_BT_NULL);
    std::vector<std::uint8_t> bytes(2, 0);
    put16(bytes.data(), h->idSize);
    if (qvt_iodrv_write_append(driver, file, bytes.data(), 2) != 0)
        return -1;
    BtWork cursor = qvt_bt_cur_prepare(h);
    if (!cursor)
        return -1;
    const int any = qvt_bt_cur_open(cursor.get(), 3, nullptr, nullptr);
    if (any < 0 || qvt_bt_cur_setdir(cursor.get(), 0) != 0)
        return -1;
    for (int more = any ? qvt_bt_cur_fetch(cursor.get()) : 0; more != 0; more = qvt_bt_cur_fetch(cursor.get())) {
        if (more < 0)
            return -1;
        int count = 0;
        if (qvt_bt_cur_getcnt(cursor.get(), &count) != 0)
            return -1;
        const int length = h->variable ? cursor->item.keyLength : h->keySize;
        bytes.assign(static_cast<std::size_t>(1 + 2 + length + 4), 0);
        bytes[0] = 1;
        put16(bytes.data() + 1, length);
        std::memcpy(bytes.data() + 3, cursor->item.key.data(), static_cast<std::size_t>(length));
        put32(bytes.data() + 3 + length, static_cast<std::uint32_t>(count));
        const std::uint8_t* id = nullptr;
        int idLength = 0;
        int delivered = 0;
        for (int got = qvt_bt_cur_getdid(cursor.get(), &id, &idLength); got != 0;
             got = qvt_bt_cur_getdid(cursor.get(), &id, &idLength)) {
            if (got < 0)
                return -1;
            bytes.insert(bytes.end(), id, id + idLength);
            ++delivered;
        }
        if (delivered != count)
            return fail(QVT_E_BT_DAMAGED);
        if (qvt_iodrv_write_append(driver, file, bytes.data(), static_cast<std::int32_t>(bytes.size())) != 0)
            return -1;
    }
    const std::uint8_t end = 0;
    return qvt_iodrv_write_append(driver, file, &end, 1);
}

int qvt_bt_import_sfn(void*, const _qbe_code_entry* code, const std::uint8_t* key, int keyBytes,
    const std::uint8_t* itemKey, int itemKeyBytes)
{
    return code->lib.cmp(key, keyBytes, itemKey, itemKeyBytes) == 0 ? 0 : 1;
}

int qvt_bt_import(_qvt_bt* h, qvt_fd file, int driver, std::int64_t offset)
{
    if (!h)
        return fail(QVT_E_BT_NULL);
    std::int64_t at = offset;
    std::array<std::uint8_t, 4> head {};
    if (readExactly(driver, file, &at, head.data(), 2) != 0)
        return -1;
    if (get16(head.data()) != h->idSize)
        return fail(QVT_E_BT_DUMP);
    std::vector<std::uint8_t> key(static_cast<std::size_t>(h->maxKeyBytes) + 4, 0);
    constexpr int kBatch = 1024;
    std::vector<std::uint8_t> ids(static_cast<std::size_t>(kBatch) * h->idSize);
    auto w = std::make_unique<_qvt_bt_work>();
    const int unit = h->variable && h->language == QVT_CODE_UTF16 ? 2 : 1;
    for (;;) {
        std::uint8_t marker = 0;
        if (readExactly(driver, file, &at, &marker, 1) != 0)
            return -1;
        if (marker == 0)
            return 0;
        if (marker != 1 || readExactly(driver, file, &at, head.data(), 2) != 0)
            return marker != 1 ? fail(QVT_E_BT_DUMP) : -1;
        const int length = get16(head.data());
        const bool fits
            = h->variable ? (length >= unit && length <= h->maxKeyBytes && length % unit == 0) : length == h->keySize;
        if (!fits)
            return fail(QVT_E_BT_DUMP);
        std::fill(key.begin(), key.end(), 0);
        if (readExactly(driver, file, &at, key.data(), length) != 0)
            return -1;
        // A string key ends with its terminator and holds no other.
        if (h->variable && (code(h).blen(key.data(), length, 1) != length))
            return fail(QVT_E_BT_DUMP);
        if (readExactly(driver, file, &at, head.data(), 4) != 0)
            return -1;
        const std::uint32_t count = get32(head.data());
        if (count == 0 || (!multi(h) && count != 1))
            return fail(QVT_E_BT_DUMP);
        for (std::uint32_t done = 0; done < count;) {
            const int batch = static_cast<int>(std::min<std::uint32_t>(count - done, kBatch));
            if (readExactly(driver, file, &at, ids.data(), batch * h->idSize) != 0)
                return -1;
            for (int i = 0; i < batch; ++i) {
                if (qvt_bt_insert(h, key.data(), ids.data() + static_cast<std::size_t>(i) * h->idSize, w.get(), 0) != 0)
                    return -1;
            }
            done += static_cast<std::uint32_t>(batch);
        }
    }
}

long long qvt_bt_check(_qvt_bt* h)
{
    if (!h)
        return fail(QVT_E_BT_NULL);
    if (h->tree.check() < 0)
        return -1;
    BtWork cursor = qvt_bt_cur_prepare(h);
    if (!cursor)
        return -1;
    const int any = qvt_bt_cur_open(cursor.get(), 3, nullptr, nullptr);
    if (any < 0 || qvt_bt_cur_setdir(cursor.get(), 0) != 0)
        return -1;
    long long pairs = 0;
    std::array<std::uint8_t, 8> previous {};
    for (int more = any ? qvt_bt_cur_fetch(cursor.get()) : 0; more != 0; more = qvt_bt_cur_fetch(cursor.get())) {
        if (more < 0)
            return -1;
        int count = 0;
        if (qvt_bt_cur_getcnt(cursor.get(), &count) != 0)
            return -1;
        const std::uint8_t* id = nullptr;
        int length = 0;
        int delivered = 0;
        for (int got = qvt_bt_cur_getdid(cursor.get(), &id, &length); got != 0;
             got = qvt_bt_cur_getdid(cursor.get(), &id, &length)) {
            if (got < 0)
                return -1;
            // Ids of a sorted key ascend, inline and in the overflow list.
            if (sorted(h) && delivered > 0 && idCmp(h, previous.data(), id) >= 0)
                return fail(QVT_E_BT_DAMAGED);
            std::memcpy(previous.data(), id, static_cast<std::size_t>(length));
            ++delivered;
        }
        if (delivered != count)
            return fail(QVT_E_BT_DAMAGED);
        pairs += count;
    }
    return pairs;
}

} // namespace qbe
