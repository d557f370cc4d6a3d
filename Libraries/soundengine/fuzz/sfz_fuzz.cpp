// SFZ map texts from outside: the reader must stay inside the text (an
// exact-size copy, so a read past its end is caught) whatever the headers,
// opcodes, note names and numbers. No cache is given, so no file is opened.
#include "soundengine/framework/samplemapsfz.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = std::make_unique<char[]>(size);
    if (size)
        std::memcpy(bytes.get(), data, size);
    SampleMapSFZ map("/fuzz/map.sfz", std::move(bytes), static_cast<long>(size), nullptr);
    return map.gotZones() ? -1 : 0;
}
