#include "legacy/engine/indexdispatch.h"

#include "blockbytes.h"
#include "indexkinds.h"

#include "legacy/engine/blockmanager.h"
#include "legacy/engine/catalogue.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/dumpfile.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/engine/keycompare.h"
#include "legacy/engine/locks.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"

#include <algorithm>
#include <cstring>
#include <string>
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

const qvt_idx_fn* kindRow(int kind)
{
    if (kind < 0 || kind >= QVT_KIND_COUNT)
        return nullptr;
    const qvt_idx_fn& row = qvt_g_idx_fn()[static_cast<std::size_t>(kind)];
    return row.create ? &row : nullptr;
}

const qvt_idx_fn* rowOf(const _qvt_idx* idx)
{
    if (!idx || !idx->kindHandle)
        return nullptr;
    return kindRow(idx->kind);
}

// Releases a lock taken in a scope unless told to keep it.
class HeldLock
{
public:
    HeldLock() = default;
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // 0 taken, -1 with busyCode after the retries or the lock's own code.
    int take(_qvt_lck* lock, int type, int busyCode)
    {
        const int got = qvt_lck_lock(lock, type);
        if (got == 0) {
            m_lock = lock;
            return 0;
        }
        if (got == 1)
            qvt_error_set(busyCode);
        return -1;
    }
    void release()
    {
        if (m_lock)
            static_cast<void>(qvt_lck_unlock(m_lock));
        m_lock = nullptr;
    }
    void keep() { m_lock = nullptr; }

private:
    _qvt_lck* m_lock = nullptr;
};

int checkName(const char* name)
{
    if (!*name)
        return fail(QVT_E_IDX_NO_NAME);
    if (std::strlen(name) >= static_cast<std::size_t>(QVT_IDX_NAME_SIZE))
        return fail(QVT_E_IDX_NAME_LONG);
    return 0;
}

void kindParameters(const _qbe_idx_info& info, int* kind, int* a, int* b)
{
    switch (info.type) {
    case 0:
        *kind = QVT_KIND_BTREE;
        *a = info.flag ? 0 : 1;
        *b = 0;
        break;
    case 1:
        *kind = QVT_KIND_BTREE;
        *a = info.flag ? 0 : 2;
        *b = info.flag ? 0 : 32;
        break;
    case 2:
        *kind = QVT_KIND_KEYWORD;
        *a = 2;
        *b = 32;
        break;
    case 3:
        *kind = QVT_KIND_FULLTEXT;
        *a = static_cast<std::int16_t>(info.ft1) > 0 ? info.ft1 : 2;
        *b = static_cast<std::int16_t>(info.ft2) > 0 ? info.ft2 : 1;
        break;
    case 4:
        *kind = QVT_KIND_ZORDER;
        *a = 2;
        *b = 32;
        break;
    default:
        *kind = QVT_KIND_MASTER;
        *a = 1;
        *b = 0;
        break;
    }
}

// Adds a handle to the workspace's open list, and takes it out.
void listOpen(_qvt_wks* wks, _qvt_idx* idx)
{
    std::lock_guard<std::mutex> guard(qvt_g_lock(4));
    wks->open_indexes.insert(wks->open_indexes.begin(), idx);
}

void unlistOpen(_qvt_wks* wks, _qvt_idx* idx)
{
    std::lock_guard<std::mutex> guard(qvt_g_lock(4));
    auto& open = wks->open_indexes;
    open.erase(std::remove(open.begin(), open.end(), idx), open.end());
}

// Opens an index whose workspace lock the caller holds (or that needs none).
IndexHandle openIndex(_qvt_wks* wks, const char* name, HeldLock* wksLock)
{
    IndexRecord record {};
    IndexCatalogue catalogue(wks->bm.get());
    const int found = catalogue.search(name, record.data());
    if (found != 1) {
        if (found == 0)
            qvt_error_set(QVT_E_IDX_ABSENT);
        return nullptr;
    }
    _qvt_lck* lock = qvt_lck_get(&wks->locks, static_cast<std::int32_t>(qvt_idx_rec_id(record.data())));
    if (!lock)
        return nullptr;
    HeldLock indexLock;
    if (indexLock.take(lock, QVT_LCK_EXCLUSIVE, QVT_E_IDX_BUSY) != 0)
        return nullptr;
    const qvt_idx_fn* row = kindRow(qvt_idx_rec_kind(record.data()));
    if (!row) {
        qvt_error_set(QVT_E_IDX_KIND);
        return nullptr;
    }
    auto idx = std::make_unique<_qvt_idx>();
    idx->record = record;
    idx->kind = qvt_idx_rec_kind(record.data());
    idx->wks = wks;
    idx->idSize = qvt_idx_rec_id_size(record.data());
    if (row->open(idx.get()) != 0)
        return nullptr;
    idx->nameHash = qvt_idx_name_hash(name);
    idx->lock = lock;
    indexLock.keep();
    listOpen(wks, idx.get());
    if (wksLock)
        wksLock->release();
    return idx;
}

