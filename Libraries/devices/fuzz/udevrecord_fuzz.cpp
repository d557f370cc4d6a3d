// libFuzzer target: a udev database record and an escaped udev name.
// Whatever the bytes, the readers return, a value found never holds a line
// break, a decoded name is never longer than its escaped form, and a drive
// classified from the record has a known bus and is ejectable only on a removable bus.
#include "devices/drives/driveclassification.h"
#include "devices/drives/udevrecord.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray record(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QByteArray& key : { QByteArray("ID_FS_LABEL"), QByteArray("ID_FS_TYPE") })
        if (ulvoDrives::udevRecordProperty(record, key).contains(QLatin1Char('\n')))
            std::abort();
    if (ulvoDrives::decodeUdevName(record).size() > record.size())
        std::abort();
    ulvoDrives::MountEntry entry;
    entry.mountPoint = QStringLiteral("/media/user/Stick");
    entry.fileSystem = QStringLiteral("fuseblk");
    entry.source = QStringLiteral("/dev/nonexistent");
    const ulvoDrives::DriveFacts drive = ulvoDrives::classifyMount(entry, record);
    if (drive.type < ulvoDeviceHotPlugger::Unknown || drive.type > ulvoDeviceHotPlugger::PCI
        || drive.ejectable != ulvoDrives::isRemovableBus(drive.type))
        std::abort();
    (void)ulvoDrives::labelText(record);
    return 0;
}
