// libFuzzer target: enginetool part's events file. Every input is refused or
// read within its bounds; nothing may crash or hang.
#include "../partevents.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString error;
    const auto events = enginetool::parsePartEvents(text, 44100.0, error);
    if (events && static_cast<int>(events->size()) > enginetool::kMaxPartEvents)
        __builtin_trap();
    // The payload and list readers take the same text (never a file: '@' is skipped).
    const QString line = QString::fromUtf8(text.left(256));
    if (!line.startsWith(QLatin1Char('@')))
        (void)enginetool::parsePayload(line, error);
    (void)enginetool::parsePartList(line, error);
    return 0;
}