// Closes a handle's kind and lock; the handle stays, detached.
void detach(_qvt_idx* idx)
{
    if (const qvt_idx_fn* row = rowOf(idx))
        row->close(idx);
    idx->kindHandle.reset();
    if (idx->lock)
        static_cast<void>(qvt_lck_unlock(idx->lock));
    idx->lock = nullptr;
    idx->wks = nullptr;
}

// Keys as the kind gets them: through the key function when there is one.
class ConvertedKeys
{
public:
    // 0, or -1 with 150015 when the key function gives no text.
    int convert(const _qvt_idx* idx, const std::uint8_t* const* keys)
    {
        int count = 0;
        while (keys[count]) {
            if (++count > QVT_IDX_MAX_KEYS)
                return fail(QVT_E_IDX_NULL);
        }
        if (!idx->keyFn) {
            m_pointers.assign(keys, keys + count + 1);
            return 0;
        }
        const _qbe_code_entry* code = qvt_code_entry(qvt_idx_language(idx->wks));
        if (!code)
            return fail(QVT_E_IDX_NULL);
        m_texts.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            int length = 0;
            const std::uint8_t* text = idx->keyFn(keys[i], code, &length);
            if (!text) {
                m_texts.clear();
                return fail(QVT_E_IDX_KEY_FN);
            }
            const int bytes = code->lib.blen(text, length, 1);
            std::vector<std::uint8_t> copy(static_cast<std::size_t>(std::max(bytes, 4)), 0);
            if (code->lib.cpy(copy.data(), static_cast<int>(copy.size()), text, length) < 0) {
                m_texts.clear();
                return fail(QVT_E_IDX_KEY_FN);
            }
            m_texts.push_back(std::move(copy));
        }
        for (const auto& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
        return 0;
    }
    const std::uint8_t* const* keys() const { return m_pointers.data(); }
    std::size_t converted() const { return m_texts.size(); }

private:
    std::vector<std::vector<std::uint8_t>> m_texts;
    std::vector<const std::uint8_t*> m_pointers;
};

int writeCounters(_qvt_wks* wks, int countChange, int idChange)
{
    wks->index_count += countChange;
    wks->last_index_id += idChange;
    if (qvt_wks_di_write(wks) == 0)
        return 0;
    wks->index_count -= countChange;
    wks->last_index_id -= idChange;
    return -1;
}

// Creates a record's index in the workspace: kind, catalogue, counters.
int createFromRecord(_qvt_wks* wks, const char* name, std::uint8_t* record, int idChange)
{
    const qvt_idx_fn* row = kindRow(qvt_idx_rec_kind(record));
    if (!row)
        return fail(QVT_E_IDX_KIND);
    if (row->create(wks, record) != 0)
        return -1;
    IndexCatalogue catalogue(wks->bm.get());
    if (catalogue.insert(name, record) != 0)
        return -1;
    if (writeCounters(wks, 1, idChange) != 0) {
        static_cast<void>(catalogue.remove(name));
        return -1;
    }
    return 0;
}

} // namespace

BlockManager* qvt_idx_bm(_qvt_wks* wks)
{
    return wks ? wks->bm.get() : nullptr;
}

int qvt_idx_rec_kind(const std::uint8_t* record)
{
    return get16(record);
}

int qvt_idx_rec_id_size(const std::uint8_t* record)
{
    return get16(record + 10);
}

int qvt_idx_rec_key_type(const std::uint8_t* record)
{
    return get16(record + 12);
}

int qvt_idx_rec_row_form(const std::uint8_t* record)
{
    return get16(record + 16);
}

std::uint32_t qvt_idx_rec_id(const std::uint8_t* record)
{
    return get32(record + 60);
}

std::uint32_t qvt_idx_name_hash(const char* name)
{
    std::uint32_t hash = 0;
    for (const char* p = name; p && *p; ++p)
        hash = hash * 2 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    return hash & 0x7fffffffu;
}

int qvt_idx_language(const _qvt_wks* wks)
{
    return wks ? static_cast<int>(get32(wks->info.data() + 8)) : QVT_CODE_UTF16;
}

