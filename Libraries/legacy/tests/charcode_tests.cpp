// The four character codes: primitives, checks and conversions, bounded by
// their buffers; the katakana tables against glibc's iconv and Qt's Unicode
// decomposition.
#include "legacy/engine/charcode.h"
#include "legacy/engine/qvt.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace
{

using namespace qbe;
using Bytes = std::vector<std::uint8_t>;

Bytes b(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// UTF-16 units in the machine's order, without a terminator.
Bytes u(const std::u16string& s)
{
    Bytes out(2 * s.size());
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

// With the code's terminator.
Bytes z(int code, Bytes text)
{
    text.push_back(0);
    if (code == QVT_CODE_UTF16)
        text.push_back(0);
    return text;
}

const _qbe_code_lib_fn& lib(int code)
{
    return g_code_fn[static_cast<std::size_t>(code)].lib;
}

int size(const Bytes& v)
{
    return static_cast<int>(v.size());
}

std::string hex(const Bytes& v)
{
    std::string out;
    char buf[4];
    for (auto c : v) {
        std::snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
    }
    return out;
}

TEST(CharCode, SizesLengthsAndSteps)
{
    struct Row {
        const char* name;
        int code;
        Bytes text; // without terminator
        int bytes, chars;
    };
    const Row rows[] = {
        { "empty sjis", QVT_CODE_SJIS, {}, 0, 0 },
        { "empty utf16", QVT_CODE_UTF16, {}, 0, 0 },
        { "sjis kanji and kana", QVT_CODE_SJIS,
            b("\x82\xA0"
              "a\xB6"),
            4, 3 },
        { "euc two-byte and half-width", QVT_CODE_EUC, b("\xA4\xA2\x8E\xB6z"), 5, 3 },
        { "utf8 sequences", QVT_CODE_UTF8, b("a\xC3\xA9\xE3\x81\x82"), 6, 3 },
        { "utf16 units", QVT_CODE_UTF16, u(u"ab\u3042"), 6, 3 },
    };
    for (const Row& row : rows) {
        const Bytes s = z(row.code, row.text);
        const int t = row.code == QVT_CODE_UTF16 ? 2 : 1;
        EXPECT_EQ(lib(row.code).blen(s.data(), size(s), 0), row.bytes) << row.name;
        EXPECT_EQ(lib(row.code).blen(s.data(), size(s), 1), row.bytes + t) << row.name;
        EXPECT_EQ(lib(row.code).len(s.data(), size(s)), row.chars) << row.name;
        EXPECT_EQ(lib(row.code).isnull(s.data(), size(s)), row.chars == 0 ? 1 : 0) << row.name;
        // Stepping forward visits every character and stops at the terminator.
        int steps = 0;
        for (int p = 0; p >= 0 && p < row.bytes; p = lib(row.code).inc(s.data(), size(s), p))
            ++steps;
        EXPECT_EQ(steps, row.chars) << row.name;
        EXPECT_EQ(lib(row.code).inc(s.data(), size(s), row.bytes), -1) << row.name;
    }

    const Bytes sjis = z(0,
        b("a\x82\xA0"
          "b"));
    EXPECT_EQ(lib(0).dec(sjis.data(), size(sjis), 3), 1); // back over the two-byte character
    EXPECT_EQ(lib(0).dec(sjis.data(), size(sjis), 1), 0);
    EXPECT_EQ(lib(0).dec(sjis.data(), size(sjis), 4), -1); // at the terminator
    const Bytes euc = z(1, b("\xA4\xA2x"));
    EXPECT_EQ(lib(1).dec(euc.data(), size(euc), 2), 0);
    EXPECT_EQ(lib(1).dec(euc.data(), size(euc), 3), -1);
    const Bytes utf8 = z(2, b("a\xE3\x81\x82z"));
    EXPECT_EQ(lib(2).dec(utf8.data(), size(utf8), 4), 1);
    const Bytes utf16 = z(3, u(u"ab"));
    EXPECT_EQ(lib(3).dec(utf16.data(), size(utf16), 4), 2); // the terminator too
    EXPECT_EQ(lib(3).dec(utf16.data(), size(utf16), 2), 0);
    EXPECT_EQ(lib(3).dec(utf16.data(), size(utf16), 0), -1);
}

TEST(CharCode, ComparisonsAreBoundedAndUnsigned)
{
    struct Row {
        const char* name;
        int code;
        Bytes a, b;
        int sign;
    };
    const Row rows[] = {
        { "sjis unsigned bytes", 0, z(0, b("\xE0\x40")), z(0, b("a")), 1 },
        { "euc prefix", 1, z(1, b("ab")), z(1, b("abc")), -1 },
        { "utf8 equal", 2, z(2, b("\xC3\xA9")), z(2, b("\xC3\xA9")), 0 },
        { "utf16 by units", 3, z(3, u(u"a\u3000")), z(3, u(u"az")), 1 },
        // No terminator: the buffers' ends stop the walk.
        { "sjis unterminated", 0, b("abc"), b("abc"), 0 },
        { "utf16 unterminated", 3, u(u"ab"), u(u"ab"), 0 },
        { "utf16 odd byte is no unit", 3, Bytes { 'a', 0, 'b' }, u(u"a"), 0 },
    };
    for (const Row& row : rows) {
        const int r = lib(row.code).cmp(row.a.data(), size(row.a), row.b.data(), size(row.b));
        EXPECT_EQ((r > 0) - (r < 0), row.sign) << row.name;
    }
    // ncmp over n characters; the second byte only after a lead byte.
    const Bytes s1 = z(0, b("\x82\xA0x")), s2 = z(0, b("\x82\xA0y")), s3 = z(0, b("\x82\xA1x"));
    EXPECT_EQ(lib(0).ncmp(s1.data(), size(s1), s2.data(), size(s2), 1), 0);
    EXPECT_LT(lib(0).ncmp(s1.data(), size(s1), s2.data(), size(s2), 2), 0);
    EXPECT_LT(lib(0).ncmp(s1.data(), size(s1), s3.data(), size(s3), 1), 0);
    const Bytes e1 = z(2, b("\xC3\xA9")), e2 = z(2, b("\xE3\x81\x82"));
    EXPECT_EQ(lib(2).ncmp(e1.data(), size(e1), e2.data(), size(e2), 1), 0xC3 - 0xE3); // lengths differ
    const Bytes w1 = z(3, u(u"abc")), w2 = z(3, u(u"abd"));
    EXPECT_EQ(lib(3).ncmp(w1.data(), size(w1), w2.data(), size(w2), 2), 0);
    EXPECT_LT(lib(3).ncmp(w1.data(), size(w1), w2.data(), size(w2), 3), 0);
}

TEST(CharCode, CopiesCutOnACharacterBoundaryAndNeverPastTheEnd)
{
    struct Row {
        const char* name;
        int code;
        Bytes text;
        int dstBytes;
        Bytes expected; // with terminator
    };
    const Row rows[] = {
        { "fits", 0, z(0, b("ab")), 3, z(0, b("ab")) },
        { "sjis two-byte character not split", 0, z(0, b("a\x82\xA0")), 3, z(0, b("a")) },
        { "euc", 1, z(1, b("\xA4\xA2\xA4\xA4")), 4, z(1, b("\xA4\xA2")) },
        { "utf8 sequence not split", 2, z(2, b("\xE3\x81\x82\xE3\x81\x84")), 6, z(2, b("\xE3\x81\x82")) },
        { "utf16 by units", 3, z(3, u(u"abc")), 7, z(3, u(u"ab")) },
        { "only the terminator", 3, z(3, u(u"abc")), 2, z(3, {}) },
        { "unterminated source", 0, b("abcd"), 8, z(0, b("abcd")) },
    };
    for (const Row& row : rows) {
        Bytes dst(static_cast<std::size_t>(row.dstBytes) + 4, 0xEE);
        const int n = lib(row.code).cpy(dst.data(), row.dstBytes, row.text.data(), size(row.text));
        const int t = row.code == QVT_CODE_UTF16 ? 2 : 1;
        EXPECT_EQ(n, size(row.expected) - t) << row.name;
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + size(row.expected)), row.expected) << row.name;
        for (std::size_t i = static_cast<std::size_t>(row.dstBytes); i < dst.size(); ++i)
            EXPECT_EQ(dst[i], 0xEE) << row.name << " wrote past the end";
    }
    std::uint8_t one = 0xEE;
    const Bytes w = z(3, u(u"a"));
    EXPECT_EQ(lib(3).cpy(&one, 1, w.data(), size(w)), -1);
    EXPECT_EQ(one, 0xEE);

    // ncpy takes n characters; cat appends within the destination.
    const Bytes s = z(0,
        b("\x82\xA0"
          "bc"));
    Bytes dst(16, 0xEE);
    EXPECT_EQ(lib(0).ncpy(dst.data(), 16, s.data(), size(s), 2), 3);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 4),
        z(0,
            b("\x82\xA0"
              "b")));
    EXPECT_EQ(lib(0).cat(dst.data(), 6, s.data(), size(s)), 5);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 6),
        z(0,
            b("\x82\xA0"
              "b\x82\xA0")));
    EXPECT_EQ(dst[6], 0xEE);
    Bytes full(4, 'x');
    EXPECT_EQ(lib(0).cat(full.data(), 4, s.data(), size(s)), -1);
}

