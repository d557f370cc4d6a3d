// The runner's list operations and their bodies.
#include "library/libraryaccess/asynchronouslibrarianrunner.h"

#include "library/libraryaccess/listoperationbodies.h"
#include "library/libraryaccess/listsmodel.h"
#include "library/libraryaccess/operationlocks.h"
#include "library/libraryaccess/operationtask.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <utility>

static_assert(librarian::Librarian::kInvalidListId == -1, "PlaylistInformation starts with the invalid list id");

namespace ulvoLibraryAccess
{

namespace
{

void warnInvalidListPath()
{
    qCWarning(log_library) << "List path is invalid, error code:" << librarian::InvalidListPath;
}

// False, with the warning, when an element is empty or holds ";" (the
// library would refuse the path when it stores or looks it up).
bool isValidListPath(const std::vector<std::string>& path)
{
    try {
        librarian::List::convertFromVectorListPathToStringListPath(path);
        return true;
    } catch (const librarian::exception&) {
        warnInvalidListPath();
        return false;
    }
}

// A refusal of a path or title by the library is told as well.
librarian::EErrorCode warnedIfInvalidPath(librarian::EErrorCode code)
{
    if (code == librarian::InvalidListPath)
        warnInvalidListPath();
    return code;
}

std::vector<std::string> toVector(const StringListPath& path)
{
    return std::vector<std::string>(path.begin(), path.end());
}

std::vector<long long> toVector(const UniversalIds& ids)
{
    return std::vector<long long>(ids.begin(), ids.end());
}

} // namespace

std::vector<std::string> fromQStringListToVectorOfStrings(const QStringList& path)
{
    std::vector<std::string> converted;
    converted.reserve(static_cast<std::size_t>(path.size()));
    for (const QString& element : path)
        converted.emplace_back(element.toUtf8().constData());
    return converted;
}

std::string generateNextHistorylistName(const librarian::Device& device, const std::string& baseTitle)
{
    std::vector<std::string> taken;
    for (const auto& list : device.getLists(librarian::HistoryList, librarian::NormalDatabase))
        if (list)
            taken.push_back(list->getTitle());
    for (unsigned long long n = 1;; ++n) {
        std::string candidate = baseTitle + std::to_string(n);
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end())
            return candidate;
    }
}

PlaylistInformation _addTrackByUniversalIdToPlaylistByUniquePlaylistId(
    const WeakLibrarian& librarian, std::int64_t uniquePlaylistId, const UniversalIds& universalIds)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    const ListPointer list = strong ? strong->getListByUniqueListId(uniquePlaylistId) : nullptr;
    if (!list)
        return {};
    return _addTrackByUniversalIdToPlaylistByUniquePlaylistId(list, universalIds);
}

PlaylistInformation _addTrackByUniversalIdToPlaylistByUniquePlaylistId(
    const ListPointer& list, const UniversalIds& universalIds)
{
    return _insertTrackByUniversalIdToPlaylistByUniquePlaylistId(list, universalIds, -1);
}

PlaylistInformation _insertTrackByUniversalIdToPlaylistByUniquePlaylistId(
    const ListPointer& list, const UniversalIds& universalIds, int position)
{
    const std::lock_guard<std::mutex> lock(playlistInsertLock());
    if (!list || list->addTracks(toVector(universalIds), position) != librarian::Ok)
        return {};
    return PlaylistInformation(list->getUniqueId(), position, universalIds.size());
}

bool _addTracksByUniversalIdToCrateByListPath(
    const WeakLibrarian& librarian, const StringListPath& cratePath, const UniversalIds& universalIds)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    if (!strong)
        return true;
    const std::vector<std::string> path = toVector(cratePath);
    if (!isValidListPath(path))
        return false;
    for (const std::int64_t universalId : universalIds)
        if (warnedIfInvalidPath(
                strong->addTrackByUniversalIdToCrateWithListPath(universalId, path, librarian::NormalDatabase))
            != librarian::Ok)
            return false;
    return true;
}

