// Package indexes as the content folders may hold them: the header, the
// directory and file tables and every offset and count they give.
#include "ulvo/vfs.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ulvoVfsPackageIndex index;
    (void)ulvoVfsFormat::readIndex(bytes, index);
    return 0;
}
