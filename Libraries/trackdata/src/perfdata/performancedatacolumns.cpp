#include "trackdata/perfdata/performancedatacolumns.h"

#include "trackdata/trackdatalogging.h"

#include <zlib.h>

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

// No deflate stream inflates by more than about 1032 to 1: a first buffer of
// this size holds every honest column, and a false announcement costs no more
// than the stream could ever give.
std::size_t firstBufferSize(std::size_t announced, std::size_t compressed)
{
    const std::size_t ceiling = compressed > (SIZE_MAX - 4096) / 1040 ? SIZE_MAX : compressed * 1040 + 4096;
    return std::min(announced, ceiling);
}

class Inflater
{
public:
    Inflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return m_ok; }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream {};
    bool m_ok = false;
};

QByteArray refused(const char* reason, std::uint32_t announced)
{
    qCWarning(log_vantor_database) << "Compressed column refused:" << reason << "(announced" << announced << "bytes)";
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
    if (stored.isEmpty())
        return QByteArray();
    if (stored.size() < 4)
        return refused("shorter than its size field", 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored.constData());
    const std::uint32_t announced = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16)
        | (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    if (announced > std::min(maximumSize, kMaxUncompressedSize))
        return refused("too large", announced);
    if (announced == 0)
        return QByteArray();

    const std::size_t compressed = static_cast<std::size_t>(stored.size()) - 4;
    Inflater inflater;
    if (!inflater.ok())
        return refused("no inflater", announced);
    z_stream& stream = inflater.stream();
    stream.next_in = const_cast<Bytef*>(bytes + 4);
    stream.avail_in = static_cast<uInt>(compressed);

    QByteArray result(static_cast<int>(firstBufferSize(announced, compressed)), Qt::Uninitialized);
    std::size_t produced = 0;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(result.data()) + produced;
        stream.avail_out = static_cast<uInt>(static_cast<std::size_t>(result.size()) - produced);
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced = static_cast<std::size_t>(result.size()) - stream.avail_out;
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            return refused("corrupt stream", announced);
        if (stream.avail_out > 0) // input used up before the stream's end
            return refused("truncated stream", announced);
        if (static_cast<std::size_t>(result.size()) == announced) {
            // Full at the announced size: the stream may end here, or say more.
            unsigned char extra = 0;
            stream.next_out = &extra;
            stream.avail_out = 1;
            const int last = inflate(&stream, Z_NO_FLUSH);
            if (last == Z_STREAM_END && stream.avail_out == 1)
                break;
            return refused(stream.avail_out == 0 ? "inflates beyond its size" : "corrupt stream", announced);
        }
        result.resize(static_cast<int>(std::min<std::size_t>(announced, static_cast<std::size_t>(result.size()) * 2)));
    }
    result.resize(static_cast<int>(produced));
    return result;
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
