// The track information the library track data shows (from the library's
// track record), its edits (to the library and to the file's tags), a play of
// the track, and the background reading of the lighting identifier.
#include "library/librarytrack/librariantrackdata.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/collectionroles.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"

#include "trackdata/metadata/metadatareader.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "ulvo/file.h"
#include "ulvo/filefactory.h"
#include "ulvo/key.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <cmath>

namespace
{

// Reads the lighting identifier only (it is not among the texts every read
// fills, so the mask names it alone).
QString readBrightwhirlId(const QString& path, const std::shared_ptr<ulvoFileFactory>& fileFactory)
{
    if (!fileFactory)
        return {};
    const ulvo::refptr<ulvoFile> file = fileFactory->createFile(path.toStdString(), false);
    if (!file || !file->open(ulvoFile::binary | ulvoFile::in))
        return {};
    MetaData metaData;
    if (!MetaDataReader::loadMetadata(file, metaData, 1u << MetaData::BrightwhirlId))
        return {};
    return metaData.text(MetaData::BrightwhirlId);
}

} // namespace

qint64 LibrarianTrackData::trackID()
{
    return m_track ? m_track->getUniversalId() : -1;
}

QString LibrarianTrackData::path() const
{
    return m_path;
}

bool LibrarianTrackData::hasAlbumArt() const
{
    return m_track && m_track->hasAlbumArt();
}

std::vector<unsigned char> LibrarianTrackData::getAlbumArt() const
{
    return hasAlbumArt() ? m_track->getAlbumArt() : std::vector<unsigned char>();
}

QString LibrarianTrackData::song() const
{
    return m_track ? QString::fromStdString(m_track->_title.getValue()) : QString();
}

QString LibrarianTrackData::artist() const
{
    return m_track ? QString::fromStdString(m_track->_artist.getValue()) : QString();
}

QString LibrarianTrackData::genre() const
{
    return m_track ? QString::fromStdString(m_track->_genre.getValue()) : QString();
}

int LibrarianTrackData::key() const
{
    if (!m_track || m_track->_key.isNull())
        return librarian::Track::kInvalidKeyIndex;
    return m_track->_key.getValue();
}

int LibrarianTrackData::rating() const
{
    if (!m_track || m_track->_rating.isNull())
        return librarian::Track::kDefaultRating;
    return m_track->_rating.getValue();
}

long LibrarianTrackData::lastPlayed() const
{
    if (!m_track)
        return m_lastPlayed;
    return static_cast<long>(m_track->_timeLastPlayed.getValue());
}

int LibrarianTrackData::lengthInSeconds() const
{
    return m_track && m_track->isValid() ? m_track->getLengthCalculated() : 0;
}

qint64 LibrarianTrackData::fileBytes() const
{
    if (!m_track || m_track->_fileBytes.isNull())
        return 0;
    return m_track->_fileBytes.getValue();
}

bool LibrarianTrackData::isTrackValid()
{
    return isTrackStillValid();
}

bool LibrarianTrackData::isTrackStillValid() const
{
    return m_track && m_track->isValid();
}

double LibrarianTrackData::metaDataBpm() const
{
    if (!m_track || m_track->_bpm.isNull())
        return -1.0;
    return m_track->_bpm.getValue();
}

QString LibrarianTrackData::brightwhirlGuid() const
{
    return m_brightwhirlGuid.isEmpty() ? QString::fromLatin1(kNullGuid) : m_brightwhirlGuid;
}

QString LibrarianTrackData::keyFormatted() const
{
    return m_librarian ? formatKey(key()) : QString();
}

QString LibrarianTrackData::formatKey(int key) const
{
    if (!m_librarian)
        return {};
    // Without a notation setting (or with one out of range) the standard
    // notation is used.
    Key::Format format = Key::Standard;
    if (const std::function<int()> displayMode = m_librarian->getFunctionToGetKeyDisplayMode()) {
        const int mode = displayMode();
        if (mode >= Key::Standard && mode <= Key::NoFormat)
            format = static_cast<Key::Format>(mode);
    }
    return Key::getTextualRepresentation(key, format, Key::Alphabetical);
}

