#include "trackdata/analysis/waveformchunk.h"

#include "trackdata/waveform/waveformdata.h"

template <typename Point>
QByteArray serializeWaveformChunk(
    const std::vector<Point>& points, const Point& maximum, qint64 totalPoints, double samplesPerPoint)
{
    return WaveformData<Point>::serialize(points.data(), points.size(), maximum, totalPoints, samplesPerPoint);
}

template QByteArray serializeWaveformChunk<WaveformBlockRms>(
    const std::vector<WaveformBlockRms>&, const WaveformBlockRms&, qint64, double);
template QByteArray serializeWaveformChunk<TriBandRms>(
    const std::vector<TriBandRms>&, const TriBandRms&, qint64, double);