TEST(CharCode, Checks)
{
    struct Row {
        const char* name;
        int code;
        Bytes text;
        int result;
    };
    const Row rows[] = {
        { "sjis half-width katakana", 0, b("\xA1\xB6\xDF"), 0 },
        { "sjis two-byte", 0, b("\x82\xA0\x83\x40"), 0 },
        { "sjis lead then 0x7f", 0, b("\x82\x7F"), -1 },
        { "sjis 0x80", 0, b("\x80"), -1 },
        { "sjis lead at the end", 0, b("a\x82"), -1 },
        { "euc two-byte and kana", 1, b("\xA4\xA2\x8E\xB6"), 0 },
        { "euc three-byte JIS X 0212", 1, b("\x8F\xA1\xA1"), -1 },
        { "euc lead then 0xff", 1, b("\xA4\xFF"), -1 },
        { "euc 0xa0", 1, b("\xA0\xA1"), -1 },
        { "utf8 valid", 2, b("a\xC3\xA9\xE3\x81\x82\xF0\x9F\x8E\xB5"), 0 },
        { "utf8 overlong passes", 2, b("\xC0\x80"), 0 },
        { "utf8 six bytes pass", 2, b("\xFC\x80\x80\x80\x80\x80"), 0 },
        { "utf8 lone continuation", 2, b("\x80"), -1 },
        { "utf8 cut short", 2, b("\xE3\x81"), -1 },
        { "utf8 0xfe", 2, b("\xFE"), -1 },
        { "utf16 anything", 3, u(u"\xD800"), 0 },
    };
    for (const Row& row : rows) {
        const Bytes s = z(row.code, row.text);
        qvt_error_clear();
        EXPECT_EQ(g_code_fn[static_cast<std::size_t>(row.code)].conv.check(s.data(), size(s)), row.result) << row.name;
        EXPECT_EQ(qvt_error_code(), row.result == 0 ? 0 : QVT_E_CODE_CHECK) << row.name;
    }
}

