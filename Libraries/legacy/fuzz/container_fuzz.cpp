// A list file as a drive may hold it: its ids read and its CRC checked.
// The ids never outnumber what the bytes hold, and stored again they read
// back the same with a CRC that holds.
#include "legacy/container.h"
#include "legacy/drivefile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto ids = Legacy::containerIds(data, size);
    if (ids.size() > size / 4 || (size >= 4 && ids.size() > Legacy::readLe32(data)))
        std::abort();
    static_cast<void>(Legacy::containerCrcHolds(data, size));
    const auto bytes = Legacy::containerBytes(ids);
    if (Legacy::containerIds(bytes.data(), bytes.size()) != ids
        || !Legacy::containerCrcHolds(bytes.data(), bytes.size()))
        std::abort();
    return 0;
}
