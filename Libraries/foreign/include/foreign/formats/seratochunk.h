#pragma once
// The chunk layout shared by the Serato database, its crate files and its
// smart crate files: a 4-letter tag, a big-endian signed 32-bit length and
// that many payload bytes. A tag beginning with 'o' is a container of
// chunks. Chunks are held in host byte order (UTF-16 texts swapped pair by
// pair, integers reversed), as `Chunk`.
//
// Every read is bounded: a length that is negative or runs past its
// container or the file ends the read with a diagnostic, and containers
// nest at most `kMaxChunkDepth` deep. Nothing is sized from a length before
// it is checked against the bytes present.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace SeratoDB
{

// Containers inside containers beyond this many levels are refused.
constexpr int kMaxChunkDepth = 8;
// A top-level chunk (a track record, a crate entry) read from a stream is
// refused past this many bytes: a real one holds a few kilobytes.
constexpr std::size_t kMaxRecordBytes = std::size_t(1) << 20;

struct Chunk {
    // The 8 header bytes (tag, then the length in host order) and, for a
    // leaf, the normalised payload.
    std::vector<std::uint8_t> bytes;
    // A container's children in file order; empty for a leaf.
    std::vector<std::shared_ptr<Chunk>> children;

    // The tag's four letters packed big-endian (first letter in the top byte).
    std::uint32_t tag() const;
    char type() const { return bytes.empty() ? '\0' : static_cast<char>(bytes[0]); }
    std::string tagText() const;
    const std::uint8_t* payload() const { return bytes.data() + 8; }
    std::size_t payloadSize() const { return bytes.size() < 8 ? 0 : bytes.size() - 8; }
};

// Packs four tag letters as `Chunk::tag` does ("pfil" is 0x7066696C).
constexpr std::uint32_t tagId(const char (&text)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24
        | static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// The outcome of reading the chunks of one file.
struct ChunkList {
    std::vector<std::shared_ptr<Chunk>> chunks;
    // Empty when every byte was read; otherwise why the read stopped (the
    // chunks before the damage are kept).
    std::string damage;
    bool complete() const { return damage.empty(); }
};

// Reads one chunk at `offset` of `data`, advancing `offset` past it; null
// (and `damage` set) when the chunk does not fit or nests too deep.
[[nodiscard]] std::shared_ptr<Chunk> readChunk(
    const std::uint8_t* data, std::size_t size, std::size_t& offset, std::string& damage);

// Reads every top-level chunk of a file's bytes.
[[nodiscard]] ChunkList readChunks(const std::uint8_t* data, std::size_t size);

// The top-level chunks of a file read one at a time, so that only the
// current one is held (at most `kMaxRecordBytes` and its header). The
// diagnostics name offsets in the file, as `readChunks` does.
class ChunkStream
{
public:
    // `size`: the bytes the file held when opened; nothing past them is read.
    ChunkStream(std::istream& in, std::uint64_t size);

    // The next top-level chunk; null at the end of the file, or with
    // `damage()` set when the chunk does not fit, nests too deep, is longer
    // than a record may be, or the file gave fewer bytes than it held.
    [[nodiscard]] std::shared_ptr<Chunk> next();
    // Empty while every byte read so far made whole chunks.
    const std::string& damage() const { return m_damage; }
    bool complete() const { return m_damage.empty(); }

private:
    std::istream& m_in;
    const std::uint64_t m_size;
    std::uint64_t m_offset = 0;
    std::vector<std::uint8_t> m_buffer;
    std::string m_damage;
};

// The record's first child whose tag is `id`, or null.
std::shared_ptr<Chunk> chunkFromId(const std::shared_ptr<Chunk>& record, int id);

// The UTF-8 text of a 't', 'p' or 'v' chunk. Unpaired surrogates are
// dropped from a text; a path ('p') keeps each as its three bytes, which are
// no UTF-8, so that the name is refused rather than taken for another.
std::string chunkText(const Chunk& chunk);

// UTF-16 code units to UTF-8; unpaired surrogates are dropped, or kept as
// their three bytes where `keepUnpaired`.
std::string utf16ToUtf8(const char16_t* units, std::size_t count, bool keepUnpaired = false);

} // namespace SeratoDB
