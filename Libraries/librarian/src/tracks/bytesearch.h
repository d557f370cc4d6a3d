// Finding a word's bytes in the search index's arena of texts.
#pragma once

#include <cstddef>
#include <string_view>

namespace librarian
{

// How the places a word may start at are picked before it is compared whole.
enum class ByteScan {
    // By its rarest byte through memchr: fastest while that byte is rare.
    RareByte,
    // By two of its bytes 16 places at a time: fewer false starts when even
    // its rarest byte is common.
    TwoBytes,
};

// The scan for a word whose rarest byte occurs `rareCount` times among
// `total` bytes.
ByteScan byteScanFor(std::size_t rareCount, std::size_t total);

// The first start from `from` where `bytes` lie wholly before `end`; `end`
// when none. `rare` (its rarest byte) and `other` are places in `bytes`
// (below its size); no byte at or after `end` is read.
std::size_t findBytes(const char* data, std::size_t from, std::size_t end, std::string_view bytes, std::size_t rare,
    std::size_t other, ByteScan scan);

} // namespace librarian
