#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include "ulvo/key.h"
#include "ulvo/pathutils.h"

#include <QString>

#include <algorithm>
#include <iostream>

namespace librarian
{

namespace fs = std::filesystem;

const std::string Librarian::kNetworkProtocol = "net://";
const std::string Librarian::kDefaultDateFormatString = "%d/%m/%Y";
const std::string Librarian::kDefaultTimeAndDateFormatString = "%d/%m/%Y %H:%M";

Librarian::Librarian()
    : _dateFormat(kDefaultDateFormatString)
    , _timeAndDateFormat(kDefaultTimeAndDateFormatString)
    , _keyDisplayMode([] { return static_cast<int>(Key::Standard); })
{
}

bool Librarian::isNetworkPath(const std::string& path)
{
    return path.compare(0, kNetworkProtocol.size(), kNetworkProtocol) == 0;
}

bool Librarian::isNetworkPath(const char* path)
{
    return path && isNetworkPath(std::string(path));
}

fs::path Librarian::makePathRelativeToDatabasePath(const fs::path& path, const Database& database)
{
    if (database.isTemporaryDatabase()
        || database.isOfDatabaseType(FilesystemDatabase | ITunesDatabase | TraktorDatabase | RekordBoxDatabase))
        return path;
    if (!path.has_root_directory() && !isNetworkPath(path.string()))
        return path;
    const fs::path relative = path.lexically_relative(database.getPathToDatabase());
    // A path that cannot be expressed relative to the folder is kept whole.
    return relative.empty() ? path : relative;
}

std::string Librarian::getDriveMountPoint(const fs::path& path) const
{
    return ulvoUtils::path::getRootFromPath(QString::fromStdString(path.string())).toStdString();
}

void Librarian::addDevice(const std::shared_ptr<Device>& device)
{
    if (!device)
        return;
    for (const auto& database : device->getDatabases())
        database->setLibrarian(shared_from_this());
    std::unique_lock<std::shared_mutex> lock(_devicesMutex);
    _devices.push_back(device);
}

std::vector<std::shared_ptr<Device>> Librarian::getDevices() const
{
    std::shared_lock<std::shared_mutex> lock(_devicesMutex);
    return _devices;
}

std::vector<std::shared_ptr<Database>> Librarian::getAllDatabases() const
{
    std::vector<std::shared_ptr<Database>> databases;
    for (const auto& device : getDevices())
        for (auto& database : device->getDatabases())
            databases.push_back(std::move(database));
    return databases;
}

std::shared_ptr<Device> Librarian::getDeviceOfDatabase(const Database& database) const
{
    for (const auto& device : getDevices())
        if (device->holdsDatabase(database))
            return device;
    return {};
}

std::shared_ptr<Database> Librarian::getDatabaseByMetaDataDatabaseUuid(const std::string& uuid) const
{
    for (const auto& database : getAllDatabases()) {
        const auto connection = database->getDatabaseConnectionMetaData();
        if (connection && connection->getUuid() == uuid)
            return database;
    }
    return {};
}

std::shared_ptr<Database> Librarian::getDatabaseForTrackUniversalId(long long universalId) const
{
    for (const auto& database : getAllDatabases())
        if (database->containsUniversalId(universalId))
            return database;
    return {};
}

std::shared_ptr<Track> Librarian::getTrackByUniversalId(long long universalId) const
{
    const std::shared_ptr<Database> database = getDatabaseForTrackUniversalId(universalId);
    return database ? database->getTrackByUniversalId(universalId) : nullptr;
}

bool Librarian::removeTracks(const std::vector<long long>& universalIds)
{
    bool removed = true;
    for (const auto& database : getAllDatabases())
        if (!database->removeTracks(universalIds, false))
            removed = false;
    notifyTrackChangeObserversTracksRemoved(universalIds);
    return removed;
}

void Librarian::updateTracksByUniversalIdsToAvailablibilityState(
    const std::vector<long long>& universalIds, bool available)
{
    for (const auto& database : getAllDatabases()) {
        if (database->convertUniversalIdsToTrackIds(universalIds).empty())
            continue;
        if (const auto connection = database->getDatabaseConnectionMetaData())
            MetaData::updateAvailablibilityStateOfTracksUniversalIds(*connection, universalIds, available);
    }
}

void Librarian::registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface> observer)
{
    std::lock_guard<std::mutex> lock(_observersMutex);
    // Observers that died are dropped now and then, so the list does not
    // grow with every track ever loaded.
    const std::size_t size = _trackChangeObservers.size();
    if (size >= 64 && (size & (size - 1)) == 0)
        _trackChangeObservers.erase(std::remove_if(_trackChangeObservers.begin(), _trackChangeObservers.end(),
                                        [](const auto& held) { return held.expired(); }),
            _trackChangeObservers.end());
    _trackChangeObservers.push_back(std::move(observer));
}

