#include "legacy/engine/charcode.h"

#include "legacy/engine/enginelogging.h"
#include "legacy/engine/qvt.h"

#include <cstring>

namespace qbe
{

namespace
{

enum class Kind {
    ZenNum,
    ZenUppToHan,
    ZenLowToHan,
    ZenLowToZenUpp,
    ZenUppToZenLow,
    HanKata,
    ZenHira,
    ZenSp,
    Tab,
    HanLowToUpp,
    HanUppToLow,
};

// Full-width forms of the half-width katakana U+FF61 to U+FF9F, as the
// Unicode compatibility decomposition gives them (the two sound marks as the
// spacing marks U+309B and U+309C).
constexpr std::uint16_t kHalfToFull[63] = { 0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5,
    0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD,
    0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA,
    0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,
    0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C };

bool sjisLead(std::uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool sjisTrail(std::uint8_t b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}
bool eucLead(std::uint8_t b)
{
    return b == 0x8E || (b >= 0x90 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFE);
}
bool eucTrail(std::uint8_t b)
{
    return b >= 0xA0 && b <= 0xFE;
}
int utf8Ones(std::uint8_t b)
{
    int n = 0;
    while (n < 6 && (b & (0x80 >> n)))
        ++n;
    return n;
}

std::uint16_t unitAt(const std::uint8_t* s, int i)
{
    std::uint16_t u;
    std::memcpy(&u, s + 2 * i, 2);
    return u;
}
void putUnit(std::uint8_t* s, std::uint16_t u)
{
    std::memcpy(s, &u, 2);
}

// Length in bytes up to the terminator, never past the bound.
int byteLength(const std::uint8_t* s, int sBytes)
{
    if (!s || sBytes <= 0)
        return 0;
    const void* zero = std::memchr(s, 0, static_cast<std::size_t>(sBytes));
    return zero ? static_cast<int>(static_cast<const std::uint8_t*>(zero) - s) : sBytes;
}
int unitLength(const std::uint8_t* s, int sBytes)
{
    if (!s || sBytes < 2)
        return 0;
    const int units = sBytes / 2;
    for (int i = 0; i < units; ++i)
        if (unitAt(s, i) == 0)
            return i;
    return units;
}

// Bytes of the character at i of a text of length L. The primitives take a
// lead byte as two bytes without testing the second (not past the text);
// the checks and conversions use the strict boundaries.
template <int Code> int charBytes(const std::uint8_t* s, int L, int i, bool strict)
{
    if constexpr (Code == QVT_CODE_SJIS) {
        return sjisLead(s[i]) && i + 1 < L && (!strict || sjisTrail(s[i + 1])) ? 2 : 1;
    } else if constexpr (Code == QVT_CODE_EUC) {
        return eucLead(s[i]) && i + 1 < L && (!strict || eucTrail(s[i + 1])) ? 2 : 1;
    } else if constexpr (Code == QVT_CODE_UTF8) {
        const int n = utf8Ones(s[i]);
        const int len = n <= 1 ? 1 : n;
        return len < L - i ? len : L - i;
    } else {
        return 2;
    }
}

template <int Code> constexpr int terminatorBytes()
{
    return Code == QVT_CODE_UTF16 ? 2 : 1;
}

template <int Code> int textBytes(const std::uint8_t* s, int sBytes)
{
    if constexpr (Code == QVT_CODE_UTF16)
        return 2 * unitLength(s, sBytes);
    else
        return byteLength(s, sBytes);
}

// The largest character boundary at or below cap.
template <int Code> int fitBytes(const std::uint8_t* s, int L, int cap)
{
    int i = 0;
    while (i < L) {
        const int n = charBytes<Code>(s, L, i, false);
        if (i + n > cap)
            break;
        i += n;
    }
    return i;
}

void warnCut(const char* what, int kept, int wanted)
{
    qCWarning(log_legacy).noquote() << QStringLiteral(
        "engine text: %1 cut to %2 bytes at a character boundary (the text has %3)")
                                           .arg(QLatin1String(what))
                                           .arg(kept)
                                           .arg(wanted);
}

template <int Code> void terminate(std::uint8_t* at)
{
    at[0] = 0;
    if constexpr (Code == QVT_CODE_UTF16)
        at[1] = 0;
}

// Copies the first `want` bytes of src (a character boundary) into dst, cut
// to what dst holds; returns the bytes written.
template <int Code> int copyInto(std::uint8_t* dst, int dstBytes, const std::uint8_t* src, int want, const char* what)
{
    constexpr int t = terminatorBytes<Code>();
    if (!dst || dstBytes < t)
        return -1;
    int cap = dstBytes - t;
    if constexpr (Code == QVT_CODE_UTF16)
        cap &= ~1;
    int n = want;
    if (n > cap) {
        n = fitBytes<Code>(src, want, cap);
        warnCut(what, n, want);
    }
    if (n > 0)
        std::memmove(dst, src, static_cast<std::size_t>(n));
    terminate<Code>(dst + n);
    return n;
}

template <int Code> int cpy(std::uint8_t* dst, int dstBytes, const std::uint8_t* src, int srcBytes)
{
    return copyInto<Code>(dst, dstBytes, src, textBytes<Code>(src, srcBytes), "copy");
}

template <int Code> int ncpy(std::uint8_t* dst, int dstBytes, const std::uint8_t* src, int srcBytes, int n)
{
    const int L = textBytes<Code>(src, srcBytes);
    int i = 0;
    for (int c = 0; c < n && i < L; ++c)
        i += charBytes<Code>(src, L, i, false);
    return copyInto<Code>(dst, dstBytes, src, i, "copy");
}

template <int Code> int blen(const std::uint8_t* s, int sBytes, int withTerminator)
{
    return textBytes<Code>(s, sBytes) + (withTerminator ? terminatorBytes<Code>() : 0);
}

template <int Code> int len(const std::uint8_t* s, int sBytes)
{
    const int L = textBytes<Code>(s, sBytes);
    if constexpr (Code == QVT_CODE_UTF16)
        return L / 2;
    int count = 0;
    for (int i = 0; i < L; i += charBytes<Code>(s, L, i, false))
        ++count;
    return count;
}

// The byte (unit) at i, or 0 past the text.
int byteOr0(const std::uint8_t* s, int L, int i)
{
    return i < L ? s[i] : 0;
}
int unitOr0(const std::uint8_t* s, int L, int i)
{
    return 2 * i < L ? unitAt(s, i) : 0;
}

// One pass: reading stops at the first zero or at either bound.
template <int Code> int cmp(const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    if constexpr (Code == QVT_CODE_UTF16) {
        const int na = a ? aBytes / 2 : 0, nb = b ? bBytes / 2 : 0;
        for (int i = 0;; ++i) {
            const int x = i < na ? unitAt(a, i) : 0, y = i < nb ? unitAt(b, i) : 0;
            if (x != y)
                return x - y;
            if (x == 0)
                return 0;
        }
    } else {
        const int na = a ? aBytes : 0, nb = b ? bBytes : 0;
        for (int i = 0;; ++i) {
            const int x = i < na ? a[i] : 0, y = i < nb ? b[i] : 0;
            if (x != y)
                return x - y;
            if (x == 0)
                return 0;
        }
    }
}

template <int Code> int ncmp(const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes, int n)
{
    const int la = textBytes<Code>(a, aBytes), lb = textBytes<Code>(b, bBytes);
    if constexpr (Code == QVT_CODE_UTF16) {
        for (int i = 0; i < n; ++i) {
            const int x = unitOr0(a, la, i), y = unitOr0(b, lb, i);
            if (x != y)
                return x - y;
            if (x == 0)
                return 0;
        }
        return 0;
    } else if constexpr (Code == QVT_CODE_UTF8) {
        int i = 0;
        for (int c = 0; c < n; ++c) {
            const int x = byteOr0(a, la, i), y = byteOr0(b, lb, i);
            const int nx = x == 0 ? 1 : charBytes<Code>(a, la, i, false);
            const int ny = y == 0 ? 1 : charBytes<Code>(b, lb, i, false);
            if (nx != ny)
                return x - y;
            for (int k = 0; k < nx; ++k) {
                const int p = byteOr0(a, la, i + k), q = byteOr0(b, lb, i + k);
                if (p != q)
                    return p - q;
                if (p == 0)
                    return 0;
            }
            i += nx;
        }
        return 0;
    } else {
        int i = 0;
        for (int c = 0; c < n; ++c) {
            const int x = byteOr0(a, la, i), y = byteOr0(b, lb, i);
            if (x != y)
                return x - y;
            if (x == 0)
                return 0;
            const bool lead = Code == QVT_CODE_SJIS ? sjisLead(static_cast<std::uint8_t>(x))
                                                    : eucLead(static_cast<std::uint8_t>(x));
            if (lead) {
                const int p = byteOr0(a, la, i + 1), q = byteOr0(b, lb, i + 1);
                if (p != q)
                    return p - q;
                if (p == 0)
                    return 0;
                i += 2;
            } else {
                i += 1;
            }
        }
        return 0;
    }
}

template <int Code> int cat(std::uint8_t* dst, int dstBytes, const std::uint8_t* src, int srcBytes)
{
    if (!dst)
        return -1;
    const int have = textBytes<Code>(dst, dstBytes);
    if (have + terminatorBytes<Code>() > dstBytes)
        return -1;
    const int added = copyInto<Code>(dst + have, dstBytes - have, src, textBytes<Code>(src, srcBytes), "append");
    return added < 0 ? -1 : have + added;
}

template <int Code> int inc(const std::uint8_t* s, int sBytes, int pos)
{
    const int L = textBytes<Code>(s, sBytes);
    if (pos < 0 || pos >= L)
        return -1;
    return pos + charBytes<Code>(s, L, pos, false);
}

template <int Code> int dec(const std::uint8_t* s, int sBytes, int pos)
{
    if constexpr (Code == QVT_CODE_UTF16) {
        const int units = sBytes / 2;
        return s && pos >= 2 && pos <= 2 * units ? pos - 2 : -1;
    }
    const int L = textBytes<Code>(s, sBytes);
    // None at the terminator (and at the start).
    if (pos <= 0 || pos >= L)
        return -1;
    if constexpr (Code == QVT_CODE_SJIS)
        return pos >= 2 && sjisLead(s[pos - 2]) && sjisTrail(s[pos - 1]) ? pos - 2 : pos - 1;
    else if constexpr (Code == QVT_CODE_EUC)
        return pos >= 2 && eucLead(s[pos - 2]) && eucTrail(s[pos - 1]) ? pos - 2 : pos - 1;
    int j = pos - 1;
    while (j > 0 && s[j] >= 0x80 && s[j] <= 0xBF)
        --j;
    return j;
}

template <int Code> int isnull(const std::uint8_t* s, int sBytes)
{
    return textBytes<Code>(s, sBytes) == 0 ? 1 : 0;
}

// Checks.

int checkFailed(const std::uint8_t* s, int at, int L)
{
    QString hex;
    for (int k = at; k < L && k < at + 6; ++k)
        hex += QStringLiteral("%1 ").arg(s[k], 2, 16, QLatin1Char('0'));
    qCWarning(log_legacy).noquote()
        << QStringLiteral("engine text: invalid bytes at %1: %2").arg(at).arg(hex.trimmed());
    qvt_error_set(QVT_E_CODE_CHECK);
    return -1;
}

int checkSjis(const std::uint8_t* s, int sBytes)
{
    const int L = byteLength(s, sBytes);
    for (int i = 0; i < L;) {
        if (charBytes<QVT_CODE_SJIS>(s, L, i, true) == 2) {
            i += 2;
            continue;
        }
        if (s[i] >= 0x80 && !(s[i] >= 0xA1 && s[i] <= 0xDF))
            return checkFailed(s, i, L);
        ++i;
    }
    return 0;
}

int checkEuc(const std::uint8_t* s, int sBytes)
{
    const int L = byteLength(s, sBytes);
    for (int i = 0; i < L;) {
        const std::uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b <= 0x8D || b == 0x8F || b == 0xA0 || b == 0xFF || i + 1 >= L || !eucTrail(s[i + 1]))
            return checkFailed(s, i, L);
        i += 2;
    }
    return 0;
}

int checkUtf8(const std::uint8_t* s, int sBytes)
{
    const int L = byteLength(s, sBytes);
    for (int i = 0; i < L;) {
        const std::uint8_t b = s[i];
        const int n = utf8Ones(b);
        if (n == 0) {
            ++i;
            continue;
        }
        if (n == 1 || b >= 0xFE)
            return checkFailed(s, i, L);
        for (int k = 1; k < n; ++k)
            if (i + k >= L || s[i + k] < 0x80 || s[i + k] > 0xBF)
                return checkFailed(s, i, L);
        i += n;
    }
    return 0;
}

int checkUtf16(const std::uint8_t*, int)
{
    return 0;
}

// Conversions.

// The converted text as it grows; once a character does not fit, nothing
// more is written.
struct Out {
    std::uint8_t* dst;
    int cap;
    int len = 0;
    bool cut = false;