void LibrarianTrackData::setSong(const QString& song)
{
    if (!m_track)
        return;
    updateTrackAndTag(m_track->getUniversalId(), CollectionRoles::Song, song, MetaData::Title, song);
}

void LibrarianTrackData::setArtist(const QString& artist)
{
    if (!m_track)
        return;
    updateTrackAndTag(m_track->getUniversalId(), CollectionRoles::Artist, artist, MetaData::Artist, artist);
}

void LibrarianTrackData::setGenre(const QString& genre)
{
    if (!m_track)
        return;
    updateTrackAndTag(m_track->getUniversalId(), CollectionRoles::Genre, genre, MetaData::Genre, genre);
}

void LibrarianTrackData::setKey(int key)
{
    if (!m_track)
        return;
    updateTrackAndTag(m_track->getUniversalId(), CollectionRoles::Key, key, MetaData::Key, formatKey(key));
}

void LibrarianTrackData::setRating(int rating)
{
    if (!m_track)
        return;
    // The tags hold no rating: the library's record only.
    updateTrackMetaData(m_track->getUniversalId(), CollectionRoles::Rating, rating);
}

void LibrarianTrackData::updateTrackMetaData(qint64 universalId, int role, const QVariant& value)
{
    if (const ulvo::refptr<LibrarianController> controller = m_librarianController.lock())
        controller->updateMetaData(universalId, role, value);
}

void LibrarianTrackData::updateTrackAndTag(
    qint64 universalId, int role, const QVariant& value, MetaData::MetaDataField field, const QVariant& tagValue)
{
    // The edits come from a deck playing the file, which the tag writer
    // cannot have alone: the tag waits until the file is let go.
    if (const ulvo::refptr<LibrarianController> controller = m_librarianController.lock())
        controller->updateMetaDataAndTagWhenFree(universalId, role, value, m_path, static_cast<int>(field), tagValue);
}

void LibrarianTrackData::setLastPlayed(long time)
{
    if (!m_track || time == m_lastPlayed)
        return;
    m_lastPlayed = time;
    m_track->_timeLastPlayed.setValue(time);
    m_track->_trackPlayed.setValue(true);
    if (const std::shared_ptr<librarian::Database> database = m_track->getDatabase().lock())
        m_track->_playedIndicator.setValue(database->getCurrentPlayedIndicator());
    // Both go to the save pool in this order, with the pool's own copy: the
    // track is saved before it enters the history list.
    const std::shared_ptr<librarian::Track> saved = m_track->copyTakingChanges();
    AsynchronousLibrarianRunner::saveTrack(saved, true);
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    switch (m_historyHandling) {
    case LibrarianTrackDataEnums::AddToHistorylistOfTracksDevice:
        AsynchronousLibrarianRunner::addTrackToHistorylistOfTracksDevice(m_librarian, saved, time, controller);
        break;
    case LibrarianTrackDataEnums::AddToCurrentHistorylist:
        AsynchronousLibrarianRunner::addTrackToCurrentHistorylist(m_librarian, saved, time, controller);
        break;
    default:
        break;
    }
}

void LibrarianTrackData::triggerMetadataReadingJob()
{
    const ulvo::weakptr<LibrarianTrackData> self(this);
    const std::shared_ptr<ulvoFileFactory> fileFactory
        = m_librarian ? m_librarian->getFileFactory() : std::shared_ptr<ulvoFileFactory>();
    auto* watcher = new QFutureWatcher<QString>();
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher, [self, watcher] {
        const QString guid = watcher->result();
        if (const ulvo::refptr<LibrarianTrackData> trackData = self.lock()) {
            if (guid != trackData->m_brightwhirlGuid) {
                trackData->m_brightwhirlGuid = guid;
                emit trackData->trackChanged();
            }
        }
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(readBrightwhirlId, m_path, fileFactory));
    // The answer is taken over where this object lives, also when it was
    // made on a thread without an event loop (posted answers move along).
    if (watcher->thread() != thread())
        watcher->moveToThread(thread());
}
