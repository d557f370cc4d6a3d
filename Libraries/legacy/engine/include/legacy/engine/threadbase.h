#pragma once
// Per-thread contexts of the engine: a thread that works in the engine opens
// a base, which carries its own error record, a list of clean-up functions
// and a scratch buffer. At most 16 bases are open at once; bases are keyed
// by std::thread::id.

#include "legacy/engine/qvt.h"

#include <cstddef>
#include <cstdint>

namespace qbe
{

constexpr int QVT_BASE_MAX = 16;
constexpr std::size_t QVT_BASE_GBUF_SIZE = 8192;

using qvt_cleanup_func = void (*)();

// Opens a base for the calling thread: 0, else -1 with 10001 (engine not
// initialised), 1, 10702 (16 open) or 10703 (the thread has one).
[[nodiscard]] int qvt_base_init();
// Closes the calling thread's base, running its clean-up functions newest
// first; nothing without a base or before initialisation.
void qvt_base_end();
// Whether the calling thread has a base.
bool qvt_base_cur();
// The calling thread's error record, or null.
_qvt_error* qvt_base_error();
// The calling thread's scratch buffer (QVT_BASE_GBUF_SIZE bytes); null with
// 10704 without a base.
std::uint8_t* qvt_base_gbuf();
// Registers a clean-up function: 0, or -1 (10701 for null, 1 out of memory,
// no code without a base).
[[nodiscard]] int qvt_base_entry_cl(qvt_cleanup_func function);
// Number of open bases.
int qvt_base_count();
// Prints the registry to standard output.
void qvt_info_print_base();

} // namespace qbe