int _removeTracksByTrackNumberFromPlaylistByPlaylist(
    const WeakLibrarian& librarian, const ListPointer& list, const QVector<std::int64_t>& trackNumbers)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    if (!strong || !list)
        return -1;
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(trackNumbers.size()));
    for (const std::int64_t number : trackNumbers)
        numbers.push_back(static_cast<std::int32_t>(number));
    const librarian::EErrorCode removed = list->removeTracksByTrackNumber(numbers);
    if (removed != librarian::Ok) {
        qCWarning(log_library) << "Failed to remove tracks from playlist. Error code:" << removed;
        return -1;
    }
    if (list->isType(librarian::PrepareList))
        return 0;
    const auto playlists = strong->getLists(librarian::Playlist);
    const long long uniqueId = list->getUniqueId();
    const auto found = std::find_if(playlists.begin(), playlists.end(),
        [uniqueId](const ListPointer& playlist) { return playlist && playlist->getUniqueId() == uniqueId; });
    return found == playlists.end() ? -1 : static_cast<int>(found - playlists.begin());
}

int _removeTracksByUniversalIdsFromListWithListPathAndListSiblings(const WeakLibrarian& librarian,
    librarian::EListType type, const StringListPath& path, const UniversalIds& universalIds, int databaseTypes)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    if (!strong)
        return 0;
    const std::vector<std::string> listPath = toVector(path);
    if (!isValidListPath(listPath))
        return -1;
    return warnedIfInvalidPath(strong->removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
               toVector(universalIds), type, listPath, databaseTypes))
            == librarian::Ok
        ? 0
        : -1;
}

int _moveRangesInTrackCollection(
    const ListPointer& list, const std::vector<std::pair<int, int>>& ranges, unsigned long position)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    if (!list || list->moveRanges(ranges, position) != librarian::Ok)
        return -1;
    return static_cast<int>(position);
}

ListInformation _renameListByListPath(const WeakLibrarian& librarian, librarian::EListType type,
    const QStringList& path, const QString& title, int databaseTypes)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    if (!strong || path.isEmpty())
        return {};
    const std::vector<std::string> listPath = fromQStringListToVectorOfStrings(path);
    if (!isValidListPath(listPath))
        return {};
    if (warnedIfInvalidPath(strong->renameListsByListPath(type, listPath, title.toStdString(), databaseTypes))
        != librarian::Ok)
        return {};
    return ListInformation(QString::fromUtf8(ListsModel::kRootCrateTitleIdOfMergedCrates), path, title, true);
}

ListInformation _renameListByListPathOnDevice(const WeakLibrarian& librarian, const ListPathAndType& list,
    const QString& devicePath, const QString& title, int databaseTypes)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    if (!strong || list.path.isEmpty())
        return {};
    const std::vector<std::string> listPath = fromQStringListToVectorOfStrings(list.path);
    if (!isValidListPath(listPath))
        return {};
    const auto device = strong->getDeviceByPath(devicePath.toStdString());
    if (!device)
        return {};
    if (warnedIfInvalidPath(strong->renameListsByListPathFromDeviceAndDatabaseType(
            device, databaseTypes, list.type, listPath, title.toStdString()))
        != librarian::Ok)
        return {};
    return ListInformation(devicePath, list.path, title, true);
}

QPair<ListInformation, ListInformation> _moveListByLstPathToListPath(const WeakLibrarian& librarian,
    librarian::EListType type, QStringList sourcePath, QStringList targetPath, int databaseTypes)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    const auto strong = librarian.lock();
    if (!strong || sourcePath.isEmpty() || targetPath.isEmpty())
        return {};
    // The first element names the devices: the merged tree's marker all of
    // them, a device path that one (an unknown path none).
    const QString& scope = sourcePath.front();
    std::vector<std::shared_ptr<librarian::Device>> devices;
    if (scope == QString::fromUtf8(ListsModel::kRootCrateTitleIdOfMergedCrates))
        devices = strong->getDevices();
    else if (auto device = strong->getDeviceByPath(scope.toStdString()))
        devices.push_back(std::move(device));
    const std::vector<std::string> source = fromQStringListToVectorOfStrings(sourcePath.mid(1));
    const std::vector<std::string> target = fromQStringListToVectorOfStrings(targetPath.mid(1));
    if (!isValidListPath(source) || !isValidListPath(target))
        return {};
    for (const auto& device : devices)
        if (warnedIfInvalidPath(
                strong->moveListByListPathToListPathOnDevice(device, type, source, type, target, databaseTypes))
            != librarian::Ok)
            return {};
    return { ListInformation(QString(), sourcePath, true), ListInformation(QString(), targetPath, true) };
}

bool _clearPlaylist(const ListPointer& list)
{
    static std::mutex ownLock;
    const std::lock_guard<std::mutex> lock(ownLock);
    return list && list->clear() == librarian::Ok;
}

