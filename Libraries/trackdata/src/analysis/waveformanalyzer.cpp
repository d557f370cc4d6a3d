#include "trackdata/analysis/waveformanalyzer.h"

#include "trackdata/analysis/waveformchunk.h"

#include <algorithm>

namespace
{

// Room reserved up front for the points: enough for hours of audio, while a
// length from a damaged header cannot make a huge reservation (the lists
// still grow when a track really is longer).
constexpr std::uint64_t kMaxReservedPoints = 1u << 20;

unsigned long atLeastOne(unsigned long value)
{
    return value == 0 ? 1 : value;
}

void raise(TriBandRms& maximum, const TriBandRms& point)
{
    maximum.low = std::max(maximum.low, point.low);
    maximum.mid = std::max(maximum.mid, point.mid);
    maximum.high = std::max(maximum.high, point.high);
}

} // namespace

WaveformAnalyzer::WaveformAnalyzer(double sampleRate, unsigned long long trackLength, unsigned long bandCount,
    unsigned long blockLength, unsigned long overviewPoints)
    : m_blockLength(static_cast<double>(atLeastOne(blockLength)))
    , m_blockRate(sampleRate / m_blockLength)
    , m_overviewCount(overviewPoints)
    , m_bandCount(bandCount)
    , m_envelope(static_cast<float>(m_blockRate))
{
    planTotals(trackLength);
    initSmoothingTimes();
    m_highResPoints.reserve(std::min(m_highResCount, kMaxReservedPoints));
    m_overviewPoints.reserve(std::min(m_overviewCount, kMaxReservedPoints));
}

WaveformAnalyzer::~WaveformAnalyzer() = default;

void WaveformAnalyzer::planTotals(unsigned long long trackLength)
{
    m_highResCount = trackLength / static_cast<unsigned long long>(m_blockLength) + 1;
    m_highResPerOverview = static_cast<double>(m_highResCount - 1) / static_cast<double>(m_overviewCount);
}

void WaveformAnalyzer::shortenTrack(unsigned long long trackLength)
{
    planTotals(trackLength);
}

void WaveformAnalyzer::initSmoothingTimes()
{
    setAttack(WaveformBlockFloat(TriBandFloat(0.0f)));
    setRelease(WaveformBlockFloat(TriBandFloat(72.5f, 50.0f, 10.0f), TriBandFloat(100.0f, 80.0f, 40.0f)));
}

void WaveformAnalyzer::setAttack(const WaveformBlockFloat& ms)
{
    m_envelope.setAttack(ms);
}

void WaveformAnalyzer::setRelease(const WaveformBlockFloat& ms)
{
    m_envelope.setRelease(ms);
}

void WaveformAnalyzer::insertRMS(unsigned long position, float* values)
{
    if (static_cast<double>(position) >= static_cast<double>(m_highResDone + 1) * m_blockLength)
        emitPoint();
    mergeRmsBands(values);
}

void WaveformAnalyzer::mergeRmsBands(const float* values)
{
    if (m_bandCount == 0)
        return;
    float merged[3] = { m_merged.low, m_merged.mid, m_merged.high };
    if (m_bandMask & 1u)
        merged[0] += values[0];
    for (std::uint64_t i = 1; i < m_bandCount; ++i)
        if (m_bandMask & (1u << (i % 32)))
            merged[(3 * i) / m_bandCount] += values[i];
    m_merged = TriBandFloat(merged[0], merged[1], merged[2]);
}

void WaveformAnalyzer::processMergedRms()
{
    emitPoint();
}

void WaveformAnalyzer::emitPoint()
{
    const WaveformBlockFloat smoothed = m_envelope.processSamples(WaveformBlockFloat(m_merged));
    saveSmoothedRmsHighRes(smoothed);
    saveSmoothedRmsOverview(smoothed.first);
    m_merged = TriBandFloat();
}

void WaveformAnalyzer::finalize()
{
    if (m_highResDone >= m_highResCount)
        return;
    const std::uint64_t missing = m_highResCount - m_highResDone;
    emitPoint();
    for (std::uint64_t i = 1; i < missing; ++i)
        emitPoint(); // the merged accumulator is zero after each point
}

void WaveformAnalyzer::saveSmoothedRmsHighRes(const WaveformBlockFloat& smoothed)
{
    WaveformBlockRms point;
    point.floatToUChar(smoothed);
    m_highResPoints.push_back(point);
    ++m_highResDone;
    raise(m_highResMaximum.first, point.first);
    raise(m_highResMaximum.second, point.second);
}

void WaveformAnalyzer::saveSmoothedRmsOverview(const TriBandFloat& smoothed)
{
    const double done = static_cast<double>(m_highResDone);
    double threshold = static_cast<double>(m_overviewDone + 1) * m_highResPerOverview;
    m_overviewAccumulator.add(smoothed);
    ++m_overviewAccumulated;
    if (!(done > threshold))
        return;
    m_overviewAccumulator.divide(static_cast<float>(m_overviewAccumulated));
    TriBandRms point;
    point.floatToUChar(m_overviewAccumulator);
    while (done > threshold && m_overviewDone < m_overviewCount) {
        m_overviewPoints.push_back(point);
        raise(m_overviewMaximum, point);
        ++m_overviewDone;
        threshold += m_highResPerOverview;
    }
    m_overviewAccumulator = TriBandFloat();
    m_overviewAccumulated = 0;
}

QByteArray WaveformAnalyzer::nextHighResDataChunk()
{
    const QByteArray chunk
        = serializeWaveformChunk(m_highResPoints, m_highResMaximum, static_cast<qint64>(m_highResCount), m_blockLength);
    m_highResPoints.clear();
    return chunk;
}

QByteArray WaveformAnalyzer::nextOverviewDataChunk()
{
    const QByteArray chunk = serializeWaveformChunk(m_overviewPoints, m_overviewMaximum,
        static_cast<qint64>(m_overviewCount), m_highResPerOverview * m_blockLength);
    m_overviewPoints.clear();
    return chunk;
}
