#include "trackdata/perfdata/performancedatacolumns.h"

#include "trackdata/trackdatalogging.h"

#include "ulvo/boundeduncompress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace PerformanceDataColumns
{

namespace
{

struct ColumnInfo {
    PerformanceDataColumn column;
    const char* name;
    bool compressed;
};

constexpr std::array<ColumnInfo, 6> kColumns { {
    { PerformanceDataColumn::TrackData, "trackData", true },
    { PerformanceDataColumn::BeatData, "beatData", true },
    { PerformanceDataColumn::HighResolutionWaveFormData, "highResolutionWaveFormData", true },
    { PerformanceDataColumn::OverviewWaveFormData, "overviewWaveFormData", true },
    { PerformanceDataColumn::QuickCues, "quickCues", true },
    { PerformanceDataColumn::Loops, "loops", false },
} };

const ColumnInfo& infoOf(PerformanceDataColumn column)
{
    return kColumns[static_cast<std::size_t>(column)];
}

QByteArray refused(const char* reason, std::uint32_t announced)
{
    qCWarning(log_trackdata) << "Compressed column refused:" << reason << "(announced" << announced << "bytes)";
    return QByteArray();
}

} // namespace

const char* name(PerformanceDataColumn column)
{
    return infoOf(column).name;
}

std::optional<PerformanceDataColumn> fromName(const std::string& columnName)
{
    for (const ColumnInfo& info : kColumns)
        if (columnName == info.name)
            return info.column;
    return std::nullopt;
}

bool isCompressed(PerformanceDataColumn column)
{
    return infoOf(column).compressed;
}

QByteArray compress(const QByteArray& blob)
{
    return qCompress(blob, -1);
}

QByteArray uncompress(const QByteArray& stored)
{
    return uncompress(stored, kMaxUncompressedSize);
}

QByteArray uncompress(const QByteArray& stored, std::size_t maximumSize)
{
    const ulvo::UncompressResult result = ulvo::uncompressBounded(stored, std::min(maximumSize, kMaxUncompressedSize));
    if (!result.ok())
        return refused(ulvo::describe(result.refusal), result.announced);
    return result.bytes;
}

QByteArray wrap(PerformanceDataColumn column, const QByteArray& blob)
{
    return isCompressed(column) ? compress(blob) : blob;
}

QByteArray unwrap(PerformanceDataColumn column, const QByteArray& stored)
{
    return isCompressed(column) ? uncompress(stored) : stored;
}

} // namespace PerformanceDataColumns
