#include "trackdata/loudness/trackdatachunk.h"

#include "trackdata/loudness/loudnessanalyzer.h"
#include "trackdata/trackdatalogging.h"

#include <QDataStream>

#include <cmath>
#include <limits>

const float TrackDataChunk::kMaxRmsDefaultValue = LoudnessAnalyzer::kMaxRmsDefaultValue;

namespace
{

bool finiteAboveZero(double value)
{
    return std::isfinite(value) && value > 0.0;
}

} // namespace

TrackDataChunk::TrackDataChunk(
    double sampleRate, unsigned long long trackLengthInSamples, float maxRms, int detectedKey)
    : m_sampleRate(sampleRate)
    , m_trackLengthInSamples(trackLengthInSamples)
    , m_maxRms(maxRms)
    , m_detectedKey(detectedKey)
{
}

TrackDataChunk::TrackDataChunk(const QByteArray& blob)
    : m_maxRms(kMaxRmsDefaultValue)
{
    m_valid = false;
    if (blob.size() < kBlobSize) {
        qCWarning(log_vantor_analysis) << "Track data refused: blob of" << blob.size() << "bytes, expected"
                                       << kBlobSize;
        return;
    }
    QDataStream in(blob);
    double sampleRate = 0.0;
    qint64 length = 0;
    double maxRms = 0.0;
    qint32 key = kNoKey;
    in >> sampleRate >> length >> maxRms >> key;
    // Narrowed only when it fits a float; a value that rounds to 0 is refused too.
    const bool maxRmsFits = maxRms > 0.0 && maxRms <= std::numeric_limits<float>::max();
    const float narrowedMaxRms = maxRmsFits ? static_cast<float>(maxRms) : 0.0f;
    if (!finiteAboveZero(sampleRate) || !(narrowedMaxRms > 0.0f)) {
        qCWarning(log_vantor_analysis) << "Track data refused: sample rate" << sampleRate << "maximum RMS" << maxRms;
        return;
    }
    m_sampleRate = sampleRate;
    m_trackLengthInSamples = static_cast<std::uint64_t>(length);
    m_maxRms = narrowedMaxRms;
    m_detectedKey = key;
    m_valid = true;
}

TrackDataChunk::~TrackDataChunk() = default;

QByteArray TrackDataChunk::serialize() const
{
    QByteArray blob;
    blob.reserve(kBlobSize);
    QDataStream out(&blob, QIODevice::WriteOnly);
    // The stream's double precision writes the maximum RMS as an 8-byte double.
    out << m_sampleRate << static_cast<qint64>(m_trackLengthInSamples) << m_maxRms << m_detectedKey;
    return blob;
}
