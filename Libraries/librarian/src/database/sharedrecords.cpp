// The records of a library that many holders share: one live object per
// universal id while anybody holds it, loaded on the first request.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"

#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

namespace librarian
{

std::shared_ptr<Track> Database::getTrackByUniversalId(long long universalId)
{
    const long long rowId = convertUniversalIdToId(universalId);
    if (rowId == kInvalidTrackId)
        return {};
    if (std::shared_ptr<Track> cached
        = _trackCache.find(universalId, [](const Track& track) { return track.isValid(); }))
        return cached;

    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionMetaData();
    if (!connection)
        return {};
    auto track = std::make_shared<Track>();
    if (Track::findById(rowId, *connection, *track) != Ok)
        return {};
    track->setUniversalId(universalId);
    return _trackCache.adopt(universalId, std::move(track));
}

std::vector<std::shared_ptr<Track>> Database::findLiveTracks(const std::vector<long long>& universalIds) const
{
    return _trackCache.findEach(universalIds, [](const Track& track) { return track.isValid(); });
}

std::shared_ptr<PerformanceData> Database::getPerformanceDataByUniversalId(long long universalId)
{
    // The row id of a track's performance data is the track's own.
    const long long rowId = convertUniversalIdToId(universalId);
    if (rowId == kInvalidTrackId)
        return {};
    if (std::shared_ptr<PerformanceData> cached
        = _performanceDataCache.find(universalId, [](const PerformanceData&) { return true; }))
        return cached;

    const std::shared_ptr<DatabaseConnectionInterface> connection = getDatabaseConnectionPerformanceData();
    if (!connection)
        return {};
    auto record = std::make_shared<PerformanceData>();
    if (PerformanceData::findById(rowId, *connection, *record) != Ok)
        return {};
    return _performanceDataCache.adopt(universalId, std::move(record));
}

void Database::updateTrackCache(long long universalId, std::weak_ptr<Track> track)
{
    _trackCache.put(universalId, std::move(track));
}

void Database::savedElsewhere(const Track& saved)
{
    _trackCache.eraseUnless(saved.getUniversalId(), &saved);
}

void Database::notifyTrackUniversalIdChanged(long long oldId, long long newId)
{
    if (const std::shared_ptr<Track> live = _trackCache.find(oldId, [](const Track&) { return true; })) {
        live->notifyTrackUniversalIdChanged(oldId, newId);
        _trackCache.erase(oldId);
    }
}

void Database::notifyPerformanceDataChanged(long long universalId, bool remote)
{
    // A change made here went through the shared record already; one made
    // elsewhere is read again on the next request.
    if (remote)
        _performanceDataCache.erase(universalId);
}

void Database::cleanupStailCache()
{
    _trackCache.removeExpired();
    _performanceDataCache.removeExpired();
}

} // namespace librarian
