#pragma once
// The keyword tree's pieces callers reach: the rotations of a text (every
// word-boundary suffix with its spaces taken out, sorted, each with the
// bytes it shares with the one before it) and the search as you type, which
// walks the index's character tree and tells after each typed character how
// many rows still match and which characters may come next.

#include "legacy/engine/cursor.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qbe
{

enum : int {
    QVT_E_KT_NULL = 50201,
    QVT_E_KT_KEY_LONG = 150013,
    QVT_E_KT_LANGUAGE = 150014,
    QBE_E_KT_NOT_KEYWORD = 180009,
};

// A rotation holds at most 127 bytes; a text holds at most 64 words.
constexpr int QVT_KT_TEXT_BYTES = 128;
constexpr int QVT_KT_MAX_ROTATIONS = 64;
constexpr int QVT_KT_PATH = 128;

struct qvt_kt_rotation {
    std::uint8_t shared = 0;
    std::array<std::uint8_t, QVT_KT_TEXT_BYTES> text {};
};

// The rotations of a terminated text of fewer than 128 bytes, sorted; their
// count (0 for a text without words).
int qvt_kt_rotate_data(const std::uint8_t* text, std::array<qvt_kt_rotation, QVT_KT_MAX_ROTATIONS>* items);

struct qvt_kt_path_entry {
    std::uint32_t node = 0;
    std::uint32_t count = 0;
    std::uint8_t character = 0;
};

// A typing search: what was typed and the tree path it took.
struct qvt_kt_search {
    _qvt_idx* idx = nullptr;
    std::array<std::uint8_t, QVT_KT_TEXT_BYTES> typed {};
    std::array<qvt_kt_path_entry, QVT_KT_PATH> path {};
    std::uint16_t depth = 0;
    std::uint16_t position = 0;
    std::uint16_t lastMode = 0;
    std::uint32_t matches = 0;
    std::uint32_t matched = 0;
};
using KtSearch = std::unique_ptr<qvt_kt_search>;

enum : int {
    QVT_KT_TYPE = 0,
    QVT_KT_BACKSPACE = 1,
    QVT_KT_START = 2,
};

// One step of a typing search over a keyword tree: mode 2 starts (making the
// state when the holder is empty), 1 takes the last character back, any
// other types `character`. On a match: the state, the match count and the
// possible next characters (zero-terminated, cut to `nextSize`). No match:
// null with 150012 and both outputs 0; the state stays as it was.
qvt_kt_search* qbe_sch_ton(
    _qvt_idx* idx, KtSearch* state, int character, int mode, std::uint8_t* next, int nextSize, int* count);
void qbe_ton_end(KtSearch state);
// The rows matching what a typing search has typed so far.
CursorHandle qbe_pre_ktc(const qvt_kt_search* state);

// Prints the tree's node statistics and its row store's on standard output.
[[nodiscard]] int qvt_kt_idx_debug(_qvt_idx* idx);

} // namespace qbe
