#pragma once
// Storage for the texts of records read in bulk: copies of texts packed one
// after another into chunks, all freed together with the arena.
//
// Design notes:
// - A block of records (recordblocks.h) owns one arena for the texts its
//   records read, so reading a short text such as an id is a copy into a
//   chunk instead of an allocation of its own.
// - Chunks grow with what is kept (each about as large as all before it)
//   up to kMaxChunkBytes; a text too long to share a chunk gets one of its
//   own. A shared text that does not fit the rest of the current chunk
//   starts a new one and that rest is left unused: short texts such as ids
//   leave little, but texts near kMaxSharedTextBytes may leave up to a
//   quarter of a chunk each time.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace librarian
{

class TextArena
{
public:
    static constexpr std::size_t kFirstChunkBytes = 1024;
    static constexpr std::size_t kMaxChunkBytes = 64 * 1024;
    // A longer text gets a chunk of its own.
    static constexpr std::size_t kMaxSharedTextBytes = kMaxChunkBytes / 4;

    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A copy of `text` that lives as long as the arena (the empty text needs
    // no room).
    std::string_view keep(std::string_view text)
    {
        if (text.empty())
            return {};
        if (text.size() > kMaxSharedTextBytes)
            return { copyInto(takeChunk(text.size()), text), text.size() };
        if (text.size() > _left) {
            // A new chunk always holds the text it is taken for.
            const std::size_t bytes = std::max(_nextChunkBytes, text.size());
            _free = takeChunk(bytes);
            _left = bytes;
            if (_nextChunkBytes < kMaxChunkBytes)
                _nextChunkBytes *= 2;
        }
        const char* copy = copyInto(_free, text);
        _free += text.size();
        _left -= text.size();
        return { copy, text.size() };
    }

    // The bytes of the chunks taken so far.
    std::size_t reservedBytes() const { return _reserved; }

private:
    // Left uninitialised: a chunk is written only where texts are kept.
    char* takeChunk(std::size_t bytes)
    {
        _chunks.push_back(std::unique_ptr<char[]>(new char[bytes]));
        _reserved += bytes;
        return _chunks.back().get();
    }
    static const char* copyInto(char* room, std::string_view text)
    {
        text.copy(room, text.size());
        return room;
    }

    std::vector<std::unique_ptr<char[]>> _chunks;
    char* _free = nullptr;
    std::size_t _left = 0;
    std::size_t _nextChunkBytes = kFirstChunkBytes;
    std::size_t _reserved = 0;
};

} // namespace librarian
