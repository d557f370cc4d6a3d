// Path bytes of the SVG cache's descriptor, decoded as the cache loads them.
#include "ulvosvgpathcodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QPainterPath> path
        = svgpath::decode(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    if (path)
        (void)svgpath::hash(*path, svgpath::kLogSeed);
    return 0;
}
