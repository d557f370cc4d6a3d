#include "foreign/mirrortracks.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

namespace foreign
{

bool readMirrorTracks(
    const std::shared_ptr<librarian::TrackCollection>& mirror, std::vector<long long>& ids, TracksByPath& byPath)
{
    if (!mirror || !mirror->isComplete())
        return false;
    ids = mirror->getData();
    byPath.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::shared_ptr<librarian::Track> track = mirror->getTrackAt(i);
        if (!track)
            return false;
        byPath.emplace(track->getAbsoluteFilePath(), std::move(track));
    }
    return true;
}

} // namespace foreign
