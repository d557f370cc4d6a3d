// SVG documents from skins and icon files, read as the renderer reads them.
#include "ulvosvgdocument.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const svgdoc::ParseResult result
        = svgdoc::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    (void)result;
    return 0;
}
