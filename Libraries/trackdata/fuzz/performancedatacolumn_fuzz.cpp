// libFuzzer target: compressed performance-data columns from library files.
// The bounded inflate never gives more than the column announced nor more
// than 256 MiB, and agrees with Qt's inflate where that is safe to run.
#include "trackdata/perfdata/performancedatacolumns.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet
        = (qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}), true);
    (void)quiet;
    if (size > (1u << 20))
        return 0;
    const QByteArray stored = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QByteArray blob = PerformanceDataColumns::uncompress(stored);
    if (static_cast<std::size_t>(blob.size()) > PerformanceDataColumns::kMaxUncompressedSize)
        std::abort();
    if (size >= 4) {
        const std::uint32_t announced = (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16)
            | (std::uint32_t(data[2]) << 8) | std::uint32_t(data[3]);
        if (static_cast<std::uint32_t>(blob.size()) > announced)
            std::abort();
        // Qt allocates what is announced, so it runs only on small announcements.
        if (announced <= (1u << 20) && !blob.isEmpty() && qUncompress(stored) != blob)
            std::abort();
    }
    return 0;
}
