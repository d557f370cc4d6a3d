// libFuzzer target: the chunks of a Serato database or crate file as anyone
// may write them, read from memory, and every text and field of the records
// taken. Nothing may crash or hang; nothing may hold more than the input.
// The same bytes read as a stream, a record at a time (as the imports read
// the files), give the same chunks and the same damage.
#include "foreign/formats/seratochunk.h"

#include <cstdint>
#include <sstream>
#include <string>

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

    // The inputs are shorter than a record may be: the stream refuses nothing the whole read takes.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    SeratoDB::ChunkStream stream(in, size);
    std::size_t streamed = 0;
    while (const auto chunk = stream.next()) {
        if (streamed >= list.chunks.size() || chunk->bytes != list.chunks[streamed]->bytes
            || walk(*chunk, 0) != walk(*list.chunks[streamed], 0))
            __builtin_trap();
        ++streamed;
    }
    if (streamed != list.chunks.size() || stream.damage() != list.damage)
        __builtin_trap();
    return 0;
}