namespace
{
template <typename Call>
void notifyEach(std::mutex& mutex, const std::vector<std::weak_ptr<TrackChangeObserverInterface>>& observers, Call call)
{
    std::vector<std::weak_ptr<TrackChangeObserverInterface>> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex);
        snapshot = observers;
    }
    for (const auto& held : snapshot)
        if (const auto observer = held.lock())
            call(*observer);
}
} // namespace

void Librarian::notifyTrackChangeObserversTrackChanged(const Track& track, bool flag)
{
    const Track copy(track);
    notifyEach(_observersMutex, _trackChangeObservers,
        [&](TrackChangeObserverInterface& observer) { observer.notifyTrackChanged(copy, flag); });
}

void Librarian::notifyTrackChangeObserversTracksRemoved(const std::vector<long long>& universalIds)
{
    notifyEach(_observersMutex, _trackChangeObservers,
        [&](TrackChangeObserverInterface& observer) { observer.notifyTracksRemoved(universalIds); });
}

void Librarian::notifyPerformanceDataChangeObservers(long long universalId, bool remote)
{
    notifyEach(_observersMutex, _trackChangeObservers,
        [&](TrackChangeObserverInterface& observer) { observer.notifyPerformanceDataChanged(universalId, remote); });
}

void Librarian::cleanupStailCache()
{
    for (const auto& database : getAllDatabases())
        database->cleanupStailCache();
}

EErrorCode Librarian::findAllTracksReferencingTrackAndReturnListOfUniversalIds(
    const Track& track, std::vector<long long>& universalIds) const
{
    const std::shared_ptr<Database> own = track.getDatabase().lock();
    if (!own)
        return DatabaseGone;
    const auto ownConnection = own->getDatabaseConnectionMetaData();
    if (!ownConnection)
        return NoMetaDataConnection;
    const std::string uuid = ownConnection->getUuid();
    for (const auto& database : getAllDatabases()) {
        if (database == own)
            continue;
        if (const auto connection = database->getDatabaseConnectionMetaData())
            Track::findAllExternalTracksContainingUuidAndTrackIdReturnUniversalIds(
                *connection, uuid, track._id.getValue(), universalIds);
    }
    return Ok;
}

