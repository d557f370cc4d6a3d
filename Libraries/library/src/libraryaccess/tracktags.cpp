// How one track is brought up to date from its file: the quick and the full
// refresh, album art, the Serato cue points and loops, and the compatibility
// mark of the older controller.

#include "library/libraryaccess/tracktags.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/trackfilereader.h"
#include "library/librarylogging.h"
#include "library/librarytrack/performancedatacolumnvalues.h"

#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"
#include "trackdata/metadata/metadata.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include "ulvo/filefactory.h"
#include "ulvo/key.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QStringList>
#include <QTime>

#include <climits>
#include <cmath>
#include <optional>
#include <string>

namespace TrackTags
{

namespace
{

// A tag number that is finite and fits the integer columns; empty otherwise
// (so "nan", "inf" and "1e400" count as no number).
std::optional<double> tagNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) >= static_cast<double>(INT_MAX))
        return std::nullopt;
    return value;
}

std::optional<int> tagInteger(const QString& text)
{
    const std::optional<double> value = tagNumber(text);
    if (!value)
        return std::nullopt;
    return static_cast<int>(std::trunc(*value));
}

// What a file the program plays can hold: up to eight channels (stems), at
// most 768 kHz, so at most eight channels of 32 bits at that rate.
constexpr long long kMostChannels = 8;
constexpr long long kMostSampleRate = 768000;
constexpr long long kMostBitrate = kMostChannels * 32 * kMostSampleRate / 1000;

// Why audio properties read from a file's header are none a played file has
// (a header made up: no channel or 65 535 of them, no rate); empty when they fit.
std::string implausibleAudio(const MetaData& tags)
{
    const auto outside = [&](MetaData::MetaDataField field, long long most) -> std::optional<long long> {
        const QString text = tags.text(field);
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        const long long value = text.toLongLong(&ok);
        return ok && value >= 1 && value <= most ? std::nullopt : std::optional<long long>(ok ? value : -1);
    };
    if (const auto channels = outside(MetaData::Channels, kMostChannels))
        return "its header gives " + std::to_string(*channels) + " channels";
    if (const auto rate = outside(MetaData::SampleRate, kMostSampleRate))
        return "its header gives a sample rate of " + std::to_string(*rate) + " Hz";
    // A 0 reads as no value: one of the two known without the other is a 0.
    const bool channels = !tags.text(MetaData::Channels).isEmpty();
    const bool rate = !tags.text(MetaData::SampleRate).isEmpty();
    if (channels != rate)
        return channels ? "its header gives no sample rate" : "its header gives no channel";
    return {};
}

template <typename Column> void setTextIfGiven(Column& column, const QString& text)
{
    if (!text.isEmpty())
        column.setValue(text.toStdString());
}

