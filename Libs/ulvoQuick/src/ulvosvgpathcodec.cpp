#include "ulvosvgpathcodec.h"

#include <QDataStream>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace svgpath
{
namespace
{

constexpr int kHeaderAndTrailerBytes = 12;
constexpr int kElementBytes = 20;

// Truncation toward zero into 32 bits; values out of range saturate.
std::int32_t truncate32(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double scaled = std::trunc(value);
    if (scaled >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (scaled <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(scaled);
}

class Reader
{
public:
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData()))
        , m_size(bytes.size())
    {
    }
    bool readInt(std::int32_t& value)
    {
        if (m_size - m_offset < 4)
            return false;
        value = qFromBigEndian<qint32>(m_data + m_offset);
        m_offset += 4;
        return true;
    }
    bool readDouble(double& value)
    {
        if (m_size - m_offset < 8)
            return false;
        const quint64 bits = qFromBigEndian<quint64>(m_data + m_offset);
        std::memcpy(&value, &bits, sizeof value);
        m_offset += 8;
        return true;
    }

private:
    const uchar* m_data;
    int m_size;
    int m_offset = 0;
};

} // namespace

QByteArray encode(const QPainterPath& path)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << path;
    return bytes;
}

std::optional<QPainterPath> decode(const QByteArray& bytes)
{
    Reader reader(bytes);
    std::int32_t count = 0;
    if (!reader.readInt(count) || count < 0)
        return std::nullopt;
    if (count == 0)
        return QPainterPath();
    if (count > (bytes.size() - kHeaderAndTrailerBytes) / kElementBytes)
        return std::nullopt;
    QPainterPath path;
    int pendingCurveData = 0;
    QPointF curve[2];
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t type = 0;
        double x = 0;
        double y = 0;
        if (!reader.readInt(type) || !reader.readDouble(x) || !reader.readDouble(y))
            return std::nullopt;
        if (type < QPainterPath::MoveToElement || type > QPainterPath::CurveToDataElement)
            return std::nullopt;
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        // Rebuilt through the public calls, so every path is one Qt can draw.
        switch (type) {
        case QPainterPath::MoveToElement:
            if (pendingCurveData)
                return std::nullopt;
            path.moveTo(x, y);
            break;
        case QPainterPath::LineToElement:
            if (pendingCurveData)
                return std::nullopt;
            path.lineTo(x, y);
            break;
        case QPainterPath::CurveToElement:
            if (pendingCurveData)
                return std::nullopt;
            curve[0] = QPointF(x, y);
            pendingCurveData = 2;
            break;
        default:
            if (pendingCurveData == 2) {
                curve[1] = QPointF(x, y);
                pendingCurveData = 1;
            } else if (pendingCurveData == 1) {
                path.cubicTo(curve[0], curve[1], QPointF(x, y));
                pendingCurveData = 0;
            } else {
                return std::nullopt;
            }
        }
    }
    std::int32_t subpathStart = 0;
    std::int32_t fillRule = 0;
    if (pendingCurveData || !reader.readInt(subpathStart) || !reader.readInt(fillRule))
        return std::nullopt;
    if (fillRule != Qt::OddEvenFill && fillRule != Qt::WindingFill)
        return std::nullopt;
    path.setFillRule(static_cast<Qt::FillRule>(fillRule));
    return path;
}

unsigned int hash(const QPainterPath& path, unsigned int seed)
{
    std::uint32_t sum = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const auto tx = static_cast<std::uint32_t>(truncate32(1000 * e.x));
        const auto ty = static_cast<std::uint32_t>(truncate32(1000 * e.y));
        sum += static_cast<std::uint32_t>(e.type) + 6534u * (6534u * tx + ty) - 215792936u;
    }
    return sum ^ seed;
}

} // namespace svgpath
