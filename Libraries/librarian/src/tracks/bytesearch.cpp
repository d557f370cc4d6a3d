#include "bytesearch.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace librarian
{

ByteScan byteScanFor(std::size_t rareCount, std::size_t total)
{
    // Past about one byte in 256 memchr stops too often to beat the two-byte
    // filter (measured on 20 MB of text: 1/8192 1.9 against 3.5 ms, 1/256
    // even, 1/64 9.1 against 4.2 ms).
    return rareCount * 256 > total ? ByteScan::TwoBytes : ByteScan::RareByte;
}

std::size_t findBytes(const char* data, std::size_t from, std::size_t end, std::string_view bytes, std::size_t rare,
    std::size_t other, ByteScan scan)
{
    const std::size_t length = bytes.size();
    if (length == 0 || from >= end || end - from < length)
        return end;
    const std::size_t last = end - length; // the last possible start
    std::size_t at = from;
    if (length == 1) {
        const void* hit = std::memchr(data + at, bytes[0], end - at);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : end;
    }
#if defined(__SSE2__)
    if (scan == ByteScan::TwoBytes) {
        const std::size_t low = std::min(rare, other);
        const std::size_t high = std::max(rare, other);
        const __m128i lowByte = _mm_set1_epi8(bytes[low]);
        const __m128i highByte = _mm_set1_epi8(bytes[high]);
        // Each block of 16 starts reads up to start + high + 16, within `end`.
        while (at + high + 16 <= end) {
            const __m128i atLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + low));
            const __m128i atHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + high));
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atLow, lowByte), _mm_cmpeq_epi8(atHigh, highByte))));
            while (mask != 0) {
                const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(mask));
                if (start > last)
                    return end;
                if (std::memcmp(data + start, bytes.data(), length) == 0)
                    return start;
                mask &= mask - 1;
            }
            at += 16;
        }
    }
#else
    static_cast<void>(scan);
#endif
    for (; at <= last; ++at) {
        const void* hit = std::memchr(data + at + rare, bytes[rare], last - at + 1);
        if (!hit)
            return end;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - data) - rare;
        if (data[at + other] == bytes[other] && std::memcmp(data + at, bytes.data(), length) == 0)
            return at;
    }
    return end;
}

} // namespace librarian
