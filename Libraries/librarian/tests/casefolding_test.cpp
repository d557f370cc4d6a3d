// The SQL functions that compare texts regardless of letter case in every
// alphabet, on a connection to a real library file: the case table, SQLite's
// LIKE results on every ASCII text, the LIKE rules for errors and NULLs,
// long texts, and that only direct calls reach them.
#include "librariantestsupport.h"

#include "librarian/casefolding.h"

#include <sqlite3.h>

#include <optional>
#include <random>

using namespace librarian;

namespace
{

using Text = std::optional<std::string>;

class CaseFolding : public librariantest::StorageTest
{
protected:
    void SetUp() override
    {
        connection = open(path("library/m.db"));
        handle = connection->getConnection();
    }

    // The row of `sql` with the texts bound (nullopt as NULL): its columns
    // as text ("NULL" for NULL) joined by " ", "done" when it yields no
    // row, or "error: " and SQLite's message.
    std::string run(const std::string& sql, const std::vector<Text>& values = {})
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return "error: " + std::string(sqlite3_errmsg(handle));
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i])
                sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i]->data(),
                    static_cast<int>(values[i]->size()), SQLITE_TRANSIENT);
        std::string row;
        const int stepped = sqlite3_step(statement);
        if (stepped == SQLITE_DONE) {
            row = "done";
        } else if (stepped == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row += (column ? " " : "") + (text ? std::string(text) : std::string("NULL"));
            }
        } else {
            row = "error: " + std::string(sqlite3_errmsg(handle));
        }
        sqlite3_finalize(statement);
        return row;
    }

    // Whether the text holds the word as the search looks for it: escaped,
    // between wildcards.
    std::string holds(const std::string& text, const std::string& word)
    {
        char escape = 0;
        const std::string pattern = "%" + connection->escapeWildcardsForLike(word, escape) + "%";
        return escape ? run("SELECT CASEFOLD_LIKE(?, ?, ?)", { text, pattern, std::string(1, escape) })
                      : run("SELECT CASEFOLD_LIKE(?, ?)", { text, pattern });
    }

    std::unique_ptr<DatabaseConnectionSqlite> connection;
    sqlite3* handle = nullptr;
};

