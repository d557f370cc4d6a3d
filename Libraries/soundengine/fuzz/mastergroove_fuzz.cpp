// Data blocks from outside for the master groove part: the first byte picks
// the id (the stored template, a groove name, a groove file image, a preset,
// an edit block), the rest is the block. The part must ignore or decode it
// (on its own copy) and keep every offset finite and within reach.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/midi/tarkelmastergroove.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static qkStreamInfo stream;
    TarkelMasterGroove part(nullptr, &stream);
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const std::vector<std::uint8_t> before = block;
    const long ids[] = { TarkelMasterGroove::kGroovePatt, TarkelMasterGroove::kGrooveName,
        TarkelMasterGroove::kImportData, TarkelMasterGroove::kPresetData, TarkelMasterGroove::kEditData };
    const long id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    (void)part.setData(id, block.data(), static_cast<long>(block.size()));
    if (block != before)
        std::abort(); // the caller's block is never written
    if (id == TarkelMasterGroove::kImportData || id == TarkelMasterGroove::kEditData) {
        for (float v : part.raw()) {
            if (!std::isfinite(v) || std::fabs(v) > 1.0f)
                std::abort();
        }
    }
    long got = 0;
    (void)part.getData(TarkelMasterGroove::kScaledData, got);
    return 0;
}
