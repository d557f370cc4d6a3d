#include "trackdata/beatgrid/beatgrid.h"

#include "numeric.h"
#include "trackdata/beatgrid/beatgridformaterror.h"
#include "trackdata/beatgrid/beatgridmutator.h"
#include "trackdata/trackdatalogging.h"

#include <QDataStream>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <string>

BeatGrid::BeatGrid(const QByteArray& blob)
{
    readBlob(blob);
}

BeatGrid::BeatGrid(double sampleRate, double trackLengthInSamples, double firstDownbeat, double tempo, bool isValid)
    : m_isValid(isValid)
{
    if (build(sampleRate, trackLengthInSamples, firstDownbeat, tempo))
        return;
    qCWarning(log_vantor_analysis) << "Beat grid not built from sample rate" << sampleRate << "length"
                                   << trackLengthInSamples << "downbeat" << firstDownbeat << "tempo" << tempo
                                   << "- using the dummy grid";
    m_anchors = BeatAnchorCollection();
    build(kInitialSampleRate, kEmptyTrackLengthInSamples, kDefaultDownBeatLocation, kStandardTempo);
    m_isValid = false;
}

BeatGrid::~BeatGrid() = default;

bool BeatGrid::build(double sampleRate, double trackLengthInSamples, double firstDownbeat, double tempo)
{
    if (!(std::isfinite(sampleRate) && sampleRate > 0.0) || !std::isfinite(trackLengthInSamples))
        return false;
    m_sampleRate = sampleRate;
    m_trackLengthInSamples = trackLengthInSamples;
    if (!BeatGridMutator::setTempo(m_anchors, tempo, trackLengthInSamples, sampleRate)
        || !BeatGridMutator::setDownbeat(m_anchors, firstDownbeat, trackLengthInSamples))
        return false;
    m_anchors.setCurrentStateAsInitialState();
    return true;
}

ulvo::refptr<BeatGrid> BeatGrid::createDummyBeatGrid()
{
    return ulvo::refptr<BeatGrid>(
        new BeatGrid(kInitialSampleRate, kEmptyTrackLengthInSamples, kDefaultDownBeatLocation, kStandardTempo, false));
}

ulvo::refptr<BeatGrid> BeatGrid::fromBlobOrDummy(const QByteArray& blob)
{
    try {
        return ulvo::refptr<BeatGrid>(new BeatGrid(blob));
    } catch (const BeatGridFormatError& error) {
        qCWarning(log_vantor_analysis) << error.what() << "- using the dummy grid";
    }
    return createDummyBeatGrid();
}

void BeatGrid::fillByBeatDataChunk(const QByteArray& blob)
{
    readBlob(blob);
}

void BeatGrid::readBlob(const QByteArray& blob)
{
    if (blob.size() < kBlobHeaderSize)
        throw BeatGridFormatError("blob of " + std::to_string(blob.size()) + " bytes");
    QDataStream in(blob);
    double sampleRate = 0.0;
    double trackLength = 0.0;
    bool isValid = false;
    in >> sampleRate >> trackLength >> isValid;
    if (!(std::isfinite(sampleRate) && sampleRate > 0.0))
        throw BeatGridFormatError("sample rate " + std::to_string(sampleRate));
    if (!std::isfinite(trackLength))
        throw BeatGridFormatError("track length " + std::to_string(trackLength));
    m_anchors.fillByDataChunk(in); // all or nothing
    m_sampleRate = sampleRate;
    m_trackLengthInSamples = trackLength;
    m_isValid = isValid;
}

QByteArray BeatGrid::serialize() const
{
    // The header as a data stream writes it: big-endian doubles, the flag as one byte.
    QByteArray blob(kBlobHeaderSize + m_anchors.serializedSize(), Qt::Uninitialized);
    char* header = blob.data();
    quint64 bits = 0;
    std::memcpy(&bits, &m_sampleRate, sizeof bits);
    qToBigEndian<quint64>(bits, header);
    std::memcpy(&bits, &m_trackLengthInSamples, sizeof bits);
    qToBigEndian<quint64>(bits, header + 8);
    header[16] = m_isValid ? 1 : 0;
    m_anchors.serializeInto(header + kBlobHeaderSize);
    return blob;
}

