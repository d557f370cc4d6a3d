#pragma once
// The order of titles, names and paths in the sort indexes: UTF-16 texts
// compared by a collation key that folds case and most Latin accents, after
// a leading article (THE, A, AN) is skipped. Texts are byte pointers read as
// 16-bit units in the machine's order, each with the bytes it may be read in
// (reading stops at its terminator or there). Nothing is allocated; keys are
// folded as they are compared.

#include "legacy/engine/charcode.h"

#include <cstdint>

namespace qbe
{

constexpr int QVT_LANG_KEY_UNITS = 256; // a key holds 256 units and a zero unit
constexpr int QVT_LANG_SOURCE_UNITS = 255; // units of a text that are folded

// A sort function of a string-keyed index: negative, zero or positive.
using qvt_sort_fn
    = int (*)(const _qbe_code_lib_fn* code, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes);

// Units to skip: leading spaces, then "THE ", "A " or "AN " in any case.
int ArticleStrtok(const std::uint8_t* s, int sBytes);
// Fills key (QVT_LANG_KEY_UNITS + 1 units) with the collation key of s.
void lang_fold(std::uint16_t* key, const std::uint8_t* s, int sBytes);
// Key difference after the articles (the wrapper's sort function).
int lang_comp(const _qbe_code_lib_fn* code, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes);
// -1, 0 or 1 from the keys, articles kept.
int lang_comp3(const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes);
// 0 for equal texts, else as lang_comp.
int lang_comp_path_comp(
    const _qbe_code_lib_fn* code, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes);
// 0 for equal texts; else the difference of the keys without ASCII
// punctuation; else the raw texts in reverse order ("X/Y" after "XY").
int lang_comp_complete(
    const _qbe_code_lib_fn* code, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes);
// 1 for a non-zero ASCII unit that is neither a letter nor a digit.
int ignorechar(std::uint16_t unit);
// Hooks kept for the sort-function interface: no byte is ignored, nothing
// is converted, nothing is studied.
int IgnorCharCode(std::uint8_t byte);
int lang_conv(const _qbe_code_fn* code, std::uint8_t byte);
void index_study_func();

} // namespace qbe