int qvt_idx_create(_qvt_wks* wks, const char* name, const _qbe_idx_info* info)
{
    if (!wks || !name || !info || !wks->bm)
        return fail(QVT_E_IDX_NULL);
    if (checkName(name) != 0)
        return -1;
    // Damaged counters give no index an id that wraps or repeats.
    if (wks->index_count >= QVT_IDX_MAX || wks->index_count < 0 || wks->last_index_id < 0
        || wks->last_index_id >= 0x7fffffff)
        return fail(QVT_E_IDX_FULL);
    int kind = 0;
    int a = 0;
    int b = 0;
    kindParameters(*info, &kind, &a, &b);
    if (kind > QVT_KIND_MASTER)
        return fail(QVT_E_IDX_KIND);
    HeldLock wksLock;
    if (wksLock.take(&wks->lock, QVT_LCK_EXCLUSIVE, QVT_E_WKS_BUSY) != 0)
        return -1;
    IndexCatalogue catalogue(wks->bm.get());
    IndexRecord record {};
    const int found = catalogue.search(name, record.data());
    if (found != 0)
        return found == 1 ? fail(QVT_E_IDX_EXISTS) : -1;
    record.fill(0);
    put16(record.data(), static_cast<std::uint16_t>(kind));
    put16(record.data() + 2, static_cast<std::uint16_t>(a));
    put16(record.data() + 4, static_cast<std::uint16_t>(b));
    put16(record.data() + 10, info->idSize);
    put16(record.data() + 12, info->keyType);
    const int lowType = info->keyType & 0xff;
    put16(record.data() + 14, lowType == 9 || lowType == 10 ? info->keyLength : 0);
    put16(record.data() + 16, info->rowForm);
    std::memcpy(record.data() + QVT_IDX_NAME_AT, name, std::strlen(name));
    put32(record.data() + 60, static_cast<std::uint32_t>(wks->last_index_id + 1));
    put16(record.data() + 64, 1);
    return createFromRecord(wks, name, record.data(), 1);
}

int qvt_idx_get_info(_qvt_wks* wks, const char* name, _qbe_idx_info* info)
{
    if (!wks || !name || !info || !wks->bm)
        return fail(QVT_E_IDX_NULL);
    IndexRecord record {};
    IndexCatalogue catalogue(wks->bm.get());
    if (catalogue.info(name, record.data()) != 0)
        return -1;
    const std::uint8_t* r = record.data();
    info->idSize = get16(r + 10);
    info->keyType = get16(r + 12);
    info->keyLength = get16(r + 14);
    info->rowForm = get16(r + 16);
    info->ft1 = info->ft2 = info->spare = info->flag = 0;
    const int a = get16(r + 2);
    const int b = get16(r + 4);
    switch (get16(r)) {
    case QVT_KIND_BTREE:
        if (a == 1 && b == 0)
            info->type = 0;
        else if (a != 1 && b != 0)
            info->type = 1;
        break;
    case QVT_KIND_FULLTEXT:
        info->type = 3;
        info->ft1 = static_cast<std::uint16_t>(a);
        info->ft2 = static_cast<std::uint16_t>(b);
        break;
    case QVT_KIND_KEYWORD:
        info->type = 2;
        break;
    case QVT_KIND_ZORDER:
        info->type = 4;
        break;
    default:
        info->type = 5;
        break;
    }
    return 0;
}

IndexHandle qvt_idx_open(_qvt_wks* wks, const char* name)
{
    if (!wks || !name || !wks->bm) {
        qvt_error_set(QVT_E_IDX_NULL);
        return nullptr;
    }
    HeldLock wksLock;
    if (wksLock.take(&wks->lock, QVT_LCK_SHARED, QVT_E_WKS_BUSY) != 0)
        return nullptr;
    return openIndex(wks, name, &wksLock);
}

_qvt_idx::~_qvt_idx()
{
    if (wks && kindHandle)
        unlistOpen(wks, this);
    detach(this);
}

int qvt_idx_close(IndexHandle idx)
{
    idx.reset();
    return 0;
}

void qvt_idx_close_all(_qvt_wks* wks)
{
    if (!wks)
        return;
    std::vector<_qvt_idx*> open;
    {
        std::lock_guard<std::mutex> guard(qvt_g_lock(4));
        open.swap(wks->open_indexes);
    }
    for (_qvt_idx* idx : open)
        detach(idx);
}

