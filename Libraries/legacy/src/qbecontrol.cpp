#include "legacy/qbecontrol.h"

#include "legacy/engine/btindex.h"
#include "legacy/engine/collation.h"
#include "legacy/engine/cursor.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"
#include "legacy/drivefile.h"
#include "legacy/util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace qbe;

namespace
{

constexpr const char* kDriver = "fio";

_qbe_idx_info masterAuto()
{
    _qbe_idx_info info;
    info.type = 5;
    info.idSize = 0;
    info.keyType = 15;
    return info;
}

_qbe_idx_info masterKeyed()
{
    _qbe_idx_info info = masterAuto();
    info.keyType = 6;
    return info;
}

_qbe_idx_info btree(bool text)
{
    _qbe_idx_info info;
    info.type = 1;
    info.flag = 0;
    info.idSize = 4;
    info.keyType = text ? 9 : 6;
    info.keyLength = text ? QbeControl::kKeyUnits : 0;
    return info;
}

_qbe_idx_info ngram()
{
    _qbe_idx_info info;
    info.type = 3;
    info.ft1 = 2;
    info.ft2 = 8;
    info.idSize = 4;
    info.keyType = 10;
    info.keyLength = QbeControl::kKeyUnits;
    return info;
}

std::array<std::uint8_t, 4> le32(std::uint32_t v)
{
    return { static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
        static_cast<std::uint8_t>(v >> 24) };
}

std::vector<std::uint8_t> numberBytes(const std::vector<std::uint32_t>& numbers)
{
    std::vector<std::uint8_t> out;
    out.reserve(numbers.size() * 4);
    for (const std::uint32_t n : numbers)
        Legacy::appendLe32(out, n);
    return out;
}

// The bytes of a master text: its units without the terminator, or the
// terminator alone for an empty text (a master holds no record of no bytes).
int storedLength(const std::wstring& text)
{
    return text.empty() ? 2 : static_cast<int>(2 * text.size());
}

const std::uint8_t* bytesOf(const std::vector<std::uint16_t>& units)
{
    return reinterpret_cast<const std::uint8_t*>(units.data());
}

// Text of 16-bit units up to the first zero unit, within `bytes`.
std::wstring textOf(const std::uint8_t* data, int bytes)
{
    std::wstring out;
    for (int i = 0; i + 1 < bytes; i += 2) {
        std::uint16_t unit = 0;
        std::memcpy(&unit, data + i, 2);
        if (unit == 0)
            break;
        out.push_back(static_cast<wchar_t>(unit));
    }
    return out;
}

// The title collation in the form the B-tree calls its sort function.
int titleOrder(void*, const _qbe_code_entry* code, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    return qbe::lang_comp(&code->lib, a, aBytes, b, bBytes);
}

int setCollation(_qvt_idx* idx)
{
    return qbe_set_sfn(idx, reinterpret_cast<void*>(&titleOrder), nullptr);
}

// One index open for one operation; the close is part of the result.
class OpenIndex
{
public:
    OpenIndex(_qvt_wks* wks, const char* name, int lockMode)
    {
        if (!wks || !name || !*name)
            return;
        _qbe_idx_info info;
        if (qbe_get_ixi(wks, name, &info) != 0)
            return;
        m_idx = qbe_opn_idx(wks, name, lockMode);
    }
    ~OpenIndex()
    {
        if (m_idx)
            static_cast<void>(qbe_cls_idx(std::move(m_idx)));
    }
    OpenIndex(const OpenIndex&) = delete;
    OpenIndex& operator=(const OpenIndex&) = delete;

