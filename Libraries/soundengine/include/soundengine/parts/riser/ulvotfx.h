#pragma once
// Riser preset files (".tfx"): chunk files whose 56-byte headers are
// big-endian, with the parameter list in chunk 'elck' (a marker, then
// 12-byte records of a "d_" tag and a big-endian double). The reader keeps
// the chunks of one maker and product; the data also writes chunks back and
// packs them into a compact stream. Files are outside input: every size is
// checked against the bytes left before anything is allocated, and a
// damaged chunk ends the reading with a warning, keeping what came before.

#include "ulvo/refcounted.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

constexpr std::int32_t ulvoFourCC(const char (&code)[5])
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8)
        | static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

class ulvoTfxData : public ulvo::refcounted
{
public:
    static constexpr std::int32_t kElck = ulvoFourCC("elck");
    static constexpr int kHeaderSize = 56;

    ulvoTfxData() = default;
    ~ulvoTfxData() override = default;

    // The file form of chunk `id` (an empty entry is made when there is none).
    void generateChunk(int id, std::vector<char>& out, int maker, int product, bool bigEndian);
    static void generateChunk(const std::pair<const int, std::vector<char>>& chunk, std::vector<char>& out, int maker,
        int product, bool bigEndian);
    // 'elck' from `parameters`, replacing an earlier one.
    void generateElckChunk();
    // id, length and data of every chunk but 'elck', ascending by id, in machine order.
    std::vector<char> toChunkStream() const;
    // Reads a compact stream into the map; false when it ended at a damaged
    // entry (a negative length or one past the end), keeping what came before.
    bool fromChunkStream(const std::vector<char>& stream);

    std::map<int, std::vector<char>> chunks;
    std::vector<float> parameters;
};

class ulvoTfxReader : public ulvo::refcounted
{
public:
    // Presets bigger than this are refused before reading.
    static constexpr std::int64_t kMaxFileBytes = 16 << 20;

    ulvoTfxReader(int maker, int product);
    ~ulvoTfxReader() override = default;

    // A new data the caller owns, or null when the file does not open (or is
    // too big). UTF-8 path.
    ulvoTfxData* read(const char* path);
    // The chunks of `bytes` as a file holds them (what read does after opening).
    ulvoTfxData* readBytes(const std::vector<char>& bytes);
    // Appends the values of data's 'elck' chunk to its parameters.
    static void readElck(ulvoTfxData* data);

    int maker;
    int product;
};