    void put(const std::uint8_t* p, int n)
    {
        if (cut)
            return;
        if (len + n > cap) {
            cut = true;
            return;
        }
        std::memcpy(dst + len, p, static_cast<std::size_t>(n));
        len += n;
    }
    void put1(std::uint8_t b) { put(&b, 1); }
    void put2(std::uint8_t a, std::uint8_t b)
    {
        const std::uint8_t p[2] = { a, b };
        put(p, 2);
    }
    int last() const { return len > 0 ? dst[len - 1] : -1; }
};

std::uint16_t sjisOfJis(std::uint16_t jis)
{
    const int j1 = jis >> 8, j2 = jis & 0xFF;
    int s1 = ((j1 - 0x21) >> 1) + 0x81;
    if (s1 > 0x9F)
        s1 += 0x40;
    int s2 = 0;
    if (j1 & 1) {
        s2 = j2 + 0x1F;
        if (s2 >= 0x7F)
            ++s2;
    } else {
        s2 = j2 + 0x7E;
    }
    return static_cast<std::uint16_t>((s1 << 8) | s2);
}

// Mapping of one character by its Unicode value; -1 leaves it unchanged.
int mapUnicode(Kind kind, int cp, bool utf16)
{
    switch (kind) {
    case Kind::ZenNum:
        return cp >= 0xFF10 && cp <= 0xFF19 ? cp - 0xFF10 + 0x30 : -1;
    case Kind::ZenUppToHan:
        return cp >= 0xFF21 && cp <= 0xFF3A ? cp - 0xFF21 + 0x41 : -1;
    case Kind::ZenLowToHan:
        return cp >= 0xFF41 && cp <= 0xFF5A ? cp - 0xFF41 + 0x61 : -1;
    case Kind::ZenLowToZenUpp:
        return cp >= 0xFF41 && cp <= 0xFF5A ? cp - 0x20 : -1;
    case Kind::ZenUppToZenLow:
        return cp >= 0xFF21 && cp <= 0xFF3A ? cp + 0x20 : -1;
    case Kind::ZenHira:
        return cp >= 0x3041 && cp <= (utf16 ? 0x3093 : 0x3094) ? cp + 0x60 : -1;
    case Kind::ZenSp:
        return cp == 0x3000 ? 0x20 : -1;
    case Kind::Tab:
        return cp == 0x09 ? 0x20 : -1;
    case Kind::HanLowToUpp:
        return cp >= 0x61 && cp <= 0x7A ? cp - 0x20 : -1;
    case Kind::HanUppToLow:
        return cp >= 0x41 && cp <= 0x5A ? cp + 0x20 : -1;
    case Kind::HanKata:
        return -1;
    }
    return -1;
}

// Single-byte conversions shared by SJIS, EUC and UTF-8 (ASCII only).
int mapSingle(Kind kind, std::uint8_t b)
{
    return kind == Kind::Tab || kind == Kind::HanLowToUpp || kind == Kind::HanUppToLow ? mapUnicode(kind, b, false)
                                                                                       : -1;
}

template <int Code> int finish(Out& out, int srcLen)
{
    terminate<Code>(out.dst + out.len);
    if (out.cut)
        warnCut("converted text", out.len, srcLen);
    return out.len;
}

// SJIS and EUC.
template <int Code>
int convertJapanese(Kind kind, const std::uint8_t* src, int srcBytes, std::uint8_t* dst, int dstBytes)
{
    if (!dst || dstBytes < 1)
        return -1;
    const int L = byteLength(src, srcBytes);
    Out out { dst, dstBytes - 1 };
    constexpr bool sjis = Code == QVT_CODE_SJIS;
    // A converted half-width katakana: its full-width JIS code plus the
    // voiced (1) or semi-voiced (2) mark that follows it, which is absorbed.
    auto kana = [&](std::uint8_t position, int& i, int width) {
        std::uint16_t jis = qvt_code_jis_of(kHalfToFull[position - 0xA1]);
        const int next = i + width;
        int mark = 0;
        if (sjis && next < L)
            mark = src[next] == 0xDE ? 0xDE : (src[next] == 0xDF ? 0xDF : 0);
        else if (!sjis && next + 1 < L && src[next] == 0x8E)
            mark = src[next + 1] == 0xDE ? 0xDE : (src[next + 1] == 0xDF ? 0xDF : 0);
        if (mark) {
            jis = static_cast<std::uint16_t>(jis + (mark == 0xDE ? 1 : 2));
            i += sjis ? 1 : 2;
        }
        const std::uint16_t code = sjis ? sjisOfJis(jis) : static_cast<std::uint16_t>(jis | 0x8080);
        out.put2(static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code));
    };
    for (int i = 0; i < L && !out.cut;) {
        const int n = charBytes<Code>(src, L, i, true);
        const std::uint8_t c0 = src[i];
        if (n == 1) {
            if (kind == Kind::HanKata && sjis && c0 >= 0xA1 && c0 <= 0xDF) {
                kana(c0, i, 1);
                i += 1;
                continue;
            }
            const int m = mapSingle(kind, c0);
            out.put1(static_cast<std::uint8_t>(m >= 0 ? m : c0));
            i += 1;
            continue;
        }
        const std::uint8_t c1 = src[i + 1];
        const int v = (c0 << 8) | c1;
        int single = -1, twin = -1;
        if constexpr (sjis) {
            switch (kind) {
            case Kind::ZenNum:
                single = v >= 0x824F && v <= 0x8258 ? v - 0x824F + 0x30 : -1;
                break;
            case Kind::ZenUppToHan:
                single = v >= 0x8260 && v <= 0x8279 ? v - 0x8260 + 0x41 : -1;
                break;
            case Kind::ZenLowToHan:
                single = v >= 0x8281 && v <= 0x829A ? v - 0x8281 + 0x61 : -1;
                break;
            case Kind::ZenLowToZenUpp:
                twin = v >= 0x8281 && v <= 0x829A ? v - 0x21 : -1;
                break;
            case Kind::ZenUppToZenLow:
                twin = v >= 0x8260 && v <= 0x8279 ? v + 0x21 : -1;
                break;
            case Kind::ZenHira:
                if (v >= 0x829F && v <= 0x82F2)
                    twin = 0x8300 | (c1 <= 0xDD ? c1 - 95 : c1 - 94);
                break;
            case Kind::ZenSp:
                single = v == 0x8140 ? 0x20 : -1;
                break;
            default:
                break;
            }
        } else {
            switch (kind) {
            case Kind::ZenNum:
                single = v >= 0xA3B0 && v <= 0xA3B9 ? v - 0xA3B0 + 0x30 : -1;
                break;
            case Kind::ZenUppToHan:
                single = v >= 0xA3C1 && v <= 0xA3DA ? v - 0xA3C1 + 0x41 : -1;
                break;
            case Kind::ZenLowToHan:
                single = v >= 0xA3E1 && v <= 0xA3FA ? v - 0xA3E1 + 0x61 : -1;
                break;
            case Kind::ZenLowToZenUpp:
                twin = v >= 0xA3E1 && v <= 0xA3FA ? v - 0x20 : -1;
                break;
            case Kind::ZenUppToZenLow:
                twin = v >= 0xA3C1 && v <= 0xA3DA ? v + 0x20 : -1;
                break;
            case Kind::ZenHira:
                twin = v >= 0xA4A1 && v <= 0xA4F3 ? v + 0x100 : -1;
                break;
            case Kind::ZenSp:
                single = v == 0xA1A1 ? 0x20 : -1;
                break;
            case Kind::HanKata:
                if (c0 == 0x8E && c1 >= 0xA1 && c1 <= 0xDF) {
                    kana(c1, i, 2);
                    i += 2;
                    continue;
                }
                break;
            default:
                break;
            }
        }
        if (kind == Kind::ZenSp && single == 0x20) {
            // An ideographic space after a space is dropped.
            if (out.last() != 0x20)
                out.put1(0x20);
        } else if (single >= 0) {
            out.put1(static_cast<std::uint8_t>(single));
        } else if (twin >= 0) {
            out.put2(static_cast<std::uint8_t>(twin >> 8), static_cast<std::uint8_t>(twin));
        } else {
            out.put2(c0, c1);
        }
        i += 2;
    }
    return finish<Code>(out, L);
}

void putUtf8(Out& out, int cp)
{
    if (cp < 0x80) {
        out.put1(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
        out.put2(static_cast<std::uint8_t>(0xC0 | (cp >> 6)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        const std::uint8_t p[3] = { static_cast<std::uint8_t>(0xE0 | (cp >> 12)),
            static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)), static_cast<std::uint8_t>(0x80 | (cp & 0x3F)) };
        out.put(p, 3);
    }
}

// The code point of a well-formed three-byte sequence at i, else -1.
int utf8Three(const std::uint8_t* s, int L, int i)
{
    if (i + 2 >= L || (s[i] & 0xF0) != 0xE0 || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80)
        return -1;
    const int cp = ((s[i] & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    return cp >= 0x800 ? cp : -1;
}

int convertUtf8(Kind kind, const std::uint8_t* src, int srcBytes, std::uint8_t* dst, int dstBytes)
{
    if (!dst || dstBytes < 1)
        return -1;
    const int L = byteLength(src, srcBytes);
    Out out { dst, dstBytes - 1 };
    for (int i = 0; i < L && !out.cut;) {
        const int n = charBytes<QVT_CODE_UTF8>(src, L, i, true);
        if (n == 1) {
            const int m = mapSingle(kind, src[i]);
            out.put1(static_cast<std::uint8_t>(m >= 0 ? m : src[i]));
            i += 1;
            continue;
        }
        const int cp = n == 3 ? utf8Three(src, L, i) : -1;
        if (kind == Kind::HanKata && cp >= 0xFF61 && cp <= 0xFF9F) {
            int full = kHalfToFull[cp - 0xFF61];
            const int mark = utf8Three(src, L, i + 3);
            if (mark == 0xFF9E || mark == 0xFF9F) {
                // In code points, so that the carry reaches the middle byte.
                full += mark == 0xFF9E ? 1 : 2;
                i += 3;
            }
            putUtf8(out, full);
            i += 3;
            continue;
        }
        const int m = cp >= 0 ? mapUnicode(kind, cp, false) : -1;
        if (m >= 0)
            putUtf8(out, m);
        else
            out.put(src + i, n);
        i += n;
    }
    return finish<QVT_CODE_UTF8>(out, L);
}

int convertUtf16(Kind kind, const std::uint8_t* src, int srcBytes, std::uint8_t* dst, int dstBytes)
{
    if (!dst || dstBytes < 2)
        return -1;
    const int units = unitLength(src, srcBytes);
    Out out { dst, (dstBytes - 2) & ~1 };
    std::uint8_t unit[2];
    for (int i = 0; i < units && !out.cut; ++i) {
        const int u = unitAt(src, i);
        int m = -1;
        if (kind == Kind::HanKata && u >= 0xFF61 && u <= 0xFF9F) {
            m = kHalfToFull[u - 0xFF61];
            if (i + 1 < units && (unitAt(src, i + 1) == 0xFF9E || unitAt(src, i + 1) == 0xFF9F)) {
                m += unitAt(src, i + 1) == 0xFF9E ? 1 : 2;
                ++i;
            }
        } else {
            m = mapUnicode(kind, u, true);
        }
        putUnit(unit, static_cast<std::uint16_t>(m >= 0 ? m : u));
        out.put(unit, 2);
    }
    return finish<QVT_CODE_UTF16>(out, 2 * units);
}

template <int Code, Kind K> int conv(const std::uint8_t* src, int srcBytes, std::uint8_t* dst, int dstBytes)
{
    if constexpr (Code == QVT_CODE_UTF8)
        return convertUtf8(K, src, srcBytes, dst, dstBytes);
    else if constexpr (Code == QVT_CODE_UTF16)
        return convertUtf16(K, src, srcBytes, dst, dstBytes);
    else
        return convertJapanese<Code>(K, src, srcBytes, dst, dstBytes);
}

template <int Code> constexpr _qbe_code_entry entry(int (*check)(const std::uint8_t*, int))
{
    return _qbe_code_entry { { cpy<Code>, ncpy<Code>, blen<Code>, len<Code>, cmp<Code>, ncmp<Code>, cat<Code>,
                                 inc<Code>, dec<Code>, isnull<Code> },
        { check, conv<Code, Kind::ZenNum>, conv<Code, Kind::ZenUppToHan>, conv<Code, Kind::ZenLowToHan>,
            conv<Code, Kind::ZenLowToZenUpp>, conv<Code, Kind::ZenUppToZenLow>, conv<Code, Kind::HanKata>,
            conv<Code, Kind::ZenHira>, conv<Code, Kind::ZenSp>, conv<Code, Kind::Tab>, conv<Code, Kind::HanLowToUpp>,
            conv<Code, Kind::HanUppToLow> } };
}

} // namespace

const std::array<_qbe_code_entry, QVT_CODE_COUNT> g_code_fn = { entry<QVT_CODE_SJIS>(checkSjis),
    entry<QVT_CODE_EUC>(checkEuc), entry<QVT_CODE_UTF8>(checkUtf8), entry<QVT_CODE_UTF16>(checkUtf16) };

const _qbe_code_entry* qvt_code_entry(int code)
{
    return code >= 0 && code < QVT_CODE_COUNT ? &g_code_fn[static_cast<std::size_t>(code)] : nullptr;
}

std::uint16_t qvt_code_hankata_full(std::uint16_t halfWidth)
{
    return halfWidth >= 0xFF61 && halfWidth <= 0xFF9F ? kHalfToFull[halfWidth - 0xFF61] : 0;
}

std::uint16_t qvt_code_jis_of(std::uint16_t fullWidth)
{
    // Katakana lie in row 5 in Unicode order; the marks and the punctuation
    // of the half-width set lie in row 1.
    if (fullWidth >= 0x30A1 && fullWidth <= 0x30F6)
        return static_cast<std::uint16_t>(0x2521 + (fullWidth - 0x30A1));
    switch (fullWidth) {
    case 0x3001:
        return 0x2122;
    case 0x3002:
        return 0x2123;
    case 0x30FB:
        return 0x2126;
    case 0x309B:
        return 0x212B;
    case 0x309C:
        return 0x212C;
    case 0x30FC:
        return 0x213C;
    case 0x300C:
        return 0x2156;
    case 0x300D:
        return 0x2157;
    default:
        return 0;
    }
}

} // namespace qbe
