// Texts of library files matched regardless of case: any bytes as the escape
// character, the LIKE pattern and the text (see casefolding.h), through the
// folding matcher, the folding of a whole text and the in-memory search. On
// ASCII without zero bytes, with an escape character that is no wildcard,
// the matcher must answer as SQLite's LIKE does.
#include "testsupport/fuzzinput.h"

#include "librarian/casefolding.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace
{

bool plainAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace librarian::casefolding;
    testsupport::FuzzInput input(data, size);
    const std::string escapeText = input.takeString();
    const std::string pattern = input.takeString(true);
    const std::string text = input.rest().toStdString();

    char32_t escape = 0;
    if (!escapeText.empty()) {
        const char* position = escapeText.data();
        escape = decode(position, escapeText.data() + escapeText.size());
    }
    LikePattern like(pattern, escape);
    const bool matched = like.matches(text);
    // A second text through the same pattern reuses its buffer.
    static_cast<void>(like.matches(pattern));
    static_cast<void>(fold(text));
    static_cast<void>(contains(text, pattern));

    if (plainAscii(text) && plainAscii(pattern) && escape < 0x80 && escape != U'%' && escape != U'_'
        && matched != (sqlite3_strlike(pattern.c_str(), text.c_str(), escape) == 0))
        __builtin_trap();
    return 0;
}
