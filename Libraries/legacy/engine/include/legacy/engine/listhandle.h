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

enum : int {
    QVT_IDX_KIND_INNER_LIST = 5,
    QVT_IDX_KIND_USER_LIST = 6,
    QVT_E_LS_NULL = 180005,
    QVT_E_LS_KIND = 180011,
};

// The open-index handle's fields that a list handle uses; all others zero.
struct _qvt_idx {
    std::array<std::uint8_t, 108> record {};
    int kind = 0;
    _qvt_wks* wks = nullptr;
    int idSize = 0; // the row-id width: the list's element size
    RowIdList list; // the kind's handle of a list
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