EErrorCode Librarian::copyOrUpdateTrackReferenceToDatabase(
    const std::shared_ptr<Database>& database, const Track& track)
{
    const std::shared_ptr<Database> own = track.getDatabase().lock();
    if (!database || !own)
        return DatabaseGone;
    if (database == own) {
        std::cerr << "creating reference to track of same database (doesn't make sense)!" << std::endl;
        return Ok;
    }
    const auto connection = database->getDatabaseConnectionMetaData();
    const auto ownConnection = own->getDatabaseConnectionMetaData();
    if (!connection || !ownConnection)
        return NoMetaDataConnection;

    // A reference names what the track names when it is a reference itself.
    const bool isReference = track._isExternalTrack.getValue();
    const std::string uuid = isReference ? track._uuidOfExternalDatabase.getValue() : ownConnection->getUuid();
    const long long id = isReference ? track._idTrackInExternalDatabase.getValue() : track._id.getValue();
    long long existing = kInvalidTrackId;
    EErrorCode result = Track::findTrackOfExternalDatabaseByIdAndUuidAndReturnId(id, uuid, *connection, existing);
    if (result != Ok)
        return result;

    Track reference(track);
    reference.setDatabase(database);
    reference.setUniversalId(
        existing == kInvalidTrackId ? kInvalidTrackId : database->convertIdToUniversalId(existing));
    reference._isExternalTrack.setValue(true);
    reference._uuidOfExternalDatabase.setValue(uuid);
    reference._idTrackInExternalDatabase.setValue(id);
    reference._path.setValue(track.getAbsoluteFilePath());
    if (existing == kInvalidTrackId) {
        reference._id.setValueFromVariant(std::monostate {});
        result = reference.save(false, *connection);
    } else {
        reference._id.setValue(existing);
        long long albumArtId = AlbumArt::kInvalidAlbumArtId;
        result = Track::retrieveAlbumartIdAndAddAlbumArtIfMissing(
            *connection, reference.getAlbumArtHash(), reference.getAlbumArt(), albumArtId);
        if (result == Ok) {
            reference._idAlbumArt.setValue(albumArtId);
            for (ValueBase* column : reference.columns())
                column->setHasChanged(true);
            result = reference.update(false, *connection);
        }
    }
    if (result != Ok || !own->isTrackPacked(track))
        return result;
    CopiedTrack copied;
    bool exists = false;
    if (CopiedTrack::existsEntryWithTrackId(*connection, reference._id.getValue(), exists) == NoMoreRows) {
        copied._trackId.setValue(reference._id.getValue());
        result = copied.save(*connection);
    }
    return result;
}

ValueBaseOrdering Librarian::transformToValueBaseOrdering(Track& track, const TrackOrdering& ordering) const
{
    ValueBaseOrdering result;
    result.reserve(ordering.size());
    for (const auto& [column, order] : ordering)
        result.emplace_back(track.retrieveValueBaseForColumn(column), order);
    return result;
}

ValueBaseOrdering Librarian::transformToValueBaseOrdering(
    Track& track, const TrackOrdering& ordering, const TrackCollection& collection) const
{
    if ((collection.isPlaylistBased() || collection.isHistoryBased()) && collection.getList()) {
        const long long listId = collection.getList()->getId();
        track._playlistPosition.setCategoryAsVariant(listId);
        track._preparelistPosition.setCategoryAsVariant(listId);
    }
    return transformToValueBaseOrdering(track, ordering);
}

std::string Librarian::getDateFormatString() const
{
    std::shared_lock<std::shared_mutex> lock(_settingsMutex);
    return _dateFormat;
}

std::string Librarian::getTimeAndDateFormatString() const
{
    std::shared_lock<std::shared_mutex> lock(_settingsMutex);
    return _timeAndDateFormat;
}

void Librarian::setDateFormatString(const std::string& format)
{
    std::unique_lock<std::shared_mutex> lock(_settingsMutex);
    _dateFormat = format;
}

void Librarian::setTimeAndDateFormatString(const std::string& format)
{
    std::unique_lock<std::shared_mutex> lock(_settingsMutex);
    _timeAndDateFormat = format;
}

std::function<int()> Librarian::getFunctionToGetKeyDisplayMode() const
{
    std::shared_lock<std::shared_mutex> lock(_settingsMutex);
    return _keyDisplayMode;
}

void Librarian::setFunctionToGetKeyDisplayMode(std::function<int()> function)
{
    std::unique_lock<std::shared_mutex> lock(_settingsMutex);
    _keyDisplayMode = std::move(function);
}

} // namespace librarian
