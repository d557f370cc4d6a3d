// The keyword tree: the Part's rotations and examples, the typing search and
// taking characters back, deletes that lower every count they raised, the
// refusals, and generated SJIS titles against a naive word-prefix scan
// across reopening under tiny caches, with dump round trips.

#include "legacy/engine/btindex.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/cursor.h"
#include "legacy/engine/dumpfile.h"
#include "legacy/engine/keywordtree.h"

#include "indextestsupport.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace qbe;
using qbetest::u32;
using qbetest::u32Of;

namespace
{

using Rows = std::vector<std::uint32_t>;

const std::uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.c_str());
}

TEST(KeywordRotations, ThePartsExamples)
{
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, int>> rotations;
    };
    for (const Case& c : {
             Case { "RED HOT CHILI", { { "CHILI", 0 }, { "HOTCHILI", 0 }, { "REDHOTCHILI", 0 } } },
             Case { "AB ABC", { { "ABABC", 0 }, { "ABC", 2 } } },
             Case { "   ", {} },
             Case { "", {} },
             Case { "  B  A ", { { "A", 0 }, { "BA", 0 } } },
             Case { "A A A", { { "A", 0 }, { "AA", 1 }, { "AAA", 2 } } },
         }) {
        std::array<qvt_kt_rotation, QVT_KT_MAX_ROTATIONS> items {};
        const int count = qvt_kt_rotate_data(bytes(c.text), &items);
        ASSERT_EQ(count, static_cast<int>(c.rotations.size())) << c.text;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(items[static_cast<std::size_t>(i)].text.data())),
                c.rotations[static_cast<std::size_t>(i)].first)
                << c.text;
            EXPECT_EQ(items[static_cast<std::size_t>(i)].shared, c.rotations[static_cast<std::size_t>(i)].second)
                << c.text;
        }
    }
}

