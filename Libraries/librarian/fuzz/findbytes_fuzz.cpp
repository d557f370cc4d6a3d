// The search index's scan for a word's bytes, by either way of picking
// starts: the word, its rarest and other place, the range and the texts are
// taken from the input; the answer must be std::string_view::find's.
#include "testsupport/fuzzinput.h"

#include "tracks/bytesearch.h"

#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    testsupport::FuzzInput input(data, size);
    const std::string word = input.takeString();
    const auto rare = input.take<std::uint8_t>();
    const auto other = input.take<std::uint8_t>();
    const auto from = input.take<std::uint16_t>();
    const QByteArray rest = input.rest();
    // The texts end where the range does: a read past its end is seen.
    const std::vector<char> texts(rest.begin(), rest.end());
    const std::size_t end = texts.size();
    const std::size_t start = end == 0 ? 0 : from % (end + 1);
    const std::size_t length = word.size();
    const std::size_t expected = [&] {
        if (length == 0 || start >= end)
            return end;
        const std::size_t at = std::string_view(texts.data() + start, end - start).find(word);
        return at == std::string_view::npos ? end : start + at;
    }();
    for (const librarian::ByteScan scan : { librarian::ByteScan::RareByte, librarian::ByteScan::TwoBytes }) {
        const std::size_t found = librarian::findBytes(
            texts.data(), start, end, word, length == 0 ? 0 : rare % length, length == 0 ? 0 : other % length, scan);
        if (found != expected)
            __builtin_trap();
    }
    return 0;
}
