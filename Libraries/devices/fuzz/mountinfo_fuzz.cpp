// libFuzzer target: a mount table. Whatever the bytes, the reader returns
// with absolute mount points only, and the drive filter keeps a subset.
#include "devices/drives/mountinfo.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::vector<ulvoDrives::MountEntry> entries = ulvoDrives::parseMountInfo(text);
    for (const ulvoDrives::MountEntry& entry : entries)
        if (!entry.mountPoint.startsWith(QLatin1Char('/')))
            std::abort();
    if (ulvoDrives::drivesAmong(entries, { QStringLiteral("/media/user"), QStringLiteral("/mnt") }).size()
        > entries.size())
        std::abort();
    return 0;
}