int qvt_idx_empty(_qvt_wks* wks, const char* name)
{
    if (!wks || !name || !wks->bm)
        return fail(QVT_E_IDX_NULL);
    HeldLock wksLock;
    if (wksLock.take(&wks->lock, QVT_LCK_SHARED, QVT_E_WKS_BUSY) != 0)
        return -1;
    IndexHandle idx = openIndex(wks, name, nullptr);
    if (!idx)
        return -1;
    const qvt_idx_fn* row = rowOf(idx.get());
    const int result = row->empty ? row->empty(idx.get()) : fail(QVT_E_IDX_KIND);
    static_cast<void>(qvt_idx_close(std::move(idx)));
    return result;
}

int qvt_idx_drop(_qvt_wks* wks, const char* name)
{
    if (!wks || !name || !*name || !wks->bm)
        return fail(QVT_E_IDX_NULL);
    HeldLock wksLock;
    if (wksLock.take(&wks->lock, QVT_LCK_EXCLUSIVE, QVT_E_WKS_BUSY) != 0)
        return -1;
    IndexHandle idx = openIndex(wks, name, &wksLock);
    if (!idx)
        return -1;
    const qvt_idx_fn* row = rowOf(idx.get());
    if (!row->drop || row->drop(idx.get()) != 0) {
        if (!row->drop)
            qvt_error_set(QVT_E_IDX_KIND);
        static_cast<void>(qvt_idx_close(std::move(idx)));
        return -1;
    }
    _qvt_lck* lock = idx->lock;
    unlistOpen(wks, idx.get());
    if (const qvt_idx_fn* open = rowOf(idx.get()))
        open->close(idx.get());
    idx->kindHandle.reset();
    idx->lock = nullptr;
    qvt_lck_delete(&wks->locks, lock);
    idx.reset();
    IndexCatalogue catalogue(wks->bm.get());
    if (catalogue.remove(name) != 0)
        return -1;
    return writeCounters(wks, -1, 0);
}

namespace
{

// Holders in the ledgers: the free chain, then the indexes by their place
// in the catalogue's list.
constexpr std::uint16_t kFreeChain = 1;
constexpr std::uint16_t kFirstIndex = 2;

// The ledgers of every class set for the life of the object.
class LedgerScope
{
public:
    LedgerScope(BlockManager* bm, std::array<BlockLedger, QVT_FM_CLASSES>& ledgers)
        : m_bm(bm)
    {
        for (int cls = 0; cls < QVT_FM_CLASSES; ++cls)
            qvt_bm_set_ledger(bm, cls, &ledgers[static_cast<std::size_t>(cls)]);
    }
    ~LedgerScope()
    {
        for (int cls = 0; cls < QVT_FM_CLASSES; ++cls)
            qvt_bm_set_ledger(m_bm, cls, nullptr);
    }
    LedgerScope(const LedgerScope&) = delete;
    LedgerScope& operator=(const LedgerScope&) = delete;

private:
    BlockManager* m_bm;
};

std::string blockName(int cls, std::uint32_t block)
{
    return "block " + std::to_string(block) + " of class " + std::to_string(cls);
}

// Enters a class's free chain, bounded by the class total.
std::string enterFreeChain(BlockManager* bm, int cls, BlockLedger& ledger)
{
    std::uint32_t block = 0;
    std::uint32_t count = 0;
    qvt_bm_free_chain(bm, cls, &block, &count);
    ledger.current = kFreeChain;
    std::uint32_t seen = 0;
    BlockWalk walk(bm, cls);
    const std::uint32_t total = walk.total();
    for (; block != 0; ++seen) {
        if (block > total)
            return "the free chain of class " + std::to_string(cls) + " reaches " + blockName(cls, block)
                + ", past the class's " + std::to_string(total);
        if (ledger.enter(block) != 0)
            return "the free chain of class " + std::to_string(cls) + " reaches " + blockName(cls, block) + " again";
        const std::uint8_t* bytes = walk.step(block, 0);
        if (!bytes)
            return blockName(cls, block) + " on the free chain cannot be read";
        block = get32(bytes);
    }
    if (seen != count)
        return "the free chain of class " + std::to_string(cls) + " holds " + std::to_string(seen)
            + " blocks, its header says " + std::to_string(count);
    return {};
}

} // namespace

