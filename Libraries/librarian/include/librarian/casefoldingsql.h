#pragma once
// The SQL functions that compare texts regardless of letter case for every
// alphabet (casefolding.h), registered on every connection's handle:
//
// - CASEFOLD(text): the text with every character folded (NULL stays NULL,
//   other values as their text). For equality regardless of case.
// - CASEFOLD_LIKE(text, pattern[, escape]): 1 when the text matches the
//   LIKE pattern folded, 0 when not, NULL when an argument is NULL. The
//   rules and errors of SQLite's LIKE (one escape character; a pattern
//   longer than the connection's LIKE pattern limit is an error).
//
// Both are deterministic and can only be called directly: a library file's
// own triggers and views cannot reach them. A compiled pattern stays with
// the statement while the pattern does not change.

#include <string>

struct sqlite3;

namespace librarian
{

// SQLite's result code.
[[nodiscard]] int registerCaseFoldingFunctions(sqlite3* handle);

// "CASEFOLD_LIKE(expression, pattern)", with ", escape" when one is given.
std::string caseFoldedLike(const std::string& expression, const std::string& pattern, const std::string& escape = {});
// "CASEFOLD(left) = CASEFOLD(right)".
std::string caseFoldedEquals(const std::string& left, const std::string& right);

} // namespace librarian
