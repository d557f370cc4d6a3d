#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchindexholder.h"
#include "librarian/tracks/valuebaseordering.h"

#include "ulvo/key.h"
#include "ulvo/pathutils.h"

#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/multipledatabaseconnection.h"
#include "ulvo/filefactory.h"
#include "universalidroutes.h"

#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <iostream>
#include <limits>

namespace librarian
{

namespace fs = std::filesystem;

const std::string Librarian::kDeviceNameMain = "main";
const std::string Librarian::kDefaultPreparelistTitle = "Prepare";
const std::string Librarian::kNetworkProtocol = "net://";
const std::string Librarian::kNetworkProtocolRoot = "net:";
const std::string Librarian::kLibraryDirectory = "/Korvel Library";
const std::string Librarian::kDeviceRoot = "/Volumes";
const std::string Librarian::kDefaultDateFormatString = createDefaultDateFormatStringDependingOnLocale();
const std::string Librarian::kDefaultTimeAndDateFormatString = crateDefaultTimeAndDateStringDependingOnLocale();
const std::vector<ETrackColumn> Librarian::kDefaultColumnsToIncludeInSearch = [] {
    std::vector<ETrackColumn> columns;
    for (const int column : { 2, 1, 8, 9, 6, 15, 12, 4, 5, 3, 16, 14, 0, 11, 13, 17, 21, 19, 32 })
        columns.push_back(static_cast<ETrackColumn>(column));
    return columns;
}();

std::string createDefaultDateFormatStringDependingOnLocale()
{
    return "%d/%m/%Y";
}

std::string createDefaultTimeFormatStringDependingOnLocale()
{
    return "%H:%M";
}

std::string crateDefaultTimeAndDateStringDependingOnLocale()
{
    return createDefaultDateFormatStringDependingOnLocale() + " " + createDefaultTimeFormatStringDependingOnLocale();
}

Librarian::Librarian()
    : Librarian(LogCallback(), std::make_shared<ulvoFileFactory>(false), createPlayedIndicator())
{
}

Librarian::Librarian(
    const LogCallback& logCallback, std::shared_ptr<ulvoFileFactory> fileFactory, long long playedIndicator)
    : LoggingObject(logCallback)
    , _routes(std::make_unique<UniversalIdRoutes>())
    , _fileFactory(std::move(fileFactory))
    , _networkFileSystem(std::make_shared<DatabaseConnectionSqliteVFS>(logCallback, _fileFactory))
    , _playedIndicator(playedIndicator)
    , _pool(std::make_shared<MultipleDatabaseConnectionPool>(logCallback, MetaDataSchema))
    , _devicesMutex([this] { dropDevicesMarkedCorrupted(); }, [this] { detachRemovedDatabases(); })
    , _searchTemplateTrack(std::make_unique<Track>())
    , _dateFormat(kDefaultDateFormatString)
    , _timeAndDateFormat(kDefaultTimeAndDateFormatString)
    , _keyDisplayMode([] { return static_cast<int>(Key::Standard); })
{
    setColumnsOfTrackToIncludeInSearch(kDefaultColumnsToIncludeInSearch);
    setRegistriesLogCallback(logCallback);
}

Librarian::~Librarian()
{
    // Search indexes still being read end with the librarian: their readers
    // would otherwise keep the libraries, their files and their logging
    // alive past it.
    for (const auto& device : _devices)
        if (device)
            for (const auto& database : device->getDatabases())
                if (database)
                    database->searchIndex().drop();
    static_cast<void>(cleanupFilesystemDatabase()); // a failure is logged there
}

void Librarian::stopSearchIndexes()
{
    for (const auto& device : getDevices())
        for (const auto& database : device->getDatabases())
            if (database) {
                database->searchIndex().setEnabled(false);
                database->searchIndex().drop();
            }
}

long long Librarian::createPlayedIndicator()
{
    QRandomGenerator* random = QRandomGenerator::global();
    const long long high = random->bounded(std::numeric_limits<int>::max());
    const long long low = random->bounded(std::numeric_limits<int>::max());
    return (high << 32) | low;
}

bool Librarian::isNetworkPath(const std::string& path)
{
    return path.compare(0, kNetworkProtocol.size(), kNetworkProtocol) == 0;
}

bool Librarian::isNetworkPath(const char* path)
{
    return path && isNetworkPath(std::string(path));
}

bool Librarian::isNetworkPath(const fs::path& path)
{
    return isNetworkPath(path.string());
}

fs::path Librarian::makeRelative(const fs::path& path, const fs::path& base)
{
    return path.empty() ? base : path.lexically_relative(base);
}

fs::path Librarian::makePathRelativeToDatabasePath(const fs::path& path, const Database& database)
{
    return database.getPathAsStored(path);
}

EDatabaseType Librarian::getDatabaseTypeFromTrackCollectionType(int collectionType)
{
    if (collectionType & TrackCollectionRekordBox)
        return RekordBoxDatabase;
    if (collectionType & TrackCollectionTraktor)
        return TraktorDatabase;
    if (collectionType & TrackCollectionSerato)
        return SeratoDatabase;
    if (collectionType & TrackCollectionITunes)
        return ITunesDatabase;
    if (collectionType & TrackCollectionFilesystem)
        return FilesystemDatabase;
    return NormalDatabase;
}

int Librarian::getTrackCollectionTypeByDatabase(int databaseType)
{
    switch (databaseType) {
    case FilesystemDatabase:
        return TrackCollectionFilesystem;
    case ITunesDatabase:
        return TrackCollectionITunes;
    case SeratoDatabase:
        return TrackCollectionSerato;
    case TraktorDatabase:
        return TrackCollectionTraktor;
    case RekordBoxDatabase:
        return TrackCollectionRekordBox;
    default:
        return TrackCollectionNone;
    }
}

void Librarian::registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface> observer)
{
    _trackChangeObservers.addObserver(std::move(observer));
}

