#pragma once
// The pieces of the track search's WHERE clause: which columns are searched
// in "Track" itself and which in a category table, how a column is compared
// with a word, how dates become text, and one EXISTS sub-query per category
// table that tests all its searched categories at once.
//
// Design notes:
// - Texts are matched regardless of letter case in every alphabet
//   (casefolding.h); words stay literal ("%", "_" and the escape character
//   included).
// - Every value from outside (words, date formats, escape characters, key
//   numbers) becomes a "?" whose value is appended to the caller's list in
//   the order of the placeholders.
// - A comparison that cannot match the word (a word with letters against a
//   number or a date, a word that names no key) is left out, so the search
//   does not format dates or convert numbers it need not look at; a
//   sub-query left without comparisons is left out as a whole.

#include "librarian/columnvalue.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{

class DatabaseConnectionInterface;
class DisplaySettings;
class Track;
class ValueBase;

class TrackSearchHelper
{
public:
    // Writes a separator before every item but the first.
    class InbetweenInserter
    {
    public:
        // The separator when something was written before; then remembers
        // `written`.
        std::string outputIfNeeded(const std::string& separator, bool written);
        void added() { _written = true; }

    private:
        bool _written = false;
    };

    // A word as the comparisons use it: its escape character (0 for none)
    // and its text.
    struct Word {
        char escapeCharacter = 0;
        std::string text;
    };

    struct SubquerySearchParameters {
        DatabaseConnectionInterface* connection = nullptr;
        // Null without a Librarian: dates in the default formats, no key names.
        const DisplaySettings* displaySettings = nullptr;
        std::string tablePrefix;
        std::string table;
        std::string idColumn;
        std::string alias = "m";
        std::string correlation = "t.id = m.id";
        // The word as typed, for equality.
        Word exactValue;
        // The escaped word between wildcards, for LIKE.
        Word patternValue;
        std::vector<const ValueBase*> columns;
        std::vector<ColumnValue>* boundValues = nullptr;
    };

    // Searched category columns grouped by (reference table, reference column).
    using ReferencedColumns = std::map<std::pair<std::string, std::string>, std::vector<const ValueBase*>>;

    // The characters numbers are written with.
    static const std::string kNumberCharacters;
    // Whether a text made only of `allowed` characters can hold the word
    // (letters compared regardless of case, as the search compares them).
    static bool canTextContain(const std::string& allowed, const std::string& word);
    // The characters a date or time written in the strftime format can hold.
    static std::string dateCharacters(const std::string& format);

    static std::string addWildcards(const std::string& text, const std::string& wildcard);
    // `expression` compared with a bound word: "expression = ?" for
    // equality, else the LIKE pattern regardless of case in every alphabet
    // (CASEFOLD_LIKE, casefoldingsql.h), with a second "?" for the escape
    // character when there is one (whose value the caller binds after the
    // word).
    static std::string matchCondition(const std::string& expression, bool exact, char escapeCharacter);
    static ReferencedColumns organiseReferencedColumnsToSearch(
        const Track& track, const std::vector<ValueBase*>& excluded);
    static std::vector<const ValueBase*> findNonReferencedColumnsToSearch(
        const Track& track, const std::vector<ValueBase*>& excluded);
    // A date or time column as the local date text the user sees (the format
    // is appended to `values`); any other column unchanged.
    static std::string formatSqlTimeColumn(const std::string& expression, const ValueBase& value,
        const DisplaySettings* displaySettings, std::vector<ColumnValue>& values);
    // " EXISTS (SELECT ...)" over one category table for one word; empty for
    // no columns.
    static std::string searchSubquery(const SubquerySearchParameters& parameters);
};

} // namespace librarian
