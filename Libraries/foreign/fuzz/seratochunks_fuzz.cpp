// libFuzzer target: the chunks of a Serato database or crate file as anyone
// may write them, read from memory, and every text and field of the records
// taken. Nothing may crash or hang; nothing may hold more than the input.
#include "foreign/formats/seratochunk.h"

#include <cstdint>

namespace
{

std::size_t walk(const SeratoDB::Chunk& chunk, int depth)
{
    if (depth > SeratoDB::kMaxChunkDepth)
        __builtin_trap();
    std::size_t bytes = chunk.bytes.size();
    if (chunk.type() == 't' || chunk.type() == 'p' || chunk.type() == 'v')
        if (SeratoDB::chunkText(chunk).size() > 2 * chunk.payloadSize())
            __builtin_trap();
    for (const auto& child : chunk.children)
        bytes += walk(*child, depth + 1);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SeratoDB::ChunkList list = SeratoDB::readChunks(data, size);
    std::size_t bytes = 0;
    for (const auto& chunk : list.chunks) {
        bytes += walk(*chunk, 0);
        static_cast<void>(SeratoDB::chunkFromId(chunk, static_cast<int>(SeratoDB::tagId("pfil"))));
    }
    if (bytes > size)
        __builtin_trap();
    return 0;
}