    explicit operator bool() const { return static_cast<bool>(m_idx); }
    _qvt_idx* get() const { return m_idx.get(); }
    // Closes the index; false when the close failed.
    [[nodiscard]] bool close() { return m_idx && qbe_cls_idx(std::move(m_idx)) == 0; }
    // The operation's own result and the close together.
    [[nodiscard]] bool finish(bool ok) { return close() && ok; }

private:
    IndexHandle m_idx;
};

// The first row of an executed cursor: 1 with the row, 0 none, -1 failure.
int firstRow(_qvt_cur* cursor, const std::uint8_t** row, int* length)
{
    if (qbe_mov_cur(cursor, QVT_FETCH_FIRST) < 0)
        return -1;
    const int moved = qbe_mov_cur(cursor, QVT_FETCH_NEXT);
    if (moved != 1)
        return moved;
    return qbe_get_dat(cursor, row, length) == 0 ? 1 : -1;
}

// The number of rows a prepared cursor answers, the index let go of as
// the count went.
std::optional<int> countOf(OpenIndex& idx, CursorHandle cursor)
{
    if (!cursor || qbe_exe_cur(cursor.get()) != 0)
        return std::nullopt;
    const int count = qbe_get_cnt(cursor.get());
    qbe_cls_cur(std::move(cursor));
    if (!idx.finish(count >= 0))
        return std::nullopt;
    return count;
}

// Every key of the index, in its order, each decoded by `decode` from the
// key bytes read into a `Buffer`.
template <class Key, class Buffer, class Decode>
std::optional<std::vector<Key>> allKeysOf(OpenIndex& idx, Decode decode)
{
    CursorHandle cursor = qbe_pre_all(idx.get());
    if (!cursor || qbe_exe_cur(cursor.get()) != 0 || qbe_mov_cur(cursor.get(), QVT_FETCH_FIRST) < 0)
        return std::nullopt;
    std::vector<Key> keys;
    int moved = 0;
    bool ok = true;
    while ((moved = qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT)) == 1) {
        Buffer key {};
        if (qbe_get_key(cursor.get(), key.data(), static_cast<int>(key.size())) != 0) {
            ok = false;
            break;
        }
        keys.push_back(decode(key));
    }
    qbe_cls_cur(std::move(cursor));
    if (!idx.finish(ok && moved == 0))
        return std::nullopt;
    return keys;
}

} // namespace

QbeControl::QbeControl(const std::wstring& path, std::string cacheBlocks)
    : m_path(Util::WStringToString(path))
    , m_cacheBlocks(std::move(cacheBlocks))
{
    if (openWorkspace())
        return;
    // A workspace that is there but does not open is not made anew over
    // itself: the caller decides what happens to it.
    if (::access((m_path + "/0.qbe").c_str(), F_OK) == 0) {
        qCWarning(log_legacy).noquote() << QStringLiteral("drive database at %1 does not open (error %2); not repaired")
                                               .arg(QString::fromStdString(m_path))
                                               .arg(qvt_error_code());
        return;
    }
    m_created = createWorkspace() == 0 && openWorkspace();
}

QbeControl::~QbeControl()
{
    if (m_workspace)
        static_cast<void>(closeWorkspace());
}

bool QbeControl::openWorkspace()
{
    const char* names[] = { "QBE_CACHE_SIZE_IDB", "QBE_CACHE_SIZE_ODB", "QBE_CACHE_SIZE_BDB", "QBE_CACHE_SIZE_MDB",
        "QBE_CACHE_SIZE_PDB" };
    std::array<_qbe_option, 6> options {};
    for (std::size_t i = 0; i < 5; ++i)
        options[i] = { names[i], m_cacheBlocks.c_str() };
    options[5] = { nullptr, nullptr };
    m_workspace = qbe_opn_wks(m_path.c_str(), options.data(), kDriver);
    m_databaseOpen = static_cast<bool>(m_workspace);
    std::fputs(m_databaseOpen ? "Success : workspace created\n" : "Error : no workspace\n", stdout);
    std::fflush(stdout);
    return m_databaseOpen;
}

int QbeControl::createWorkspace()
{
    _qbe_wks_info info;
    info.blk_size = 16384;
    info.file_max_size = 512;
    info.lang = 3;
    info.limit_mode = 2;
    m_lastResult = qbe_cre_wks(m_path.c_str(), &info, kDriver);
    return m_lastResult;
}

int QbeControl::removeWorkspace()
{
    m_lastResult = qbe_del_wks(m_path.c_str(), kDriver);
    return m_lastResult;
}

int QbeControl::closeWorkspace()
{
    if (!m_workspace)
        return -1;
    // Nothing may outlive the workspace it was opened in.
    releaseHandles();
    const int result = qbe_cls_wks(std::move(m_workspace));
    m_workspace.reset();
    if (result != 0)
        qCWarning(log_legacy).noquote() << QStringLiteral("drive database at %1 did not close (error %2)")
                                               .arg(QString::fromStdString(m_path))
                                               .arg(qvt_error_code());
    // A failed close leaves no workspace to use.
    m_databaseOpen = false;
    return result;
}

