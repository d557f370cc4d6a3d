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

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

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

std::vector<Librarian::TrackFileState> Librarian::getTrackFileStatesByUniversalIds(
    const std::vector<long long>& universalIds, bool withAvailability) const
{
    std::vector<TrackFileState> states(universalIds.size());
    const auto fromTrack = [&states](std::size_t position, const Track& track) {
        TrackFileState& state = states[position];
        state.absolutePath = track.getAbsoluteFilePath();
        state.trackType = track.getTrackType();
        state.available = !track._isFileAvailable.isNull() && track._isFileAvailable.getValue();
        state.found = true;
    };
    const auto fromLiveTrack = [this, &fromTrack, &universalIds](std::size_t position) {
        if (const std::shared_ptr<Track> track = getTrackByUniversalId(universalIds[position]))
            fromTrack(position, *track);
    };
    // Positions by library, each with its row id.
    struct Group {
        std::shared_ptr<Database> database;
        std::vector<std::pair<long long, std::size_t>> rows; // (row id, position)
    };
    // A track the library holds in memory is taken as it is now (a path
    // changed but not saved yet counts); its row leaves the group, whose
    // other rows are read from the file.
    const auto takeLiveTracks
        = [&fromTrack, &universalIds](const Database& database, std::vector<std::pair<long long, std::size_t>>& rows) {
              std::vector<long long> ids;
              ids.reserve(rows.size());
              for (const auto& row : rows)
                  ids.push_back(universalIds[row.second]);
              const std::vector<std::shared_ptr<Track>> live = database.findLiveTracks(ids);
              std::size_t kept = 0;
              for (std::size_t i = 0; i < rows.size(); ++i) {
                  if (i < live.size() && live[i])
                      fromTrack(rows[i].second, *live[i]);
                  else
                      rows[kept++] = rows[i];
              }
              rows.resize(kept);
          };
    std::map<const Database*, Group> groups;
    std::vector<std::size_t> elsewhere;
    for (std::size_t position = 0; position < universalIds.size(); ++position) {
        const long long universalId = universalIds[position];
        if (universalId == kInvalidTrackId)
            continue;
        std::shared_ptr<Database> routed = _routes->find(universalId);
        const long long rowId = routed ? routed->convertUniversalIdToId(universalId) : kInvalidTrackId;
        if (rowId == kInvalidTrackId) {
            elsewhere.push_back(position);
            continue;
        }
        Group& group = groups[routed.get()];
        group.database = std::move(routed);
        group.rows.emplace_back(rowId, position);
    }
    for (auto& entry : groups) {
        Group& group = entry.second;
        takeLiveTracks(*group.database, group.rows);
        if (group.rows.empty())
            continue;
        std::sort(group.rows.begin(), group.rows.end());
        std::vector<long long> rowIds;
        rowIds.reserve(group.rows.size());
        for (const auto& row : group.rows)
            if (rowIds.empty() || rowIds.back() != row.first)
                rowIds.push_back(row.first);
        std::vector<Track::FileState> read;
        const std::shared_ptr<DatabaseConnectionInterface> connection = group.database->getDatabaseConnectionMetaData();
        const EErrorCode result = connection
            ? Track::findFileStatesByIds(*connection, *group.database, rowIds, withAvailability, read)
            : NoConnection;
        if (result != Ok) {
            // One warning for the whole group: its rows are read one by one.
            if (const LoggingObject::LogCallback log = getLogCallback())
                log(LoggingObject::Warning, getLoggerName(),
                    "Reading the file states of " + std::to_string(group.rows.size()) + " tracks at once failed (error "
                        + std::to_string(static_cast<int>(result)) + "); reading them one by one");
            for (const auto& row : group.rows)
                fromLiveTrack(row.second);
            continue;
        }
        for (Track::FileState& file : read) {
            const auto first
                = std::lower_bound(group.rows.begin(), group.rows.end(), std::make_pair(file.id, std::size_t { 0 }));
            for (auto row = first; row != group.rows.end() && row->first == file.id; ++row) {
                if (file.external) {
                    fromLiveTrack(row->second);
                    continue;
                }
                TrackFileState& state = states[row->second];
                // The path is the last position's to keep; a repeat before it copies.
                const bool lastOfId = std::next(row) == group.rows.end() || std::next(row)->first != file.id;
                state.absolutePath = lastOfId ? std::move(file.absolutePath) : file.absolutePath;
                state.trackType = file.trackType;
                state.available = file.available;
                state.found = true;
            }
        }
        // A row the read did not return: asked of every library, as a
        // single track would be.
        for (const auto& row : group.rows)
            if (!states[row.second].found)
                fromLiveTrack(row.second);
    }
    for (const std::size_t position : elsewhere)
        fromLiveTrack(position);
    return states;
}

