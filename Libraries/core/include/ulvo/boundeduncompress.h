#pragma once
// Bounded inflating of blobs in qCompress form (a 4-byte big-endian size,
// then a zlib stream): the announced size is checked against a cap before
// anything is allocated, the buffer grows step-wise from what the stream
// could honestly give, and a stream that ends early or holds more than it
// announces is refused.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace ulvo
{

enum class UncompressRefusal {
    None,
    ShortSizeField, // fewer than 4 bytes
    TooLarge, // announces more than the cap
    NoInflater,
    CorruptStream,
    TruncatedStream,
    BeyondSize, // inflates to more than it announces
};

struct UncompressResult {
    QByteArray bytes;
    UncompressRefusal refusal = UncompressRefusal::None;
    std::uint32_t announced = 0;

    bool ok() const { return refusal == UncompressRefusal::None; }
};

// An empty blob gives empty bytes.
[[nodiscard]] UncompressResult uncompressBounded(const QByteArray& stored, std::size_t maximumSize);

const char* describe(UncompressRefusal refusal);

} // namespace ulvo
