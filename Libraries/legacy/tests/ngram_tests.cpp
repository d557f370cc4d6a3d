// The full-text n-gram index: the Part's examples, field lists, the text
// count check, deletes, and every query of 1 to 4 characters against a naive
// substring scan over generated titles.

#include "legacy/engine/cursor.h"

#include "indextestsupport.h"

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace qbe;
using qbetest::u32;
using qbetest::u32Of;

namespace
{

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::uint32_t>;

Bytes utf16(const std::string& s)
{
    Bytes out;
    for (char c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

class NgramTest : public qbetest::WorkspaceFixture
{
protected:
    void make(int fields)
    {
        _qbe_idx_info info;
        info.type = 3;
        info.ft1 = 2;
        info.ft2 = static_cast<std::uint16_t>(fields);
        info.idSize = 4;
        info.keyType = 10;
        info.keyLength = 32;
        ASSERT_EQ(qbe_cre_idx(m_wks.get(), "ft", &info), 0) << qvt_error_code();
        m_idx = qbe_opn_idx(m_wks.get(), "ft", 0);
        ASSERT_TRUE(m_idx) << qvt_error_code();
    }
    void TearDown() override
    {
        m_idx.reset();
        WorkspaceFixture::TearDown();
    }

    int enter(std::uint32_t row, const std::vector<std::string>& texts, bool remove = false)
    {
        std::vector<Bytes> encoded;
        for (const auto& t : texts)
            encoded.push_back(utf16(t));
        std::vector<const std::uint8_t*> keys;
        for (const auto& e : encoded)
            keys.push_back(e.data());
        keys.push_back(nullptr);
        const auto id = u32(row);
        return remove ? qbe_del_dat(m_idx.get(), keys.data(), id.data())
                      : qbe_ins_dat(m_idx.get(), keys.data(), id.data(), 4);
    }

    Rows rows(CursorHandle cursor)
    {
        Rows out;
        EXPECT_TRUE(cursor) << qvt_error_code();
        if (!cursor)
            return out;
        EXPECT_EQ(qbe_exe_cur(cursor.get()), 0) << qvt_error_code();
        while (qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1) {
            const std::uint8_t* row = nullptr;
            int length = 0;
            EXPECT_EQ(qbe_get_dat(cursor.get(), &row, &length), 0);
            out.push_back(u32Of(row));
        }
        return out;
    }

    Rows find(const std::string& text, const std::int16_t* fields = nullptr)
    {
        const Bytes key = utf16(text);
        return rows(qbe_pre_ftc(m_idx.get(), key.data(), fields));
    }

    IndexHandle m_idx;
};

TEST_F(NgramTest, PiecesFollowOneAnother)
{
    make(2);
    ASSERT_EQ(enter(7, { "abcd", "" }), 0);
    ASSERT_EQ(enter(8, { "ab", "cd" }), 0);
    ASSERT_EQ(enter(9, { "xcx", "yyc" }), 0);
    struct Case {
        std::string query;
        Rows expected;
    };
    const Case cases[] = {
        { "bcd", { 7 } },
        { "bd", {} },
        { "abcd", { 7 } },
        { "d", { 7, 8 } },
        { "c", { 7, 8, 9 } },
        { "cd", { 7, 8 } },
        { "yc", { 9 } },
        { "abcde", {} },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(find(c.query), c.expected) << c.query;
    // Matches in field 1 only.
    const std::int16_t second[] = { 1, -1 };
    EXPECT_EQ(find("c", second), Rows({ 8, 9 }));
    EXPECT_EQ(find("cd", second), Rows({ 8 }));
    const std::int16_t none[] = { -1 };
    EXPECT_EQ(find("c", none), Rows({}));
    // All rows, once each.
    EXPECT_EQ(rows(qbe_pre_all(m_idx.get())), Rows({ 7, 8, 9 }));
}

TEST_F(NgramTest, AnEmptyIntersectionIsNoFailure)
{
    make(2);
    ASSERT_EQ(enter(7, { "abxx", "" }), 0);
    ASSERT_EQ(enter(8, { "xxcd", "" }), 0);
    // Both pieces are there, in different rows; a code left over from
    // earlier work does not make the empty answer a failure.
    qvt_error_set(QVT_E_NOMEM);
    EXPECT_EQ(find("abcd"), Rows({}));
}

TEST_F(NgramTest, TextCountMustMatchTheFields)
{
    make(8);
    EXPECT_EQ(enter(1, { "a", "b", "c", "d", "e", "f", "g" }), -1);
    EXPECT_EQ(qvt_error_code(), 150020);
    EXPECT_TRUE(rows(qbe_pre_all(m_idx.get())).empty());
    ASSERT_EQ(enter(1, { "a", "b", "c", "d", "e", "f", "g", "h" }), 0);
    EXPECT_EQ(find("h"), Rows({ 1 }));
    EXPECT_FALSE(qbe_pre_btc(m_idx.get(), QVT_COND_EQ, std::vector<const std::uint8_t*>({ nullptr }).data()));
}

TEST_F(NgramTest, DeletesRemoveEveryEntryOfTheRow)
{
    make(1);
    ASSERT_EQ(enter(3, { "hello" }), 0);
    ASSERT_EQ(enter(4, { "yellow" }), 0);
    ASSERT_EQ(enter(3, { "hello" }, true), 0);
    EXPECT_EQ(find("ello"), Rows({ 4 }));
    // Deleting again goes past the pairs already gone.
    EXPECT_EQ(enter(3, { "hello" }, true), 0) << qvt_error_code();
    // A row entered again under the same id inherits nothing.
    ASSERT_EQ(enter(3, { "zz" }), 0);
    EXPECT_EQ(find("ello"), Rows({ 4 }));
    EXPECT_EQ(find("z"), Rows({ 3 }));
    const Bytes x = utf16("x");
    const std::uint8_t* texts[] = { x.data(), nullptr };
    EXPECT_EQ(qbe_del_dat(m_idx.get(), texts, nullptr), -1);
}

TEST_F(NgramTest, EveryShortQueryMatchesASubstringScan)
{
    make(1);
    std::mt19937 random(153);
    const std::string alphabet = "abcd e";
    std::vector<std::string> titles(5000);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::size_t length = 1 + random() % 24;
        for (std::size_t c = 0; c < length; ++c)
            titles[i].push_back(alphabet[random() % alphabet.size()]);
        ASSERT_EQ(enter(static_cast<std::uint32_t>(i + 1), { titles[i] }), 0) << i;
    }
    // Some rows leave and come back with other titles.
    for (std::size_t i = 0; i < titles.size(); i += 7) {
        ASSERT_EQ(enter(static_cast<std::uint32_t>(i + 1), { titles[i] }, true), 0);
        titles[i] = titles[(i * 13) % titles.size()] + "e";
        ASSERT_EQ(enter(static_cast<std::uint32_t>(i + 1), { titles[i] }), 0);
    }
    std::vector<std::string> queries;
    const std::string letters = "abcde";
    for (std::size_t length = 1; length <= 4; ++length) {
        std::string q(length, 'a');
        std::vector<std::size_t> digit(length, 0);
        for (;;) {
            for (std::size_t d = 0; d < length; ++d)
                q[d] = letters[digit[d]];
            queries.push_back(q);
            std::size_t d = 0;
            while (d < length && ++digit[d] == letters.size())
                digit[d++] = 0;
            if (d == length)
                break;
        }
    }
    int mismatches = 0;
    for (const std::string& q : queries) {
        Rows expected;
        for (std::size_t i = 0; i < titles.size(); ++i)
            if (titles[i].find(q) != std::string::npos)
                expected.push_back(static_cast<std::uint32_t>(i + 1));
        if (find(q) != expected && ++mismatches < 5)
            ADD_FAILURE() << "query " << q;
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
