#pragma once
// Finds a FLAC stream's last frame in the bytes at the end of its file
// without decoding any audio: the frame header nearest the end whose CRC-8
// checks and whose fields fit the stream, and whose frame then runs to the
// file's end (or to an ID3v1 tag there) with its CRC-16 checking too.
//
// Pure functions over bytes handed in (no file, no decoder): the reader
// reads the tail and decodes only when what is found here disagrees with
// the length the stream states.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace flacframes
{

// What the stream information states that a frame header must agree with.
struct StreamShape {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;
    std::uint32_t minBlockSize = 0;
    std::uint32_t maxBlockSize = 0;
};

struct FrameHeader {
    // The frame's first sample and its number of samples.
    std::uint64_t firstSample = 0;
    std::uint32_t blockSize = 0;
    // The header's bytes, the CRC-8 included.
    std::size_t length = 0;
};

// The header at `bytes` (at most `size` bytes of it read), when it is one:
// the sync code, no reserved value, fields that fit `shape`, and its CRC-8.
std::optional<FrameHeader> parseHeader(const unsigned char* bytes, std::size_t size, const StreamShape& shape);

// The sample after the last frame, from `size` bytes that end at the end of
// the file; none when no frame is found whole at the end (a cut-off file,
// a trailer other than one ID3v1 tag, or a tail too short to hold it).
std::optional<std::uint64_t> lastFrameEnd(const unsigned char* tail, std::size_t size, const StreamShape& shape);

// The CRC-16 (polynomial 0x8005, no reflection, starting at 0) FLAC ends
// each frame with, and the CRC-8 (polynomial 0x07) of its headers.
std::uint16_t crc16(const unsigned char* bytes, std::size_t size);
std::uint8_t crc8(const unsigned char* bytes, std::size_t size);

} // namespace flacframes
