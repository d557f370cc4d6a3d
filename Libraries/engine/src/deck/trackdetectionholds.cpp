#include "engine/deck/trackdetectionholds.h"

#include <algorithm>

TrackDetectionHolds::~TrackDetectionHolds()
{
    for (const ulvo::refptr<ITrackData>& track : m_held)
        track->setDetectionLocked(false);
}

void TrackDetectionHolds::hold(const ulvo::refptr<ITrackData>& track)
{
    if (!track || holds(track.get()))
        return;
    m_held.push_back(track);
    track->setDetectionLocked(true);
}

bool TrackDetectionHolds::release(const ulvo::refptr<ITrackData>& track)
{
    const auto held = std::find(m_held.begin(), m_held.end(), track);
    if (!track || held == m_held.end())
        return false;
    m_held.erase(held);
    track->setDetectionLocked(false);
    return true;
}

bool TrackDetectionHolds::holds(const ITrackData* track) const
{
    return std::any_of(
        m_held.begin(), m_held.end(), [track](const ulvo::refptr<ITrackData>& held) { return held.get() == track; });
}
