// libFuzzer target: a udev database record and an escaped udev name.
// Whatever the bytes, the readers return, a value found never holds a line
// break, and a decoded name is never longer than its escaped form.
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
    return 0;
}
