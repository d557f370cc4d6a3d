// Scala and AnaMark tuning texts from outside: the first byte picks the
// reader; the rest, copied to its exact size, must give a whole table of
// finite deviations.
#include "soundengine/framework/tuningtable.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t n = size - 1;
    auto text = std::make_unique<char[]>(n);
    if (n)
        std::memcpy(text.get(), data + 1, n);
    long length = static_cast<long>(n);
    const std::unique_ptr<char[]> bytes
        = (data[0] & 1) ? loadTuningScaleSCL(std::move(text), length) : loadTuningScaleTUN(std::move(text), length);
    if (length != static_cast<long>(sizeof(TuningTable)))
        std::abort();
    TuningTable table;
    std::memcpy(&table, bytes.get(), sizeof table);
    for (const float entry : table.entries) {
        if (!std::isfinite(entry))
            std::abort();
    }
    if (std::memchr(table.name, 0, sizeof table.name) == nullptr)
        std::abort();
    return 0;
}
