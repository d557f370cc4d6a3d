// The blob layouts of schemas 1.0.0 and 1.1.0 and what they become: loops in
// samples, anchor grids and cues with double positions.
#include "librarian/migration/oldestmigrations.h"

#include <QDataStream>
#include <QIODevice>

#include "ulvo/boundeduncompress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace librarian
{

namespace
{

using Loops = DatabaseMigration1_0_0_to_1_1_0::LoopDataHelper;
using BeatData = DatabaseMigration1_0_0_to_1_1_0::BeatDataHelper;
using Grid = DatabaseMigration1_1_0_to_1_2_0::BeatGridHelper;
using Anchor = Grid::BeatAnchorHelper;
using Cues = DatabaseMigration1_1_0_to_1_2_0::CueDataHelper;

// Name length byte, in, out, two flags, colour.
constexpr std::size_t kLoopRegionFixedSize = 1 + 8 + 8 + 1 + 1 + 4;
// Name length byte, position, colour.
constexpr std::size_t kCueFixedSize = 1 + 8 + 4;
constexpr std::size_t kMaxNameLength = 255;

double clampTempo(double tempo)
{
    if (tempo > 240.0)
        tempo = 240.0;
    if (!(tempo > 30.0))
        tempo = 30.0;
    return tempo;
}

// Toward zero, refusing what a 64-bit integer cannot hold.
bool truncated(double value, std::int64_t& out)
{
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        return false;
    out = static_cast<std::int64_t>(value);
    return true;
}

bool asUnsigned32(std::int64_t value, std::uint32_t& out)
{
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

void appendBytes(std::vector<unsigned char>& out, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void writeAnchors(QDataStream& stream, const std::vector<Anchor>& anchors)
{
    stream << static_cast<qint64>(anchors.size());
    for (const Anchor& anchor : anchors) {
        char record[DatabaseMigration1_1_0_to_1_2_0::kAnchorRecordSize] = {};
        std::memcpy(record, &anchor.samplePosition, 8);
        std::memcpy(record + 8, &anchor.beatIndex, 8);
        std::memcpy(record + 16, &anchor.numberOfBeats, 4);
        stream.writeRawData(record, sizeof record);
    }
}

} // namespace

bool BeatData::deserialize(const QByteArray& bytes)
{
    *this = BeatDataHelper();
    QDataStream stream(bytes);
    bool hasFirstBeatPositions = false;
    qint32 rate = 0;
    qint64 length = 0;
    qint64 first = 0;
    qint64 initialFirst = 0;
    stream >> hasFirstBeatPositions >> rate >> length;
    if (hasFirstBeatPositions)
        stream >> first >> initialFirst;
    double readTempo = 0.0;
    double readInitialTempo = 0.0;
    stream >> readTempo >> readInitialTempo;
    if (stream.status() != QDataStream::Ok)
        return false;
    sampleRate = rate;
    trackLengthInSamples = static_cast<double>(length);
    firstBeatPosition = static_cast<double>(first);
    initialFirstBeatPosition = static_cast<double>(initialFirst);
    tempo = clampTempo(readTempo);
    initialTempo = clampTempo(readInitialTempo);
    return true;
}

double BeatData::beatsToSamples(double beats) const
{
    if (!(sampleRate > 0.0))
        return 0.0;
    return sampleRate * 60.0 / tempo * beats + firstBeatPosition;
}

bool Loops::LoopRegionHelper::deserialize(const unsigned char*& cursor, const unsigned char* end)
{
    if (end - cursor < static_cast<std::ptrdiff_t>(kLoopRegionFixedSize))
        return false;
    const std::size_t nameLength = cursor[0];
    if (static_cast<std::size_t>(end - cursor) < kLoopRegionFixedSize + nameLength)
        return false;
    const unsigned char* at = cursor + 1;
    name.assign(reinterpret_cast<const char*>(at), nameLength);
    at += nameLength;
    std::memcpy(&loopIn, at, 8);
    std::memcpy(&loopOut, at + 8, 8);
    loopInSet = at[16] != 0;
    loopOutSet = at[17] != 0;
    std::memcpy(color.data(), at + 18, 4);
    cursor = at + 22;
    return true;
}

std::vector<unsigned char> Loops::LoopRegionHelper::serialize() const
{
    std::vector<unsigned char> out;
    const std::size_t nameLength = std::min(name.size(), kMaxNameLength);
    out.reserve(kLoopRegionFixedSize + nameLength);
    out.push_back(static_cast<unsigned char>(nameLength));
    appendBytes(out, name.data(), nameLength);
    appendBytes(out, &loopIn, 8);
    appendBytes(out, &loopOut, 8);
    out.push_back(loopInSet ? 1 : 0);
    out.push_back(loopOutSet ? 1 : 0);
    appendBytes(out, color.data(), 4);
    return out;
}

bool Loops::deserialize(const std::vector<unsigned char>& blob)
{
    regions.clear();
    if (blob.empty())
        return true;
    if (blob.size() < 8)
        return false;
    std::int64_t count = 0;
    std::memcpy(&count, blob.data(), 8);
    // Every region takes at least its fixed bytes: a larger count cannot fit.
    if (count < 0 || static_cast<std::uint64_t>(count) > (blob.size() - 8) / kLoopRegionFixedSize)
        return false;
    regions.reserve(static_cast<std::size_t>(count));
    const unsigned char* cursor = blob.data() + 8;
    const unsigned char* const end = blob.data() + blob.size();
    for (std::int64_t i = 0; i < count; ++i) {
        LoopRegionHelper region;
        if (!region.deserialize(cursor, end)) {
            regions.clear();
            return false;
        }
        regions.push_back(std::move(region));
    }
    return true;
}

std::vector<unsigned char> Loops::serialize() const
{
    std::vector<unsigned char> out;
    const std::int64_t count = static_cast<std::int64_t>(regions.size());
    appendBytes(out, &count, 8);
    for (const LoopRegionHelper& region : regions) {
        const std::vector<unsigned char> bytes = region.serialize();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

bool DatabaseMigration1_0_0_to_1_1_0::uncompressBeatData(const QByteArray& stored, QByteArray& out, std::string& reason)
{
    out.clear();
    if (stored.isEmpty()) {
        reason = "empty beat data";
        return false;
    }
    const ulvo::UncompressResult result = ulvo::uncompressBounded(stored, kMaxUncompressedSize);
    switch (result.refusal) {
    case ulvo::UncompressRefusal::None:
        out = result.bytes;
        return true;
    case ulvo::UncompressRefusal::ShortSizeField:
        reason = "beat data shorter than its size field";
        return false;
    case ulvo::UncompressRefusal::TooLarge:
        reason = "beat data announces " + std::to_string(result.announced) + " uncompressed bytes";
        return false;
    case ulvo::UncompressRefusal::BeyondSize:
        reason = "beat data holds more than it announces";
        return false;
    default:
        reason = std::string("beat data is not a zlib stream (") + ulvo::describe(result.refusal) + ")";
        return false;
    }
}

bool DatabaseMigration1_0_0_to_1_1_0::convertLoops(const QByteArray& storedBeatData,
    const std::vector<unsigned char>& loops, std::vector<unsigned char>& out, std::string& reason)
{
    out.clear();
    LoopDataHelper loopData;
    if (!loopData.deserialize(loops)) {
        reason = "loop blob is damaged";
        return false;
    }
    QByteArray bytes;
    BeatDataHelper beatData;
    bool beatDataRead = uncompressBeatData(storedBeatData, bytes, reason);
    if (beatDataRead && !beatData.deserialize(bytes)) {
        reason = "beat data ends early";
        beatDataRead = false;
    }
    const std::size_t converted = std::min(loopData.regions.size(), kNumberOfConvertedRegions);
    for (std::size_t i = 0; i < converted; ++i) {
        LoopDataHelper::LoopRegionHelper& region = loopData.regions[i];
        if (!region.loopInSet || !region.loopOutSet)
            continue;
        if (!beatDataRead) {
            // Beats cannot become samples: a loop left in beats would be
            // read as sample positions, so it is cleared.
            region.loopIn = 0.0;
            region.loopOut = 0.0;
            region.loopInSet = false;
            region.loopOutSet = false;
        } else {
            region.loopIn = beatData.beatsToSamples(region.loopIn);
            region.loopOut = beatData.beatsToSamples(region.loopOut);
        }
    }
    out = loopData.serialize();
    return beatDataRead;
}

double Grid::BeatDomainResolverHelper::getBeatLengthAfterAnchor(const Anchor& anchor, const Anchor& next)
{
    return (next.samplePosition - anchor.samplePosition) / anchor.numberOfBeats;
}

double Grid::BeatDomainResolverHelper::getNumberSamplesAfterAnchor(const Anchor& anchor, const Anchor& next)
{
    return next.samplePosition - anchor.samplePosition;
}

double Grid::BeatDomainResolverHelper::getTempoAfterAnchor(const Anchor& anchor, const Anchor& next, double sampleRate)
{
    return sampleRate * (anchor.numberOfBeats / (next.samplePosition - anchor.samplePosition)) * 60.0;
}

bool Grid::setTempoInAnchors(std::vector<Anchor>& anchors, double tempo, double length, double sampleRate)
{
    if (anchors.size() != 2 || !(sampleRate > 0.0) || !(tempo > 0.0))
        return false;
    Anchor& first = anchors[0];
    Anchor& last = anchors[1];
    const double beatsPerSample = tempo / 60.0 / sampleRate;
    std::int64_t t = 0;
    std::uint32_t beats = 0;
    std::int64_t firstIndex = 0;
    if (!truncated((length - first.samplePosition) * beatsPerSample, t) || t >= (std::int64_t(1) << 32)
        || !asUnsigned32(t + 1, beats) || beats == 0 || !truncated(beatsPerSample * first.samplePosition, firstIndex))
        return false;
    first.beatIndex = firstIndex;
    const double end = beats / beatsPerSample + first.samplePosition;
    std::uint32_t lastIndex = 0;
    if (firstIndex >= (std::int64_t(1) << 32) || !asUnsigned32(t + firstIndex + 1, lastIndex))
        return false;
    const double beatLength = (end - first.samplePosition) / beats;
    std::int64_t k = 0;
    if (!(beatLength > 0.0) || !truncated(std::floor((end - length) / beatLength), k))
        return false;
    std::uint32_t firstBeats = 0;
    if (!asUnsigned32(static_cast<std::int64_t>(beats) - k, firstBeats))
        return false;
    last.samplePosition = end - beatLength * k;
    last.beatIndex = static_cast<std::int64_t>(lastIndex) - k;
    first.numberOfBeats = firstBeats;
    return std::isfinite(last.samplePosition);
}

bool Grid::setDownbeatInAnchors(std::vector<Anchor>& anchors, double downbeat, double length)
{
    if (anchors.size() != 2 || anchors[0].numberOfBeats == 0 || !std::isfinite(downbeat))
        return false;
    const double beatLength = BeatDomainResolverHelper::getBeatLengthAfterAnchor(anchors[0], anchors[1]);
    if (!(beatLength > 0.0) || !std::isfinite(beatLength))
        return false;
    double m = std::fmod(downbeat, 4.0 * beatLength);
    if (m < 0.0)
        m = 4.0 * beatLength + m;
    const double shift = m - anchors[0].samplePosition;
    for (Anchor& anchor : anchors) {
        anchor.samplePosition += shift;
        if (!truncated(anchor.samplePosition / beatLength, anchor.beatIndex))
            return false;
    }
    return setLastAnchorAfterTrack(anchors, length);
}

bool Grid::setLastAnchorAfterTrack(std::vector<Anchor>& anchors, double length)
{
    if (anchors.size() < 2)
        return false;
    Anchor& previous = anchors[anchors.size() - 2];
    Anchor& last = anchors.back();
    if (previous.numberOfBeats == 0)
        return false;
    const double beatLength = BeatDomainResolverHelper::getBeatLengthAfterAnchor(previous, last);
    std::int64_t k = 0;
    std::uint32_t lastIndex = 0;
    std::uint32_t previousBeats = 0;
    if (!(beatLength > 0.0) || !truncated(std::floor((last.samplePosition - length) / beatLength), k)
        || !asUnsigned32(last.beatIndex, lastIndex)
        || !asUnsigned32(static_cast<std::int64_t>(previous.numberOfBeats) - k, previousBeats))
        return false;
    last.samplePosition -= beatLength * k;
    last.beatIndex = static_cast<std::int64_t>(lastIndex) - k;
    previous.numberOfBeats = previousBeats;
    return std::isfinite(last.samplePosition);
}

void Grid::fromBeatDataHelper(const BeatData& beatData)
{
    sampleRate = beatData.sampleRate;
    trackLengthInSamples = beatData.trackLengthInSamples;
    isValid = trackLengthInSamples > 1.0;
    currentAnchors.assign(2, Anchor());
    initialAnchors.assign(2, Anchor());
    const bool built = isValid && sampleRate > 0.0 && std::isfinite(trackLengthInSamples)
        && setTempoInAnchors(currentAnchors, beatData.tempo, trackLengthInSamples, sampleRate)
        && setDownbeatInAnchors(currentAnchors, beatData.firstBeatPosition, trackLengthInSamples)
        && setTempoInAnchors(initialAnchors, beatData.initialTempo, trackLengthInSamples, sampleRate)
        && setDownbeatInAnchors(initialAnchors, beatData.initialFirstBeatPosition, trackLengthInSamples);
    if (!built) {
        // No grid can be made of these numbers: an invalid one, never a
        // half-built one.
        isValid = false;
        currentAnchors.assign(2, Anchor());
        initialAnchors.assign(2, Anchor());
    }
}

QByteArray Grid::serialize() const
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << sampleRate << trackLengthInSamples << isValid;
    writeAnchors(stream, initialAnchors);
    writeAnchors(stream, currentAnchors);
    return out;
}

bool Cues::deserialize(const QByteArray& blob)
{
    *this = CueDataHelper();
    QDataStream stream(blob);
    qint64 count = 0;
    stream >> count;
    const auto left = [&] { return static_cast<std::uint64_t>(blob.size() - stream.device()->pos()); };
    if (stream.status() != QDataStream::Ok || count < 0 || static_cast<std::uint64_t>(count) > left() / kCueFixedSize)
        return false;
    quickCues.reserve(static_cast<std::size_t>(count));
    for (qint64 i = 0; i < count; ++i) {
        QuickCueHelper cue;
        quint8 nameLength = 0;
        stream >> nameLength;
        cue.name.resize(nameLength);
        if (nameLength > 0 && stream.readRawData(cue.name.data(), nameLength) != nameLength)
            return false;
        qint64 position = 0;
        stream >> position;
        if (stream.readRawData(reinterpret_cast<char*>(cue.color.data()), 4) != 4)
            return false;
        cue.position = safeInt64ToDouble(position);
        if (stream.status() != QDataStream::Ok)
            return false;
        quickCues.push_back(std::move(cue));
    }
    qint64 mainCue = 0;
    qint64 initialMainCue = 0;
    stream >> mainCue >> mainCuePositionSetManually >> initialMainCue;
    if (stream.status() != QDataStream::Ok) {
        quickCues.clear();
        return false;
    }
    mainCuePosition = safeInt64ToDouble(mainCue);
    initialMainCuePosition = safeInt64ToDouble(initialMainCue);
    return true;
}

QByteArray Cues::serialize() const
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << static_cast<qint64>(quickCues.size());
    for (const QuickCueHelper& cue : quickCues) {
        const int nameLength = static_cast<int>(std::min(cue.name.size(), kMaxNameLength));
        stream << static_cast<quint8>(nameLength);
        stream.writeRawData(cue.name.data(), nameLength);
        stream << cue.position;
        stream.writeRawData(reinterpret_cast<const char*>(cue.color.data()), 4);
    }
    stream << mainCuePosition << mainCuePositionSetManually << initialMainCuePosition;
    return out;
}

bool DatabaseMigration1_1_0_to_1_2_0::convertBeatData(const QByteArray& stored, QByteArray& out, std::string& reason)
{
    QByteArray bytes;
    if (!DatabaseMigration1_0_0_to_1_1_0::uncompressBeatData(stored, bytes, reason))
        return false;
    DatabaseMigration1_0_0_to_1_1_0::BeatDataHelper beatData;
    if (!beatData.deserialize(bytes)) {
        reason = "beat data ends early";
        return false;
    }
    BeatGridHelper grid;
    grid.fromBeatDataHelper(beatData);
    out = qCompress(grid.serialize(), -1);
    return true;
}

bool DatabaseMigration1_1_0_to_1_2_0::convertQuickCues(const QByteArray& stored, QByteArray& out, std::string& reason)
{
    CueDataHelper cues;
    if (!cues.deserialize(stored)) {
        reason = "quick cue blob is damaged";
        return false;
    }
    out = cues.serialize();
    return true;
}

} // namespace librarian
