#pragma once
// Texts compared regardless of letter case, for every alphabet: each
// character is replaced by its simple case folding (as QString::toCaseFolded
// does), so one character stays one character. Accents are kept ("É" folds
// to "é", never to "e"), so are "ß" (which "ẞ" folds to; "SS" folds to "ss")
// and the Turkish dotted "İ" and dotless "ı" (neither folds to "i"). ASCII
// letters fold as SQLite's LIKE compares them.
//
// Texts are UTF-8; a byte that begins no well-formed sequence stands for
// itself and matches only itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace librarian::casefolding
{

// The character at `position` (a code point, or an ill-formed byte as a
// value no code point has), and `position` moved past it; `position` must
// be before `end`.
char32_t decode(const char*& position, const char* end);

// The folding of one character as `decode` gives it.
char32_t fold(char32_t character);

// fold(decode(...)).
char32_t next(const char*& position, const char* end);

// The text with every character folded.
std::string fold(std::string_view text);

// Whether the folded text holds the folded word.
bool contains(std::string_view text, std::string_view word);

// A LIKE pattern compared with folded texts: "%" stands for any run of
// characters, "_" for any one character, and the escape character (when
// not 0) makes the character after it literal; the rest compare folded.
// The same rules as SQLite's LIKE, which folds ASCII letters only; so on
// ASCII texts and patterns it gives SQLite's results.
//
// A match takes time linear in the text: the parts between "%" are found
// leftmost first, the parts without "_" with a failure table. A part with
// "_" is tried at every position, so it takes at most the text's length
// times the part's.
class LikePattern
{
public:
    // `escape` is a character as `decode` reads it (compared unfolded), 0
    // for none.
    LikePattern(std::string_view pattern, char32_t escape);

    // Reuses a buffer of the pattern's: not for two threads at once.
    bool matches(std::string_view text);

    char32_t escape() const { return _escape; }

private:
    // A run of characters between "%"s: folded characters and kAnyOne.
    struct Part {
        std::vector<char32_t> characters;
        // characters[..i]'s longest proper border, for parts without "_".
        std::vector<std::size_t> failure;
        bool withAnyOne = false;
    };

    static constexpr char32_t kAnyOne = 0xFFFFFFFF;

    static void prepare(Part& part);
    static bool matchesAt(const Part& part, const char32_t* at);
    // The first position at or after `from` where the part lies wholly
    // before `to`; `to` when there is none.
    static std::size_t find(const Part& part, const std::vector<char32_t>& text, std::size_t from, std::size_t to);
    // The text read once from `position`: past the first occurrence of the
    // part (true) or to its end (false).
    static bool skipPast(const Part& part, const char*& position, const char* end);

    bool matchesStreaming(std::string_view text) const;
    bool matchesBuffered(std::string_view text);

    // parts[0] before the first "%", parts.back() after the last one.
    std::vector<Part> _parts;
    char32_t _escape;
    // An escape character that ends the pattern: nothing matches.
    bool _never = false;
    // No "_" in a part after the first and the pattern ends with "%": one
    // pass over the text without a buffer.
    bool _streaming = false;
    std::vector<char32_t> _folded;
};

} // namespace librarian::casefolding
