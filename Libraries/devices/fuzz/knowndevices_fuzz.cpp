// libFuzzer target: a known-devices document. Whatever the bytes, the reader
// returns with descriptions whose class masks hold only the known kinds, and
// the name service answers for every request text.
#include "devices/ulvoknowndevices.h"

#include "testsupport/fuzzqtapplication.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ulvoKnownDevices known;
    known.parseContent(content, QStringLiteral("fuzz"));
    for (const ulvo::refptr<ulvoDeviceDescription>& description : known.descriptions())
        if ((description->classMask & ~7u) != 0 || description->connectionType < 0 || description->connectionType > 3)
            std::abort();
    for (const std::string& request : known.idRequestList())
        if (known.oldName(known.realName(request)) != request)
            std::abort();
    return 0;
}