class KeywordTreeTest : public qbetest::WorkspaceFixture
{
protected:
    int language() const override { return QVT_CODE_SJIS; }
    void make(const char* name = "kt")
    {
        _qbe_idx_info info = keyword();
        ASSERT_EQ(qbe_cre_idx(m_wks.get(), name, &info), 0) << qvt_error_code();
        open(name);
    }
    static _qbe_idx_info keyword()
    {
        _qbe_idx_info info;
        info.type = 2;
        info.idSize = 4;
        info.keyType = 9;
        info.keyLength = 127;
        return info;
    }
    void open(const char* name = "kt")
    {
        m_idx = qbe_opn_idx(m_wks.get(), name, 0);
        ASSERT_TRUE(m_idx) << qvt_error_code();
    }
    void TearDown() override
    {
        m_search.reset();
        m_idx.reset();
        WorkspaceFixture::TearDown();
    }
    int add(std::uint32_t row, const std::string& text)
    {
        const auto id = u32(row);
        const std::uint8_t* keys[] = { bytes(text), nullptr };
        return qbe_ins_dat(m_idx.get(), keys, id.data(), 4);
    }
    int remove(std::uint32_t row, const std::string& text)
    {
        const auto id = u32(row);
        const std::uint8_t* keys[] = { bytes(text), nullptr };
        return qbe_del_dat(m_idx.get(), keys, id.data());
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
            EXPECT_EQ(length, 4);
            out.push_back(u32Of(row));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The rows of a prefix, through a cursor as a typing search prepares it.
    Rows find(const std::string& prefix)
    {
        const std::uint8_t* values[] = { bytes(prefix), nullptr };
        return rows(prefix.empty() ? qbe_pre_all(m_idx.get()) : qvt_cur_prepare(m_idx.get(), QVT_COND_PREFIX, values));
    }
    struct Step {
        bool matched = false;
        int count = 0;
        std::string next;
    };
    Step step(int mode, char character = 0)
    {
        std::array<std::uint8_t, 257> next {};
        Step s;
        s.matched = qbe_sch_ton(m_idx.get(), &m_search, static_cast<std::uint8_t>(character), mode, next.data(),
                        static_cast<int>(next.size()), &s.count)
            != nullptr;
        s.next = reinterpret_cast<const char*>(next.data());
        return s;
    }
    std::string typed() const { return reinterpret_cast<const char*>(m_search->typed.data()); }
    // The live rows of the tree's store, from its printed statistics.
    long liveNodes()
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(qvt_kt_idx_debug(m_idx.get()), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::size_t at = out.find("use row count   : ");
        return at == std::string::npos ? -1 : std::stol(out.substr(at + 18));
    }

    IndexHandle m_idx;
    KtSearch m_search;
};

TEST_F(KeywordTreeTest, FindsRowsByTheStartOfAnyWord)
{
    make();
    ASSERT_EQ(add(5, "RED HOT CHILI"), 0) << qvt_error_code();
    ASSERT_EQ(add(6, "AB ABC"), 0) << qvt_error_code();
    ASSERT_EQ(add(7, "   "), 0) << qvt_error_code();
    struct Case {
        std::string prefix;
        Rows expected;
    };
    for (const Case& c : { Case { "HOTC", { 5 } }, Case { "REDH", { 5 } }, Case { "OT", {} }, Case { "C", { 5 } },
             Case { "CHILI", { 5 } }, Case { "CHILIS", {} }, Case { "AB", { 6 } }, Case { "ABC", { 6 } },
             Case { "ABA", { 6 } }, Case { "B", {} }, Case { "", { 5, 6 } }, Case { std::string(130, 'A'), {} } })
        EXPECT_EQ(find(c.prefix), c.expected) << c.prefix;
    // The spaces-only text counts as a row of the tree, with no rotation.
    EXPECT_TRUE(step(QVT_KT_START).matched);
    EXPECT_EQ(step(QVT_KT_START).count, 3);
    _qbe_idx_info info;
    EXPECT_EQ(qbe_get_ixi(m_wks.get(), "kt", &info), 0);
    EXPECT_EQ(info.type, 2);
}

TEST_F(KeywordTreeTest, TypingCountsAndProposesTheNextCharacters)
{
    make();
    ASSERT_EQ(add(5, "RED HOT CHILI"), 0);
    const Step start = step(QVT_KT_START);
    EXPECT_TRUE(start.matched);
    EXPECT_EQ(start.count, 1);
    EXPECT_EQ(start.next, "CHR");
    const Step h = step(QVT_KT_TYPE, 'H');
    EXPECT_TRUE(h.matched);
    EXPECT_EQ(h.count, 1);
    EXPECT_EQ(h.next, "O");
    const Step o = step(QVT_KT_TYPE, 'O');
    EXPECT_TRUE(o.matched);
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(o.next, "T");
    const Step x = step(QVT_KT_TYPE, 'X');
    EXPECT_FALSE(x.matched);
    EXPECT_EQ(qvt_error_code(), 150012);
    EXPECT_EQ(x.count, 0);
    EXPECT_EQ(x.next, "");
    EXPECT_EQ(typed(), "HO");
    EXPECT_EQ(m_search->matched, 0u);
    EXPECT_EQ(m_search->depth, 2);
    EXPECT_EQ(rows(qbe_pre_ktc(m_search.get())), (Rows { 5 }));
    // Through a long label and back.
    for (char c : std::string("TCHIL")) {
        ASSERT_TRUE(step(QVT_KT_TYPE, c).matched) << c;
    }
    EXPECT_EQ(step(QVT_KT_TYPE, 'I').next, "");
    EXPECT_EQ(typed(), "HOTCHILI");
    EXPECT_EQ(step(QVT_KT_BACKSPACE).next, "I");
    EXPECT_EQ(step(QVT_KT_BACKSPACE).next, "L");
    EXPECT_EQ(typed(), "HOTCHI");
    EXPECT_TRUE(step(QVT_KT_TYPE, 'L').matched);
    EXPECT_FALSE(step(QVT_KT_TYPE, 'X').matched);
    // Refusals.
    KtSearch none;
    std::array<std::uint8_t, 8> next {};
    int count = -1;
    EXPECT_FALSE(qbe_sch_ton(nullptr, &m_search, 'A', 0, next.data(), 8, &count));
    EXPECT_EQ(qvt_error_code(), 180005);
    EXPECT_FALSE(qbe_sch_ton(m_idx.get(), &none, 'A', 0, next.data(), 8, &count));
    EXPECT_EQ(qvt_error_code(), 180005);
    _qbe_idx_info info = btree(1);
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "b", &info), 0);
    IndexHandle other = qbe_opn_idx(m_wks.get(), "b", 0);
    ASSERT_TRUE(other);
    EXPECT_FALSE(qbe_sch_ton(other.get(), &none, 0, QVT_KT_START, next.data(), 8, &count));
    EXPECT_EQ(qvt_error_code(), 180009);
    qbe_ton_end(std::move(m_search));
}

