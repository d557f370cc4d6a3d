// libFuzzer target: loop blobs from library files and drives. A blob is read
// whole or refused with std::length_error, keeping the old regions; an
// accepted one writes back and reads again to the same bytes.
#include "trackdata/cues/loopdata.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::vector<unsigned char> blob(data, data + size);
    LoopData loops(8);
    loops.setName(0, "kept");
    const std::vector<unsigned char> before = loops.serialize();
    try {
        loops.deserialize(blob, 8);
    } catch (const std::length_error&) {
        if (loops.serialize() != before)
            std::abort();
        return 0;
    }
    const std::vector<unsigned char> written = loops.serialize();
    LoopData again(written, static_cast<int>(loops.count()));
    if (again.serialize() != written)
        std::abort();
    for (uint32_t i = 0; i < loops.count(); ++i) {
        loops.isValidLoopRegion(i);
        loops.loopSize(i);
    }
    return 0;
}
