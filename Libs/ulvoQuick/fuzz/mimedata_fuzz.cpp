// Dropped data from other programs: the first byte picks the format, the
// rest is its content, converted as a drop zone converts it.
#include "mimedataconversion.h"
#include "testsupport/fuzzqtapplication.h"
#include "ulvo/mimedata.h"

#include <QMimeData>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const kFormats[]
        = { "text/uri-list", "semicolon-separated-list/Vantor/Browser", "application/octet-stream" };
    if (size == 0)
        return 0;
    QMimeData mimeData;
    mimeData.setData(QLatin1String(kFormats[data[0] % 3]),
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1)));
    delete createMimeData(&mimeData, nullptr);
    return 0;
}
