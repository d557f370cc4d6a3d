#pragma once
// Cursors answer queries: a condition over one open index or over a list
// handle, a union of equality cursors (a condition on several values) or the
// intersection of two cursors. A cursor is prepared, executed once (under the
// workspace lock, shared), fetched any number of times both ways, counted,
// interrupted from another thread and closed. Interruption is sticky: every
// later fetch, count and execution fails with 150018.

#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/listhandle.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qbe
{

enum : int {
    QVT_E_CUR_INTERRUPTED = 150018,
    QVT_E_CUR_KIND = 180011,
    QVT_E_CUR_KEY_BUFFER = 180012,
    QBE_E_CUR_INDEX = 180104,
    QBE_E_CUR_CONDITION = 180102,
    QBE_E_CUR_VALUES = 180103,
    QBE_E_CUR_WIDTHS = 180105,
};

enum : int {
    QVT_COND_ALL = 100,
    QVT_COND_EQ = 101,
    QVT_COND_LT = 103,
    QVT_COND_GT = 104,
    QVT_COND_LE = 105,
    QVT_COND_GE = 106,
    QVT_COND_PREFIX = 107,
    QVT_COND_ANY = 108,
    QVT_COND_BETWEEN = 110,
    QVT_COND_BOX = 111,
};

enum : int {
    QVT_CUR_LIST = 0,
    QVT_CUR_INDEX = 1,
    QVT_CUR_UNION = 2,
    QVT_CUR_AND = 3,
};

enum : std::uint16_t {
    QVT_CUR_EXECUTED = 1,
    QVT_CUR_INTERRUPTED = 2,
    QVT_CUR_STARTED = 4,
};

// Fetch directions: next, previous, back before the first, past the last.
enum : int {
    QVT_FETCH_NEXT = 0,
    QVT_FETCH_PREV = 1,
    QVT_FETCH_FIRST = 2,
    QVT_FETCH_LAST = 3,
};

// The longest text value of a condition, terminator included, and the most values.
constexpr int QVT_COND_MAX_TEXT = 2048;
constexpr int QVT_COND_MAX_VALUES = 512;

// A condition: the index, the code and private copies of the values.
struct _qvt_cond {
    _qvt_idx* idx = nullptr;
    int code = 0;
    std::vector<std::uint8_t> block;
    std::vector<const std::uint8_t*> values; // ends with null
};
using Condition = std::unique_ptr<_qvt_cond>;

struct _qvt_cur;
using CursorHandle = std::unique_ptr<_qvt_cur>;

struct _qvt_cur {
    int kind = QVT_CUR_LIST;
    int idSize = 0;
    const std::uint8_t* row = nullptr;
    int rowLength = 0;
    int direction = 0;
    _qvt_wks* wks = nullptr;
    std::atomic<std::uint16_t> flags { 0 };
    // A cursor whose interruption counts as this one's (and so on upwards).
    const _qvt_cur* parent = nullptr;
    // Held while the cursor's parts are replaced during execution and while
    // another thread's interruption walks them.
    std::mutex guard;
    // Signalled when the execution is over, for an interrupt waiting on it.
    std::mutex doneGuard;
    std::condition_variable done;

    // List cursor.
    _qvt_idx* list = nullptr;
    IndexHandle ownedList;
    int position = -1;

    // Index cursor.
    Condition cond;
    IndexCursor indexCursor;
    std::array<const std::uint8_t*, 2> lower {};
    std::array<const std::uint8_t*, 2> upper {};
    int positioned = 0;
    std::vector<std::int16_t> fields; // empty for none
    int searchType = 0;

    // Union cursor.
    std::vector<CursorHandle> children;
    int currentChild = -1;

    // Intersection cursor.
    CursorHandle left;
    CursorHandle right;
    int end = 0;
    int mode = 1;
};

Condition qvt_cur_cond_alloc(_qvt_idx* idx, int code, const std::uint8_t* const* values);
void qvt_cur_cond_free(Condition cond);
// The search type with the bounds, 0 for 108 (every value into lower), -1 otherwise.
int qvt_cur_cond_parse_key(const _qvt_cond* cond, std::vector<const std::uint8_t*>* lower, const std::uint8_t** upper);

CursorHandle qvt_cur_prepare(
    _qvt_idx* idx, int code, const std::uint8_t* const* values, const std::int16_t* fields = nullptr);
CursorHandle qvt_cur_prepare_and(CursorHandle left, CursorHandle right, int mode);
[[nodiscard]] int qvt_cur_execute(_qvt_cur* cursor);
int cur_exec_is_intr(const _qvt_cur* cursor);
int qvt_cur_intr(_qvt_cur* cursor);
void qvt_cur_close(CursorHandle cursor);
[[nodiscard]] int qvt_cur_fetch(_qvt_cur* cursor, int direction);
[[nodiscard]] int qvt_cur_get_did(_qvt_cur* cursor, const std::uint8_t** row, int* length);
[[nodiscard]] int qvt_cur_get_key(_qvt_cur* cursor, std::uint8_t* buffer, int size);
[[nodiscard]] int qvt_cur_get_cnt(_qvt_cur* cursor, int* count);

// Conversions used by unions and intersections.
CursorHandle qvt_cur_lst_cnv(CursorHandle cursor);
CursorHandle qvt_cur_lst_sort_cnv(CursorHandle cursor);
[[nodiscard]] int qvt_cur_lst_sort(_qvt_cur* cursor);
CursorHandle qvt_cur_lst_merge(CursorHandle left, CursorHandle right, int mode);

// The engine's in-place sort (not stable); the user data goes to every comparison.
using qbe_qsort_cmp = int (*)(const void* a, const void* b, void* user);
void qbe_qsort(void* base, std::size_t count, std::size_t size, qbe_qsort_cmp compare, void* user);

// The flat interface.
CursorHandle qbe_pre_btc(_qvt_idx* idx, int condition, const std::uint8_t* const* values);
// As qbe_pre_btc, for master tables only and without condition 108.
CursorHandle qbe_pre_mtc(_qvt_idx* idx, int condition, const std::uint8_t* const* values);
// Rows of a full-text index whose texts contain the key; the field list
// (ending with a negative number) keeps matches in those fields only.
CursorHandle qbe_pre_ftc(_qvt_idx* idx, const std::uint8_t* key, const std::int16_t* fields);
CursorHandle qbe_pre_all(_qvt_idx* idx);
// Rows of a z-order index at a point (x then y, 32-bit each), or, with a
// second point, inside the box of the two corners as given.
CursorHandle qbe_pre_ztc(_qvt_idx* idx, const std::uint8_t* first, const std::uint8_t* second);
CursorHandle qbe_pre_and(CursorHandle left, CursorHandle right, int mode);
[[nodiscard]] int qbe_exe_cur(_qvt_cur* cursor);
[[nodiscard]] int qbe_int_cur(_qvt_cur* cursor);
void qbe_cls_cur(CursorHandle cursor);
[[nodiscard]] int qbe_mov_cur(_qvt_cur* cursor, int direction);
[[nodiscard]] int qbe_get_key(_qvt_cur* cursor, std::uint8_t* buffer, int size);
[[nodiscard]] int qbe_get_dat(_qvt_cur* cursor, const std::uint8_t** data, int* length);
[[nodiscard]] int qbe_get_cnt(_qvt_cur* cursor);

IndexHandle qbe_cre_lst(_qvt_wks* wks, int elementSize, int capacity, int growth, int flag);
IndexHandle qbe_cre_arr(_qvt_wks* wks, int elementSize, std::uint8_t* data, int count);
void qbe_rel_lst(IndexHandle list);
[[nodiscard]] int qbe_add_lst(_qvt_idx* list, const std::uint8_t* element);
[[nodiscard]] int qbe_del_lst(_qvt_idx* list, const std::uint8_t* element);

} // namespace qbe
