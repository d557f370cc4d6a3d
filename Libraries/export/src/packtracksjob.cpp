#include "export/packtracksjob.h"

#include "librarian/tracks/track.h"

QVector<qint64> PackTracksJob::packedTracks() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_packed;
}

int PackTracksJob::onTrackPacked(const std::shared_ptr<librarian::Track>& packedTrack, qint64, int)
{
    if (!packedTrack)
        return 0;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_packed.append(packedTrack->getUniversalId());
    return 0;
}
