#pragma once
// Named indexes of a workspace: the caller's description turned into the
// stored 108-byte catalogue record, the catalogue and the workspace counters
// kept together, indexes opened one handle at a time under their locks, keys
// converted through an optional key function, and every index and
// index-cursor operation passed to the index's kind through one table.

#include "legacy/engine/iodrv.h"
#include "legacy/engine/listhandle.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qbe
{

enum : int {
    QVT_E_IDX_NULL = 50001,
    QVT_E_IDX_FULL = 150001,
    QVT_E_IDX_NO_NAME = 150002,
    QVT_E_IDX_NAME_LONG = 150003,
    QVT_E_IDX_EXISTS = 150004,
    QVT_E_IDX_KIND = 150006,
    QVT_E_IDX_ABSENT = 150011,
    QVT_E_IDX_KEY_FN = 150015,
    QVT_E_IDX_SHAPE = 150019,
    QBE_E_IDX_ARG = 180005,
    QBE_E_IDX_TYPE = 180006,
    QBE_E_IDX_WIDTH = 180007,
    QBE_E_IDX_KEY_TYPE = 180008,
    QBE_E_IDX_ROW_FORM = 180014,
    QBE_E_IDX_NOT_MASTER = 180104,
};

enum : int {
    QVT_KIND_BTREE = 0,
    QVT_KIND_FULLTEXT = 1,
    QVT_KIND_KEYWORD = 2,
    QVT_KIND_ZORDER = 3,
    QVT_KIND_MASTER = 4,
    QVT_KIND_COUNT = 5,
};

constexpr int QVT_IDX_MAX = 256;
constexpr int QVT_IDX_REC_SIZE = 108;
constexpr int QVT_IDX_NAME_AT = 18;
constexpr int QVT_IDX_NAME_SIZE = 32;
constexpr int QVT_IDX_MAX_KEYS = 31;

// The caller's description of an index, nine fields in this order.
struct _qbe_idx_info {
    std::uint16_t type = 0; // 0 single ids, 1 id lists, 2 keyword tree, 3 full-text, 4 z-order, 5 master
    std::uint16_t ft1 = 0;
    std::uint16_t ft2 = 0;
    std::uint16_t spare = 0;
    std::uint16_t flag = 0;
    std::uint16_t idSize = 4;
    std::uint16_t keyType = 6;
    std::uint16_t keyLength = 0;
    std::uint16_t rowForm = 1;
};

using IndexRecord = std::array<std::uint8_t, QVT_IDX_REC_SIZE>;

// The cursor a kind keeps of one search; each kind derives its own.
class IndexKindCursor
{
public:
    virtual ~IndexKindCursor() = default;
};

// One row of the dispatch table: the operations of an index kind. Keys are a
// null-terminated list; a kind that lacks an operation leaves it null.
struct qvt_idx_fn {
    int (*create)(_qvt_wks* wks, std::uint8_t* record);
    int (*exp)(_qvt_idx* idx, qvt_fd file, int driver);
    int (*imp)(_qvt_idx* idx, qvt_fd file, int driver, std::int64_t offset);
    int (*drop)(_qvt_idx* idx);
    int (*empty)(_qvt_idx* idx);
    int (*open)(_qvt_idx* idx);
    void (*close)(_qvt_idx* idx);
    int (*set_sfn)(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn);
    int (*insert)(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option);
    int (*remove)(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int option);
    int (*delete_ids)(_qvt_idx* idx, const std::uint8_t* ids, int count, int option);
    int (*update)(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option);
    std::unique_ptr<IndexKindCursor> (*cur_prepare)(_qvt_idx* idx);
    int (*cur_open)(IndexKindCursor* cursor, int type, const std::uint8_t* const* lower,
        const std::uint8_t* const* upper, const std::int16_t* fields);
    void (*cur_intr)(IndexKindCursor* cursor);
    // 1 at a key, 0 none left, -1 failure.
    int (*cur_fetch)(IndexKindCursor* cursor);
    // Resets: 0 before the first key, 1 past the last.
    int (*cur_fetch_offset)(IndexKindCursor* cursor, int which);
    // The next row of the current key: 1 with the row, 0 none left.
    int (*cur_getdid)(IndexKindCursor* cursor, const std::uint8_t** row, int* length);
    int (*cur_getcnt)(IndexKindCursor* cursor, int* count);
    int (*cur_getkey)(IndexKindCursor* cursor, std::uint8_t* buffer, int size);
    int (*cur_setdir)(IndexKindCursor* cursor, int direction);
};

// The table, one row per kind in kind-code order.
const std::array<qvt_idx_fn, QVT_KIND_COUNT>& qvt_g_idx_fn();

// Record fields.
int qvt_idx_rec_kind(const std::uint8_t* record);
int qvt_idx_rec_id_size(const std::uint8_t* record);
int qvt_idx_rec_key_type(const std::uint8_t* record);
int qvt_idx_rec_row_form(const std::uint8_t* record);
std::uint32_t qvt_idx_rec_id(const std::uint8_t* record);
// The 31-bit hash of an index name.
std::uint32_t qvt_idx_name_hash(const char* name);
// The workspace language (its code set number).
int qvt_idx_language(const _qvt_wks* wks);

// Engine operations (0, or -1 with the error set).
[[nodiscard]] int qvt_idx_create(_qvt_wks* wks, const char* name, const _qbe_idx_info* info);
[[nodiscard]] int qvt_idx_get_info(_qvt_wks* wks, const char* name, _qbe_idx_info* info);
IndexHandle qvt_idx_open(_qvt_wks* wks, const char* name);
[[nodiscard]] int qvt_idx_close(IndexHandle idx);
[[nodiscard]] int qvt_idx_empty(_qvt_wks* wks, const char* name);
[[nodiscard]] int qvt_idx_drop(_qvt_wks* wks, const char* name);
[[nodiscard]] int qvt_idx_export(_qvt_wks* wks, const char* name, qvt_fd file, int driver);
[[nodiscard]] int qvt_idx_import(_qvt_wks* wks, qvt_fd file, int driver, int section);
[[nodiscard]] int qvt_idx_set_sfn(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn);
[[nodiscard]] int qvt_idx_insert(
    _qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option);
[[nodiscard]] int qvt_idx_delete(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int option);
[[nodiscard]] int qvt_idx_delete_ids(_qvt_idx* idx, const std::uint8_t* ids, int count, int option);
[[nodiscard]] int qvt_idx_update(
    _qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option);
// Compares two keys of a code set: 0 equal, else non-zero.
int qvt_idx_imp_cmp(const _qbe_code_entry* code, const std::uint8_t* a, const std::uint8_t* b);

// An index's cursor: the index and its kind's cursor.
struct qvt_idx_cur {
    _qvt_idx* idx = nullptr;
    std::unique_ptr<IndexKindCursor> cursor;
};
using IndexCursor = std::unique_ptr<qvt_idx_cur>;

IndexCursor qvt_idx_cur_prepare(_qvt_idx* idx);
void qvt_idx_cur_close(IndexCursor cursor);
[[nodiscard]] int qvt_idx_cur_open(qvt_idx_cur* cursor, int type, const std::uint8_t* const* lower,
    const std::uint8_t* const* upper, const std::int16_t* fields);
void qvt_idx_cur_intr(qvt_idx_cur* cursor);
[[nodiscard]] int qvt_idx_cur_fetch(qvt_idx_cur* cursor);
[[nodiscard]] int qvt_idx_cur_fetch_offset(qvt_idx_cur* cursor, int which);
[[nodiscard]] int qvt_idx_cur_getdid(qvt_idx_cur* cursor, const std::uint8_t** row, int* length);
[[nodiscard]] int qvt_idx_cur_getcnt(qvt_idx_cur* cursor, int* count);
[[nodiscard]] int qvt_idx_cur_getkey(qvt_idx_cur* cursor, std::uint8_t* buffer, int size);
[[nodiscard]] int qvt_idx_cur_setdir(qvt_idx_cur* cursor, int direction);

// Walks every block of the workspace's data classes (1 to 5) once: each
// lies on its class's free chain or is held by one index, as the index's own
// drop finds its blocks (run with a ledger: nothing is changed), each read
// and checked on the way. Empty when every block is held once; otherwise
// the first fault. Class 0 (description, counters, catalogue) is only
// checked for blocks held twice.
std::string qvt_idx_check_blocks(_qvt_wks* wks);

// Closes every index still open in the workspace; their handles stay with
// their owners, detached, and only free themselves on close.
void qvt_idx_close_all(_qvt_wks* wks);

// The flat interface.
[[nodiscard]] int qbe_cre_idx(_qvt_wks* wks, const char* name, const _qbe_idx_info* info);
[[nodiscard]] int qbe_del_idx(_qvt_wks* wks, const char* name);
[[nodiscard]] int qbe_clr_idx(_qvt_wks* wks, const char* name);
IndexHandle qbe_opn_idx(_qvt_wks* wks, const char* name, int lockMode);
[[nodiscard]] int qbe_cls_idx(IndexHandle idx);
[[nodiscard]] int qbe_set_sfn(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn);
// The names of every index in name order; their count, or -1.
[[nodiscard]] int qbe_get_ixl(_qvt_wks* wks, std::vector<std::string>* names);
[[nodiscard]] int qbe_get_ixi(_qvt_wks* wks, const char* name, _qbe_idx_info* info);
// Prints the inner tree of a B-tree index (of a full-text index with the
// flag set) on standard output in the given printout kind; always 0.
int qbe_dbg_idx(_qvt_idx* idx, int kind, int fullText);
[[nodiscard]] int qbe_ins_dat(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length);
[[nodiscard]] int qbe_del_dat(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data);
[[nodiscard]] int qbe_del_ids(_qvt_idx* idx, const std::uint8_t* ids, int count);
// The record under a key of a master table: its length (copied into the
// buffer when one is given; 150013 when it does not fit), or -1.
[[nodiscard]] int qbe_get_mtd(_qvt_idx* idx, const std::uint8_t* key, std::uint8_t* buffer, int size);
[[nodiscard]] int qvt_mt_idx_get_vdat(_qvt_idx* idx, const std::uint8_t* key, std::uint8_t* buffer, int size);
// For a master table of key type 15 the first key must be 4 writable bytes:
// the key the table assigns is written there.
[[nodiscard]] int qbe_upd_mtd(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length);

} // namespace qbe
