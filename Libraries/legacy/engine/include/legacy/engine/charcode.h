#pragma once
// The four character codes of text keys (0 SJIS, 1 EUC, 2 UTF-8, 3 UTF-16 in
// the machine's byte order, a unit being a character) and, per code, a table
// of ten string primitives and twelve conversions.
//
// Every text is given with the bytes it may be read in: reading stops at the
// terminator or at that bound, whichever comes first, so a key without a
// terminator is never read past its buffer. Every destination is given with
// its size in bytes, terminator included: a text that does not fit is cut on
// a character boundary with a logged warning, and nothing is written past the
// end. Positions are byte offsets into a text.

#include <array>
#include <cstdint>

namespace qbe
{

enum : int {
    QVT_CODE_SJIS = 0,
    QVT_CODE_EUC = 1,
    QVT_CODE_UTF8 = 2,
    QVT_CODE_UTF16 = 3,
    QVT_CODE_COUNT = 4,
};

constexpr int QVT_E_CODE_CHECK = 131001;

struct _qbe_code_lib_fn {
    // Copies src (with at most n characters for ncpy) and a terminator;
    // returns the bytes written without the terminator, -1 when dst cannot
    // hold even the terminator (nothing is written).
    int (*cpy)(std::uint8_t* dst, int dstBytes, const std::uint8_t* src, int srcBytes);
    int (*ncpy)(std::uint8_t* dst, int dstBytes, const std::uint8_t* src, int srcBytes, int n);
    // Size in bytes, with the terminator's size when withTerminator is set.
    int (*blen)(const std::uint8_t* s, int sBytes, int withTerminator);
    // Characters.
    int (*len)(const std::uint8_t* s, int sBytes);
    // Negative, zero or positive: the difference at the first unequal byte
    // (unit); ncmp over at most n characters.
    int (*cmp)(const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes);
    int (*ncmp)(const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes, int n);
    // Appends src to the text in dst; the length of the result, -1 when dst
    // holds no terminator within its size.
    int (*cat)(std::uint8_t* dst, int dstBytes, const std::uint8_t* src, int srcBytes);
    // The next or previous character position, -1 for none.
    int (*inc)(const std::uint8_t* s, int sBytes, int pos);
    int (*dec)(const std::uint8_t* s, int sBytes, int pos);
    // 1 when s is empty.
    int (*isnull)(const std::uint8_t* s, int sBytes);
};

// A conversion writes the converted, terminated text into dst; it returns
// the bytes written without the terminator, -1 when dst cannot hold even the
// terminator.
using qvt_code_conv = int (*)(const std::uint8_t* src, int srcBytes, std::uint8_t* dst, int dstBytes);

struct _qbe_code_fn {
    // 0 when s is valid in the code, else -1 with 131001 (and a warning
    // naming the offending bytes).
    int (*check)(const std::uint8_t* s, int sBytes);
    qvt_code_conv zennum_to_hannum;
    qvt_code_conv zenalp_upp_to_hanalp_upp;
    qvt_code_conv zenalp_low_to_hanalp_low;
    qvt_code_conv zenalp_low_to_zenalp_upp;
    qvt_code_conv zenalp_upp_to_zenalp_low;
    qvt_code_conv hankata_to_zenkata;
    qvt_code_conv zenhira_to_zenkata;
    qvt_code_conv zensp_to_hansp;
    qvt_code_conv tab_to_sp;
    qvt_code_conv hanalp_low_to_hanalp_upp;
    qvt_code_conv hanalp_upp_to_hanalp_low;
};

struct _qbe_code_entry {
    _qbe_code_lib_fn lib;
    _qbe_code_fn conv;
};

// The table in code-number order; constant.
extern const std::array<_qbe_code_entry, QVT_CODE_COUNT> g_code_fn;

// The entry of a code number, or null for a number outside 0 to 3.
const _qbe_code_entry* qvt_code_entry(int code);

// The full-width character (Unicode) of a half-width katakana U+FF61 to
// U+FF9F, and the JIS X 0208 code of a full-width character that a
// conversion writes in SJIS or EUC (0 for any other).
std::uint16_t qvt_code_hankata_full(std::uint16_t halfWidth);
std::uint16_t qvt_code_jis_of(std::uint16_t fullWidth);

} // namespace qbe
