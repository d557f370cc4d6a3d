#include "trackdata/readers/flacframes.h"

#include <array>
#include <cstring>

namespace flacframes
{

namespace
{

constexpr std::array<std::uint8_t, 256> crc8Table()
{
    std::array<std::uint8_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
        table[i] = static_cast<std::uint8_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> crc16Table()
{
    std::array<std::uint16_t, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kCrc8 = crc8Table();
constexpr std::array<std::uint16_t, 256> kCrc16 = crc16Table();

constexpr std::size_t kId3v1Size = 128;
// Candidates whose CRC-8 checks are tried against the frame's CRC-16 at
// most this often, so a tail made of headers costs little.
constexpr int kMostFramesChecked = 64;

// The coded number after the fixed part of a header (UTF-8's scheme, up to
// 7 bytes for 36 bits); `used` bytes of it.
std::optional<std::uint64_t> codedNumber(const unsigned char* bytes, std::size_t size, std::size_t& used)
{
    if (size == 0)
        return std::nullopt;
    const unsigned first = bytes[0];
    std::size_t extra = 0;
    std::uint64_t value = 0;
    if ((first & 0x80) == 0) {
        value = first;
    } else if ((first & 0xe0) == 0xc0) {
        extra = 1;
        value = first & 0x1f;
    } else if ((first & 0xf0) == 0xe0) {
        extra = 2;
        value = first & 0x0f;
    } else if ((first & 0xf8) == 0xf0) {
        extra = 3;
        value = first & 0x07;
    } else if ((first & 0xfc) == 0xf8) {
        extra = 4;
        value = first & 0x03;
    } else if ((first & 0xfe) == 0xfc) {
        extra = 5;
        value = first & 0x01;
    } else if (first == 0xfe) {
        extra = 6;
    } else {
        return std::nullopt;
    }
    if (size < 1 + extra)
        return std::nullopt;
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((bytes[i] & 0xc0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (bytes[i] & 0x3f);
    }
    used = 1 + extra;
    return value;
}

} // namespace

std::uint8_t crc8(const unsigned char* bytes, std::size_t size)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = kCrc8[crc ^ bytes[i]];
    return crc;
}

std::uint16_t crc16(const unsigned char* bytes, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ bytes[i]) & 0xff]);
    return crc;
}

std::optional<FrameHeader> parseHeader(const unsigned char* bytes, std::size_t size, const StreamShape& shape)
{
    if (size < 6 || bytes[0] != 0xff || (bytes[1] & 0xfe) != 0xf8)
        return std::nullopt;
    const bool variable = bytes[1] & 0x01;
    const unsigned blockCode = bytes[2] >> 4;
    const unsigned rateCode = bytes[2] & 0x0f;
    const unsigned channelCode = bytes[3] >> 4;
    const unsigned bitsCode = (bytes[3] >> 1) & 0x07;
    if (blockCode == 0 || rateCode == 0x0f || channelCode > 10 || bitsCode == 3 || (bytes[3] & 0x01))
        return std::nullopt;
    const std::uint32_t channels = channelCode < 8 ? channelCode + 1 : 2;
    if (channels != shape.channels)
        return std::nullopt;
    static constexpr std::uint32_t kBits[] = { 0, 8, 12, 0, 16, 20, 24, 32 };
    if (bitsCode != 0 && kBits[bitsCode] != shape.bitsPerSample)
        return std::nullopt;

    std::size_t at = 4;
    std::size_t used = 0;
    const std::optional<std::uint64_t> number = codedNumber(bytes + at, size - at, used);
    // A frame number has at most 31 bits (6 coded bytes).
    if (!number || (!variable && used > 6))
        return std::nullopt;
    at += used;

    std::uint32_t blockSize = 0;
    if (blockCode == 1) {
        blockSize = 192;
    } else if (blockCode <= 5) {
        blockSize = 576u << (blockCode - 2);
    } else if (blockCode == 6) {
        if (at + 1 > size)
            return std::nullopt;
        blockSize = bytes[at] + 1u;
        at += 1;
    } else if (blockCode == 7) {
        if (at + 2 > size)
            return std::nullopt;
        blockSize = ((std::uint32_t { bytes[at] } << 8) | bytes[at + 1]) + 1u;
        at += 2;
    } else {
        blockSize = 256u << (blockCode - 8);
    }
    if (shape.maxBlockSize > 0 && blockSize > shape.maxBlockSize)
        return std::nullopt;

    static constexpr std::uint32_t kRates[]
        = { 0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 };
    std::uint32_t rate = 0;
    if (rateCode < 12) {
        rate = kRates[rateCode];
    } else {
        const std::size_t rateBytes = rateCode == 12 ? 1 : 2;
        if (at + rateBytes > size)
            return std::nullopt;
        const std::uint32_t value = rateBytes == 1 ? bytes[at] : (std::uint32_t { bytes[at] } << 8) | bytes[at + 1];
        rate = rateCode == 12 ? value * 1000 : rateCode == 13 ? value : value * 10;
        at += rateBytes;
    }
    if (rate != 0 && rate != shape.sampleRate)
        return std::nullopt;

    if (at + 1 > size || crc8(bytes, at) != bytes[at])
        return std::nullopt;

    FrameHeader header;
    header.blockSize = blockSize;
    header.length = at + 1;
    if (variable) {
        header.firstSample = *number;
    } else {
        // Fixed blocks count frames; the size of each but the last is the
        // stream's block size, which only a stream stating one size tells.
        if (shape.minBlockSize == 0 || shape.minBlockSize != shape.maxBlockSize)
            return std::nullopt;
        header.firstSample = *number * shape.minBlockSize;
    }
    return header;
}

std::optional<std::uint64_t> lastFrameEnd(const unsigned char* tail, std::size_t size, const StreamShape& shape)
{
    // Where the last frame may end: the file's end, or an ID3v1 tag's start.
    std::size_t ends[2] = { size, 0 };
    std::size_t endCount = 1;
    if (size >= kId3v1Size && std::memcmp(tail + size - kId3v1Size, "TAG", 3) == 0)
        ends[endCount++] = size - kId3v1Size;

    int checked = 0;
    for (std::size_t at = size < 2 ? 0 : size - 1; at-- > 0;) {
        if (tail[at] != 0xff || (tail[at + 1] & 0xfe) != 0xf8)
            continue;
        const std::optional<FrameHeader> header = parseHeader(tail + at, size - at, shape);
        if (!header)
            continue;
        for (std::size_t e = 0; e < endCount; ++e) {
            const std::size_t end = ends[e];
            // The header, a subframe's byte at least, and the CRC-16.
            if (end < at + header->length + 3)
                continue;
            const std::size_t body = end - at - 2;
            const std::uint16_t stated = static_cast<std::uint16_t>((tail[end - 2] << 8) | tail[end - 1]);
            if (crc16(tail + at, body) == stated)
                return header->firstSample + header->blockSize;
        }
        if (++checked >= kMostFramesChecked)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace flacframes