TEST_F(KeywordTreeTest, StatisticsCountTheNodes)
{
    make();
    ASSERT_EQ(add(5, "RED HOT CHILI"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(qvt_kt_idx_debug(m_idx.get()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The root, the top node and two wide nodes below each of C, H and R;
    // the labels LI, CHILI and HOTCHILI.
    EXPECT_EQ(out.substr(0, out.find("\n  *** vrow stat ***")),
        "-------- separate node status\nnode counts       :8\nnode total size   :5695\n"
        "-------- string node status\nnode counts       :3\nnode total size   :45\n\n"
        "-------- node average size\nseparate node     :711.9\nstring node       :15.0\n");
    EXPECT_NE(out.find("  use row count   : 11\n"), std::string::npos) << out;
}

// A two-byte label left by a backspace from below it: the next byte of the
// label is the one proposed, and typing it matches.
TEST_F(KeywordTreeTest, TakingBackIntoAShortLabelKeepsItsPosition)
{
    make();
    ASSERT_EQ(add(1, "QQQABZ"), 0);
    ASSERT_EQ(add(2, "QQQAB"), 0);
    ASSERT_TRUE(step(QVT_KT_START).matched);
    for (char c : std::string("QQQABZ"))
        ASSERT_TRUE(step(QVT_KT_TYPE, c).matched) << c;
    EXPECT_EQ(step(QVT_KT_BACKSPACE).next, "Z");
    const Step back = step(QVT_KT_BACKSPACE);
    EXPECT_EQ(back.next, "B");
    EXPECT_EQ(back.count, 2);
    EXPECT_FALSE(step(QVT_KT_TYPE, 'A').matched);
    const Step b = step(QVT_KT_TYPE, 'B');
    EXPECT_TRUE(b.matched);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.next, "Z");
}

TEST_F(KeywordTreeTest, DeletingARowLowersEveryCountItRaised)
{
    make();
    const long empty = liveNodes();
    EXPECT_EQ(empty, 1);
    for (const std::string text : { "RED HOT CHILI", "AB ABC", "A A A", "  " }) {
        ASSERT_EQ(add(5, text), 0) << text;
        ASSERT_EQ(add(9, "HOTEL"), 0);
        EXPECT_EQ(step(QVT_KT_START).count, 2) << text;
        const auto id = u32(5);
        if (text == "AB ABC") {
            ASSERT_EQ(qbe_del_ids(m_idx.get(), id.data(), 1), 0) << qvt_error_code();
        } else {
            ASSERT_EQ(remove(5, text), 0) << text << " " << qvt_error_code();
        }
        EXPECT_EQ(find(""), (Rows { 9 })) << text;
        ASSERT_EQ(remove(9, "HOTEL"), 0);
        const Step start = step(QVT_KT_START);
        EXPECT_EQ(start.count, 0) << text;
        EXPECT_EQ(start.next, "") << text;
        EXPECT_EQ(liveNodes(), empty) << text;
    }
    // A row that does not hold the text: nothing changes.
    ASSERT_EQ(add(5, "RED HOT CHILI"), 0);
    EXPECT_EQ(remove(6, "RED HOT CHILI"), -1);
    EXPECT_EQ(remove(5, "RED HOT"), -1);
    EXPECT_EQ(find("HOTC"), (Rows { 5 }));
    EXPECT_EQ(step(QVT_KT_START).count, 1);
    ASSERT_EQ(remove(5, "RED HOT CHILI"), 0);
    EXPECT_EQ(liveNodes(), empty);
}

// A row entered with a second text holding some of the first one's rotations:
// those are counted once, so deleting the row leaves nothing behind.
TEST_F(KeywordTreeTest, RotationsARowHoldsAlreadyAreCountedOnce)
{
    make();
    const long empty = liveNodes();
    struct Case {
        std::string first;
        std::string second;
        std::string shared;
    };
    for (const Case& c :
        { Case { "AB CD", "A CD", "CD" }, Case { "B CD", "AB CD", "CD" }, Case { "AB CD EF", "A CD EF", "CDEF" } }) {
        ASSERT_EQ(add(5, c.first), 0) << c.first;
        ASSERT_EQ(add(5, c.second), 0) << c.second;
        ASSERT_TRUE(step(QVT_KT_START).matched);
        Step last;
        for (char ch : c.shared)
            last = step(QVT_KT_TYPE, ch);
        EXPECT_TRUE(last.matched) << c.second;
        EXPECT_EQ(last.count, 1) << c.second;
        EXPECT_EQ(find(c.shared), (Rows { 5 })) << c.second;
        const auto id = u32(5);
        ASSERT_EQ(qbe_del_ids(m_idx.get(), id.data(), 1), 0) << qvt_error_code();
        EXPECT_EQ(find(""), Rows {}) << c.second;
        EXPECT_EQ(step(QVT_KT_START).count, 0) << c.second;
        EXPECT_EQ(liveNodes(), empty) << c.second;
    }
}

// Refused before anything changes, or left as it is: the counts stay right.
TEST_F(KeywordTreeTest, InsertionsCheckedBeforeTheyChangeAnything)
{
    _qbe_idx_info info = keyword();
    info.keyLength = 8;
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "short", &info), 0);
    open("short");
    ASSERT_EQ(add(1, "RED HOT"), 0);
    EXPECT_EQ(add(2, "REDHOT CHILI"), -1);
    EXPECT_EQ(qvt_error_code(), 150013);
    EXPECT_EQ(add(1, "RED HOT"), 0);
    EXPECT_EQ(step(QVT_KT_START).count, 1);
    EXPECT_EQ(step(QVT_KT_TYPE, 'R').count, 1);
    EXPECT_EQ(find("RE"), (Rows { 1 }));
    ASSERT_EQ(remove(1, "RED HOT"), 0);
    EXPECT_EQ(step(QVT_KT_START).count, 0);
    EXPECT_EQ(step(QVT_KT_START).next, "");
    EXPECT_EQ(find(""), Rows {});
}

TEST_F(KeywordTreeTest, Refusals)
{
    _qbe_idx_info info = keyword();
    info.keyType = 6;
    EXPECT_EQ(qbe_cre_idx(m_wks.get(), "k1", &info), -1);
    EXPECT_EQ(qvt_error_code(), 150005);
    info = keyword();
    info.keyLength = 128;
    EXPECT_EQ(qbe_cre_idx(m_wks.get(), "k2", &info), -1);
    EXPECT_EQ(qvt_error_code(), 150013);
    make();
    EXPECT_EQ(add(1, std::string(128, 'A')), -1);
    EXPECT_EQ(qvt_error_code(), 150013);
    EXPECT_EQ(add(1, "\x81\x7f"), -1);
    EXPECT_EQ(qvt_error_code(), 131001);
    EXPECT_EQ(add(1, std::string(127, 'A')), 0) << qvt_error_code();
    EXPECT_EQ(add(2, "\x83\x41\x83\x43 \xb1"), 0) << qvt_error_code();
    EXPECT_EQ(find("\xb1"), (Rows { 2 }));
    const std::uint8_t* keys[] = { bytes("A"), nullptr };
    EXPECT_EQ(qvt_idx_delete(m_idx.get(), keys, nullptr, 0), -1);
    EXPECT_EQ(qvt_error_code(), 180011);
    EXPECT_EQ(qbe_set_sfn(m_idx.get(), nullptr, nullptr), -1);
    EXPECT_EQ(qvt_error_code(), 180011);
    EXPECT_FALSE(qbe_pre_ktc(nullptr));
    EXPECT_EQ(qvt_error_code(), 180005);
}

// A dump whose marks or ids do not fit its rotations is refused: imported, it
// would count rows the inner tree does not hold and lose paths on delete.
TEST_F(KeywordTreeTest, DumpsWithMarksThatDoNotFitAreRefused)
{
    make();
    ASSERT_EQ(add(1, "AB CD"), 0);
    ASSERT_EQ(add(2, "CD"), 0);
    m_idx.reset();
    ASSERT_EQ(qbe_cls_wks(std::move(m_wks)), 0);
    const std::string good = folder() + "/good.dump";
    ASSERT_EQ(qbe_exp_dmp(workspace().c_str(), nullptr, good.c_str(), "fio"), 0) << qvt_error_code();
    const auto bytes = qbetest::readBytes(good);
    // The "CD" entry: marker, length 3, the key, two ids of a row and a mark.
    const std::vector<std::uint8_t> entry { 1, 3, 0, 'C', 'D', 0, 2, 0, 0, 0 };
    const auto at = std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end());
    ASSERT_NE(at, bytes.end());
    const std::size_t ids = static_cast<std::size_t>(at - bytes.begin()) + entry.size();
    ASSERT_EQ(u32Of(bytes.data() + ids), 1u);
    ASSERT_EQ(bytes[ids + 4], 0x00);
    ASSERT_EQ(u32Of(bytes.data() + ids + 5), 2u);
    ASSERT_EQ(bytes[ids + 9], 0x80);
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> put;
    };
    for (const Case& c : { Case { "a later rotation marked first", ids + 4, { 0x80 } },
             Case { "a wrong shared count", ids + 4, { 0x01 } },
             Case { "a first rotation not marked", ids + 9, { 0x00 } },
             Case { "a first rotation sharing bytes", ids + 9, { 0x81 } },
             Case { "a row twice under one key", ids + 5, { 1, 0, 0, 0, 0x00 } },
             Case { "keys out of order", ids - 7, { 'A', 'A' } } }) {
        auto mutated = bytes;
        std::copy(c.put.begin(), c.put.end(), mutated.begin() + static_cast<long>(c.at));
        const std::string dump = folder() + "/bad.dump";
        qbetest::writeBytes(dump, mutated);
        const std::string target = workspace(std::string("bad") + std::to_string(c.at) + c.what[2]);
        EXPECT_EQ(qbe_imp_dmp(target.c_str(), dump.c_str(), "fio"), -1) << c.what;
        EXPECT_EQ(qvt_error_code(), QVT_E_BT_DUMP) << c.what;
    }
    const std::string copy = workspace("copy");
    ASSERT_EQ(qbe_imp_dmp(copy.c_str(), good.c_str(), "fio"), 0) << qvt_error_code();
    EXPECT_EQ(qbetest::inspectorFindings(copy), "");
}