std::string qvt_idx_check_blocks(_qvt_wks* wks)
{
    if (!wks || !wks->bm)
        return "the workspace is not open";
    BlockManager* bm = wks->bm.get();
    std::vector<std::string> names;
    if (IndexCatalogue(bm).list(&names) < 0)
        return "the catalogue cannot be listed";
    if (names.size() + kFirstIndex > 0xFFFF)
        return "the catalogue lists " + std::to_string(names.size()) + " indexes";
    const auto holder = [&names](std::uint16_t who) {
        return who == kFreeChain ? std::string("the free chain") : "the index " + names[who - kFirstIndex];
    };
    std::array<BlockLedger, QVT_FM_CLASSES> ledgers;
    for (int cls = 0; cls < QVT_FM_CLASSES; ++cls)
        if (std::string fault = enterFreeChain(bm, cls, ledgers[static_cast<std::size_t>(cls)]); !fault.empty())
            return fault;
    {
        const LedgerScope scope(bm, ledgers);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto who = static_cast<std::uint16_t>(kFirstIndex + i);
            for (BlockLedger& ledger : ledgers)
                ledger.current = who;
            HeldLock wksLock;
            if (wksLock.take(&wks->lock, QVT_LCK_EXCLUSIVE, QVT_E_WKS_BUSY) != 0)
                return "the workspace is busy";
            IndexHandle idx = openIndex(wks, names[i].c_str(), &wksLock);
            const qvt_idx_fn* row = idx ? rowOf(idx.get()) : nullptr;
            if (!row || !row->drop || row->drop(idx.get()) != 0) {
                for (int cls = 0; cls < QVT_FM_CLASSES; ++cls) {
                    const BlockLedger& ledger = ledgers[static_cast<std::size_t>(cls)];
                    if (ledger.twice != 0)
                        return blockName(cls, ledger.twice) + " is held by " + holder(ledger.firstHolder) + " and by "
                            + holder(who);
                }
                return holder(who) + " cannot be walked block by block (error " + std::to_string(qvt_error_code())
                    + ")";
            }
        }
    }
    for (int cls = 1; cls < QVT_FM_CLASSES; ++cls) {
        const std::vector<std::uint16_t>& holders = ledgers[static_cast<std::size_t>(cls)].holders;
        const std::uint32_t total = qvt_bm_total(bm, cls);
        for (std::uint32_t block = 1; block <= total; ++block)
            if (block >= holders.size() || holders[block] == BlockLedger::kNone)
                return blockName(cls, block) + " is neither free nor held by any index";
    }
    return {};
}

int qvt_idx_export(_qvt_wks* wks, const char* name, qvt_fd file, int driver)
{
    if (!wks || !name || !wks->bm)
        return fail(QVT_E_IDX_NULL);
    qvt_dump_header header;
    if (qvt_wks_read_dump_header(driver, file, &header) != 0)
        return -1;
    if (header.count >= static_cast<std::uint32_t>(QVT_DUMP_MAX_SECTIONS))
        return fail(QBE_E_WKS_VERSION);
    const std::int64_t at = qvt_iodrv_fsize(driver, file);
    if (at < QVT_DUMP_FIRST_SECTION || at > 0xffffffffLL)
        return fail(QBE_E_WKS_VERSION);
    IndexRecord record {};
    IndexCatalogue catalogue(wks->bm.get());
    const int found = catalogue.search(name, record.data());
    if (found != 1)
        return found == 0 ? fail(QVT_E_IDX_ABSENT) : -1;
    // Block addresses mean nothing outside this workspace; an import makes
    // its own, so the dump carries zeros and stays the same across copies.
    std::fill(record.begin() + 52, record.begin() + 60, 0);
    if (qvt_iodrv_write_append(driver, file, record.data(), QVT_IDX_REC_SIZE) != 0)
        return -1;
    IndexHandle idx = qvt_idx_open(wks, name);
    if (!idx)
        return -1;
    const qvt_idx_fn* row = rowOf(idx.get());
    const int exported = row->exp ? row->exp(idx.get(), file, driver) : fail(QVT_E_IDX_KIND);
    static_cast<void>(qvt_idx_close(std::move(idx)));
    if (exported != 0)
        return -1;
    header.offsets[header.count] = static_cast<std::uint32_t>(at);
    ++header.count;
    return qvt_wks_write_dump_header(driver, file, header);
}

