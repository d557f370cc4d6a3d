// Drum-instrument patch files from outside: the record walk and the unpacking
// must stay inside the image (an exact-size copy) whatever the lengths,
// offsets and event counts.
#include "soundengine/framework/vemorapatch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> image(data, data + size);
    const VemoraPatch patch(image.data(), image.size());
    if (patch.isValid() != (patch.getUnpackedPatternData(11, 35) != nullptr))
        std::abort();
    return 0;
}
