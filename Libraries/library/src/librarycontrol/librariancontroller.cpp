#include "library/librarycontrol/librariancontroller.h"

#include "library/librarycontrol/collectionroles.h"
#include "library/librarytrack/librariantrackdataenums.h"
#include "library/track/itrackdatafactory.h"

#include "trackdata/metadata/metadatawriter.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <QDateTime>
#include <QStorageInfo>

namespace
{

// Sets the record's value of a collection role; false for a role that is no
// editable track value.
bool assignRoleValue(librarian::Track& track, int role, const QVariant& value)
{
    switch (role) {
    case CollectionRoles::Song:
        track._title.setValue(value.toString().toStdString());
        return true;
    case CollectionRoles::Artist:
        track._artist.setValue(value.toString().toStdString());
        return true;
    case CollectionRoles::Genre:
        track._genre.setValue(value.toString().toStdString());
        return true;
    case CollectionRoles::Key:
        track._key.setValue(value.toInt());
        return true;
    case CollectionRoles::Rating:
        track._rating.setValue(value.toInt());
        return true;
    default:
        return false;
    }
}

} // namespace

LibrarianController::LibrarianController(std::shared_ptr<librarian::Librarian> librarian, QObject* parent)
    : QObject(parent)
    , StateNode(nullptr, "Librarian", nullptr, false)
    , _librarian(librarian)
{
    LibrarianTrackDataEnums::registerMetaTypes();
    _editThread.setMaxThreadCount(1);
    _editThread.setExpiryTimeout(-1);
    for (std::atomic<qint64>& slot : m_loadedTracks)
        slot.store(kInvalidTrackId);
}

void LibrarianController::updateMetaData(qint64 universalId, int role, const QVariant& value)
{
    _editThread.start([this, universalId, role, value] {
        bool stored = false;
        if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock()) {
            if (const std::shared_ptr<librarian::Track> track = librarian->getTrackByUniversalId(universalId)) {
                if (assignRoleValue(*track, role, value))
                    stored = track->update(true) == librarian::Ok;
            }
        }
        emit metaDataUpdated(universalId, role, stored);
    });
}

void LibrarianController::updateMetaData(const QString& path, int field, const QVariant& value)
{
    _editThread.start([this, path, field, value] {
        bool written = false;
        if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock()) {
            written = MetaDataWriter::updateMetadata(
                librarian->getFileFactory(), path, static_cast<MetaData::MetaDataField>(field), value);
        }
        emit fileMetaDataUpdated(path, field, written);
    });
}

void LibrarianController::reimportTracksMetadata(const QVector<int64_t>& universalIds, bool flag)
{
    if (!universalIds.isEmpty())
        emit tracksMetadataReimportRequested(universalIds, flag);
}

int LibrarianController::fileSystemType(const QString& path) const
{
    const QStorageInfo volume(path);
    const QByteArray type = volume.fileSystemType().toLower();
    if (type == "vfat" || type == "msdos" || type == "fat" || type == "fat32")
        return kFileSystemTypeFileSizeLimited;
    return kFileSystemTypeOther;
}

QString LibrarianController::generateHistorylistTitle()
{
    return QLatin1String(kTitleNotEditedMarker) + QString::number(QDateTime::currentSecsSinceEpoch());
}

void LibrarianController::addHistorylistToPlaylistController(qint64, const QString&, int) { }

void LibrarianController::setTrackDataFactory(const ulvo::refptr<ITrackDataFactory>& factory)
{
    _trackDataFactory = factory;
}

ulvo::refptr<ITrackDataFactory> LibrarianController::trackDataFactory() const
{
    return _trackDataFactory.lock();
}

bool LibrarianController::saveLoadedTrackData()
{
    const ulvo::refptr<ITrackDataFactory> factory = _trackDataFactory.lock();
    return factory ? factory->saveCacheEntries() : false;
}

void LibrarianController::waitForEdits()
{
    _editThread.waitForDone();
}

bool LibrarianController::hasEdits()
{
    return !_editThread.waitForDone(0);
}
