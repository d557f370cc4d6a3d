// The Librarian's read side over all devices: tracks by universal id, which
// library holds a track, the lease of the multiple-database connection.
// Devices and libraries are walked through weak snapshots, so no lock of
// the Librarian is held while SQL runs.
#include "librarian/facade/librarian.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"
#include "universalidroutes.h"

namespace librarian
{

namespace fs = std::filesystem;

namespace
{
bool holdsPath(const std::shared_ptr<Database>& database, const fs::path& path)
{
    if (!database)
        return false;
    const auto connection = database->getDatabaseConnectionMetaData();
    bool exists = false;
    return connection && Track::existsEntryWithPath(path.string(), *connection, exists) == Ok && exists;
}
} // namespace

long long Librarian::getNextAvailableUniversalId(const std::weak_ptr<Database>& taker)
{
    const long long universalId = getNextAvailableUniversalId();
    _routes->add(universalId, taker);
    return universalId;
}

std::shared_ptr<Database> Librarian::getDatabaseForTrackUniversalId(long long universalId) const
{
    if (auto routed = _routes->find(universalId))
        if (routed->containsUniversalId(universalId))
            return routed;
    for (const auto& held : getDevicesForLocalUse())
        if (const auto device = held.lock())
            if (auto database = device->getDatabaseContainingUniversalId(universalId))
                return database;
    return {};
}

std::shared_ptr<Track> Librarian::getTrackByUniversalId(long long universalId) const
{
    // Ids are unique across libraries: the one that took it answers, unless
    // it cannot (then every device is asked, which costs the same).
    if (const auto routed = _routes->find(universalId))
        if (auto track = routed->getTrackByUniversalId(universalId))
            return track;
    for (const auto& held : getDevicesForLocalUse())
        if (const auto device = held.lock())
            if (auto track = device->getTrackByUniversalId(universalId))
                return track;
    return {};
}

std::shared_ptr<List> Librarian::getListByUniqueListId(long long uniqueListId) const
{
    for (const auto& held : getDevicesForLocalUse())
        if (const auto device = held.lock())
            if (auto list = device->getListByUniqueListId(uniqueListId))
                return list;
    return {};
}

std::shared_ptr<PerformanceData> Librarian::getPerformanceDataByUniversalId(long long universalId) const
{
    for (const auto& held : getDevicesForLocalUse())
        if (const auto device = held.lock())
            if (auto performanceData = device->getPerformanceDataByUniversalId(universalId))
                return performanceData;
    return {};
}

std::shared_ptr<PerformanceData> Librarian::getOrCreatePerformanceDataByUniversalId(long long universalId) const
{
    if (auto stored = getPerformanceDataByUniversalId(universalId))
        return stored;
    for (const auto& held : getDevicesForLocalUse()) {
        const auto device = held.lock();
        if (!device)
            continue;
        if (const auto database = device->getDatabaseContainingUniversalId(universalId)) {
            auto created = std::make_shared<PerformanceData>();
            created->setId(database->convertUniversalIdToId(universalId));
            return created;
        }
    }
    return {};
}

bool Librarian::isTrackInLibrarian(long long universalId) const
{
    for (const auto& held : getDevicesForLocalUse())
        if (const auto device = held.lock())
            if (device->isTrackOnDevice(universalId))
                return true;
    return false;
}

bool Librarian::isTrackInLibrarian(const fs::path& path) const
{
    return holdsPath(getDatabaseForFilePath(path), path);
}

bool Librarian::isTrackInFilesystemDatabase(long long universalId) const
{
    return _filesystemDatabase && _filesystemDatabase->containsUniversalId(universalId);
}

bool Librarian::isTrackInITunesDatabase(long long universalId) const
{
    return _iTunesDatabase && _iTunesDatabase->containsUniversalId(universalId);
}

bool Librarian::isTrackInTraktorDatabase(long long universalId) const
{
    return _traktorDatabase && _traktorDatabase->containsUniversalId(universalId);
}

bool Librarian::isTrackInRekordBoxDatabase(long long universalId) const
{
    return _rekordBoxDatabase && _rekordBoxDatabase->containsUniversalId(universalId);
}

bool Librarian::isTrackInSeratoDatabase(long long universalId) const
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    for (const auto& [devicePath, database] : _seratoMap)
        if (database && database->containsUniversalId(universalId))
            return true;
    return false;
}

bool Librarian::isTrackInFilesystemDatabase(const fs::path& path) const
{
    return holdsPath(_filesystemDatabase, path);
}

bool Librarian::isTrackInITunesDatabase(const fs::path& path) const
{
    return holdsPath(_iTunesDatabase, path);
}

bool Librarian::isTrackInTraktorDatabase(const fs::path& path) const
{
    return holdsPath(_traktorDatabase, path);
}

bool Librarian::isTrackInRekordBoxDatabase(const fs::path& path) const
{
    return holdsPath(_rekordBoxDatabase, path);
}

bool Librarian::isTrackInSeratoDatabase(const fs::path& path) const
{
    std::vector<std::shared_ptr<Database>> databases;
    {
        std::shared_lock<DeviceMutex> lock(_devicesMutex);
        for (const auto& entry : _seratoMap)
            databases.push_back(entry.second);
    }
    for (const auto& database : databases)
        if (holdsPath(database, path))
            return true;
    return false;
}

EErrorCode Librarian::findTracksWithoutAlbumArt(std::vector<std::shared_ptr<Track>>& tracks) const
{
    for (const auto& device : getDevices()) {
        for (const auto& database : device->getDatabases()) {
            const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
            if (!connection)
                continue;
            const EErrorCode result = Track::findAllWithoutAlbumArt(*connection, tracks);
            if (result != Ok)
                return result;
        }
    }
    return Ok;
}

std::shared_ptr<UniqueMultipleDatabaseConnection> Librarian::getMultipleDatabaseConnection()
{
    std::shared_lock<DeviceMutex> lock(_devicesMutex);
    try {
        return std::make_shared<UniqueMultipleDatabaseConnection>(getLogCallback(), _pool);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace librarian
