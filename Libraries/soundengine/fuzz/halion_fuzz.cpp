// HALion programs from outside: the record walk and the zone fields must stay
// inside the file (an exact-size copy) and every record must advance. No
// cache is given, so no sample is opened.
#include "soundengine/framework/samplemaphalion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = std::make_unique<char[]>(size);
    if (size)
        std::memcpy(bytes.get(), data, size);
    SampleMapHalion map("/fuzz/p.fxp", std::move(bytes), static_cast<long>(size), nullptr);
    return map.gotZones() ? -1 : 0;
}
