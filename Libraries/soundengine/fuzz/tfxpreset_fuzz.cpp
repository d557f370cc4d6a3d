// Riser presets come from users' folders: the reader must stay inside the
// bytes it is given whatever a chunk header claims, and the compact stream
// reader inside its stream.
#include "soundengine/parts/riser/ulvotfx.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<char> bytes(data, data + size);
    ulvoTfxReader reader(ulvoFourCC("Qkvn"), ulvoFourCC("tPmx"));
    const std::unique_ptr<ulvoTfxData> read(reader.readBytes(bytes));
    volatile float sum = 0.0f;
    for (const float v : read->parameters)
        sum = sum + v;
    ulvoTfxData stream;
    (void)stream.fromChunkStream(bytes);
    (void)stream.toChunkStream();
    return 0;
}