void QbeControl::releaseHandles()
{
    if (m_currentCursor)
        qbe_cls_cur(std::move(m_currentCursor));
    if (m_extendedList)
        qbe_rel_lst(std::move(m_extendedList));
    if (m_currentIndex)
        static_cast<void>(qbe_cls_idx(std::move(m_currentIndex)));
    m_currentIndexName.clear();
}

bool QbeControl::cchSys()
{
    if (m_workspace && closeWorkspace() != 0)
        return false;
    return openWorkspace();
}

bool QbeControl::synCch()
{
    if (!m_workspace)
        return false;
    m_lastResult = qbe_syn_cch(m_workspace.get());
    return m_lastResult == 0;
}

bool QbeControl::isIndex(const char* name) const
{
    if (!m_workspace || !name)
        return false;
    _qbe_idx_info info;
    return qbe_get_ixi(m_workspace.get(), name, &info) == 0;
}

namespace
{

int createWith(_qvt_wks* wks, const char* name, const _qbe_idx_info& info, int& lastResult)
{
    if (!wks || !name)
        return -1;
    _qbe_idx_info stored;
    if (qbe_get_ixi(wks, name, &stored) == 0)
        return 0;
    lastResult = qbe_cre_idx(wks, name, &info);
    return lastResult == 0 ? 0 : -1;
}

} // namespace

int QbeControl::createMTreeIndex(const char* name)
{
    return createWith(workspace(), name, masterAuto(), m_lastResult);
}

int QbeControl::createMTreeIndexKeyNoAuto(const char* name)
{
    return createWith(workspace(), name, masterKeyed(), m_lastResult);
}

int QbeControl::createBTreeIndex(const char* name, BtreeIndexType type)
{
    return createWith(workspace(), name, btree(type != IntKeyType), m_lastResult);
}

int QbeControl::createNgramIndex(const char* name)
{
    return createWith(workspace(), name, ngram(), m_lastResult);
}

int QbeControl::deleteIndex(const char* name)
{
    if (!m_workspace)
        return -1;
    m_lastResult = qbe_del_idx(m_workspace.get(), name);
    return m_lastResult;
}

std::optional<std::vector<std::uint16_t>> QbeControl::units(const std::wstring& text, int maxUnits)
{
    if (text.size() > static_cast<std::size_t>(maxUnits))
        return std::nullopt;
    std::vector<std::uint16_t> out;
    out.reserve(text.size() + 1);
    for (const wchar_t c : text)
        out.push_back(static_cast<std::uint16_t>(static_cast<std::uint32_t>(c) & 0xFFFFu));
    out.push_back(0);
    return out;
}

std::wstring QbeControl::getQbeString(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring();
}

bool QbeControl::addDataKeyIntIdInt(const char* name, std::uint32_t key, std::uint32_t value)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    const auto k = le32(key);
    const auto v = le32(value);
    const std::uint8_t* keys[] = { k.data(), nullptr };
    return idx.finish(qbe_ins_dat(idx.get(), keys, v.data(), 4) == 0);
}

bool QbeControl::addDataKeyIntIdIntForBtree(const char* name, std::uint32_t key, std::uint32_t value)
{
    // The B-tree takes the id with the same width.
    return addDataKeyIntIdInt(name, key, value);
}

bool QbeControl::addDataKeyIntIdStr(const char* name, std::uint32_t key, const std::wstring& text)
{
    const auto data = units(text, kMasterUnits);
    if (!data)
        return false;
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    const auto k = le32(key);
    const std::uint8_t* keys[] = { k.data(), nullptr };
    return idx.finish(qbe_ins_dat(idx.get(), keys, bytesOf(*data), storedLength(text)) == 0);
}

std::optional<std::uint32_t> QbeControl::addDataKeyAutoIdBin(
    const char* name, const std::vector<std::uint32_t>& numbers)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return std::nullopt;
    auto slot = le32(0);
    std::uint8_t* keys[] = { slot.data(), nullptr };
    const std::vector<std::uint8_t> data = numberBytes(numbers);
    const bool ok = qbe_ins_dat(idx.get(), keys, data.data(), static_cast<int>(data.size())) == 0;
    if (!idx.finish(ok))
        return std::nullopt;
    const std::uint32_t id = Legacy::readLe32(slot.data());
    return id ? std::optional<std::uint32_t>(id) : std::nullopt;
}

