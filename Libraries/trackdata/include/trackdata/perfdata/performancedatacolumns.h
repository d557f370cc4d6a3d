#pragma once
// How the six blob columns of a track's performance-data record are wrapped:
// all Qt-compressed (a 4-byte big-endian count of the uncompressed bytes,
// then a zlib stream at the default level) except the loops, stored raw.
//
// Stored columns come from library files on drives that travel, so reading
// is bounded: a column that announces more than kMaxUncompressedSize bytes,
// inflates beyond what it announced, or does not inflate, gives an empty
// result and a warning, and no buffer of the announced size is made for it.

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

enum class PerformanceDataColumn {
    TrackData,
    BeatData,
    HighResolutionWaveFormData,
    OverviewWaveFormData,
    QuickCues,
    Loops,
};

namespace PerformanceDataColumns
{

constexpr std::size_t kMaxUncompressedSize = std::size_t(256) << 20;

// The column's name in table PerformanceData ("trackData", "quickCues", ...).
const char* name(PerformanceDataColumn column);
// Empty for a name that is none of the six.
std::optional<PerformanceDataColumn> fromName(const std::string& columnName);
bool isCompressed(PerformanceDataColumn column);

// qCompress at the default level.
QByteArray compress(const QByteArray& blob);
// The inverse of compress, bounded as above. An empty input gives an empty
// result without a warning (a column without data).
QByteArray uncompress(const QByteArray& stored);
// The same with a lower bound of its own (at most kMaxUncompressedSize), for
// readers that know how large their blob can be.
QByteArray uncompress(const QByteArray& stored, std::size_t maximumSize);

// The column value for a blob, and the blob from a column value.
QByteArray wrap(PerformanceDataColumn column, const QByteArray& blob);
QByteArray unwrap(PerformanceDataColumn column, const QByteArray& stored);

} // namespace PerformanceDataColumns
