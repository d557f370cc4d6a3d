#include "trackdata/beatgrid/beatanchorcollection.h"

#include "anchorlistcheck.h"
#include "trackdata/beatgrid/beatgridformaterror.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <cstring>
#include <string>

namespace
{

constexpr std::uint32_t kDefaultBeatsPerBar = 4;
constexpr int kCountSize = 8;

BeatAnchorCollection::Anchors defaultAnchors()
{
    return { BeatAnchor(-1.0, kDefaultBeatsPerBar, -static_cast<std::int64_t>(kDefaultBeatsPerBar)),
        BeatAnchor(1.0, 0, 0) };
}

void encodeRecord(const BeatAnchor& anchor, char* record)
{
    quint64 positionBits = 0;
    std::memcpy(&positionBits, &anchor.samplePosition, sizeof positionBits);
    qToLittleEndian<quint64>(positionBits, record);
    qToLittleEndian<qint64>(anchor.beatPosition, record + 8);
    qToLittleEndian<quint32>(anchor.beatsToNextAnchor, record + 16);
    std::memset(record + 20, 0, 4); // padding
}

BeatAnchor decodeRecord(const char* record)
{
    BeatAnchor anchor {};
    const quint64 positionBits = qFromLittleEndian<quint64>(record);
    std::memcpy(&anchor.samplePosition, &positionBits, sizeof positionBits);
    anchor.beatPosition = qFromLittleEndian<qint64>(record + 8);
    anchor.beatsToNextAnchor = qFromLittleEndian<quint32>(record + 16);
    return anchor;
}

char* writeList(const BeatAnchorCollection::Anchors& anchors, char* destination)
{
    qToBigEndian<qint64>(static_cast<qint64>(anchors.size()), destination);
    destination += kCountSize;
    for (const BeatAnchor& anchor : anchors) {
        encodeRecord(anchor, destination);
        destination += BeatAnchor::kRecordSize;
    }
    return destination;
}

// Reads one count and its records into `anchors`; a count of 0 keeps them.
void readList(QDataStream& in, BeatAnchorCollection::Anchors& anchors, const char* name)
{
    static_assert(sizeof(BeatAnchor) == BeatAnchor::kRecordSize, "records are read in place");
    QIODevice* device = in.device();
    if (!device || device->bytesAvailable() < kCountSize)
        throw BeatGridFormatError(std::string("no count of ") + name + " anchors");
    qint64 count = 0;
    in >> count;
    if (count == 0)
        return;
    if (count < 0 || count > device->bytesAvailable() / BeatAnchor::kRecordSize)
        throw BeatGridFormatError(
            std::to_string(count) + " " + name + " anchors in " + std::to_string(device->bytesAvailable()) + " bytes");
    // All records in one read into the list's storage, then decoded in place.
    anchors.resize(static_cast<std::size_t>(count));
    const int bytes = static_cast<int>(count) * BeatAnchor::kRecordSize;
    if (in.readRawData(reinterpret_cast<char*>(anchors.data()), bytes) != bytes)
        throw BeatGridFormatError(std::string("short ") + name + " anchor records");
    for (BeatAnchor& anchor : anchors) {
        char record[BeatAnchor::kRecordSize];
        std::memcpy(record, &anchor, sizeof record);
        anchor = decodeRecord(record);
    }
}

} // namespace

BeatAnchorCollection::BeatAnchorCollection()
    : m_current(defaultAnchors())
    , m_initial(m_current)
{
}

BeatAnchorCollection::BeatAnchorCollection(QDataStream& in)
{
    fillByDataChunk(in);
}

BeatAnchorCollection::BeatAnchorCollection(const BeatAnchorCollection& other)
    : ulvo::refcounted()
    , m_current(other.m_current)
    , m_initial(other.m_initial)
{
}

BeatAnchorCollection& BeatAnchorCollection::operator=(const BeatAnchorCollection& other)
{
    m_current = other.m_current;
    m_initial = other.m_initial;
    return *this;
}

BeatAnchorCollection::~BeatAnchorCollection() = default;

BeatAnchorCollection::ConstAnchorIterator BeatAnchorCollection::getAnchorIteratorBeforeSamplePosition(
    double samples) const
{
    return getAnchorIteratorBeforePosition(samples, [](const BeatAnchor& anchor) { return anchor.samplePosition; });
}

BeatAnchorCollection::ConstAnchorIterator BeatAnchorCollection::getAnchorIteratorBeforeBeatPosition(double beats) const
{
    return getAnchorIteratorBeforePosition(
        beats, [](const BeatAnchor& anchor) { return static_cast<double>(anchor.beatPosition); });
}

BeatAnchorCollection::ConstAnchorIterator BeatAnchorCollection::getClosestManualAnchorAtBeatPosition(double beats) const
{
    if (m_current.size() <= 2)
        return m_current.cend();
    const ConstAnchorIterator before = getAnchorIteratorBeforeBeatPosition(beats);
    const ConstAnchorIterator after = before + 1;
    if (isFirstAnchorIterator(before))
        return after;
    if (isLastAnchorIterator(after))
        return before;
    const double distanceAfter = static_cast<double>(after->beatPosition) - beats;
    const double distanceBefore = beats - static_cast<double>(before->beatPosition);
    return distanceAfter >= distanceBefore ? before : after;
}

void BeatAnchorCollection::insertAnchorAfterIterator(ConstAnchorIterator it, const BeatAnchor& anchor)
{
    const auto position = it - m_current.cbegin();
    m_current[position].beatsToNextAnchor -= anchor.beatsToNextAnchor;
    m_current.insert(m_current.cbegin() + position + 1, anchor);
}

void BeatAnchorCollection::deleteAnchorAtIterator(ConstAnchorIterator it)
{
    const auto position = it - m_current.cbegin();
    m_current[position - 1].beatsToNextAnchor += it->beatsToNextAnchor;
    m_current.erase(it);
}

QByteArray BeatAnchorCollection::serialize() const
{
    QByteArray bytes(serializedSize(), Qt::Uninitialized);
    serializeInto(bytes.data());
    return bytes;
}

void BeatAnchorCollection::writeTo(QDataStream& out) const
{
    const QByteArray bytes = serialize();
    out.writeRawData(bytes.constData(), bytes.size());
}

int BeatAnchorCollection::serializedSize() const
{
    return static_cast<int>(2 * kCountSize + BeatAnchor::kRecordSize * (m_initial.size() + m_current.size()));
}

void BeatAnchorCollection::serializeInto(char* destination) const
{
    writeList(m_current, writeList(m_initial, destination));
}

void BeatAnchorCollection::fillByDataChunk(QDataStream& in)
{
    Anchors initial = m_initial;
    Anchors current = m_current;
    readList(in, initial, "initial");
    readList(in, current, "current");
    if (const char* fault = findAnchorListFault(initial))
        throw BeatGridFormatError(std::string("initial anchors: ") + fault);
    if (const char* fault = findAnchorListFault(current))
        throw BeatGridFormatError(std::string("current anchors: ") + fault);
    m_initial.swap(initial);
    m_current.swap(current);
}
