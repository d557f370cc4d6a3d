#pragma once
// List handles: a row-id list in the shape of an open index, so that cursors
// and callers can treat a list like an index. Kind 6 is a user list made
// through the flat interface, kind 5 an inner list of the cursor layer; only
// user lists take inserts and deletes.

#include "legacy/engine/rowidlist.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qbe
{

struct _qvt_wks;
struct _qvt_lck;
struct _qbe_code_entry;

// What an index kind keeps of an open index; each kind derives its own.
class IndexKindHandle
{
public:
    virtual ~IndexKindHandle() = default;
};

// A key function of text keys: the text to store for a caller's key in the
// workspace's code set, with its length in bytes; null when there is none.
using qvt_idx_kfn = const std::uint8_t* (*)(const std::uint8_t* key, const _qbe_code_entry* code, int* length);

enum : int {
    QVT_IDX_KIND_INNER_LIST = 5,
    QVT_IDX_KIND_USER_LIST = 6,
    QVT_E_LS_NULL = 180005,
    QVT_E_LS_KIND = 180011,
};

// The open-index handle. A list handle uses the kind, the workspace, the
// width and the list; all its other fields stay zero.
struct _qvt_idx {
    _qvt_idx() = default;
    // A named index still open is closed: its kind, lock and listing.
    ~_qvt_idx();
    _qvt_idx(const _qvt_idx&) = delete;
    _qvt_idx& operator=(const _qvt_idx&) = delete;

    std::array<std::uint8_t, 108> record {};
    int kind = 0;
    _qvt_wks* wks = nullptr;
    int idSize = 0; // the row-id width: the list's element size
    RowIdList list; // the kind's handle of a list
    std::unique_ptr<IndexKindHandle> kindHandle; // the kind's handle of a named index
    std::uint32_t nameHash = 0;
    _qvt_lck* lock = nullptr; // held exclusively while the index is open
    qvt_idx_kfn keyFn = nullptr;
};
using IndexHandle = std::unique_ptr<_qvt_idx>;

// A user list over a new row-id list made from the arguments (the caller's
// data, when given, is borrowed read-only); null when the list cannot be made.
IndexHandle qvt_ls_create_user(
    _qvt_wks* wks, std::uint8_t* data, int elementSize, int capacity, int growth, int sortedFlag);
IndexHandle qvt_ls_create_inner(_qvt_wks* wks, RowIdList list, int elementSize);
void qvt_ls_drop(IndexHandle list);
[[nodiscard]] int qvt_ls_insert(_qvt_idx* list, const std::uint8_t* element);
[[nodiscard]] int qvt_ls_delete(_qvt_idx* list, const std::uint8_t* element);

} // namespace qbe
