// What a library keeps about its tracks in memory: the universal ids of its
// track rows, the shared live tracks, and the look-ups of album art and
// copied tracks on its meta-data file.
#include "librarian/database.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include <algorithm>

namespace librarian
{

std::shared_ptr<Librarian> Database::getLibrarian() const
{
    std::lock_guard<std::mutex> lock(_librarianMutex);
    return _librarian.lock();
}

void Database::setLibrarian(const std::shared_ptr<Librarian>& librarian)
{
    std::lock_guard<std::mutex> lock(_librarianMutex);
    _librarian = librarian;
}

namespace
{
// Row ids below this index a vector.
constexpr long long kSmallRowIds = 1LL << 24;
} // namespace

long long Database::convertIdToUniversalId(long long rowId)
{
    const bool small = rowId >= 0 && rowId < kSmallRowIds;
    std::unique_lock<std::shared_mutex> lock(_trackIdsMutex);
    if (small && static_cast<std::size_t>(rowId) < _universalIdOfSmallRowId.size()) {
        if (const long long known = _universalIdOfSmallRowId[static_cast<std::size_t>(rowId)];
            known != Librarian::kInvalidTrackId)
            return known;
    } else if (!small) {
        const auto found = _universalIdOfRowId.find(rowId);
        if (found != _universalIdOfRowId.end())
            return found->second;
    }
    const std::shared_ptr<Librarian> librarian = getLibrarian();
    if (!librarian)
        return Librarian::kInvalidTrackId;
    const long long universalId = librarian->getNextAvailableUniversalId();
    if (small) {
        if (static_cast<std::size_t>(rowId) >= _universalIdOfSmallRowId.size())
            _universalIdOfSmallRowId.resize(
                std::max<std::size_t>(static_cast<std::size_t>(rowId) + 1, _universalIdOfSmallRowId.size() * 2),
                Librarian::kInvalidTrackId);
        _universalIdOfSmallRowId[static_cast<std::size_t>(rowId)] = universalId;
    } else {
        _universalIdOfRowId.emplace(rowId, universalId);
    }
    _rowIdOfUniversalId.emplace(universalId, rowId);
    return universalId;
}

std::vector<long long> Database::convertIdsToUniversalIds(const std::vector<long long>& rowIds)
{
    std::vector<long long> universalIds;
    universalIds.reserve(rowIds.size());
    for (const long long rowId : rowIds)
        universalIds.push_back(convertIdToUniversalId(rowId));
    return universalIds;
}

bool Database::containsUniversalId(long long universalId) const
{
    std::shared_lock<std::shared_mutex> lock(_trackIdsMutex);
    return _rowIdOfUniversalId.count(universalId) != 0;
}

long long Database::convertUniversalIdToId(long long universalId) const
{
    std::shared_lock<std::shared_mutex> lock(_trackIdsMutex);
    const auto found = _rowIdOfUniversalId.find(universalId);
    return found == _rowIdOfUniversalId.end() ? Librarian::kInvalidTrackId : found->second;
}

std::vector<long long> Database::convertUniversalIdsToTrackIds(const std::vector<long long>& universalIds) const
{
    std::vector<long long> rowIds;
    std::shared_lock<std::shared_mutex> lock(_trackIdsMutex);
    for (const long long universalId : universalIds) {
        const auto found = _rowIdOfUniversalId.find(universalId);
        if (found != _rowIdOfUniversalId.end())
            rowIds.push_back(found->second);
    }
    return rowIds;
}

std::shared_ptr<Track> Database::getTrackByUniversalId(long long universalId)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return {};
    const long long rowId = convertUniversalIdToId(universalId);
    if (rowId == Librarian::kInvalidTrackId)
        return {};
    {
        std::lock_guard<std::mutex> lock(_trackCacheMutex);
        const auto found = _trackCache.find(universalId);
        if (found != _trackCache.end())
            if (std::shared_ptr<Track> cached = found->second.lock(); cached && cached->isValid())
                return cached;
    }
    auto track = std::make_shared<Track>();
    if (Track::findById(rowId, *connection, *track) != Ok)
        return {};
    track->setUniversalId(universalId);
    if (const std::shared_ptr<Librarian> librarian = getLibrarian())
        librarian->registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface>(track));
    std::lock_guard<std::mutex> lock(_trackCacheMutex);
    std::weak_ptr<Track>& entry = _trackCache[universalId];
    if (std::shared_ptr<Track> loadedMeanwhile = entry.lock())
        return loadedMeanwhile;
    entry = track;
    return track;
}

void Database::updateTrackCache(long long universalId, std::weak_ptr<Track> track)
{
    std::lock_guard<std::mutex> lock(_trackCacheMutex);
    _trackCache[universalId] = std::move(track);
}

EErrorCode Database::findAlbumArtIdForHashValue(const std::string& hash, long long& id)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return NoConnection;
    return AlbumArt::findByHashReturnId(hash, *connection, id);
}

bool Database::isTrackPacked(const Track& track)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    bool exists = false;
    return connection && CopiedTrack::existsEntryWithTrackId(*connection, track._id.getValue(), exists) == Ok && exists;
}

bool Database::wasTrackFileCopiedForTrackByUniversalId(long long universalId)
{
    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return false;
    const long long rowId = convertUniversalIdToId(universalId);
    bool exists = false;
    return rowId != Librarian::kInvalidTrackId && CopiedTrack::existsEntryWithTrackId(*connection, rowId, exists) == Ok
        && exists;
}

} // namespace librarian