double BeatGrid::trackLengthInSeconds() const
{
    const double beats = positionInSamplesToPositionInBeats(m_trackLengthInSamples);
    if (!std::isfinite(beats)) // a length beyond the beats a double can count
        return m_trackLengthInSamples / m_sampleRate;
    return positionInBeatsToPositionInSamples(beats) / m_sampleRate;
}

double BeatGrid::getFirstDownBeatOffsetInBeats() const
{
    return getFirstDownbeatPosition() / getBeatLengthAfterPositionInBeats(0.0);
}

double BeatGrid::getBeatLengthAfterPositionInBeats(double beats) const
{
    return BeatDomainResolver::getBeatLengthAfterAnchor(m_anchors.getAnchorIteratorBeforeBeatPosition(beats));
}

double BeatGrid::getTempoInBpmAfterPositionInBeats(double beats) const
{
    return BeatDomainResolver::getTempoAfterAnchor(m_anchors.getAnchorIteratorBeforeBeatPosition(beats), m_sampleRate);
}

double BeatGrid::getMeanTempoInBpm() const
{
    return BeatDomainResolver::getMeanTempoInBetweenAnchors(
        *m_anchors.getFirstAnchorIterator(), *m_anchors.getLastAnchorIterator(), m_sampleRate);
}

std::int64_t BeatGrid::getBeatIndexAtPosition(double samples) const
{
    if (samples < 0.0)
        return 0;
    return gridnumeric::truncateToInt64(
        positionInSamplesToPositionInBeats(samples) - positionInSamplesToPositionInBeats(0.0));
}

std::vector<BeatInfo> BeatGrid::getBeatInfos(double referencePosition, double maximumTempo) const
{
    const double minutes = std::floor(m_trackLengthInSamples / (m_sampleRate * 60.0));
    const std::uint32_t maximumBeats = gridnumeric::clampToUInt32((minutes + 1.0) * maximumTempo + 4.0 + 1.0);
    return BeatDomainResolver::getBeatInfos(m_anchors, referencePosition, maximumBeats);
}

void BeatGrid::setTempo(double tempo, bool makeInitial)
{
    if (BeatGridMutator::setTempo(m_anchors, tempo, m_trackLengthInSamples, m_sampleRate) && makeInitial)
        m_anchors.setCurrentStateAsInitialState();
}

void BeatGrid::moveDownbeat(double distanceInBeats)
{
    const double beatLength = BeatDomainResolver::getBeatLengthAfterAnchor(m_anchors.getFirstAnchorIterator());
    const double downbeat = getFirstDownbeatPosition() + distanceInBeats * beatLength;
    BeatGridMutator::setDownbeat(m_anchors, downbeat, m_trackLengthInSamples);
}

bool BeatGrid::insertAnchorAtBeatPosition(double beats)
{
    return BeatGridMutator::insertAnchorAtPositionInBeats(m_anchors, beats);
}

bool BeatGrid::deleteAnchorAtBeatPosition(double beats)
{
    return BeatGridMutator::deleteAnchorAtPositionInBeats(m_anchors, beats);
}

BeatGrid::BeatGrid(const BeatGrid& other)
    : ulvo::refcounted()
    , m_anchors(other.m_anchors)
    , m_sampleRate(other.m_sampleRate)
    , m_trackLengthInSamples(other.m_trackLengthInSamples)
    , m_isValid(other.m_isValid)
{
}

ulvo::refptr<BeatGrid> BeatGrid::copy() const
{
    // No dummy grid built and overwritten: one allocation per list.
    return ulvo::refptr<BeatGrid>(new BeatGrid(*this));
}