int qvt_idx_import(_qvt_wks* wks, qvt_fd file, int driver, int section)
{
    if (!wks || !wks->bm)
        return fail(QVT_E_IDX_NULL);
    qvt_dump_header header;
    if (qvt_wks_read_dump_header(driver, file, &header) != 0)
        return -1;
    if (section < 0 || static_cast<std::uint32_t>(section) >= header.count)
        return fail(QBE_E_WKS_VERSION);
    const std::int64_t at = header.offsets[static_cast<std::size_t>(section)];
    const std::int64_t size = qvt_iodrv_fsize(driver, file);
    if (size < 0 || at + QVT_IDX_REC_SIZE > size) {
        qCWarning(log_legacy) << "dump section" << section << "is cut short";
        return fail(QBE_E_WKS_VERSION);
    }
    IndexRecord dumped {};
    if (qvt_iodrv_read(driver, file, at, dumped.data(), QVT_IDX_REC_SIZE) != 0)
        return -1;
    // The dumped name must be a terminated name of at most 31 bytes.
    const char* nameBytes = reinterpret_cast<const char*>(dumped.data() + QVT_IDX_NAME_AT);
    const std::size_t nameLength = strnlen(nameBytes, QVT_IDX_NAME_SIZE);
    if (nameLength == 0 || nameLength >= static_cast<std::size_t>(QVT_IDX_NAME_SIZE)) {
        qCWarning(log_legacy) << "dump section" << section << "has no valid index name";
        return fail(QBE_E_WKS_VERSION);
    }
    const std::string name(nameBytes, nameLength);
    if (!kindRow(qvt_idx_rec_kind(dumped.data())))
        return fail(QVT_E_IDX_KIND);
    {
        HeldLock wksLock;
        if (wksLock.take(&wks->lock, QVT_LCK_EXCLUSIVE, QVT_E_WKS_BUSY) != 0)
            return -1;
        IndexRecord existing {};
        IndexCatalogue catalogue(wks->bm.get());
        const int found = catalogue.search(name.c_str(), existing.data());
        if (found < 0)
            return -1;
        if (found == 1) {
            if (std::memcmp(existing.data(), dumped.data(), 16) != 0)
                return fail(QVT_E_IDX_SHAPE);
            wksLock.release();
            if (qvt_idx_empty(wks, name.c_str()) != 0)
                return -1;
        } else {
            if (wks->index_count >= QVT_IDX_MAX)
                return fail(QVT_E_IDX_FULL);
            // The dumped id is kept when it is free in this workspace; else
            // the index gets the next id, so that no two share a lock or owner.
            std::uint32_t id = qvt_idx_rec_id(dumped.data());
            int idChange = 0;
            std::vector<std::string> names;
            if (catalogue.list(&names) < 0)
                return -1;
            bool clash = id == 0;
            for (const auto& other : names) {
                IndexRecord rec {};
                if (catalogue.search(other.c_str(), rec.data()) == 1 && qvt_idx_rec_id(rec.data()) == id)
                    clash = true;
            }
            // An id far past the last one given out comes from a damaged or
            // foreign record: the index gets the next id instead.
            const std::uint32_t last = static_cast<std::uint32_t>(std::max(wks->last_index_id, 0));
            if (last >= 0x7fffffffu - QVT_IDX_MAX)
                return fail(QVT_E_IDX_FULL);
            if (clash || id > last + QVT_IDX_MAX) {
                id = last + 1;
                idChange = 1;
            } else if (id > last) {
                idChange = static_cast<int>(id - last);
            }
            IndexRecord fresh = dumped;
            std::fill(fresh.begin() + 50, fresh.end(), 0);
            put32(fresh.data() + 60, id);
            put16(fresh.data() + 64, get16(dumped.data() + 64));
            put16(fresh.data() + 66, get16(dumped.data() + 66));
            if (createFromRecord(wks, name.c_str(), fresh.data(), idChange) != 0)
                return -1;
        }
    }
    IndexHandle idx = qvt_idx_open(wks, name.c_str());
    if (!idx)
        return -1;
    const qvt_idx_fn* row = rowOf(idx.get());
    const int imported = row->imp ? row->imp(idx.get(), file, driver, at + QVT_IDX_REC_SIZE) : fail(QVT_E_IDX_KIND);
    if (imported != 0 && row->empty) {
        // A section refused part-way keeps none of its rows: the index is
        // left as empty as it was before the import, with the import's error.
        const int code = qvt_error_code();
        static_cast<void>(row->empty(idx.get()));
        qvt_error_set(code);
    }
    static_cast<void>(qvt_idx_close(std::move(idx)));
    return imported;
}

int qvt_idx_set_sfn(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn)
{
    const qvt_idx_fn* row = rowOf(idx);
    if (!row || !row->set_sfn)
        return fail(QVT_E_LS_KIND);
    return row->set_sfn(idx, sortFn, keyFn);
}

int qvt_idx_insert(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option)
{
    const qvt_idx_fn* row = rowOf(idx);
    if (!row || !keys)
        return fail(QVT_E_IDX_NULL);
    ConvertedKeys converted;
    if (converted.convert(idx, keys) != 0)
        return -1;
    return row->insert ? row->insert(idx, converted.keys(), data, length, option) : fail(QVT_E_IDX_KIND);
}

