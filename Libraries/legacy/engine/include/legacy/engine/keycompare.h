#pragma once
// The order of keys: the fifteen key types (the low byte of a 16-bit type;
// little-endian values), their stored sizes, and the text order of the four
// character codes (each code's own comparison: bytes for SJIS, EUC and UTF-8,
// 16-bit units for UTF-16).

#include <cstdint>

namespace qbe
{

// Keys of a text type are read up to their terminator and never past
// `textBytes` bytes (a key buffer holds 256 units).
constexpr int QVT_DT_TEXT_BYTES = 512;

// 0 with out = 1 (a > b), -1 (a < b) or 0 (for text the difference at the
// first unequal byte or unit); -1 with 30001 for a null key,
// result or an unknown character code, 30002 for a type code of 0 or 16 and above.
[[nodiscard]] int qvt_dt_cmp(
    int language, int type, const void* a, const void* b, int* out, int textBytes = QVT_DT_TEXT_BYTES);
// The stored size of a key type; the key length for the text types 9 and 10.
int qvt_dt_size(int type, int keyLength);

} // namespace qbe