bool _addTrackToCurrentHistorylist(const WeakLibrarian& librarian, const LibrarianTrackPointer& track,
    std::int64_t playTime, const ulvo::refptr<LibrarianController>& controller)
{
    const std::lock_guard<std::mutex> lock(trackSaveLock());
    const auto strong = librarian.lock();
    if (!strong || !track)
        return false;
    const librarian::EErrorCode added = strong->addTrackToCurrentHistorylist(*track, playTime);
    if (added != librarian::NoCurrentHistorylist)
        return added == librarian::Ok;
    if (!controller)
        return false;
    // The session's first played track makes its history list.
    const QString title = controller->generateHistorylistTitle();
    const librarian::EErrorCode created = strong->createHistorylistForCurrentSession(title.toStdString());
    if (created != librarian::Ok) {
        qCWarning(log_library) << "Failed to create new history list. Error code:" << created;
        return false;
    }
    if (strong->addTrackToCurrentHistorylist(*track, playTime) != librarian::Ok)
        return false;
    const ListPointer historylist = strong->getCurrentHistorylist();
    const long long uniqueId = historylist ? historylist->getUniqueId() : librarian::Librarian::kInvalidListId;
    if (uniqueId != librarian::Librarian::kInvalidListId)
        controller->addHistorylistToPlaylistController(uniqueId, title, 0);
    return true;
}

bool _addTrackToHistorylistOfTracksDevice(const WeakLibrarian& librarian, const LibrarianTrackPointer& track,
    std::int64_t playTime, const ulvo::refptr<LibrarianController>& /*controller*/)
{
    const std::lock_guard<std::mutex> lock(trackSaveLock());
    const auto strong = librarian.lock();
    if (!strong || !track)
        return false;
    const librarian::EErrorCode added = strong->addTrackToCurrentHistorylistOfTracksDevice(*track, playTime);
    if (added != librarian::Ok) {
        qCWarning(log_library) << "Failed addTrackToCurrentHistorylistOfTracksDevice errorCode:" << added;
        return false;
    }
    return true;
}

} // namespace ulvoLibraryAccess

using ulvoLibraryAccess::OperationKind;
using ulvoLibraryAccess::startOperation;

void AsynchronousLibrarianRunner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(WeakLibrarian librarian,
    std::int64_t uniquePlaylistId, UniversalIds universalIds, Callback<PlaylistInformation> callback)
{
    startOperation<PlaylistInformation>(
        getSavePool(), OperationKind::Write,
        [librarian, uniquePlaylistId, universalIds] {
            return ulvoLibraryAccess::_addTrackByUniversalIdToPlaylistByUniquePlaylistId(
                librarian, uniquePlaylistId, universalIds);
        },
        {}, std::move(callback));
}

void AsynchronousLibrarianRunner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(
    ListPointer list, UniversalIds universalIds, Callback<PlaylistInformation> callback)
{
    startOperation<PlaylistInformation>(
        getSavePool(), OperationKind::Write,
        [list, universalIds] {
            return ulvoLibraryAccess::_addTrackByUniversalIdToPlaylistByUniquePlaylistId(list, universalIds);
        },
        {}, std::move(callback));
}

void AsynchronousLibrarianRunner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(
    ListPointer list, UniversalIds universalIds, int position, Callback<PlaylistInformation> callback)
{
    startOperation<PlaylistInformation>(
        getSavePool(), OperationKind::Write,
        [list, universalIds, position] {
            return ulvoLibraryAccess::_insertTrackByUniversalIdToPlaylistByUniquePlaylistId(
                list, universalIds, position);
        },
        {}, std::move(callback));
}

void AsynchronousLibrarianRunner::addTracksByUniversalIdToCrateByListPath(
    WeakLibrarian librarian, QVector<std::string> cratePath, UniversalIds universalIds, Callback<bool> callback)
{
    startOperation<bool>(
        getSavePool(), OperationKind::Write,
        [librarian, cratePath, universalIds] {
            return ulvoLibraryAccess::_addTracksByUniversalIdToCrateByListPath(librarian, cratePath, universalIds);
        },
        false, std::move(callback));
}

void AsynchronousLibrarianRunner::removeTracksByTrackNumberFromPlaylistByPlaylist(
    WeakLibrarian librarian, ListPointer list, QVector<std::int64_t> trackNumbers, Callback<int> callback)
{
    startOperation<int>(
        getSavePool(), OperationKind::Write,
        [librarian, list, trackNumbers] {
            return ulvoLibraryAccess::_removeTracksByTrackNumberFromPlaylistByPlaylist(librarian, list, trackNumbers);
        },
        -1, std::move(callback));
}

