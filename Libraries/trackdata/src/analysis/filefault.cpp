#include "trackdata/analysis/filefault.h"

#include <array>
#include <utility>

namespace
{

constexpr std::array<std::pair<FileFault, const char*>, 3> kPrefixes { {
    { FileFault::NoReader, "Failed to create a reader for file at: " },
    { FileFault::TooShort, "Too short to analyse: " },
    { FileFault::TooLittleDecoded, "Too little audio decoded to analyse: " },
} };

} // namespace

QString fileFaultText(FileFault fault, const QString& path)
{
    for (const auto& [known, prefix] : kPrefixes)
        if (known == fault)
            return QLatin1String(prefix) + path;
    return path;
}

std::optional<FileFault> fileFaultOf(const QString& errorText)
{
    for (const auto& [fault, prefix] : kPrefixes)
        if (errorText.startsWith(QLatin1String(prefix)))
            return fault;
    return std::nullopt;
}
