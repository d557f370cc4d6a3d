#include "librarian/casefoldingsql.h"

#include "librarian/casefolding.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

namespace librarian
{

namespace
{

const char* const kCaseFold = "CASEFOLD";
const char* const kCaseFoldLike = "CASEFOLD_LIKE";

// A value's text as SQLite's LIKE reads it: up to its first zero byte;
// nullopt for NULL.
std::optional<std::string_view> likeText(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (!text)
        return std::nullopt;
    const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(value));
    const void* zero = std::memchr(text, 0, bytes);
    return std::string_view(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : bytes);
}

void deletePattern(void* pattern)
{
    delete static_cast<casefolding::LikePattern*>(pattern);
}

void caseFoldFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!text)
        return;
    try {
        const std::string folded
            = casefolding::fold(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
        sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// The pattern is compiled once while it stays the same (it was checked
// against the length limit then).
void caseFoldLikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* like = static_cast<casefolding::LikePattern*>(sqlite3_get_auxdata(context, 1));
    if (!like
        && sqlite3_value_bytes(argv[1])
            > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const std::optional<std::string_view> given = likeText(argv[2]);
        if (!given)
            return;
        const char* position = given->data();
        const char* const end = position + given->size();
        if (position != end)
            escape = casefolding::decode(position, end);
        if (given->empty() || position != end) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    try {
        std::unique_ptr<casefolding::LikePattern> compiled;
        if (!like || like->escape() != escape) {
            const std::optional<std::string_view> pattern = likeText(argv[1]);
            if (!pattern)
                return;
            compiled = std::make_unique<casefolding::LikePattern>(*pattern, escape);
            like = compiled.get();
        }
        if (const std::optional<std::string_view> text = likeText(argv[0]))
            sqlite3_result_int(context, like->matches(*text) ? 1 : 0);
        if (compiled)
            sqlite3_set_auxdata(context, 1, compiled.release(), &deletePattern);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

} // namespace

int registerCaseFoldingFunctions(sqlite3* handle)
{
    // Direct use only: a file's triggers and views cannot call them.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    int result = sqlite3_create_function_v2(
        handle, kCaseFold, 1, flags, nullptr, &caseFoldFunction, nullptr, nullptr, nullptr);
    for (const int arguments : { 2, 3 })
        if (result == SQLITE_OK)
            result = sqlite3_create_function_v2(
                handle, kCaseFoldLike, arguments, flags, nullptr, &caseFoldLikeFunction, nullptr, nullptr, nullptr);
    return result;
}

std::string caseFoldedLike(const std::string& expression, const std::string& pattern, const std::string& escape)
{
    return std::string(kCaseFoldLike) + "(" + expression + ", " + pattern + (escape.empty() ? "" : ", " + escape) + ")";
}

std::string caseFoldedEquals(const std::string& left, const std::string& right)
{
    return std::string(kCaseFold) + "(" + left + ") = " + kCaseFold + "(" + right + ")";
}

} // namespace librarian