std::optional<std::uint32_t> QbeControl::addDataKeyAutoIdStr(const char* name, const std::wstring& text)
{
    const auto data = units(text, kMasterUnits);
    if (!data)
        return std::nullopt;
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return std::nullopt;
    auto slot = le32(0);
    std::uint8_t* keys[] = { slot.data(), nullptr };
    // The stored text is followed by four zero bytes.
    std::vector<std::uint16_t> padded = *data;
    padded.push_back(0);
    const bool ok = qbe_ins_dat(idx.get(), keys, bytesOf(padded), static_cast<int>(2 * text.size() + 4)) == 0;
    if (!idx.finish(ok))
        return std::nullopt;
    const std::uint32_t id = Legacy::readLe32(slot.data());
    return id ? std::optional<std::uint32_t>(id) : std::nullopt;
}

namespace
{

bool addText(
    _qvt_wks* wks, const char* name, const std::wstring& text, std::uint32_t value, int lockMode, bool collated)
{
    const auto key = QbeControl::units(text, QbeControl::kKeyUnits);
    if (!key)
        return false;
    OpenIndex idx(wks, name, lockMode);
    if (!idx)
        return false;
    if (collated && setCollation(idx.get()) != 0)
        return idx.finish(false);
    const auto v = le32(value);
    const std::uint8_t* keys[] = { bytesOf(*key), nullptr };
    return idx.finish(qbe_ins_dat(idx.get(), keys, v.data(), 4) == 0);
}

} // namespace

bool QbeControl::addDataKeyStrIdInt(const char* name, const std::wstring& text, std::uint32_t value)
{
    return addText(workspace(), name, text, value, m_lockMode, true);
}

bool QbeControl::addDataKeyStrIdIntWithoutCallBack(const char* name, const std::wstring& text, std::uint32_t value)
{
    return addText(workspace(), name, text, value, m_lockMode, false);
}

namespace
{

// The eight columns as keys; none when fewer are given or one is too long.
std::optional<std::vector<std::vector<std::uint16_t>>> ngramKeys(const std::vector<std::wstring>& texts)
{
    if (texts.size() < 8)
        return std::nullopt;
    std::vector<std::vector<std::uint16_t>> keys;
    for (std::size_t i = 0; i < 8; ++i) {
        auto key = QbeControl::units(texts[i].empty() ? std::wstring(L" ") : texts[i], QbeControl::kNgramUnits);
        if (!key)
            return std::nullopt;
        keys.push_back(std::move(*key));
    }
    return keys;
}

} // namespace

bool QbeControl::addDataNgram(const char* name, const std::vector<std::wstring>& texts, std::uint32_t value)
{
    const auto columns = ngramKeys(texts);
    if (!columns)
        return false;
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    std::vector<const std::uint8_t*> keys;
    for (const auto& column : *columns)
        keys.push_back(bytesOf(column));
    keys.push_back(nullptr);
    const auto v = le32(value);
    return idx.finish(qbe_ins_dat(idx.get(), keys.data(), v.data(), 4) == 0);
}

bool QbeControl::delDataNgram(const char* name, const std::vector<std::wstring>& texts, std::uint32_t value)
{
    const auto columns = ngramKeys(texts);
    if (!columns)
        return false;
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    std::vector<const std::uint8_t*> keys;
    for (const auto& column : *columns)
        keys.push_back(bytesOf(column));
    keys.push_back(nullptr);
    const auto v = le32(value);
    return idx.finish(qbe_del_dat(idx.get(), keys.data(), v.data()) == 0);
}

bool QbeControl::updateMTreeIndexBin(const char* name, std::uint32_t key, const std::vector<std::uint32_t>& numbers)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    auto k = le32(key);
    std::uint8_t* keys[] = { k.data(), nullptr };
    const std::vector<std::uint8_t> data = numberBytes(numbers);
    return idx.finish(qbe_upd_mtd(idx.get(), keys, data.data(), static_cast<int>(data.size())) == 0);
}

bool QbeControl::updateMTreeIndexStr(const char* name, std::uint32_t key, const std::wstring& text)
{
    // The same 16-bit form as the insertion, so the stored text reads back alike.
    const auto data = units(text, kMasterUnits);
    if (!data)
        return false;
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    auto k = le32(key);
    std::uint8_t* keys[] = { k.data(), nullptr };
    return idx.finish(qbe_upd_mtd(idx.get(), keys, bytesOf(*data), storedLength(text)) == 0);
}