int qvt_idx_delete(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int option)
{
    const qvt_idx_fn* row = rowOf(idx);
    if (!row || !keys)
        return fail(QVT_E_IDX_NULL);
    ConvertedKeys converted;
    if (converted.convert(idx, keys) != 0)
        return -1;
    return row->remove ? row->remove(idx, converted.keys(), data, option) : fail(QVT_E_IDX_KIND);
}

int qvt_idx_delete_ids(_qvt_idx* idx, const std::uint8_t* ids, int count, int option)
{
    const qvt_idx_fn* row = rowOf(idx);
    if (!row || (!ids && count > 0))
        return fail(QVT_E_IDX_NULL);
    return row->delete_ids ? row->delete_ids(idx, ids, count, option) : fail(QVT_E_IDX_KIND);
}

int qvt_idx_update(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option)
{
    const qvt_idx_fn* row = rowOf(idx);
    if (!row || !keys)
        return fail(QVT_E_IDX_NULL);
    ConvertedKeys converted;
    if (converted.convert(idx, keys) != 0)
        return -1;
    return row->update ? row->update(idx, converted.keys(), data, length, option) : fail(QVT_E_IDX_KIND);
}

int qvt_idx_imp_cmp(const _qbe_code_entry* code, const std::uint8_t* a, const std::uint8_t* b)
{
    const int c = code->lib.cmp(a, QVT_DT_TEXT_BYTES, b, QVT_DT_TEXT_BYTES);
    return c < 0 ? 1 : c;
}

IndexCursor qvt_idx_cur_prepare(_qvt_idx* idx)
{
    const qvt_idx_fn* row = rowOf(idx);
    if (!row || !row->cur_prepare) {
        qvt_error_set(row ? QVT_E_IDX_KIND : QVT_E_IDX_NULL);
        return nullptr;
    }
    auto cursor = std::make_unique<qvt_idx_cur>();
    cursor->idx = idx;
    cursor->cursor = row->cur_prepare(idx);
    if (!cursor->cursor)
        return nullptr;
    return cursor;
}

void qvt_idx_cur_close(IndexCursor cursor)
{
    static_cast<void>(cursor);
}

namespace
{

const qvt_idx_fn* cursorRow(const qvt_idx_cur* cursor)
{
    if (!cursor || !cursor->cursor)
        return nullptr;
    return rowOf(cursor->idx);
}

} // namespace

int qvt_idx_cur_open(qvt_idx_cur* cursor, int type, const std::uint8_t* const* lower, const std::uint8_t* const* upper,
    const std::int16_t* fields)
{
    const qvt_idx_fn* row = cursorRow(cursor);
    if (!row)
        return fail(QVT_E_IDX_NULL);
    return row->cur_open(cursor->cursor.get(), type, lower, upper, fields);
}

void qvt_idx_cur_intr(qvt_idx_cur* cursor)
{
    if (const qvt_idx_fn* row = cursorRow(cursor))
        row->cur_intr(cursor->cursor.get());
}

int qvt_idx_cur_fetch(qvt_idx_cur* cursor)
{
    const qvt_idx_fn* row = cursorRow(cursor);
    return row ? row->cur_fetch(cursor->cursor.get()) : fail(QVT_E_IDX_NULL);
}

int qvt_idx_cur_fetch_offset(qvt_idx_cur* cursor, int which)
{
    const qvt_idx_fn* row = cursorRow(cursor);
    return row ? row->cur_fetch_offset(cursor->cursor.get(), which) : fail(QVT_E_IDX_NULL);
}

int qvt_idx_cur_getdid(qvt_idx_cur* cursor, const std::uint8_t** rowOut, int* length)
{
    const qvt_idx_fn* row = cursorRow(cursor);
    if (!row || !rowOut || !length)
        return fail(QVT_E_IDX_NULL);
    return row->cur_getdid(cursor->cursor.get(), rowOut, length);
}

int qvt_idx_cur_getcnt(qvt_idx_cur* cursor, int* count)
{
    const qvt_idx_fn* row = cursorRow(cursor);
    if (!row || !count)
        return fail(QVT_E_IDX_NULL);
    return row->cur_getcnt(cursor->cursor.get(), count);
}

int qvt_idx_cur_getkey(qvt_idx_cur* cursor, std::uint8_t* buffer, int size)
{
    const qvt_idx_fn* row = cursorRow(cursor);
    if (!row || !buffer || size <= 0)
        return fail(QVT_E_IDX_NULL);
    return row->cur_getkey(cursor->cursor.get(), buffer, size);
}

int qvt_idx_cur_setdir(qvt_idx_cur* cursor, int direction)
{
    const qvt_idx_fn* row = cursorRow(cursor);
    return row ? row->cur_setdir(cursor->cursor.get(), direction) : fail(QVT_E_IDX_NULL);
}

