// Lists the library keeps itself: the prepare list of a device, the history
// list of this run (for the whole library and per library), played tracks
// entered there (through a reference when the track lies elsewhere), and
// empty lists cleared away.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

namespace librarian
{

std::shared_ptr<List> Librarian::getOrCreatePreparelistOfDevice(const std::shared_ptr<Device>& device)
{
    std::lock_guard<std::mutex> lock(_preparelistMutex);
    const std::vector<std::shared_ptr<Database>> databases
        = device ? device->getDatabases() : std::vector<std::shared_ptr<Database>>();
    if (databases.empty() || !databases.front())
        return {};
    const std::shared_ptr<Database>& database = databases.front();
    const std::vector<std::shared_ptr<List>> existing = database->getLists(PrepareList);
    if (!existing.empty())
        return existing.front();
    const std::shared_ptr<List> list = List::createList(PrepareList, database);
    if (createList(PrepareList, database, kDefaultPreparelistTitle, false, *list) != Ok) {
        log<Warning>() << "Failed to create prepare list for database " << database->getPathToDatabase();
        return {};
    }
    _listStructureObservers.notify([&](ListStructureObserver& observer) { observer.onListAdded(*list, false); });
    return list;
}

std::shared_ptr<List> Librarian::getOrCreateHistorylistOfDevice(
    const std::shared_ptr<Device>& device, const std::string& title)
{
    std::lock_guard<std::mutex> lock(_historylistMutex);
    const std::vector<std::shared_ptr<Database>> databases
        = device ? device->getDatabases() : std::vector<std::shared_ptr<Database>>();
    if (databases.empty() || !databases.front() || !databases.front()->isNormalDatabase())
        return {};
    if (auto current = databases.front()->getHistorylistOfCurrentSession())
        return current;
    return databases.front()->createHistorylistOfCurrentSession(title);
}

std::shared_ptr<List> Librarian::makeLatestHistorylistOfDeviceToHistoryListOfSession(
    const std::shared_ptr<Device>& device)
{
    std::lock_guard<std::mutex> lock(_historylistMutex);
    const std::vector<std::shared_ptr<Database>> databases
        = device ? device->getDatabases() : std::vector<std::shared_ptr<Database>>();
    if (databases.empty() || !databases.front() || !databases.front()->isNormalDatabase())
        return {};
    return databases.front()->makeLatestHistorylistHistoryListOfSession();
}

EErrorCode Librarian::createHistorylistForCurrentSession(const std::string& title)
{
    if (std::atomic_load(&_currentHistorylist))
        return Ok;
    const std::shared_ptr<Device> device = getDefaultDevice();
    if (!device || device->getNumberOfDatabases() == 0)
        return NoLibraryOnDefaultDevice;
    const std::shared_ptr<Database> database = device->getDatabase(NormalDatabase);
    if (!database)
        return NoLibraryOnDefaultDevice;
    const std::shared_ptr<List> list = List::createList(HistoryList, database);
    std::vector<std::string> path { title };
    const EErrorCode result = createList(HistoryList, database, path, false, List::kInvalidOrdering, *list, false);
    if (result != Ok)
        return result;
    std::atomic_store(&_currentHistorylist, list);
    return Ok;
}

std::shared_ptr<List> Librarian::getCurrentHistorylist() const
{
    return std::atomic_load(&_currentHistorylist);
}

EErrorCode Librarian::addTrackToCurrentHistorylist(const Track& track, long long time)
{
    return addTrackToCurrentHistorylist(track, time, 0);
}

EErrorCode Librarian::addTrackToCurrentHistorylist(const Track& track, long long time, int depth)
{
    const std::shared_ptr<List> list = getCurrentHistorylist();
    const std::shared_ptr<Database> database = list ? list->getDatabase() : nullptr;
    if (!database)
        return NoCurrentHistorylist;
    if (database->containsUniversalId(track.getUniversalId()))
        return list->addEntryForTrackWithUniversalIdAndTime(track.getUniversalId(), time);
    // A track of another library is entered through its reference there,
    // made once. A reference is followed one step only: one naming another
    // reference (files from elsewhere can hold circles) ends here.
    if (track._isExternalTrack.getValue()) {
        const std::shared_ptr<Track> referenced = depth == 0 ? track.getReferencedTrack(*this) : nullptr;
        if (!referenced || referenced->_isExternalTrack.getValue())
            return ReferencedTrackMissing;
        return addTrackToCurrentHistorylist(*referenced, time, depth + 1);
    }
    long long rowId = kInvalidTrackId;
    const EErrorCode result = copyOrUpdateTrackReferenceToDatabase(database, track, rowId);
    if (result != Ok)
        return result;
    const long long referenceId = database->convertIdToUniversalId(rowId);
    if (rowId == kInvalidTrackId || !getTrackByUniversalId(referenceId))
        return ReferencedTrackMissing;
    return list->addEntryForTrackWithUniversalIdAndTime(referenceId, time);
}

EErrorCode Librarian::addTrackToCurrentHistorylist(long long universalId, long long time)
{
    const std::shared_ptr<Track> track = getTrackByUniversalId(universalId);
    return track ? addTrackToCurrentHistorylist(*track, time) : TrackNotFound;
}

EErrorCode Librarian::addTrackToCurrentHistorylistOfTracksDevice(const Track& track, long long time)
{
    const std::shared_ptr<Database> database = track.getDatabase().lock();
    if (!database)
        return DatabaseGone;
    const std::shared_ptr<List> list = database->getHistorylistOfCurrentSession();
    if (!list)
        return NoCurrentHistorylist;
    return list->addEntryForTrackWithUniversalIdAndTime(track.getUniversalId(), time);
}

EErrorCode Librarian::addTrackToCurrentHistorylistOfTracksDevice(long long universalId, long long time)
{
    const std::shared_ptr<Track> track = getTrackByUniversalId(universalId);
    return track ? addTrackToCurrentHistorylistOfTracksDevice(*track, time) : TrackNotFound;
}

EErrorCode Librarian::removeAllEmptyListsOfDevice(EListType type, const std::shared_ptr<Device>& device)
{
    return device ? device->removeEmptyHistorylists(type) : NoDeviceGiven;
}

EErrorCode Librarian::removeEmptyListsOfDeviceForPath(EListType type, const std::string& path)
{
    const std::shared_ptr<Device> device = getOrCreateDeviceForPath(path);
    return device ? removeAllEmptyListsOfDevice(type, device) : NoDeviceGiven;
}

EErrorCode Librarian::removeEmptyLists(EListType type)
{
    for (const auto& held : getDevicesForLocalUse())
        if (const std::shared_ptr<Device> device = held.lock())
            return removeAllEmptyListsOfDevice(type, device);
    return Ok;
}

std::shared_ptr<Device> Librarian::getOrCreateDeviceForPath(const std::string& path)
{
    const std::filesystem::path mountPoint = getDriveMountPoint(path);
    getOrCreateDatabaseForDatabaseRootPath(mountPoint);
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    return findDeviceForPath(mountPoint);
}

} // namespace librarian