bool QbeControl::deleteDataByKeyInt(const char* name, std::uint32_t key)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    const auto k = le32(key);
    const std::uint8_t* keys[] = { k.data(), nullptr };
    return idx.finish(qbe_del_dat(idx.get(), keys, nullptr) == 0);
}

bool QbeControl::deleteDataByKeyIntIdInt(const char* name, std::uint32_t key, std::uint32_t value)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    const auto k = le32(key);
    const auto v = le32(value);
    const std::uint8_t* keys[] = { k.data(), nullptr };
    return idx.finish(qbe_del_dat(idx.get(), keys, v.data()) == 0);
}

namespace
{

bool deleteIds(_qvt_wks* wks, const char* name, std::uint32_t id, int lockMode, bool collated)
{
    OpenIndex idx(wks, name, lockMode);
    if (!idx)
        return false;
    if (collated && setCollation(idx.get()) != 0)
        return idx.finish(false);
    const auto v = le32(id);
    return idx.finish(qbe_del_ids(idx.get(), v.data(), 1) == 0);
}

std::optional<std::uint32_t> findText(
    _qvt_wks* wks, const char* name, const std::wstring& text, int lockMode, bool collated)
{
    const auto key = QbeControl::units(text, QbeControl::kKeyUnits);
    if (!key)
        return std::nullopt;
    OpenIndex idx(wks, name, lockMode);
    if (!idx)
        return std::nullopt;
    if (collated && setCollation(idx.get()) != 0)
        return std::nullopt;
    const std::uint8_t* values[] = { bytesOf(*key), nullptr };
    CursorHandle cursor = qbe_pre_btc(idx.get(), QVT_COND_EQ, values);
    if (!cursor || qbe_exe_cur(cursor.get()) != 0)
        return std::nullopt;
    const std::uint8_t* row = nullptr;
    int length = 0;
    const int found = firstRow(cursor.get(), &row, &length);
    std::uint32_t id = 0;
    if (found == 1 && length >= 4)
        id = Legacy::readLe32(row);
    qbe_cls_cur(std::move(cursor));
    if (!idx.finish(found >= 0))
        return std::nullopt;
    return id;
}

} // namespace

bool QbeControl::deleteDataByKeyStrIdInt(const char* name, const std::wstring& text, std::uint32_t value, bool collated)
{
    const auto key = units(text, kKeyUnits);
    if (!key)
        return false;
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return false;
    if (collated && setCollation(idx.get()) != 0)
        return idx.finish(false);
    const auto v = le32(value);
    const std::uint8_t* keys[] = { bytesOf(*key), nullptr };
    return idx.finish(qbe_del_dat(idx.get(), keys, v.data()) == 0);
}

bool QbeControl::deleteBTreeDataByIdInt(const char* name, std::uint32_t id)
{
    return deleteIds(workspace(), name, id, m_lockMode, false);
}

bool QbeControl::deleteBTreeDataByIdIntWithSortCallback(const char* name, std::uint32_t id)
{
    return deleteIds(workspace(), name, id, m_lockMode, true);
}

std::optional<std::uint32_t> QbeControl::getBtreeIntTypeIdByStrKey(const char* name, const std::wstring& text)
{
    return findText(workspace(), name, text, m_lockMode, true);
}

std::optional<std::uint32_t> QbeControl::getBtreeIntTypeIdByStrKeyWithoutCallback(
    const char* name, const std::wstring& text)
{
    return findText(workspace(), name, text, m_lockMode, false);
}

const QbeControl::Record* QbeControl::getMtreeBinTypeIdByIntKey(const char* name, std::uint32_t key)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return nullptr;
    const auto k = le32(key);
    m_record.fill(0);
    qvt_error_clear();
    const int size = qbe_get_mtd(idx.get(), k.data(), nullptr, 0);
    bool ok = true;
    if (size > static_cast<int>(kRecordBytes)) {
        // The length comes from the drive; no record this database writes is longer.
        qCWarning(log_legacy).noquote()
            << QStringLiteral("record %1 of %2 claims %3 bytes; damaged").arg(key).arg(name).arg(size);
        static_cast<void>(idx.finish(false));
        return nullptr;
    }
    if (size > 0) {
        ok = qbe_get_mtd(idx.get(), k.data(), m_record.data(), size) == size;
        if (!ok)
            m_record.fill(0);
    } else if (size < 0 && qvt_error_code() != QVT_E_BT_NO_KEY) {
        ok = false;
    }
    if (!idx.finish(ok))
        return nullptr;
    return &m_record;
}