const std::array<qvt_idx_fn, QVT_KIND_COUNT>& qvt_g_idx_fn()
{
    static const std::array<qvt_idx_fn, QVT_KIND_COUNT> table
        = { qvt_bt_idx_fn(), qvt_ft_idx_fn(), qvt_kt_idx_fn(), qvt_zt_idx_fn(), qvt_mt_idx_fn() };
    return table;
}

int qbe_cre_idx(_qvt_wks* wks, const char* name, const _qbe_idx_info* info)
{
    if (!wks || !name || !info)
        return fail(QBE_E_IDX_ARG);
    if (info->type != 5 && info->idSize != 2 && info->idSize != 4 && info->idSize != 8)
        return fail(QBE_E_IDX_WIDTH);
    if (info->type > 5)
        return fail(QBE_E_IDX_TYPE);
    const int lowType = info->keyType & 0xff;
    if (lowType < 1 || lowType > 15)
        return fail(QBE_E_IDX_KEY_TYPE);
    if (info->rowForm >= 2)
        return fail(QBE_E_IDX_ROW_FORM);
    return qvt_idx_create(wks, name, info);
}

int qbe_del_idx(_qvt_wks* wks, const char* name)
{
    if (!wks || !name)
        return fail(QBE_E_IDX_ARG);
    return qvt_idx_drop(wks, name);
}

int qbe_clr_idx(_qvt_wks* wks, const char* name)
{
    if (!wks || !name)
        return fail(QBE_E_IDX_ARG);
    return qvt_idx_empty(wks, name);
}

IndexHandle qbe_opn_idx(_qvt_wks* wks, const char* name, int)
{
    if (!wks || !name) {
        qvt_error_set(QBE_E_IDX_ARG);
        return nullptr;
    }
    return qvt_idx_open(wks, name);
}

int qbe_cls_idx(IndexHandle idx)
{
    if (!idx)
        return fail(QBE_E_IDX_ARG);
    return qvt_idx_close(std::move(idx));
}

int qbe_set_sfn(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn)
{
    if (!idx)
        return fail(QBE_E_IDX_ARG);
    return qvt_idx_set_sfn(idx, sortFn, keyFn);
}

int qbe_get_ixl(_qvt_wks* wks, std::vector<std::string>* names)
{
    if (!wks || !wks->bm || !names)
        return fail(QBE_E_IDX_ARG);
    IndexCatalogue catalogue(wks->bm.get());
    return catalogue.list(names);
}

int qbe_get_ixi(_qvt_wks* wks, const char* name, _qbe_idx_info* info)
{
    return qvt_idx_get_info(wks, name, info);
}

int qbe_dbg_idx(_qvt_idx* idx, int kind, int fullText)
{
    if (!idx)
        return fail(QBE_E_IDX_ARG);
    static_cast<void>(fullText ? qvt_ft_idx_debug(idx, kind) : qvt_bt_idx_debug(idx, kind));
    return 0;
}

int qbe_ins_dat(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length)
{
    if (!idx || !keys || !data)
        return fail(QBE_E_IDX_ARG);
    if (!keys[0])
        return fail(QVT_E_IDX_KEY_FN);
    return qvt_idx_insert(idx, keys, data, length, 0);
}

int qbe_del_dat(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data)
{
    if (!idx || !keys)
        return fail(QBE_E_IDX_ARG);
    if (!keys[0])
        return fail(QVT_E_IDX_KEY_FN);
    if (qvt_idx_delete(idx, keys, data, 0) == 0)
        return 0;
    const int code = qvt_error_code();
    if (code == 50103 || code == 50110)
        qvt_error_set(150012);
    return -1;
}

int qbe_del_ids(_qvt_idx* idx, const std::uint8_t* ids, int count)
{
    if (!idx)
        return fail(QBE_E_IDX_ARG);
    return qvt_idx_delete_ids(idx, ids, count, 0);
}

int qbe_get_mtd(_qvt_idx* idx, const std::uint8_t* key, std::uint8_t* buffer, int size)
{
    if (!idx || !key)
        return fail(QBE_E_IDX_ARG);
    if (idx->kind != QVT_KIND_MASTER || !idx->kindHandle)
        return fail(QBE_E_IDX_NOT_MASTER);
    return qvt_mt_idx_get_vdat(idx, key, buffer, size);
}

int qbe_upd_mtd(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length)
{
    if (!idx || !keys || !data)
        return fail(QBE_E_IDX_ARG);
    return qvt_idx_update(idx, keys, data, length, 0);
}

} // namespace qbe
