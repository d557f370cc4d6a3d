#include "foreign/mirrortracks.h"

#include "librarian/database.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

namespace foreign
{

bool readMirrorTracks(const std::shared_ptr<librarian::TrackCollection>& mirror, librarian::Database* database,
    std::vector<long long>& ids, IdsByPath& byPath)
{
    constexpr std::size_t kBatch = 1024;
    if (!mirror || !mirror->isComplete())
        return false;
    ids = mirror->getData();
    byPath.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (database && i % kBatch == kBatch - 1)
            database->cleanupStailCache();
        const std::shared_ptr<librarian::Track> track = mirror->getTrackAt(i);
        if (!track)
            return false;
        byPath.emplace(track->getAbsoluteFilePath(), track->getUniversalId());
    }
    if (database)
        database->cleanupStailCache();
    return true;
}

} // namespace foreign