std::optional<std::wstring> QbeControl::getMtreeStrTypeIdByIntKey(const char* name, std::uint32_t key)
{
    const Record* record = getMtreeBinTypeIdByIntKey(name, key);
    if (!record)
        return std::nullopt;
    // At most 511 units and a zero unit.
    return textOf(record->data(), 1024);
}

std::wstring QbeControl::getDataEqString(const char* name, std::uint32_t key)
{
    return getMtreeStrTypeIdByIntKey(name, key).value_or(std::wstring());
}

std::optional<int> QbeControl::getCntAll(const char* name)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return std::nullopt;
    return countOf(idx, qbe_pre_all(idx.get()));
}

std::optional<int> QbeControl::getCntBtreeKeyInt(const char* name, std::uint32_t key)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return std::nullopt;
    const auto k = le32(key);
    const std::uint8_t* values[] = { k.data(), nullptr };
    return countOf(idx, qbe_pre_btc(idx.get(), QVT_COND_EQ, values));
}

std::optional<bool> QbeControl::hasBtreeKeyInt(const char* name, std::uint32_t key)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return std::nullopt;
    const auto k = le32(key);
    const std::uint8_t* values[] = { k.data(), nullptr };
    CursorHandle cursor = qbe_pre_btc(idx.get(), QVT_COND_EQ, values);
    if (!cursor || qbe_exe_cur(cursor.get()) != 0)
        return std::nullopt;
    const std::uint8_t* row = nullptr;
    int length = 0;
    const int found = firstRow(cursor.get(), &row, &length);
    qbe_cls_cur(std::move(cursor));
    if (!idx.finish(found >= 0))
        return std::nullopt;
    return found == 1;
}

std::optional<std::vector<std::uint32_t>> QbeControl::getAllIntTypeKey(const char* name)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return std::nullopt;
    return allKeysOf<std::uint32_t, std::array<std::uint8_t, 4>>(
        idx, [](const std::array<std::uint8_t, 4>& key) { return Legacy::readLe32(key.data()); });
}

std::optional<std::vector<std::wstring>> QbeControl::getAllStrTypeKey(const char* name)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return std::nullopt;
    using Buffer = std::array<std::uint8_t, 2 * (kKeyUnits + 1)>;
    return allKeysOf<std::wstring, Buffer>(
        idx, [](const Buffer& key) { return textOf(key.data(), static_cast<int>(key.size())); });
}

QbeControl::Index QbeControl::openIdx(const char* name) const
{
    if (!m_workspace || !name || !*name)
        return nullptr;
    _qbe_idx_info info;
    if (qbe_get_ixi(m_workspace.get(), name, &info) != 0)
        return nullptr;
    return qbe_opn_idx(m_workspace.get(), name, m_lockMode);
}

_qvt_idx* QbeControl::openIndex(const char* name)
{
    // One index is current at a time; the one before is closed, not lost.
    if (m_currentIndex)
        static_cast<void>(closeIndex());
    m_currentIndexName = name ? name : "";
    m_currentIndex = openIdx(name);
    return m_currentIndex.get();
}

int QbeControl::closeIndex()
{
    closeCursol();
    m_currentIndexName.clear();
    if (!m_currentIndex)
        return -1;
    return qbe_cls_idx(std::move(m_currentIndex)) == 0 ? 0 : -1;
}

bool QbeControl::setCurrentCursor(Cursor cursor)
{
    closeCursol();
    m_currentCursor = std::move(cursor);
    return static_cast<bool>(m_currentCursor);
}

namespace
{

// A condition of one key: the key and the null end.
QbeControl::Cursor equalTo(_qvt_idx* index, const std::uint8_t* key, bool master)
{
    if (!index)
        return nullptr;
    const std::uint8_t* values[] = { key, nullptr };
    return master ? qbe_pre_mtc(index, QVT_COND_EQ, values) : qbe_pre_btc(index, QVT_COND_EQ, values);
}

// The text's bytes with a zero after them, and more up to a whole zero
// 16-bit unit, so that the key also ends where it is read as 16-bit units
// (an odd length needs three).
std::vector<std::uint8_t> textKey(const std::string& text)
{
    std::vector<std::uint8_t> key(text.begin(), text.end());
    key.push_back(0);
    key.push_back(0);
    if (key.size() % 2 != 0)
        key.push_back(0);
    return key;
}

} // namespace