// Local midnight of today's date in UTC.
long long startOfToday()
{
    return QDateTime(QDateTime::currentDateTimeUtc().date(), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

// The file's sample rate in samples per millisecond; 0 when unknown.
double samplesPerMillisecond(const MetaData& metaData)
{
    bool ok = false;
    const double rate = metaData.text(MetaData::SampleRate).toFloat(&ok) / 1000.0;
    return ok && std::isfinite(rate) && rate > 0 ? rate : 0.0;
}

bool isSlot(int index)
{
    return index >= 0 && index < SeratoDB::SeratoPerformanceData::kSlots;
}

bool hasMarkers(const SeratoDB::SeratoPerformanceData& serato)
{
    for (int slot = 0; slot < SeratoDB::SeratoPerformanceData::kSlots; ++slot)
        if (isSlot(serato.cueMarker(slot).index) || isSlot(serato.loop(slot).index))
            return true;
    return false;
}

QColor colourOf(std::uint32_t rgb)
{
    return QColor::fromRgb(
        static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff), static_cast<int>(rgb & 0xff));
}

Result failure(Outcome outcome, std::string problem)
{
    Result result;
    result.outcome = outcome;
    result.problem = std::move(problem);
    return result;
}

void updateAlbumArt(librarian::Librarian& librarian, librarian::Track& track, const MetaData& metaData)
{
    if (!metaData.albumArt.isEmpty()) {
        librarian::Bytes bytes(metaData.albumArt.begin(), metaData.albumArt.end());
        const std::string hash = librarian::Track::calculateHashForAlbumArt(bytes);
        if (hash == track.getAlbumArtHash())
            return;
        track.setAlbumArtHash(hash);
        if (DatabaseUtilities::scaleImageToStandardSize(bytes))
            track.setAlbumArt(bytes);
        long long id = librarian::AlbumArt::kInvalidAlbumArtId;
        if (librarian.findAlbumArtIdForHashValueInDatabase(track.getDatabase().lock(), hash, id) != librarian::Ok)
            id = librarian::AlbumArt::kInvalidAlbumArtId;
        track._idAlbumArt.setValue(id);
        if (track._albumArtUrl.getValue().empty() && !track._id.isNull())
            track._albumArtUrl.setValue(DatabaseUtilities::kAlbumArtUrlPrefix + std::to_string(track._id.getValue()));
        return;
    }
    if (!track._idAlbumArt.isNull() && track._idAlbumArt.getValue() != librarian::AlbumArt::kInvalidAlbumArtId) {
        track.setAlbumArt({});
        track.setAlbumArtHash({});
        track._idAlbumArt.setValue(librarian::AlbumArt::kInvalidAlbumArtId);
        if (const librarian::EErrorCode found = track.retrieveAlbumartIdAndAddAlbumArtIfMissing();
            found != librarian::Ok)
            qCWarning(log_library).nospace()
                << "No album art row for " << track.getAbsoluteFilePath().c_str() << ", error code " << found;
    }
}

// Fills the quick cues and loops and says whether the file has any.
bool convertSeratoMarkers(const MetaData& metaData, double samplesPerMillisecond, const std::vector<QColor>& padPalette,
    librarian::PerformanceData& performanceData)
{
    const SeratoDB::SeratoPerformanceData& serato = metaData.foreignPerformanceData;
    CueData cues(SeratoDB::SeratoPerformanceData::kSlots);
    LoopData loops(SeratoDB::SeratoPerformanceData::kSlots);
    bool found = false;
    for (int slot = 0; slot < SeratoDB::SeratoPerformanceData::kSlots; ++slot) {
        const SeratoDB::CueMarker marker = serato.cueMarker(slot);
        if (!isSlot(marker.index))
            continue;
        const auto index = static_cast<unsigned int>(marker.index);
        cues.setQuickCuePosition(index, marker.position * samplesPerMillisecond);
        cues.setQuickCueName(index, marker.name.empty() ? "Cue " + std::to_string(index + 1) : marker.name);
        cues.setQuickCueColor(index, colourOf(marker.color));
        found = true;
    }
    for (int slot = 0; slot < SeratoDB::SeratoPerformanceData::kSlots; ++slot) {
        const SeratoDB::Loop loop = serato.loop(slot);
        if (!isSlot(loop.index))
            continue;
        const auto index = static_cast<std::uint32_t>(loop.index);
        loops.setLoopRegion(
            index, loop.startPosition * samplesPerMillisecond, loop.endPosition * samplesPerMillisecond, true);
        loops.setName(index, loop.name.empty() ? "Loop " + std::to_string(index + 1) : loop.name);
        loops.setColor(index, index < padPalette.size() ? padPalette[index] : colourOf(loop.color));
        found = true;
    }
    if (!found)
        return false;
    PerformanceDataColumns::updateVectorValueFromByteArray(
        performanceData._quickCues, PerformanceDataColumns::compress(cues.serialize()));
    PerformanceDataColumns::updateVectorValue(performanceData._loops, loops.serialize());
    return true;
}

// The track's record with the file's cues and loops; null when the file has
// no markers or no known sample rate (the record is then not read).
LibrarianPerformanceDataPointer performanceDataFromMarkers(librarian::Librarian& librarian,
    const librarian::Track& track, const MetaData& metaData, const std::vector<QColor>& padPalette)
{
    const double rate = samplesPerMillisecond(metaData);
    if (rate <= 0 || !hasMarkers(metaData.foreignPerformanceData))
        return nullptr;
    const LibrarianPerformanceDataPointer record
        = librarian.getOrCreatePerformanceDataByUniversalId(track.getUniversalId());
    if (record && convertSeratoMarkers(metaData, rate, padPalette, *record)
        && record->_hasSeratoValues.getValue() != true)
        record->_hasSeratoValues.setValue(true);
    return record;
}

Result refreshed(
    librarian::Librarian& librarian, const LibrarianTrackPointer& track, const MetaData& tags, const Options& options)
{
    Result result;
    result.outcome = Outcome::Refreshed;
    result.track = track;
    if (options.performanceData)
        result.performanceData = performanceDataFromMarkers(librarian, *track, tags, options.padPalette);
    return result;
}

Result quickRefresh(librarian::Librarian& librarian, const LibrarianTrackPointer& track, const Options& options)
{
    librarian::Track& record = *track;
    if (!options.performanceData && record._zvx7000Compatibility.getValue() != 2 && !record._bpm.isNull()
        && !record._key.isNull()) {
        Result result;
        result.outcome = Outcome::NothingToRead;
        result.track = track;
        return result;
    }
    const std::shared_ptr<ulvoFileFactory> files = librarian.getFileFactory();
    if (!files)
        return failure(Outcome::NoFileAccess, "the library opens no files");
    const TrackFileReader::Read<MetaData> read
        = TrackFileReader::readQuick(*files, record.getAbsoluteFilePath(), options.performanceData, options.albumArt);
    if (!read.tags)
        return failure(Outcome::Unreadable, read.problem);
    const MetaData& tags = *read.tags;

    if (record._bpm.isNull()) {
        const std::optional<double> bpm = tagNumber(tags.text(MetaData::Bpm));
        if (bpm && *bpm >= 1.0) {
            record._bpm.setValue(static_cast<int>(std::lround(*bpm)));
            record._bpmAnalyzed.setValue(*bpm);
        }
    }
    if (record._key.isNull())
        record._key.setValue(Key::getIndex(tags.text(MetaData::Key), Key::Alphabetical));
    if (options.albumArt)
        updateAlbumArt(librarian, record, tags);
    return refreshed(librarian, track, tags, options);
}

Result fullRefresh(librarian::Librarian& librarian, LibrarianTrackPointer track, const Options& options)
{
    const std::shared_ptr<ulvoFileFactory> files = librarian.getFileFactory();
    if (!files)
        return failure(Outcome::NoFileAccess, "the library opens no files");
    if (track->_isExternalTrack.getValue()) {
        LibrarianTrackPointer referenced = track->getReferencedTrack(librarian);
        if (!referenced)
            return failure(Outcome::NoReferencedTrack, "the track it refers to is gone");
        track = std::move(referenced);
    }
    librarian::Track& record = *track;
    const std::string path = record.getAbsoluteFilePath();
    const TrackFileReader::Read<TrackFileReader::FullRead> read
        = TrackFileReader::readFull(*files, path, options.albumArt);
    if (!read.tags)
        return failure(Outcome::Unreadable, read.problem);
    const MetaData& tags = read.tags->tags;
    // A header no playable file has makes the file one that cannot be read.
    if (const std::string why = implausibleAudio(tags); !why.empty())
        return failure(Outcome::NotPlayable, why);

    if (options.replaceTags) {
        record._bpmAnalyzed.setNull();
        record.clearMetaData();
    }
    const QString title = tags.text(MetaData::Title);
    record._title.setValue(title.isEmpty() ? read.tags->fileName : title.toStdString());
    setTextIfGiven(record._artist, tags.text(MetaData::Artist));
    setTextIfGiven(record._album, tags.text(MetaData::Album));
    setTextIfGiven(record._genre, tags.text(MetaData::Genre));
    setTextIfGiven(record._comment, tags.text(MetaData::Comment));
    setTextIfGiven(record._label, tags.text(MetaData::Label));
    setTextIfGiven(record._composer, tags.text(MetaData::Composer));
    setTextIfGiven(record._remixer, tags.text(MetaData::Remixer));
    if (const std::optional<int> number = tagInteger(tags.text(MetaData::TrackNumber)))
        record._playOrder.setValue(*number);
    if (const std::optional<double> bpm = tagNumber(tags.text(MetaData::Bpm)); bpm && *bpm > 0) {
        const int whole = static_cast<int>(std::trunc(*bpm));
        record._bpm.setValue(whole);
        if (record._bpmAnalyzed.isNull())
            record._bpmAnalyzed.setValue(whole);
    }
    if (!tags.text(MetaData::Key).isEmpty())
        record._key.setValue(Key::getIndex(tags.text(MetaData::Key), Key::Alphabetical));
    if (!record._isAnalyzed.getValue() || record._length.isNull())
        if (const std::optional<int> seconds = tagInteger(tags.text(MetaData::Length)); seconds && *seconds >= 0)
            record.setLength(*seconds);
    // Only what the formats allow is stored.
    if (const std::optional<int> bitrate = tagInteger(tags.text(MetaData::Bitrate));
        bitrate && *bitrate > 0 && *bitrate <= kMostBitrate)
        record._bitrate.setValue(*bitrate);
    if (const std::optional<int> year = tagInteger(tags.text(MetaData::Year)))
        record._year.setValue(*year);

    markZvx7000Compatibility(record, tags);

    record._trackType.setValue(1);
    // Kept as the file system spells it (the reader refuses names that are not UTF-8).
    record._path.setValue(path);
    record._filename.setValue(read.tags->fileName);
    record._fileExtension.setValue(read.tags->extension);
    if (record._fileBytes.isNull()) {
        bool ok = false;
        const long long bytes = tags.text(MetaData::FileBytes).toLongLong(&ok);
        if (ok && bytes >= 0)
            record._fileBytes.setValue(bytes);
    }
    record._dateCreated.setValue(TrackFileReader::dateCreated(path));
    if (record._dateImported.isNull())
        record._dateImported.setValue(startOfToday());
    record._isFileAvailable.setValue(
        librarian::Librarian::isNetworkPath(path) || QFileInfo::exists(QString::fromStdString(path)));
    if (options.albumArt)
        updateAlbumArt(librarian, record, tags);
    if (!record._isMetadataRead.getValue())
        record._isMetadataRead.setValue(true);
    return refreshed(librarian, track, tags, options);
}

} // namespace