using Conv = qvt_code_conv _qbe_code_fn::*;

TEST(CharCode, Conversions)
{
    struct Row {
        const char* name;
        int code;
        Conv conv;
        Bytes in, out; // without terminators
    };
    const Conv zennum = &_qbe_code_fn::zennum_to_hannum, upp = &_qbe_code_fn::zenalp_upp_to_hanalp_upp,
               low = &_qbe_code_fn::zenalp_low_to_hanalp_low, lowUpp = &_qbe_code_fn::zenalp_low_to_zenalp_upp,
               uppLow = &_qbe_code_fn::zenalp_upp_to_zenalp_low, kata = &_qbe_code_fn::hankata_to_zenkata,
               hira = &_qbe_code_fn::zenhira_to_zenkata, sp = &_qbe_code_fn::zensp_to_hansp,
               tab = &_qbe_code_fn::tab_to_sp, toUpp = &_qbe_code_fn::hanalp_low_to_hanalp_upp,
               toLow = &_qbe_code_fn::hanalp_upp_to_hanalp_low;
    const Row rows[] = {
        { "sjis digits", 0, zennum, b("\x82\x4F\x82\x58x"), b("09x") },
        { "euc digits", 1, zennum, b("\xA3\xB0\xA3\xB9"), b("09") },
        { "utf8 digits", 2, zennum, b("\xEF\xBC\x90\xEF\xBC\x99"), b("09") },
        { "utf16 digits", 3, zennum, u(u"\uFF10\uFF19"), u(u"09") },
        { "sjis upper", 0, upp, b("\x82\x60\x82\x79"), b("AZ") },
        { "euc lower", 1, low, b("\xA3\xE1\xA3\xFA"), b("az") },
        { "utf8 upper", 2, upp, b("\xEF\xBC\xA1"), b("A") },
        { "utf16 lower", 3, low, u(u"\uFF41\uFF5A"), u(u"az") },
        { "sjis full lower to full upper", 0, lowUpp, b("\x82\x81"), b("\x82\x60") },
        { "euc full upper to full lower", 1, uppLow, b("\xA3\xC1"), b("\xA3\xE1") },
        { "utf8 full lower to full upper", 2, lowUpp, b("\xEF\xBD\x81"), b("\xEF\xBC\xA1") },
        { "utf16 full upper to full lower", 3, uppLow, u(u"\uFF3A"), u(u"\uFF5A") },
        { "sjis KA and voiced mark", 0, kata, b("\xB6\xDE"), b("\x83\x4B") },
        { "euc KA and voiced mark", 1, kata, b("\x8E\xB6\x8E\xDE"), b("\xA5\xAC") },
        { "utf8 KA and voiced mark", 2, kata, b("\xEF\xBD\xB6\xEF\xBE\x9E"), b("\xE3\x82\xAC") },
        { "utf16 KA and voiced mark", 3, kata, u(u"\uFF76\uFF9E"), u(u"\u30AC") },
        { "sjis HA and semi-voiced mark", 0, kata, b("\xCA\xDF"), b("\x83\x70") },
        { "sjis lone voiced mark", 0, kata, b("\xDE"), b("\x81\x4A") },
        { "euc lone voiced mark", 1, kata, b("\x8E\xDE"), b("\xA1\xAB") },
        { "utf8 lone voiced mark", 2, kata, b("\xEF\xBE\x9E"), b("\xE3\x82\x9B") },
        { "utf16 lone voiced mark", 3, kata, u(u"\uFF9E"), u(u"\u309B") },
        { "utf8 TA and voiced mark carries", 2, kata, b("\xEF\xBE\x80\xEF\xBE\x9E"), b("\xE3\x83\x80") },
        { "sjis kana doubles in length", 0, kata, b("\xB1\xB2"), b("\x83\x41\x83\x43") },
        { "sjis two-byte untouched", 0, kata, b("\x82\xA0"), b("\x82\xA0") },
        { "sjis hiragana low", 0, hira, b("\x82\x9F\x82\xDD"), b("\x83\x40\x83\x7E") },
        { "sjis hiragana high skips 0x7f", 0, hira, b("\x82\xDE\x82\xF2"), b("\x83\x80\x83\x94") },
        { "euc hiragana", 1, hira, b("\xA4\xA1\xA4\xF3"), b("\xA5\xA1\xA5\xF3") },
        { "utf8 hiragana", 2, hira, b("\xE3\x81\x81\xE3\x81\xA0\xE3\x82\x94"),
            b("\xE3\x82\xA1\xE3\x83\x80\xE3\x83\xB4") },
        { "utf16 hiragana U+3094 stays", 3, hira, u(u"\u3041\u3094"), u(u"\u30A1\u3094") },
        { "sjis two ideographic spaces", 0, sp, b("a\x81\x40\x81\x40"), b("a ") },
        { "sjis after a space", 0, sp, b(" \x81\x40"), b(" ") },
        { "euc two ideographic spaces", 1, sp, b("\xA1\xA1\xA1\xA1"), b(" ") },
        { "utf8 two ideographic spaces", 2, sp, b("\xE3\x80\x80\xE3\x80\x80"), b("  ") },
        { "utf16 two ideographic spaces", 3, sp, u(u"\u3000\u3000"), u(u"  ") },
        { "tab", 0, tab, b("a\tb"), b("a b") },
        { "utf16 tab", 3, tab, u(u"\t"), u(u" ") },
        { "sjis case keeps second bytes", 0, toUpp, b("a\x82\x61z"), b("A\x82\x61Z") },
        { "euc to lower", 1, toLow, b("AbZ"), b("abz") },
        { "utf8 to upper, multi-byte kept", 2, toUpp, b("\xC3\xA9z"), b("\xC3\xA9Z") },
        { "utf16 to lower", 3, toLow, u(u"AZ\u00C0"), u(u"az\u00C0") },
    };
    for (const Row& row : rows) {
        const Bytes in = z(row.code, row.in);
        Bytes dst(64, 0xEE);
        const auto fn = g_code_fn[static_cast<std::size_t>(row.code)].conv.*row.conv;
        const int n = fn(in.data(), size(in), dst.data(), size(dst));
        const Bytes expected = z(row.code, row.out);
        EXPECT_EQ(n, size(row.out)) << row.name;
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + size(expected)), expected)
            << row.name << ": " << hex(Bytes(dst.begin(), dst.begin() + size(expected)));
    }
}

