#include "libjobs/updatetracksmetadatajob.h"

#include "jobs/jobslogging.h"
#include "jobs/libraryaccess/databaseutilities.h"
#include "jobs/libraryaccess/metadatautilities.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "trackdata/metadata/metadata.h"

#include "ulvo/filefactory.h"
#include "ulvo/key.h"

#include <cmath>
#include <utility>

namespace
{

// Texts the tags leave empty keep the track's value.
template <typename Column> void setText(Column& column, const QString& text)
{
    if (!text.isEmpty())
        column.setValue(text.toStdString());
}

using TextColumn = librarian::SearchableValue<librarian::MetaDataTextColumn> librarian::Track::*;
const std::pair<MetaData::MetaDataField, TextColumn> kTextColumns[] = {
    { MetaData::Title, &librarian::Track::_title },
    { MetaData::Artist, &librarian::Track::_artist },
    { MetaData::Album, &librarian::Track::_album },
    { MetaData::Genre, &librarian::Track::_genre },
    { MetaData::Comment, &librarian::Track::_comment },
    { MetaData::Label, &librarian::Track::_label },
    { MetaData::Composer, &librarian::Track::_composer },
    { MetaData::Remixer, &librarian::Track::_remixer },
    { MetaData::FileType, &librarian::Track::_fileExtension },
};

template <typename Column> void setNumber(Column& column, const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok && std::isfinite(value) && value > 0 && value < 2147483647.0)
        column.setValue(static_cast<int>(std::lround(value)));
}

} // namespace

UpdateTracksMetadataJob::UpdateTracksMetadataJob(std::vector<LibrarianTrackPointer> tracks,
    std::shared_ptr<librarian::Librarian> librarian, StateMap* stateMap, int options)
    : m_tracks(std::move(tracks))
    , m_librarian(std::move(librarian))
    , m_stateMap(stateMap)
    , m_options(options)
{
}

void UpdateTracksMetadataJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    const auto& abort = shouldAbort(self);
    for (std::size_t i = 0; i < m_tracks.size() && !abort; ++i) {
        if (m_tracks[i])
            update(*m_tracks[i]);
        reportProgress(self, static_cast<float>(i + 1) / static_cast<float>(m_tracks.size()));
    }
}

void UpdateTracksMetadataJob::blockingExecute()
{
    for (const LibrarianTrackPointer& track : m_tracks)
        if (track)
            update(*track);
}

void UpdateTracksMetadataJob::update(librarian::Track& track) const
{
    std::shared_ptr<ulvoFileFactory> files = m_librarian ? m_librarian->getFileFactory() : nullptr;
    if (!files)
        files = std::make_shared<ulvoFileFactory>(false);
    const bool withAlbumArt = !(m_options & kLeaveAlbumArt);
    // Every field; without the lowest bit the reader leaves the album art out.
    const unsigned int fields = withAlbumArt ? MetaData::kAllFields : MetaData::kAllFields & ~1u;
    MetaData tags;
    if (!MetaDataUtilities::getMetaDataForTrack(track.getAbsoluteFilePath(), files, tags, fields))
        return;

    for (const auto& [field, column] : kTextColumns)
        setText(track.*column, tags.text(field));
    setNumber(track._bpm, tags.text(MetaData::Bpm));
    setNumber(track._year, tags.text(MetaData::Year));
    setNumber(track._bitrate, tags.text(MetaData::Bitrate));
    bool ok = false;
    const int length = tags.text(MetaData::Length).toInt(&ok);
    if (ok && length > 0)
        track.setLength(length);
    const long long bytes = tags.text(MetaData::FileBytes).toLongLong(&ok);
    if (ok && bytes >= 0)
        track._fileBytes.setValue(bytes);
    const int key = Key::getIndex(tags.text(MetaData::Key), Key::Alphabetical);
    if (key >= 0)
        track._key.setValue(key);
    if (withAlbumArt && !tags.albumArt.isEmpty()) {
        std::vector<unsigned char> art(tags.albumArt.begin(), tags.albumArt.end());
        if (DatabaseUtilities::scaleImageToStandardSize(art)) {
            track.setAlbumArtHash(librarian::Track::calculateHashForAlbumArt(art));
            track.setAlbumArt(art);
        }
    }
    track._isMetadataRead.setValue(true);

    if (!(m_options & kSaveNoTracks) && track.getDatabase().lock()) {
        const librarian::EErrorCode saved = track.save(true);
        if (saved != librarian::Ok && saved != librarian::TrackNotValid)
            qCWarning(log_vantor_database)
                << "Failed to save track:" << track.getAbsoluteFilePath().c_str() << ", error code:" << saved;
    }
}