TEST_F(CaseFolding, LettersOfEveryAlphabetMatchRegardlessOfCase)
{
    // Simple case folding, one character for one: accents stay, "ẞ" folds
    // to "ß" but "ß" does not become "ss", the Turkish dotted "İ" and
    // dotless "ı" fold to themselves (neither matches "i" nor "I"), the
    // titlecase digraph "ǅ" folds like "Ǆ" and "ǆ", and the final sigma "ς"
    // like "Σ" and "σ".
    struct Case {
        std::string text;
        std::string word;
        bool matches;
    };
    const std::vector<Case> cases {
        { "CAFÉ", "café", true },
        { "café", "CAFÉ", true },
        { "Café", "cAFÉ", true },
        { "CAFÉ", "cafe", false },
        { "Cafe", "CAFÉ", false },
        { "ΣΟΦΊΑ", "σοφία", true },
        { "σοφία", "ΣΟΦΊΑ", true },
        { "ΣΟΦΊΑ", "σοφια", false },
        { "ΟΔΟΣ", "\u03bf\u03b4\u03bf\u03c2", true },
        { "\u03bf\u03b4\u03bf\u03c2", "ΟΔΟΣ", true },
        { "ǅemal", "ǆ", true },
        { "ǅemal", "Ǆ", true },
        { "ǆemal", "ǅEMAL", true },
        { "Straße", "STRAẞE", true },
        { "STRAẞE", "straße", true },
        { "Straße", "SS", false },
        { "Straße", "ss", false },
        { "STRASSE", "ß", false },
        { "STRASSE", "ss", true },
        { "İstanbul", "İSTANBUL", true },
        { "İstanbul", "istanbul", false },
        { "İstanbul", "I", false },
        { "ıstanbul", "ISTANBUL", false },
        { "ıstanbul", "ı", true },
        { "Istanbul", "i", true },
        { "300 \u212A", "k", true },
        { "Привет", "пРИВЕТ", true },
        { "Ǉubljana", "ǈ", true },
        // Literal wildcards and escape characters.
        { "100% pure", "100%", true },
        { "1000 pure", "100%", false },
        { "a_b", "a_b", true },
        { "axb", "a_b", false },
        { "back\\slash", "\\", true },
        { "back\\slash", "k\\s", true },
        { "backslash", "\\", false },
        { "\\!%", "\\!%", true },
        { "\\!x", "\\!%", false },
        { "§\\!%_", "§\\!%_", true },
        { "§\\!%x", "§\\!%_", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(holds(c.text, c.word), c.matches ? "1" : "0") << c.text << " / " << c.word;

    EXPECT_EQ(run("SELECT CASEFOLD('ÀÉÎ ΣΟΦΊΑ ǅ ẞ İ I ς')"), "àéî σοφία ǆ ß İ i σ");
    EXPECT_EQ(run("SELECT CASEFOLD(?) = CASEFOLD(?)", { std::string("ΣΟΦΊΑ"), std::string("σοφία") }), "1");
    EXPECT_EQ(run("SELECT CASEFOLD(?) = CASEFOLD(?)", { std::string("STRASSE"), std::string("Straße") }), "0");
}

// Texts and patterns of ASCII letters, wildcards, escape candidates and
// characters without another case in them: the same results as SQLite's
// LIKE and its UPPER equality. (SQLite reads bytes that are no UTF-8 its
// own way; the texts here are well-formed.)
TEST_F(CaseFolding, TextsWithoutOtherCasesGiveSqlitesResults)
{
    const std::vector<std::string> alphabet { "a", "A", "b", "%", "_", "\\", "!", "é", "€", "§" };
    std::mt19937 random(20240611);
    const auto word = [&](std::size_t longest) {
        std::string text;
        for (std::size_t length = random() % (longest + 1); length > 0; --length)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    const std::vector<Text> escapes { std::nullopt, "\\", "!", "%", "_", "a", "é", "\xC2" };
    for (int i = 0; i < 20000; ++i) {
        const std::string text = word(7);
        const std::string pattern = word(5);
        const Text escape = escapes[static_cast<std::size_t>(i) % escapes.size()];
        const std::string result = escape
            ? run("SELECT CASEFOLD_LIKE(?1, ?2, ?3), ?1 LIKE ?2 ESCAPE ?3", { text, pattern, escape })
            : run("SELECT CASEFOLD_LIKE(?1, ?2), ?1 LIKE ?2", { text, pattern });
        ASSERT_TRUE(result == "0 0" || result == "1 1")
            << result << " for " << text << " LIKE " << pattern << " ESCAPE " << escape.value_or("(none)");
        const std::string equal = run("SELECT CASEFOLD(?1) = CASEFOLD(?2), UPPER(?1) = UPPER(?2)", { text, pattern });
        ASSERT_TRUE(equal == "0 0" || equal == "1 1") << equal << " for " << text << " = " << pattern;
    }
}

TEST_F(CaseFolding, ErrorsAndNullsFollowSqlitesLike)
{
    for (const Text& escape : std::vector<Text> { std::string("ab"), std::string(), std::nullopt }) {
        const std::string ours = run("SELECT CASEFOLD_LIKE('a', 'a', ?)", { escape });
        EXPECT_EQ(ours, run("SELECT 'a' LIKE 'a' ESCAPE ?", { escape }));
        EXPECT_EQ(ours, escape ? "error: ESCAPE expression must be a single character" : "NULL");
    }
    EXPECT_EQ(run("SELECT CASEFOLD_LIKE(NULL, 'a'), CASEFOLD_LIKE('a', NULL), CASEFOLD(NULL), CASEFOLD(12)"),
        "NULL NULL NULL 12");
    EXPECT_EQ(run("SELECT CASEFOLD_LIKE(123, '%2%'), CASEFOLD_LIKE(1.5, '1._')"), "1 1");
    // An escape character at the end of the pattern matches nothing.
    EXPECT_EQ(run("SELECT CASEFOLD_LIKE('a', 'a!', '!'), CASEFOLD_LIKE('ab', '%!', '!')"), "0 0");

    const int limit = sqlite3_limit(handle, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 8);
    EXPECT_EQ(run("SELECT CASEFOLD_LIKE('abc', '%abcdefgh%')"), "error: LIKE or GLOB pattern too complex");
    EXPECT_EQ(run("SELECT CASEFOLD_LIKE('abc', '%abc%')"), "1");
    sqlite3_limit(handle, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, limit);
}

// A text of four million characters against patterns of 40 000 that nearly
// occur everywhere: a search that tried every position would compare 10^11
// characters.
TEST_F(CaseFolding, LongTextsAreMatchedInLinearTime)
{
    const std::string text = std::string(1 << 22, 'a') + "B";
    const std::string run40000(40000, 'A');
    struct Case {
        std::string pattern;
        std::string matches;
    };
    for (const Case& c : std::vector<Case> {
             { "%" + run40000 + "b%", "1" },
             { "%" + run40000 + "c%", "0" },
             { "a%" + run40000 + "c%b", "0" },
             { "a%" + run40000.substr(20000) + "%" + run40000.substr(20000) + "b", "1" },
             { "_%" + run40000 + "B", "1" },
         })
        EXPECT_EQ(run("SELECT CASEFOLD_LIKE(?, ?)", { text, c.pattern }), c.matches) << c.pattern.substr(0, 3);
    EXPECT_EQ(run("SELECT length(CASEFOLD(?)) = length(?)", { text, text }), "1");
}

TEST_F(CaseFolding, OnlyDirectCallsReachTheFunctions)
{
    EXPECT_EQ(run("CREATE VIEW Folded AS SELECT CASEFOLD('A') AS a"), "done");
    EXPECT_EQ(run("SELECT a FROM Folded"), "error: unsafe use of CASEFOLD()");
    EXPECT_EQ(run("CREATE TABLE W (t TEXT)"), "done");
    EXPECT_EQ(run("CREATE TRIGGER Fold AFTER INSERT ON W BEGIN SELECT CASEFOLD_LIKE(NEW.t, 'a'); END"), "done");
    EXPECT_EQ(run("INSERT INTO W VALUES ('a')"), "error: unsafe use of CASEFOLD_LIKE()");
    EXPECT_EQ(run("SELECT count(*) FROM W"), "0");
}

TEST(CaseFoldingText, InMemorySearchFoldsLikeTheLibrary)
{
    EXPECT_TRUE(casefolding::contains("Ein Café in Σοφία", "CAFÉ"));
    EXPECT_TRUE(casefolding::contains("Ein Café in Σοφία", "ΣΟΦΊΑ"));
    EXPECT_FALSE(casefolding::contains("Ein Café in Σοφία", "cafe"));
    EXPECT_FALSE(casefolding::contains("Straße", "SS"));
    EXPECT_TRUE(casefolding::contains("anything", ""));
    // Bytes that are no UTF-8 stand for themselves.
    EXPECT_EQ(casefolding::fold("A\xFF\xC3"), "a\xFF\xC3");
    EXPECT_TRUE(casefolding::contains("x\xFFY", "\xFFy"));
}

} // namespace
