// Changing lists by type and path over every device and library: tracks
// added to the crate or playlist at a path (created on the way), tracks
// removed from a path and the lists below it, lists removed, renamed and
// moved, and the playlists of the foreign mirrors.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/lists/list.h"
#include "librarian/lists/liststructurenode.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/track.h"

#include <algorithm>
#include <map>

namespace librarian
{

namespace
{

// The track a list entry is made for: a reference gives way to its origin.
EErrorCode originOf(Librarian& librarian, std::shared_ptr<Track>& track)
{
    if (!track)
        return TrackNotValid;
    if (track->_isExternalTrack.getValue()) {
        track = track->getReferencedTrack(librarian);
        if (!track)
            return ReferencedTrackMissing;
    }
    return Ok;
}

// Whether `inner` is `outer` or lies below it.
bool isAtOrBelow(const std::vector<std::string>& inner, const std::vector<std::string>& outer)
{
    return !outer.empty() && inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

} // namespace

EErrorCode Librarian::targetDatabaseForTypes(
    const std::shared_ptr<Database>& database, int databaseTypes, std::shared_ptr<Database>& target) const
{
    target = database;
    if (database->isOfDatabaseType(databaseTypes))
        return Ok;
    const std::shared_ptr<Device> device = getDeviceOfDatabase(*database);
    if (!device)
        return Ok;
    target = device->getDatabase(databaseTypes);
    return target ? Ok : NoDatabaseOfAskedType;
}

EErrorCode Librarian::addTrackToListWithListPath(EListType type, const std::shared_ptr<Track>& given,
    const std::vector<std::string>& path, int databaseTypes, int position)
{
    std::shared_ptr<Track> track = given;
    EErrorCode result = originOf(*this, track);
    if (result != Ok)
        return result;
    const std::shared_ptr<Database> database = track->getDatabase().lock();
    if (!database)
        return DatabaseGone;
    std::shared_ptr<Database> target;
    result = targetDatabaseForTypes(database, databaseTypes, target);
    if (result != Ok)
        return result;
    // A playlist folder holds lists, not tracks.
    result = target->checkListForTracks(type, path);
    if (result != Ok)
        return result;
    const std::shared_ptr<List> list = List::createList(type, target);
    result = target->getOrCreateListForListPath(type, path, false, List::kInvalidOrdering, *list);
    if (result != Ok)
        return result;
    list->registerAsListChangeObserverAndSetLibrarian(shared_from_this());
    return list->addTrack(track, position, false, true);
}

EErrorCode Librarian::addTrackToCrateWithListPath(
    const std::shared_ptr<Track>& track, const std::vector<std::string>& path, int databaseTypes, int position)
{
    return addTrackToListWithListPath(Crate, track, path, databaseTypes, position);
}

EErrorCode Librarian::addTrackToPlaylistWithListPath(
    const std::shared_ptr<Track>& track, const std::vector<std::string>& path, int databaseTypes, int position)
{
    return addTrackToListWithListPath(Playlist, track, path, databaseTypes, position);
}

EErrorCode Librarian::addTrackByUniversalIdToCrateWithListPath(
    long long universalId, const std::vector<std::string>& path, int databaseTypes)
{
    return addTrackToCrateWithListPath(
        getTrackByUniversalId(universalId), path, databaseTypes, List::kIndexBehindLastEntry);
}

EErrorCode Librarian::addTrackByUniversalIdToPlaylistWithListPath(
    long long universalId, const std::vector<std::string>& path, int databaseTypes)
{
    return addTrackToPlaylistWithListPath(
        getTrackByUniversalId(universalId), path, databaseTypes, List::kIndexBehindLastEntry);
}

EErrorCode Librarian::addTrackByUniversalIdToSeratoCrateWithListPath(
    long long universalId, const std::vector<std::string>& path)
{
    return addTrackByUniversalIdToCrateWithListPath(universalId, path, SeratoDatabase);
}

EErrorCode Librarian::addTracksToCrateWithListPath(const std::vector<std::shared_ptr<Track>>& tracks,
    const std::vector<std::string>& path, int databaseTypes, int notifyAfter, int position)
{
    if (path.empty())
        return Ok;
    // Grouped per target library first: nothing is written when a track
    // cannot be placed.
    std::vector<std::pair<std::shared_ptr<Database>, std::vector<std::shared_ptr<Track>>>> groups;
    std::map<Database*, std::size_t> groupOf;
    std::map<Database*, std::shared_ptr<Database>> targetOf;
    for (const auto& given : tracks) {
        std::shared_ptr<Track> track = given;
        EErrorCode result = originOf(*this, track);
        if (result != Ok)
            return result;
        const std::shared_ptr<Database> database = track->getDatabase().lock();
        if (!database)
            continue;
        auto known = targetOf.find(database.get());
        if (known == targetOf.end()) {
            std::shared_ptr<Database> target;
            result = targetDatabaseForTypes(database, databaseTypes, target);
            if (result != Ok)
                return result;
            known = targetOf.emplace(database.get(), target).first;
        }
        const auto [entry, added] = groupOf.emplace(known->second.get(), groups.size());
        if (added)
            groups.emplace_back(known->second, std::vector<std::shared_ptr<Track>>());
        groups[entry->second].second.push_back(std::move(track));
    }

    std::vector<long long> collected;
    for (auto& [target, group] : groups) {
        const EErrorCode result = addTracksToCrateOfLibrary(target, group, path, position);
        if (result != Ok)
            return result;
        for (const auto& track : group)
            collected.push_back(track->getUniversalId());
        if (notifyAfter > 0 && collected.size() >= static_cast<std::size_t>(notifyAfter)) {
            notifyListChangeObserversTrackNumberChanged(path, Crate, 0, false);
            collected.clear();
        }
    }
    if (!collected.empty())
        notifyListChangeObserversTrackNumberChanged(path, Crate, 0, false);
    return Ok;
}

EErrorCode Librarian::addTracksToCrateWithListPathOfDevice(const std::shared_ptr<Device>& device,
    const std::vector<std::shared_ptr<Track>>& tracks, const std::vector<std::string>& path, int databaseTypes,
    int position)
{
    if (!device)
        return NoDeviceGiven;
    if (path.empty() || tracks.empty())
        return Ok;
    std::vector<std::shared_ptr<Track>> origins;
    origins.reserve(tracks.size());
    for (std::shared_ptr<Track> track : tracks) {
        const EErrorCode result = originOf(*this, track);
        if (result != Ok)
            return result;
        origins.push_back(std::move(track));
    }
    std::shared_ptr<Database> target;
    for (const auto& database : device->getDatabases())
        if (database && database->isOfDatabaseType(databaseTypes)) {
            target = database;
            break;
        }
    if (!target)
        return NoDatabase;
    const EErrorCode result = addTracksToCrateOfLibrary(target, origins, path, position);
    if (result != Ok)
        return result;
    notifyListChangeObserversTrackNumberChanged(path, Crate, 0, false);
    return Ok;
}

EErrorCode Librarian::addTracksToCrateOfLibrary(const std::shared_ptr<Database>& target,
    const std::vector<std::shared_ptr<Track>>& tracks, const std::vector<std::string>& path, int position)
{
    const std::shared_ptr<List> list = List::createList(Crate, target);
    const EErrorCode result = target->getOrCreateListForListPath(Crate, path, false, List::kInvalidOrdering, *list);
    if (result != Ok)
        return result;
    list->registerAsListChangeObserverAndSetLibrarian(shared_from_this());
    return list->addTracks(tracks, position, false, true);
}

EErrorCode Librarian::addTracksToCrateWithListPath(const std::vector<std::shared_ptr<Track>>& tracks,
    const std::vector<std::string>& path, int databaseTypes, int position)
{
    return addTracksToCrateWithListPath(tracks, path, databaseTypes, -1, position);
}

EErrorCode Librarian::addTracksToCrateWithListPath(
    const std::vector<long long>& universalIds, const std::vector<std::string>& path, int databaseTypes, int position)
{
    std::vector<std::shared_ptr<Track>> tracks;
    tracks.reserve(universalIds.size());
    for (const long long universalId : universalIds)
        if (auto track = getTrackByUniversalId(universalId))
            tracks.push_back(std::move(track));
    return addTracksToCrateWithListPath(tracks, path, databaseTypes, -1, position);
}

EErrorCode Librarian::removeListsByListPath(EListType type, const std::vector<std::string>& path, int databaseTypes)
{
    for (const auto& held : getDevicesForLocalUse())
        if (const std::shared_ptr<Device> device = held.lock())
            if (const EErrorCode result
                = removeListsByListPathFromDeviceAndDatabaseType(device, databaseTypes, type, path);
                result != Ok)
                return result;
    return Ok;
}

EErrorCode Librarian::removeListsByListPathFromDeviceAndDatabaseType(
    const std::shared_ptr<Device>& device, int databaseTypes, EListType type, const std::vector<std::string>& path)
{
    if (!device)
        return NoDeviceGiven;
    for (const auto& database : device->getDatabases()) {
        const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
        if (!connection || !database->isOfDatabaseType(databaseTypes))
            continue;
        List list;
        EErrorCode result = List::findByPath(*connection, type, path, list);
        if (result == NoMoreRows)
            continue;
        if (result != Ok)
            return result;
        result = List::removeListAndSubListsByListPath(*connection, type, path);
        if (result != Ok)
            return result;
        _listStructureObservers.notify([&](ListStructureObserver& observer) { observer.onListRemoved(list, false); });
    }
    return Ok;
}

EErrorCode Librarian::removeSeratoListsByListPath(EListType type, const std::vector<std::string>& path)
{
    return removeListsByListPath(type, path, SeratoDatabase);
}

EErrorCode Librarian::removeSeratoLists(EListType type)
{
    ListStructureNode root;
    EErrorCode result = getListsStructure(type, SeratoDatabase, kListSortingAlphabetical, root);
    if (result != Ok)
        return result;
    for (unsigned long i = 0; i < root.getNumberOfChildNodes(); ++i)
        result = removeListsByListPath(type, { root.getChild(i)->getTitle() }, SeratoDatabase);
    return result;
}

EErrorCode Librarian::renameListsByListPath(
    EListType type, const std::vector<std::string>& path, const std::string& title, int databaseTypes)
{
    for (const auto& held : getDevicesForLocalUse())
        if (const std::shared_ptr<Device> device = held.lock())
            if (const EErrorCode result
                = renameListsByListPathFromDeviceAndDatabaseType(device, databaseTypes, type, path, title);
                result != Ok)
                return result;
    return Ok;
}

EErrorCode Librarian::renameListsByListPathFromDeviceAndDatabaseType(const std::shared_ptr<Device>& device,
    int databaseTypes, EListType type, const std::vector<std::string>& path, const std::string& title)
{
    if (!device)
        return NoDeviceGiven;
    for (const auto& database : device->getDatabases()) {
        const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
        if (!connection || !database->isOfDatabaseType(databaseTypes))
            continue;
        const EErrorCode result = List::renameListByListPath(*connection, type, path, title);
        if (result != Ok && result != NoMoreRows)
            return result;
    }
    return Ok;
}

EErrorCode Librarian::moveListByListPathToListPathOnDevice(const std::shared_ptr<Device>& device, EListType sourceType,
    const std::vector<std::string>& sourcePath, EListType targetType, const std::vector<std::string>& targetPath,
    int databaseTypes)
{
    if (!device)
        return NoDeviceGiven;
    if (isAtOrBelow(targetPath, sourcePath))
        return InvalidValue;
    EErrorCode result = Ok;
    for (const auto& database : device->getDatabases()) {
        const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
        if (!connection || !database->isOfDatabaseType(databaseTypes))
            continue;
        List source;
        result = List::findByPath(*connection, sourceType, sourcePath, source);
        if (result == NoMoreRows) {
            result = Ok;
            continue;
        }
        if (result != Ok)
            return result;
        if (targetPath.empty() || targetPath.front().empty()) {
            result = List::moveListByIdToListById(*connection, source.getId(), sourceType, source.getId(), targetType);
            continue;
        }
        // Only playlist folders hold lists: a plain playlist refuses the move,
        // and a missing one is made as a folder.
        List target;
        if (targetType == Playlist) {
            std::vector<std::string> movedPath = targetPath;
            movedPath.push_back(source.getTitle());
            result = database->checkListForTracks(targetType, movedPath, false);
            if (result == Ok)
                result = database->getOrCreateListForListPath(
                    targetType, targetPath, true, List::kInvalidOrdering, target);
        } else {
            result = List::findOrCreateByTitlePath(*connection, targetType, targetPath, target);
        }
        if (result == NoMoreRows)
            continue;
        if (result != Ok)
            return result;
        result = List::moveListByIdToListById(*connection, source.getId(), sourceType, target.getId(), targetType);
    }
    return result;
}

EErrorCode Librarian::moveCrateByCratePathToCratePath(EListType sourceType, const std::vector<std::string>& sourcePath,
    EListType targetType, const std::vector<std::string>& targetPath, int databaseTypes)
{
    // Refused before any library is written.
    if (isAtOrBelow(targetPath, sourcePath))
        return InvalidValue;
    EErrorCode result = NoLiveDevice;
    for (const auto& held : getDevicesForLocalUse()) {
        const std::shared_ptr<Device> device = held.lock();
        if (!device)
            continue;
        result = moveListByListPathToListPathOnDevice(
            device, sourceType, sourcePath, targetType, targetPath, databaseTypes);
        if (result != Ok && result != NoMoreRows)
            return result;
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode Librarian::removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
    const std::vector<long long>& universalIds, EListType type, const std::vector<std::string>& path, int databaseTypes)
{
    for (const auto& held : getDevicesForLocalUse()) {
        const std::shared_ptr<Device> device = held.lock();
        if (!device)
            continue;
        const EErrorCode result = removeTracksFromListOnDevice(*device, universalIds, type, path, databaseTypes);
        if (result != Ok)
            return result;
    }
    notifyListChangeObserversTrackNumberChanged(path, type, 0, false);
    return Ok;
}

EErrorCode Librarian::removeTracksByUniversalIdsFromListWithListPathAndListSiblingsOfDevice(
    const std::shared_ptr<Device>& device, const std::vector<long long>& universalIds, EListType type,
    const std::vector<std::string>& path, int databaseTypes)
{
    if (!device)
        return NoDeviceGiven;
    const EErrorCode result = removeTracksFromListOnDevice(*device, universalIds, type, path, databaseTypes);
    if (result != Ok)
        return result;
    notifyListChangeObserversTrackNumberChanged(path, type, 0, false);
    return Ok;
}

EErrorCode Librarian::removeTracksFromListOnDevice(Device& device, const std::vector<long long>& universalIds,
    EListType type, const std::vector<std::string>& path, int databaseTypes)
{
    // No path names no list, and every list lies below it: the whole
    // library is not a list to take tracks out of.
    if (path.empty())
        return EmptyListPath;
    for (const auto& database : device.getDatabases()) {
        if (!database || !database->isOfDatabaseType(databaseTypes))
            continue;
        const std::vector<long long> rowIds = database->convertUniversalIdsToTrackIds(universalIds);
        const auto connection = rowIds.empty() ? nullptr : database->getDatabaseConnectionMetaData();
        if (!connection)
            continue;
        const EErrorCode result
            = ListTrackList::removeTracksByIdFromListByListPathAndListSiblings(*connection, rowIds, type, path);
        if (result != Ok && result != NoMoreRows)
            return result;
    }
    return Ok;
}

EErrorCode Librarian::removeAllPlaylistsFromITunesDatabase()
{
    if (!_iTunesDatabase)
        return NoITunesDatabase;
    const auto connection = _iTunesDatabase->getDatabaseConnectionMetaData();
    return connection ? List::removeAll(Playlist, *connection) : NoConnection;
}

EErrorCode Librarian::removeAllPlaylistsFromTraktorDatabase()
{
    if (!_traktorDatabase)
        return NoTraktorDatabase;
    const auto connection = _traktorDatabase->getDatabaseConnectionMetaData();
    return connection ? List::removeAll(Playlist, *connection) : NoConnection;
}

EErrorCode Librarian::removeAllPlaylistsFromRekordBoxDatabase()
{
    if (!_rekordBoxDatabase)
        return NoRekordBoxDatabase;
    const auto connection = _rekordBoxDatabase->getDatabaseConnectionMetaData();
    return connection ? List::removeAll(Playlist, *connection) : NoConnection;
}

EErrorCode Librarian::addPlaylistEntriesToITunesDatabase(const std::vector<std::shared_ptr<ListTrackList>>& entries)
{
    if (!_iTunesDatabase)
        return NoITunesDatabase;
    const auto connection = _iTunesDatabase->getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    std::vector<std::shared_ptr<ListTrackList>> copy = entries;
    return ListTrackList::insertMultiplePtr(*connection, copy.begin(), copy.end());
}

} // namespace librarian