void AsynchronousLibrarianRunner::removeTracksByUniversalIdsFromListWithListPathAndListSiblings(WeakLibrarian librarian,
    librarian::EListType type, QVector<std::string> path, UniversalIds universalIds, int databaseTypes,
    Callback<int> callback)
{
    startOperation<int>(
        getSavePool(), OperationKind::Write,
        [librarian, type, path, universalIds, databaseTypes] {
            return ulvoLibraryAccess::_removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
                librarian, type, path, universalIds, databaseTypes);
        },
        -1, std::move(callback));
}

void AsynchronousLibrarianRunner::moveRangesInTrackCollection(
    ListPointer list, std::vector<std::pair<int, int>> ranges, unsigned long position, Callback<int> callback)
{
    startOperation<int>(
        getSavePool(), OperationKind::Write,
        [list, ranges = std::move(ranges), position] {
            const int moved = ulvoLibraryAccess::_moveRangesInTrackCollection(list, ranges, position);
            if (moved < 0)
                qCWarning(log_library) << "Moving rows of a playlist failed; the list is as it was";
            return moved;
        },
        -1, std::move(callback));
}

void AsynchronousLibrarianRunner::renameListByListPath(WeakLibrarian librarian, librarian::EListType type,
    QStringList path, QString title, int databaseTypes, Callback<ListInformation> callback)
{
    startOperation<ListInformation>(
        getSavePool(), OperationKind::Write,
        [librarian, type, path, title, databaseTypes] {
            return ulvoLibraryAccess::_renameListByListPath(librarian, type, path, title, databaseTypes);
        },
        {}, std::move(callback));
}

void AsynchronousLibrarianRunner::renameListByListPathOnDevice(WeakLibrarian librarian, librarian::EListType type,
    QStringList path, QString devicePath, QString title, int databaseTypes, Callback<ListInformation> callback)
{
    const ulvoLibraryAccess::ListPathAndType list { type, path };
    startOperation<ListInformation>(
        getSavePool(), OperationKind::Write,
        [librarian, list, devicePath, title, databaseTypes] {
            return ulvoLibraryAccess::_renameListByListPathOnDevice(librarian, list, devicePath, title, databaseTypes);
        },
        {}, std::move(callback));
}

void AsynchronousLibrarianRunner::moveListByListPathToListPath(WeakLibrarian librarian, librarian::EListType type,
    QStringList sourcePath, QStringList targetPath, int databaseTypes,
    Callback<QPair<ListInformation, ListInformation>> callback)
{
    startOperation<QPair<ListInformation, ListInformation>>(
        getSavePool(), OperationKind::Write,
        [librarian, type, sourcePath, targetPath, databaseTypes] {
            return ulvoLibraryAccess::_moveListByLstPathToListPath(
                librarian, type, sourcePath, targetPath, databaseTypes);
        },
        {}, std::move(callback));
}

void AsynchronousLibrarianRunner::addTrackToCurrentHistorylist(WeakLibrarian librarian, LibrarianTrackPointer track,
    std::int64_t playTime, ulvo::refptr<LibrarianController> controller, Callback<bool> callback)
{
    startOperation<bool>(
        getSavePool(), OperationKind::Write,
        [librarian, track, playTime, controller] {
            return ulvoLibraryAccess::_addTrackToCurrentHistorylist(librarian, track, playTime, controller);
        },
        false, std::move(callback));
}

void AsynchronousLibrarianRunner::addTrackToHistorylistOfTracksDevice(WeakLibrarian librarian,
    LibrarianTrackPointer track, std::int64_t playTime, ulvo::refptr<LibrarianController> controller,
    Callback<bool> callback)
{
    startOperation<bool>(
        getSavePool(), OperationKind::Write,
        [librarian, track, playTime, controller] {
            return ulvoLibraryAccess::_addTrackToHistorylistOfTracksDevice(librarian, track, playTime, controller);
        },
        false, std::move(callback));
}

void AsynchronousLibrarianRunner::clearPlaylist(ListPointer list, Callback<bool> callback)
{
    startOperation<bool>(
        getSavePool(), OperationKind::Write, [list] { return ulvoLibraryAccess::_clearPlaylist(list); }, false,
        std::move(callback));
}
