// libFuzzer target: the update feed reader. Every input ends in a result or a
// read error within the reader's bounds, without crashing; a readable feed
// gives the same answer twice.
#include "update/UpdateFeed.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(UpdateFeed::kMaxBytes) + 1)
        return 0;
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const UpdateFeed::Result first = UpdateFeed::read(xml, QStringLiteral("Solvane"), QStringLiteral("linux"));
    if (first.readable == first.error.has_value())
        std::abort();
    if (first.release && !first.usable)
        std::abort();
    const UpdateFeed::Result second = UpdateFeed::read(xml, QStringLiteral("Solvane"), QStringLiteral("linux"));
    if (second.usable != first.usable || (first.release && second.release->number != first.release->number))
        std::abort();
    return 0;
}
