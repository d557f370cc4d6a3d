#pragma once
// Memory arenas that hand out 4-byte-aligned pieces: a fixed one of its unit
// size, or a growable one that adds chunks of whole units. Pieces never move
// once handed out, so no pointer into an arena is left dangling by growth.

#include <cstdint>
#include <memory>
#include <vector>

namespace qbe
{

enum : int {
    QVT_E_IBUF_ARG = 10101,
    QVT_E_IBUF_MAGIC = 10102,
    QVT_E_IBUF_FULL = 10103,
};

constexpr std::uint16_t QVT_IBUF_MAGIC = 0xA1A2;
constexpr int QVT_IBUF_FIXED = 1;

class ItemBuffer
{
public:
    std::uint16_t magic = QVT_IBUF_MAGIC;
    int mode = 0;
    std::size_t capacity = 0; // bytes allocated
    std::size_t used = 0; // bytes handed out
    std::size_t unit = 0;
    int requests = 0;

private:
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<Chunk> m_chunks;

    friend std::unique_ptr<ItemBuffer> qvt_ibuf_create(int, int);
    friend std::uint8_t* qvt_ibuf_get(ItemBuffer*, int);
};

// Null (10101 for a unit below 1, 1 for lack of memory).
std::unique_ptr<ItemBuffer> qvt_ibuf_create(int unit, int mode);
// Room for length rounded up to 4 bytes, or null (10101, 10102, 10103).
std::uint8_t* qvt_ibuf_get(ItemBuffer* buffer, int length);
std::uint8_t* qvt_ibuf_set(ItemBuffer* buffer, const void* source, int length);
// A copy of the string with its terminator (an empty string for null).
char* qvt_ibuf_str_save(ItemBuffer* buffer, const char* text);

} // namespace qbe
