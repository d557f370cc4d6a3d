// The records of a library that many holders share: one live object per
// universal id while anybody holds it, loaded on the first request.
#include "librarian/database.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

namespace librarian
{

std::shared_ptr<Track> Database::getTrackByUniversalId(long long universalId)
{
    const long long rowId = convertUniversalIdToId(universalId);
    if (rowId == Librarian::kInvalidTrackId)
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
    std::shared_ptr<Track> shared = _trackCache.adopt(universalId, track);
    if (shared == track)
        if (const std::shared_ptr<Librarian> librarian = getLibrarian())
            librarian->registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface>(track));
    return shared;
}

void Database::updateTrackCache(long long universalId, std::weak_ptr<Track> track)
{
    _trackCache.put(universalId, std::move(track));
}

void Database::notifyPerformanceDataChanged(long long universalId, bool remote)
{
    (void)universalId;
    (void)remote;
}

void Database::cleanupStailCache()
{
    _trackCache.removeExpired();
}

} // namespace librarian
