#pragma once
// The B-tree index as the index dispatch reaches it: one table of 22
// operations in the dispatch's order, each the B-tree operation of the same
// name with the checks the dispatch expects of this kind.

#include "legacy/engine/btindex.h"

namespace qbe
{

struct qvt_bt_adapter {
    int (*create)(BlockManager* bm, qvt_bt_desc* desc, int orlBlockCount);
    int (*exportTo)(_qvt_bt* handle, qvt_fd file, int driver);
    int (*importFrom)(_qvt_bt* handle, qvt_fd file, int driver, std::int64_t offset);
    int (*drop)(_qvt_bt* handle);
    int (*empty)(_qvt_bt* handle);
    BtIndex (*open)(BlockManager* bm, const qvt_bt_desc* desc, int language);
    void (*close)(BtIndex handle);
    int (*setSfn)(_qvt_bt* handle, qvt_bt_sfn sfn, void* arg);
    int (*insert)(_qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse);
    int (*remove)(_qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse);
    int (*removeIds)(_qvt_bt* handle, const std::uint8_t* ids, int count, _qvt_bt_work* work, int reuse);
    int (*update)(_qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, const std::uint8_t* newId);
    BtWork (*curPrepare)(_qvt_bt* handle);
    int (*curOpen)(_qvt_bt_work* cursor, int type, const std::uint8_t* key, const std::uint8_t* key2);
    void (*curClose)(BtWork cursor);
    void (*curIntr)(_qvt_bt_work* cursor);
    int (*curFetch)(_qvt_bt_work* cursor);
    int (*curFetchOffset)(_qvt_bt_work* cursor, int edge);
    int (*curGetdid)(_qvt_bt_work* cursor, const std::uint8_t** ids, int* length);
    int (*curGetcnt)(_qvt_bt_work* cursor, int* count);
    int (*curGetkey)(_qvt_bt_work* cursor, std::uint8_t* buffer, int size);
    int (*curSetdir)(_qvt_bt_work* cursor, int direction);
};

// Sorts a text-keyed tree in the dump's order while it lives, then puts the
// tree's own sort function back: the import's order is for the import only.
class BtImportOrder
{
public:
    explicit BtImportOrder(_qvt_bt* handle);
    ~BtImportOrder();
    BtImportOrder(const BtImportOrder&) = delete;
    BtImportOrder& operator=(const BtImportOrder&) = delete;
    // 0, or -1 when the import order could not be set.
    [[nodiscard]] int status() const { return m_status; }

private:
    _qvt_bt* m_handle;
    qvt_bt_sfn m_sfn = nullptr;
    void* m_sfnArg = nullptr;
    bool m_set = false;
    int m_status = 0;
};

// The table; constant.
const qvt_bt_adapter& qvt_bt_idx_table();

[[nodiscard]] int qvt_bt_idx_create(BlockManager* bm, qvt_bt_desc* desc, int orlBlockCount);
[[nodiscard]] int qvt_bt_idx_import(_qvt_bt* handle, qvt_fd file, int driver, std::int64_t offset);
[[nodiscard]] int qvt_bt_idx_insert(
    _qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse);
// A null id deletes the key with all its ids.
[[nodiscard]] int qvt_bt_idx_delete(
    _qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse);
[[nodiscard]] int qvt_bt_idx_delete_ids(
    _qvt_bt* handle, const std::uint8_t* ids, int count, _qvt_bt_work* work, int reuse);
// A B-tree index has no update: always 180011.
[[nodiscard]] int qvt_bt_idx_update(
    _qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, const std::uint8_t* newId);

} // namespace qbe