TEST(CharCode, ConversionsStopAtTheirDestination)
{
    // Half-width kana double in SJIS: four of them fill nine bytes as four
    // full-width characters and a terminator, a fifth is cut.
    const Bytes in = z(0, b("\xB1\xB2\xB3\xB4\xB5"));
    Bytes dst(12, 0xEE);
    const int n = g_code_fn[0].conv.hankata_to_zenkata(in.data(), size(in), dst.data(), 9);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(dst[8], 0);
    EXPECT_EQ(dst[9], 0xEE);
    Bytes tiny(2, 0xEE);
    EXPECT_EQ(g_code_fn[3].conv.tab_to_sp(in.data(), size(in), tiny.data(), 1), -1);
    EXPECT_EQ(tiny[0], 0xEE);
}

std::string iconvBytes(const char* to, const std::string& utf8)
{
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string in = utf8, out(16, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1))
        return {};
    out.resize(out.size() - ol);
    return out;
}

// Every half-width katakana: its full-width form against Qt's compatibility
// decomposition, and the SJIS and EUC bytes the conversion writes against
// glibc's converters.
TEST(CharCode, KatakanaTablesAgreeWithTheSystem)
{
    for (std::uint16_t half = 0xFF61; half <= 0xFF9F; ++half) {
        const std::uint16_t full = qvt_code_hankata_full(half);
        if (half < 0xFF9E) {
            const QString nfkc = QString(QChar(half)).normalized(QString::NormalizationForm_KC);
            ASSERT_EQ(nfkc.size(), 1) << std::hex << half;
            EXPECT_EQ(nfkc.at(0).unicode(), full) << std::hex << half;
        }
        const std::string utf8 = QString(QChar(full)).toStdString();
        const std::string sjis = iconvBytes("SHIFT_JIS", utf8), euc = iconvBytes("EUC-JP", utf8);
        ASSERT_EQ(sjis.size(), 2u) << std::hex << half;
        ASSERT_EQ(euc.size(), 2u) << std::hex << half;

        // The conversions of the lone half-width letter.
        const Bytes inSjis = z(0, Bytes { static_cast<std::uint8_t>(half - 0xFF61 + 0xA1) });
        const Bytes inEuc = z(1, Bytes { 0x8E, static_cast<std::uint8_t>(half - 0xFF61 + 0xA1) });
        Bytes out(8, 0);
        ASSERT_EQ(g_code_fn[0].conv.hankata_to_zenkata(inSjis.data(), size(inSjis), out.data(), 8), 2);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 2), sjis) << std::hex << half;
        ASSERT_EQ(g_code_fn[1].conv.hankata_to_zenkata(inEuc.data(), size(inEuc), out.data(), 8), 2);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 2), euc) << std::hex << half;
    }
}

} // namespace
