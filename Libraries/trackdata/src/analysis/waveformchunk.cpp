#include "trackdata/analysis/waveformchunk.h"

#include <QDataStream>

template <typename Point>
QByteArray serializeWaveformChunk(
    const std::vector<Point>& points, const Point& maximum, qint64 totalPoints, double samplesPerPoint)
{
    QByteArray chunk;
    if (points.empty())
        return chunk;
    const int pointBytes = static_cast<int>(sizeof(Point));
    chunk.reserve(8 + 8 + 8 + static_cast<int>(points.size()) * pointBytes + pointBytes);
    QDataStream stream(&chunk, QIODevice::WriteOnly);
    stream << static_cast<qint64>(points.size()) << totalPoints << samplesPerPoint;
    stream.writeRawData(reinterpret_cast<const char*>(points.data()), static_cast<int>(points.size()) * pointBytes);
    stream.writeRawData(reinterpret_cast<const char*>(&maximum), pointBytes);
    return chunk;
}

template QByteArray serializeWaveformChunk<WaveformBlockRms>(
    const std::vector<WaveformBlockRms>&, const WaveformBlockRms&, qint64, double);
template QByteArray serializeWaveformChunk<TriBandRms>(
    const std::vector<TriBandRms>&, const TriBandRms&, qint64, double);