class KeywordTreeUtf16Test : public qbetest::WorkspaceFixture
{
};

TEST_F(KeywordTreeUtf16Test, NeedsAnSjisWorkspace)
{
    _qbe_idx_info info;
    info.type = 2;
    info.keyType = 9;
    info.keyLength = 64;
    EXPECT_EQ(qbe_cre_idx(m_wks.get(), "kt", &info), -1);
    EXPECT_EQ(qvt_error_code(), 150014);
}

// Titles of SJIS words: ASCII syllables, full-width katakana and half-width
// katakana.
std::vector<std::string> titles(int count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const char* syllables[] = { "lo", "ve", "ni", "ght", "da", "nce", "blu", "fi", "re", "\x83\x41", "\x83\x4a",
        "\x83\x54", "\xb1", "\xb6", "\xbb", "am", "he", "art", "ci", "ty" };
    const std::size_t kinds = sizeof syllables / sizeof syllables[0];
    std::vector<std::string> words(400);
    for (auto& word : words) {
        const int parts = 1 + static_cast<int>(random() % 3);
        for (int p = 0; p < parts; ++p)
            word += syllables[random() % kinds];
    }
    std::vector<std::string> out(static_cast<std::size_t>(count));
    for (auto& title : out) {
        const int n = 1 + static_cast<int>(random() % 4);
        for (int w = 0; w < n; ++w) {
            if (w > 0)
                title += random() % 5 == 0 ? "  " : " ";
            title += words[random() % words.size()];
        }
    }
    return out;
}