bool QbeControl::openCursolAll()
{
    return setCurrentCursor(openCurAll(m_currentIndex.get()));
}

QbeControl::Cursor QbeControl::openCurAll(_qvt_idx* index)
{
    return index ? qbe_pre_all(index) : nullptr;
}

bool QbeControl::openMtreeCursolEq(std::uint32_t key)
{
    return setCurrentCursor(openMtreeCursolEq(m_currentIndex.get(), key));
}

QbeControl::Cursor QbeControl::openMtreeCursolEq(_qvt_idx* index, std::uint32_t key)
{
    const auto k = le32(key);
    return equalTo(index, k.data(), true);
}

bool QbeControl::openCursolTableEq(std::uint32_t key)
{
    return setCurrentCursor(openCursolTableEq(m_currentIndex.get(), key));
}

QbeControl::Cursor QbeControl::openCursolTableEq(_qvt_idx* index, std::uint32_t key)
{
    const auto k = le32(key);
    return equalTo(index, k.data(), false);
}

bool QbeControl::openCursolTableEq(const std::string& text)
{
    return setCurrentCursor(openCursolTableEq(m_currentIndex.get(), text));
}

QbeControl::Cursor QbeControl::openCursolTableEq(_qvt_idx* index, const std::string& text)
{
    const std::vector<std::uint8_t> key = textKey(text);
    return equalTo(index, key.data(), false);
}

int QbeControl::openCursolExe()
{
    return m_currentCursor && qbe_exe_cur(m_currentCursor.get()) == 0 ? 0 : -1;
}

int QbeControl::moveCursol(int direction)
{
    if (!m_currentCursor)
        return -1;
    const int moved = qbe_mov_cur(m_currentCursor.get(), direction);
    return moved < 0 ? -1 : moved;
}

void QbeControl::closeCursol()
{
    if (m_currentCursor)
        qbe_cls_cur(std::move(m_currentCursor));
}

int QbeControl::closeCurAndIdx(Cursor cursor, Index index)
{
    if (cursor)
        qbe_cls_cur(std::move(cursor));
    return index && qbe_cls_idx(std::move(index)) == 0 ? 0 : -1;
}

bool QbeControl::createExtIndex(int count)
{
    releaseExtIndex();
    if (!m_workspace || count <= 0)
        return false;
    m_extendedList = qbe_cre_lst(m_workspace.get(), 4, count, std::max(count / 2, 1), 1);
    return static_cast<bool>(m_extendedList);
}

bool QbeControl::addDataExtIndex(const std::vector<std::uint32_t>& numbers)
{
    return addDataExtIndex(m_extendedList.get(), numbers);
}

bool QbeControl::addDataExtIndex(_qvt_idx* list, const std::vector<std::uint32_t>& numbers)
{
    if (!list)
        return false;
    for (const std::uint32_t number : numbers) {
        const auto bytes = le32(number);
        if (qbe_add_lst(list, bytes.data()) != 0)
            return false;
    }
    return true;
}

void QbeControl::releaseExtIndex()
{
    if (m_extendedList)
        qbe_rel_lst(std::move(m_extendedList));
}

std::uint32_t QbeControl::addDataKeyIntIdBin(
    const char* name, std::uint32_t key, const std::vector<std::uint32_t>& numbers)
{
    OpenIndex idx(workspace(), name, m_lockMode);
    if (!idx)
        return 0;
    auto k = le32(key);
    std::uint8_t* keys[] = { k.data(), nullptr };
    const std::vector<std::uint8_t> data = numberBytes(numbers);
    // A master that assigns its keys puts its own into the slot.
    return idx.finish(qbe_ins_dat(idx.get(), keys, data.data(), static_cast<int>(data.size())) == 0)
        ? Legacy::readLe32(k.data())
        : 0;
}

