// libFuzzer target: a mount table. Whatever the bytes, the reader returns
// with absolute mount points only, the drive filter keeps a subset, and a
// share is never classified as a drive of the computer.
#include "devices/drives/driveclassification.h"
#include "devices/drives/mountinfo.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::vector<ulvoDrives::MountEntry> entries = ulvoDrives::parseMountInfo(text);
    for (const ulvoDrives::MountEntry& entry : entries) {
        if (!entry.mountPoint.startsWith(QLatin1Char('/')))
            std::abort();
        const ulvoDrives::DriveFacts drive = ulvoDrives::classifyMount(entry, QByteArray());
        if (ulvoDrives::isNetworkFileSystemName(entry.fileSystem) != (drive.type == ulvoDeviceHotPlugger::NETWORK))
            std::abort();
    }
    if (ulvoDrives::drivesAmong(entries, { QStringLiteral("/media/user"), QStringLiteral("/mnt") }).size()
        > entries.size())
        std::abort();
    return 0;
}