std::vector<std::shared_ptr<Track>> Librarian::getTracksByUniversalIds(
    const std::vector<long long>& universalIds, const Track::RowParts& parts) const
{
    std::vector<std::shared_ptr<Track>> tracks(universalIds.size());
    struct Group {
        std::shared_ptr<Database> database;
        std::vector<std::pair<long long, std::size_t>> rows; // (row id, position)
    };
    std::map<const Database*, Group> groups;
    std::vector<std::size_t> elsewhere;
    for (std::size_t position = 0; position < universalIds.size(); ++position) {
        const long long universalId = universalIds[position];
        if (universalId == kInvalidTrackId)
            continue;
        std::shared_ptr<Database> routed = _routes->find(universalId);
        const long long rowId = routed ? routed->convertUniversalIdToId(universalId) : kInvalidTrackId;
        if (rowId == kInvalidTrackId) {
            elsewhere.push_back(position);
            continue;
        }
        Group& group = groups[routed.get()];
        group.database = std::move(routed);
        group.rows.emplace_back(rowId, position);
    }
    for (auto& entry : groups) {
        Group& group = entry.second;
        // The live tracks first: their changes not saved yet count.
        std::vector<long long> ids;
        ids.reserve(group.rows.size());
        for (const auto& row : group.rows)
            ids.push_back(universalIds[row.second]);
        const std::vector<std::shared_ptr<Track>> live = group.database->findLiveTracks(ids);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < group.rows.size(); ++i) {
            if (i < live.size() && live[i])
                tracks[group.rows[i].second] = live[i];
            else
                group.rows[kept++] = group.rows[i];
        }
        group.rows.resize(kept);
        if (group.rows.empty())
            continue;
        std::sort(group.rows.begin(), group.rows.end());
        std::vector<long long> rowIds;
        rowIds.reserve(group.rows.size());
        for (const auto& row : group.rows)
            if (rowIds.empty() || rowIds.back() != row.first)
                rowIds.push_back(row.first);
        Track::Pointers read;
        const std::shared_ptr<DatabaseConnectionInterface> connection = group.database->getDatabaseConnectionMetaData();
        const EErrorCode result = connection ? Track::findByIds(*connection, rowIds, parts, read) : NoConnection;
        if (result != Ok) {
            if (const LoggingObject::LogCallback log = getLogCallback())
                log(LoggingObject::Warning, getLoggerName(),
                    "Reading " + std::to_string(group.rows.size()) + " tracks at once failed (error "
                        + std::to_string(static_cast<int>(result)) + "); reading them one by one");
            for (const auto& row : group.rows)
                elsewhere.push_back(row.second);
            continue;
        }
        for (const std::shared_ptr<Track>& track : read) {
            const long long id = track->_id.getValue();
            const auto first
                = std::lower_bound(group.rows.begin(), group.rows.end(), std::make_pair(id, std::size_t { 0 }));
            for (auto row = first; row != group.rows.end() && row->first == id; ++row) {
                track->setUniversalId(universalIds[row->second]);
                tracks[row->second] = track;
            }
        }
        // A row the read did not return: asked of every library.
        for (const auto& row : group.rows)
            if (!tracks[row.second])
                elsewhere.push_back(row.second);
    }
    for (const std::size_t position : elsewhere)
        tracks[position] = getTrackByUniversalId(universalIds[position]);
    return tracks;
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