void Librarian::notifyTrackChangeObserversTrackChanged(const std::vector<long long>& universalIds, bool remote)
{
    for (const long long universalId : universalIds)
        notifyTrackChangeObserversTrackChanged(universalId, remote);
}

void Librarian::notifyTrackChangeObserversTrackChanged(long long universalId, bool remote)
{
    _trackChangeObservers.notify([universalId, remote](TrackChangeObserverInterface& observer) {
        observer.notifyTrackChanged(universalId, remote);
    });
}

void Librarian::notifyTrackChangeObserversTrackChanged(const Track& track, bool flag)
{
    if (const std::shared_ptr<Database> database = track.getDatabase().lock())
        database->savedElsewhere(track);
    const auto snapshot = std::make_shared<const Track>(track);
    _trackChangeObservers.notify(
        [snapshot, flag](TrackChangeObserverInterface& observer) { observer.notifyTrackSaved(snapshot, flag); });
}

void Librarian::notifyTrackChangeObserversTrackChanged(const std::shared_ptr<Track>& track, bool remote)
{
    if (track)
        notifyTrackChangeObserversTrackChanged(*track, remote);
}

void Librarian::notifyTrackChangeObserversTrackUniversalIdChanged(long long oldId, long long newId)
{
    _trackChangeObservers.notify([oldId, newId](TrackChangeObserverInterface& observer) {
        observer.notifyTrackUniversalIdChanged(oldId, newId);
    });
}

void Librarian::notifyTrackChangeObserversTracksRemoved(const std::vector<long long>& universalIds)
{
    _trackChangeObservers.notify(
        [universalIds](TrackChangeObserverInterface& observer) { observer.notifyTracksRemoved(universalIds); });
}

void Librarian::notifyTrackChangeObserversTracksAvailabilityChanged(
    const std::vector<long long>& universalIds, bool available)
{
    _trackChangeObservers.notify([&universalIds, available](TrackChangeObserverInterface& observer) {
        observer.notifyTracksAvailabilityChanged(universalIds, available);
    });
}

void Librarian::notifyTrackChangeObserversTracksAddedElsewhere(const std::vector<long long>& universalIds)
{
    if (universalIds.empty())
        return;
    _trackChangeObservers.notify(
        [&universalIds](TrackChangeObserverInterface& observer) { observer.notifyTracksAddedElsewhere(universalIds); });
    notifyFunctionToCallWhenDatabaseChanges();
}

void Librarian::notifyTrackChangeObserversTrackMovedToLibrarian(long long oldId, long long newId)
{
    _trackChangeObservers.notify(
        [oldId, newId](TrackChangeObserverInterface& observer) { observer.notifyTrackMovedToLibrarian(oldId, newId); });
}

void Librarian::notifyPerformanceDataChangeObservers(long long universalId, bool remote)
{
    _trackChangeObservers.notify([universalId, remote](TrackChangeObserverInterface& observer) {
        observer.notifyPerformanceDataChanged(universalId, remote);
    });
}

EErrorCode Librarian::findAllTracksReferencingTrackAndReturnListOfUniversalIds(
    const Track& track, std::vector<long long>& universalIds) const
{
    return findAllTracksReferencingTrackAndReturnListOfUniversalIds(track, universalIds, getAllDatabases());
}

std::vector<std::shared_ptr<Database>> Librarian::getDatabasesHoldingReferences() const
{
    std::vector<std::shared_ptr<Database>> holding;
    for (const auto& database : getAllDatabases())
        if (database->hasExternalTracks())
            holding.push_back(database);
    return holding;
}

EErrorCode Librarian::findAllTracksReferencingTrackAndReturnListOfUniversalIds(const Track& track,
    std::vector<long long>& universalIds, const std::vector<std::shared_ptr<Database>>& databases) const
{
    const std::shared_ptr<Database> own = track.getDatabase().lock();
    if (!own)
        return DatabaseGone;
    const auto ownConnection = own->getDatabaseConnectionMetaData();
    if (!ownConnection)
        return Ok;
    const std::string uuid = ownConnection->getUuid();
    for (const auto& database : databases) {
        if (database == own)
            continue;
        if (const auto connection = database->getDatabaseConnectionMetaData()) {
            const EErrorCode found = Track::findAllExternalTracksContainingUuidAndTrackIdReturnUniversalIds(
                *connection, uuid, track._id.getValue(), universalIds);
            if (found != Ok)
                return found;
        }
    }
    return Ok;
}

ValueBaseOrdering Librarian::transformToValueBaseOrdering(Track& track, const TrackOrdering& ordering)
{
    return toValueBaseOrdering(track, ordering);
}

ValueBaseOrdering Librarian::transformToValueBaseOrdering(
    Track& track, const TrackOrdering& ordering, const TrackCollection& collection) const
{
    return toValueBaseOrdering(track, ordering, collection);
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
