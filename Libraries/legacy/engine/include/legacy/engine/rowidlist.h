#pragma once
// Row-id lists: the engine's in-memory arrays of row ids (1, 2, 4 or 8
// bytes), each optionally with extras (1, 2, 4 or 8 bytes), optionally kept
// sorted; sorting, intersections and making the ids unique. Ids and extras
// compare as unsigned little-endian integers of their width.

#include <cstdint>
#include <memory>
#include <vector>

namespace qbe
{

// Compares ids of width w (1, 2, 4, otherwise 8): -1, 0 or 1.
int qvt_id_cmp(const void* a, const void* b, int w);
// Compares items of size s: the leading s - t bytes, then the trailing t.
int qvt_id_cmp2(const void* a, const void* b, int s, int t);

enum : int {
    QVT_RLST_SORTED = 1,
    QVT_RLST_BORROWED = 2,
};

// Called before an insert with the id, the extras, the filter data and
// argument; 0 skips the item.
using qvt_rlst_filter = int (*)(const std::uint8_t* id, const std::uint8_t* extras, void* data, int argument);

struct _qvt_rlst {
    int count = 0;
    int capacity = 0;
    int step = 0;
    int idSize = 0;
    int extSize = 0;
    int flags = 0;
    qvt_rlst_filter filter = nullptr;
    void* filterData = nullptr;
    int filterArgument = 0;
    const volatile int* interrupt = nullptr;
    std::uint8_t* ids = nullptr; // the owned array's data or the caller's buffer
    std::vector<std::uint8_t> ownIds;
    std::vector<std::uint8_t> ext;
};
using RowIdList = std::unique_ptr<_qvt_rlst>;

// A list with its arrays, or over the caller's `buffer` of `capacity` ids
// (read-only). Null with code 1 (out of memory) or 180012 (widths).
RowIdList qvt_rlst_alloc(std::uint8_t* buffer, int idSize, int extSize, int capacity, int step, int flags,
    qvt_rlst_filter filter = nullptr, void* filterData = nullptr, int filterArgument = 0,
    const volatile int* interrupt = nullptr);
void qvt_rlst_free(RowIdList list);
void qvt_rlst_clear(_qvt_rlst* list);
RowIdList qvt_rlst_copy(const _qvt_rlst* list);
// Adds an item (the id followed by its extras); a full list grows by its step.
[[nodiscard]] int qvt_rlst_insert(_qvt_rlst* list, const std::uint8_t* item);
// Removes the first equal item; 150011 when there is none.
[[nodiscard]] int qvt_rlst_delete(_qvt_rlst* list, const std::uint8_t* item);
int qvt_rlst_cmp(const _qvt_rlst* list, int index, const std::uint8_t* id, const std::uint8_t* extras);
// Copies item `index` (id, then extras) to out; -1 for an index outside the list.
[[nodiscard]] int qvt_rlst_get_id(const _qvt_rlst* list, int index, std::uint8_t* out);
// Ascending by (id, extras); sets the sorted bit. -1 when interrupted.
[[nodiscard]] int qvt_rlst_sort(_qvt_rlst* list);
// Ascending by id alone; by extras alone.
[[nodiscard]] int qvt_rlst_dsort(_qvt_rlst* list);
[[nodiscard]] int qvt_rlst_esort(_qvt_rlst* list);
// The intersection, built in the shorter list; both inputs are consumed.
RowIdList qvt_rlst_and(RowIdList a, RowIdList b);
// The ids in both, as a new sorted list without extras.
RowIdList qvt_rlst_and_both(const _qvt_rlst* a, const _qvt_rlst* b);
// a's items whose id b holds, ordered by a's extras (a and b are sorted first).
RowIdList qvt_rlst_and_order(_qvt_rlst* a, _qvt_rlst* b);
// dst becomes src without an item whose id equals the one before it.
[[nodiscard]] int qvt_rlst_unique(const _qvt_rlst* src, _qvt_rlst* dst);

} // namespace qbe
