// The SVG cache's descriptor from the cache folder, read as the cache reads it.
#include "ulvosvgdescriptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    (void)svgdescriptor::parse(bytes, QStringLiteral("fuzz"));
    (void)svgdescriptor::atlasIds(bytes);
    return 0;
}
