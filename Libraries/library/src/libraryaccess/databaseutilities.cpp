#include "library/libraryaccess/databaseutilities.h"

#include "library/libraryaccess/tracktags.h"
#include "library/librarylogging.h"

#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "network/nfs/nfspaths.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <string>

namespace DatabaseUtilities
{

namespace
{

void setAlbumArtUrl(librarian::Track& track)
{
    const long long id = track._id.isNull() ? 0 : track._id.getValue();
    track._albumArtUrl.setValue(kAlbumArtUrlPrefix + std::to_string(id));
}

} // namespace

void setTrackLengthIfNotAnalyzed(librarian::Track& track, librarian::Librarian&, int length, bool force)
{
    if (force || (!track._isAnalyzed.getValue() && track._length.isNull()))
        track.setLength(length);
}

bool scaleImageToStandardSize(std::vector<unsigned char>& data)
{
    if (data.empty())
        return false;
    const QByteArray encoded = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
        static_cast<int>(std::min<std::size_t>(data.size(), static_cast<std::size_t>(INT_MAX))));
    QBuffer input;
    input.setData(encoded);
    QImageReader reader(&input);
    // Measured from the header, so that a hostile picture is never decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxAlbumArtSide || size.height() > kMaxAlbumArtSide)
        return false;
    QImage image;
    if (!reader.read(&image))
        return false;
    if (image.width() <= kStandardAlbumArtSide || image.height() <= kStandardAlbumArtSide)
        return true;
    const QImage scaled
        = image.scaled(kStandardAlbumArtSide, kStandardAlbumArtSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    if (!scaled.save(&output, "PNG", 0))
        return false;
    data.assign(png.begin(), png.end());
    return true;
}

LibrarianTrackPointer updateTrackAvailability(const LibrarianTrackPointer& track)
{
    if (!track)
        return track;
    const std::string path = track->getAbsoluteFilePath();
    const bool onPeer = track->_path.getValue().rfind(ulvoNfs::kDirectoryPrefix, 0) == 0;
    const bool available = onPeer || QFileInfo::exists(QString::fromStdString(path));
    auto& flag = track->_isFileAvailable;
    if (!flag.isNull() && flag.getValue() == available)
        return track;
    if (!track->getDatabase().lock()) {
        flag.setValue(available);
        return track;
    }
    // The track is often a copy read some time ago (at a deck's load): only
    // its mark is stored, so that its older title or tags never go over an
    // edit saved meanwhile, in the library or on the decks.
    const librarian::EErrorCode saved = track->saveAvailability(available);
    if (saved != librarian::Ok && saved != librarian::TrackNotValid)
        qCWarning(log_library) << "Failed to save track:" << path.c_str() << ", error code:" << saved;
    return track;
}

std::pair<LibrarianTrackPointer, LibrarianPerformanceDataPointer> createIncompleteTrackAndPerformanceDataForFile(
    const QString& path)
{
    auto track = std::make_shared<librarian::Track>();
    auto performanceData = std::make_shared<librarian::PerformanceData>();
    // Path and name stay as the file system spells them: a rewritten name
    // would name another file, or none.
    track->_path.setValue(path.toStdString());
    const std::string fileName = QFileInfo(path).fileName().toStdString();
    track->_filename.setValue(fileName);
    track->_title.setValue(fileName);
    setAlbumArtUrl(*track);
    return { track, performanceData };
}

bool fillTrackFromMetadata(const std::shared_ptr<librarian::Librarian>& librarian, const LibrarianTrackPointer& track,
    const QString& path, bool leaveAlbumArt, bool* notPlayable)
{
    if (notPlayable)
        *notPlayable = false;
    if (!track || !librarian)
        return false;
    track->_path.setValue(path.toStdString());
    TrackTags::Options options;
    options.albumArt = !leaveAlbumArt;
    options.performanceData = false;
    const TrackTags::Result read = TrackTags::refreshFromFile(*librarian, track, options);
    if (notPlayable)
        *notPlayable = read.outcome == TrackTags::Outcome::NotPlayable;
    setAlbumArtUrl(*track);
    if (!read.succeeded())
        qCDebug(log_library).noquote().nospace()
            << "Tags of " << path << " not read: " << QString::fromStdString(read.problem);
    return read.succeeded();
}

librarian::EDatabaseType getDatabaseTypeForViewType(EViewType view)
{
    switch (static_cast<int>(view)) {
    case 2:
        return librarian::ITunesDatabase;
    case 3:
        return librarian::SeratoDatabase;
    case 4:
        return librarian::TraktorDatabase;
    case 5:
        return librarian::RekordBoxDatabase;
    case 6:
        return static_cast<librarian::EDatabaseType>(librarian::NormalDatabase | librarian::FilesystemDatabase);
    default:
        return librarian::NormalDatabase;
    }
}

QVector<long long> convertReferencesToReferencedUniversalIds(
    librarian::Librarian& librarian, const QVector<long long>& universalIds, const std::atomic<bool>* stop)
{
    QVector<long long> converted = universalIds;
    for (long long& id : converted) {
        if (stop && stop->load(std::memory_order_acquire))
            break;
        const auto track = librarian.getTrackByUniversalId(id);
        if (!track || !track->_isExternalTrack.getValue())
            continue;
        if (const auto referenced = track->getReferencedTrack(librarian))
            id = referenced->getUniversalId();
    }
    return converted;
}

} // namespace DatabaseUtilities
