#include "trackdata/analysis/filefault.h"

#include <array>
#include <utility>

namespace
{

constexpr std::array<std::pair<FileFault, const char*>, 4> kPrefixes { {
    { FileFault::NoReader, "Failed to create a reader for file at: " },
    { FileFault::TooShort, "Too short to analyse: " },
    { FileFault::TooLittleDecoded, "Too little audio decoded to analyse: " },
    { FileFault::Undecodable, "The audio stops decoding part-way: " },
} };

QString withDetail(const QString& text, const QString& detail)
{
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

} // namespace

QString fileFaultText(FileFault fault, const QString& path, const QString& detail)
{
    for (const auto& [known, prefix] : kPrefixes)
        if (known == fault)
            return withDetail(QLatin1String(prefix) + path, detail);
    return withDetail(path, detail);
}

QString readFailedText(const QString& path, const QString& detail)
{
    return withDetail(QStringLiteral("Reading the file failed part-way: ") + path, detail);
}

std::optional<FileFault> fileFaultOf(const QString& errorText)
{
    for (const auto& [fault, prefix] : kPrefixes)
        if (errorText.startsWith(QLatin1String(prefix)))
            return fault;
    return std::nullopt;
}