namespace
{

// The entries of an executed cursor, each as its key (read into `keyBytes`
// bytes) and its first 32-bit value; false when a read fails.
template <class Visit> bool eachEntry(_qvt_cur* cursor, int keyBytes, Visit visit)
{
    if (qbe_mov_cur(cursor, QVT_FETCH_FIRST) < 0)
        return false;
    std::vector<std::uint8_t> key(static_cast<std::size_t>(keyBytes));
    int moved = 0;
    while ((moved = qbe_mov_cur(cursor, QVT_FETCH_NEXT)) == 1) {
        const std::uint8_t* row = nullptr;
        int length = 0;
        std::fill(key.begin(), key.end(), 0);
        if (qbe_get_dat(cursor, &row, &length) != 0 || length < 4 || qbe_get_key(cursor, key.data(), keyBytes) != 0)
            continue;
        if (visit(key.data(), Legacy::readLe32(row)))
            return true;
    }
    return moved == 0;
}

// The text's units up to its first NUL (callers may end it with one).
std::wstring beforeNul(const std::wstring& text)
{
    return text.substr(0, text.find(L'\0'));
}

// The id stored under `text` in a collated sort index: found, not found
// (0), or none when the index did not open or the search failed. The text
// must match unit for unit: the collation folds case, a path does not.
std::optional<std::optional<std::uint32_t>> findExactly(
    _qvt_wks* wks, const char* name, const std::wstring& text, int lockMode)
{
    const auto units = QbeControl::units(text, 511);
    if (!units)
        return std::optional<std::uint32_t>();
    OpenIndex idx(wks, name, lockMode);
    if (!idx || setCollation(idx.get()) != 0)
        return std::nullopt;
    QbeControl::Cursor cursor = equalTo(idx.get(), bytesOf(*units), false);
    if (!cursor || qbe_exe_cur(cursor.get()) != 0)
        return std::nullopt;
    std::optional<std::uint32_t> found;
    const bool walked = eachEntry(cursor.get(), 520, [&](const std::uint8_t* key, std::uint32_t id) {
        if (textOf(key, 520) != text)
            return false;
        found = id;
        return true;
    });
    qbe_cls_cur(std::move(cursor));
    if (!idx.finish(walked))
        return std::nullopt;
    return found;
}

void trace(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int QbeControl::getMasterKeyfromPath(const std::wstring& rawPath, const std::wstring& rawFileName, std::uint32_t& id)
{
    const std::wstring path = beforeNul(rawPath);
    const std::wstring fileName = beforeNul(rawFileName);
    // A search that could not run is a failure (-1), never "ran, not found".
    const auto pathId = findExactly(workspace(), "PTH_SRT", path, m_lockMode);
    if (!pathId)
        return -1;
    trace(Util::WStringToString(path));
    if (!*pathId) {
        trace(" NOT FOUND\n");
        return -1;
    }
    trace(" FIND:" + std::to_string(**pathId) + "\n");
    const auto nameId = findExactly(workspace(), "FNM_SRT", fileName, m_lockMode);
    if (!nameId)
        return -1;
    trace(Util::WStringToString(fileName));
    if (*nameId) {
        trace(" FIND:" + std::to_string(**nameId) + "\n");
        Index paths = openIdx("PTH_TBL");
        Index names = openIdx("FNM_TBL");
        Cursor inPath = openCursolTableEq(paths.get(), **pathId);
        Cursor named = openCursolTableEq(names.get(), **nameId);
        if (!inPath || !named || qbe_exe_cur(inPath.get()) != 0 || qbe_exe_cur(named.get()) != 0)
            return -1;
        Cursor both = qbe_pre_and(std::move(inPath), std::move(named), 1);
        const std::uint8_t* row = nullptr;
        int length = 0;
        if (both && qbe_exe_cur(both.get()) == 0 && firstRow(both.get(), &row, &length) == 1 && length >= 4)
            id = Legacy::readLe32(row);
        else
            trace("NOTFOUND\n");
        return 0;
    }
    // The name is not in its sort: the tracks of the folder are asked for
    // their file names one by one.
    trace(" NOT FOUND\n");
    std::vector<std::uint32_t> candidates;
    {
        Index paths = openIdx("PTH_TBL");
        Cursor inPath = openCursolTableEq(paths.get(), **pathId);
        if (!inPath || qbe_exe_cur(inPath.get()) != 0)
            return -1;
        const bool walked = eachEntry(inPath.get(), 4, [&](const std::uint8_t*, std::uint32_t track) {
            candidates.push_back(track);
            return false;
        });
        if (!walked)
            return -1;
    }
    for (const std::uint32_t track : candidates) {
        const Record* record = getMtreeBinTypeIdByIntKey("MSC_MST", track);
        if (!record)
            continue;
        const std::uint32_t nameOfTrack = Legacy::readLe32(record->data() + 56);
        if (getMtreeStrTypeIdByIntKey("FNM_MST", nameOfTrack) == fileName) {
            id = track;
            return 0;
        }
    }
    return -1;
}