// Rotations of a text as the naive scan sees them.
std::vector<std::string> naiveRotations(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string r;
        for (std::size_t k = i; k < words.size(); ++k)
            r += words[k];
        out.push_back(r);
    }
    return out;
}

TEST_F(KeywordTreeTest, GeneratedTitlesMatchANaiveScanAcrossReopeningAndDumps)
{
    make();
    const auto texts = titles(5000, 152);
    std::map<std::uint32_t, std::string> model;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(add(static_cast<std::uint32_t>(i + 1), texts[i]), 0) << texts[i] << " " << qvt_error_code();
        model[static_cast<std::uint32_t>(i + 1)] = texts[i];
    }
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) {
        auto it = model.begin();
        std::advance(it, static_cast<long>(random() % model.size()));
        ASSERT_EQ(remove(it->first, it->second), 0) << it->second << " " << qvt_error_code();
        model.erase(it);
    }
    auto check = [&](int queries) {
        for (int q = 0; q < queries; ++q) {
            // A prefix of a rotation of a stored title, cut on a character.
            auto it = model.begin();
            std::advance(it, static_cast<long>(random() % model.size()));
            const auto rotations = naiveRotations(it->second);
            if (rotations.empty())
                continue;
            const std::string& r = rotations[random() % rotations.size()];
            std::size_t cut = 1 + random() % std::min<std::size_t>(r.size(), 6);
            std::size_t at = 0;
            while (at < cut)
                at += (static_cast<unsigned char>(r[at]) >= 0x81 && static_cast<unsigned char>(r[at]) <= 0x9f) ? 2 : 1;
            const std::string prefix = r.substr(0, at);
            Rows expected;
            for (const auto& [row, text] : model) {
                for (const auto& rotation : naiveRotations(text)) {
                    if (rotation.compare(0, prefix.size(), prefix) == 0) {
                        expected.push_back(row);
                        break;
                    }
                }
            }
            ASSERT_EQ(find(prefix), expected) << prefix;
            // Typing the prefix byte by byte: counts and next characters.
            ASSERT_TRUE(step(QVT_KT_START).matched);
            Step last;
            for (char c : prefix) {
                last = step(QVT_KT_TYPE, c);
                ASSERT_TRUE(last.matched) << prefix;
            }
            std::set<char> next;
            for (const auto& [row, text] : model)
                for (const auto& rotation : naiveRotations(text))
                    if (rotation.size() > prefix.size() && rotation.compare(0, prefix.size(), prefix) == 0)
                        next.insert(rotation[prefix.size()]);
            EXPECT_EQ(last.count, static_cast<int>(expected.size())) << prefix;
            EXPECT_EQ(std::set<char>(last.next.begin(), last.next.end()), next) << prefix;
        }
    };
    check(150);
    EXPECT_EQ(step(QVT_KT_START).count, static_cast<int>(model.size()));
    m_search.reset();
    m_idx.reset();
    reopen(tinyCaches());
    open();
    check(40);
    m_search.reset();
    m_idx.reset();
    ASSERT_EQ(qbe_cls_wks(std::move(m_wks)), 0);
    const std::string first = folder() + "/first.dump";
    const std::string second = folder() + "/second.dump";
    ASSERT_EQ(qbe_exp_dmp(workspace().c_str(), nullptr, first.c_str(), "fio"), 0) << qvt_error_code();
    const std::string copy = workspace("copy");
    ASSERT_EQ(qbe_imp_dmp(copy.c_str(), first.c_str(), "fio"), 0) << qvt_error_code();
    ASSERT_EQ(qbe_exp_dmp(copy.c_str(), nullptr, second.c_str(), "fio"), 0) << qvt_error_code();
    EXPECT_EQ(qbetest::readBytes(first), qbetest::readBytes(second));
    EXPECT_EQ(qbetest::inspectorFindings(workspace()), "");
    EXPECT_EQ(qbetest::inspectorFindings(copy), "");
    m_wks = qbe_opn_wks(copy.c_str(), tinyCaches(), "fio");
    ASSERT_TRUE(m_wks);
    open();
    EXPECT_EQ(step(QVT_KT_START).count, static_cast<int>(model.size()));
    check(40);
}

} // namespace
