// The title order of the sort indexes: articles, the fold, the comparisons.
#include "legacy/engine/collation.h"
#include "legacy/engine/keycompare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace qbe;

// UTF-16 units with a terminator, as bytes.
std::vector<std::uint8_t> t(const std::u16string& s)
{
    std::vector<std::uint8_t> out(2 * s.size() + 2, 0);
    std::memcpy(out.data(), s.data(), 2 * s.size());
    return out;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

int comp(const std::u16string& a, const std::u16string& b)
{
    const auto x = t(a), y = t(b);
    return sign(lang_comp(nullptr, x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size())));
}

int complete(const std::u16string& a, const std::u16string& b)
{
    const auto x = t(a), y = t(b);
    return sign(
        lang_comp_complete(nullptr, x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size())));
}

int comp3(const std::u16string& a, const std::u16string& b)
{
    const auto x = t(a), y = t(b);
    return lang_comp3(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()));
}

TEST(Collation, Articles)
{
    const std::pair<std::u16string, int> rows[] = {
        { u"The Rivers", 4 }, { u"the rivers", 4 }, { u"Theory", 0 }, { u"  A Day", 4 }, { u"An End", 3 }, { u"AN", 0 },
        { u"A", 0 }, { u"THE ", 4 }, { u"   ", 3 }, { u"", 0 },
        { u"\u0154HE x", 4 }, // only the low byte of an upper-cased unit is looked at
    };
    for (const auto& [text, skip] : rows) {
        const auto s = t(text);
        EXPECT_EQ(ArticleStrtok(s.data(), static_cast<int>(s.size())), skip);
    }
}

TEST(Collation, Order)
{
    struct Row {
        const char* name;
        std::u16string a, b;
        int comp, complete, comp3;
    };
    const Row rows[] = {
        { "article skipped", u"The Rivers", u"Rivers", 0, -1, 1 },
        { "no article without a space", u"Theory", u"Ory", 1, 1, 1 },
        { "case", u"abc", u"ABC", 0, -1, 0 },
        { "accents", u"\u00E9t\u00E9", u"ETE", 0, -1, 0 },
        { "sharp s is one S", u"Stra\u00DFe", u"STRASE", 0, -1, 0 },
        { "N tilde is not folded", u"Ni\u00F1o", u"NI\u00D1O", 1, 1, 1 },
        { "ligature", u"\u00C6on", u"AEON", 0, -1, 0 },
        { "thorn", u"\u00DEor", u"THOR", 0, -1, 0 },
        { "middle dot ends the key", u"A\u00B7B", u"A\u00B7C", 0, 1, 0 },
        { "euro is a dollar", u"\u20AC5", u"$5", 0, -1, 0 },
        { "only the article sorts first", u"THE ", u"A", -1, -1, 1 },
        { "punctuation counts in the key", u"X/Y", u"XY", -1, 1, -1 },
        { "identical", u"Same", u"Same", 0, 0, 0 },
        { "micro sign folds to lower u", u"\u00B5", u"U", 1, 1, 1 },
        { "units above 0xff keep their value", u"\u0100", u"A", 1, 1, 1 },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(comp(row.a, row.b), row.comp) << row.name;
        EXPECT_EQ(comp(row.b, row.a), -row.comp) << row.name;
        EXPECT_EQ(complete(row.a, row.b), row.complete) << row.name;
        EXPECT_EQ(complete(row.b, row.a), -row.complete) << row.name;
        EXPECT_EQ(comp3(row.a, row.b), row.comp3) << row.name;
    }
    EXPECT_NE(comp3(u"The X", u"X"), 0);
    const auto same1 = t(u"The A"), same2 = t(u"A");
    EXPECT_EQ(lang_comp_path_comp(nullptr, same1.data(), 12, same1.data(), 12), 0);
    EXPECT_EQ(lang_comp_path_comp(nullptr, same1.data(), 12, same2.data(), 4), 0);
}

TEST(Collation, FoldAndItsBounds)
{
    std::vector<std::uint16_t> key(QVT_LANG_KEY_UNITS + 4, 0xEEEE);
    const auto s = t(u"\u00E6b\u00B7c");
    lang_fold(key.data(), s.data(), static_cast<int>(s.size()));
    const std::vector<std::uint16_t> expected = { 'A', 'E', 'B', 0, 'C', 0 };
    EXPECT_EQ(std::vector<std::uint16_t>(key.begin(), key.begin() + 6), expected);

    // 300 units: the first 255 fold, a pair at the last position keeps its
    // first letter, and nothing is written past the key's 257 units.
    std::u16string longText(253, u'a');
    longText += u"\u00C6\u00C6";
    longText += std::u16string(45, u'z');
    const auto l = t(longText);
    lang_fold(key.data(), l.data(), static_cast<int>(l.size()));
    EXPECT_EQ(key[253], 'A');
    EXPECT_EQ(key[254], 'E');
    EXPECT_EQ(key[255], 'A');
    EXPECT_EQ(key[256], 0);
    EXPECT_EQ(key[257], 0xEEEE);
    // A text beyond 255 units compares by its first 255.
    std::u16string a(255, u'q'), b(255, u'q');
    a += u"a";
    b += u"b";
    EXPECT_EQ(comp(a, b), 0);

    // Without a terminator the buffer's end stops the reading.
    const std::u16string raw = u"abc";
    std::vector<std::uint8_t> unterminated(6);
    std::memcpy(unterminated.data(), raw.data(), 6);
    const auto abc = t(u"ABC");
    EXPECT_EQ(lang_comp(nullptr, unterminated.data(), 6, abc.data(), 8), 0);
    EXPECT_EQ(lang_comp(nullptr, unterminated.data(), 4, abc.data(), 8), -'C');

    EXPECT_EQ(ignorechar('/'), 1);
    EXPECT_EQ(ignorechar('a'), 0);
    EXPECT_EQ(ignorechar(0), 0);
    EXPECT_EQ(ignorechar(0x00E9), 0);
    EXPECT_EQ(IgnorCharCode('/'), 0);
    EXPECT_EQ(lang_conv(nullptr, 'a'), 0);
}

TEST(Collation, KeyCompareUsesTheCodeTable)
{
    // Text keys compare through the code's own comparison, bounded by the
    // key buffer.
    const auto a = t(u"abc"), b = t(u"abd");
    int out = 0;
    ASSERT_EQ(qvt_dt_cmp(3, 9, a.data(), b.data(), &out, 8), 0);
    EXPECT_LT(out, 0);
    ASSERT_EQ(qvt_dt_cmp(3, 10, a.data(), b.data(), &out, 4), 0);
    EXPECT_EQ(out, 0);
}

} // namespace