// Sets the compatibility mark of the older controller: 1 for 44.1 kHz mono
// or stereo files it plays, else 0.
void markZvx7000Compatibility(librarian::Track& track, const MetaData& metaData)
{
    track._zvx7000Compatibility.setValue(0);
    const QString sampleRate = metaData.text(MetaData::SampleRate);
    const QString fileType = metaData.text(MetaData::FileType).toUpper();
    const QString channels = metaData.text(MetaData::Channels);
    if (sampleRate.isEmpty() || fileType.isEmpty() || channels.isEmpty())
        return;
    if ((channels != QLatin1String("1") && channels != QLatin1String("2")) || sampleRate != QLatin1String("44100"))
        return;
    static const QStringList kTypes = { "MP3", "AAC", "M4A", "WAV", "AIF", "AIFF" };
    if (!kTypes.contains(fileType))
        return;
    const QString codec = metaData.text(MetaData::Codec);
    if (!codec.isEmpty()) {
        if (fileType == QLatin1String("MP3") && codec != QLatin1String("3"))
            return;
        if (fileType.startsWith(QLatin1String("AIF")) && codec == QLatin1String("AIFFC"))
            return;
        if (fileType == QLatin1String("M4A") && codec != QLatin1String("AAC"))
            return;
    }
    const QString bits = metaData.text(MetaData::BitsPerSample);
    if (!bits.isEmpty() && bits != QLatin1String("16") && bits != QLatin1String("24"))
        return;
    const QString bitrateText = metaData.text(MetaData::Bitrate);
    if (!bitrateText.isEmpty()) {
        const int bitrate = bitrateText.toInt();
        // MP3 frames carry at most 320 kbit/s, but the rate read from an
        // encoder's Info frame is the file's average, which the Info frame
        // and tags push a few kbit/s above that on short files.
        constexpr int kMp3AverageCeiling = 330;
        if (fileType == QLatin1String("MP3") && (bitrate < 32 || bitrate > kMp3AverageCeiling))
            return;
        if (fileType == QLatin1String("M4A") && bitrate < 64)
            return;
    }
    track._zvx7000Compatibility.setValue(1);
}

Result refreshFromFile(librarian::Librarian& librarian, const LibrarianTrackPointer& track, const Options& options)
{
    if (!track)
        return failure(Outcome::Unreadable, "there is no track");
    return options.quick ? quickRefresh(librarian, track, options) : fullRefresh(librarian, track, options);
}

} // namespace TrackTags
