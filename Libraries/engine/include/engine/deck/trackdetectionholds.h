#pragma once
// The tracks one deck control keeps from analysis. Each track is held at most
// once per control, so a track loaded again on the same deck is released by
// one unload, and whatever is still held is released when the control goes.
// Used on the main thread; the destructor runs on the thread that drops the
// control's last reference.

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

#include <vector>

class TrackDetectionHolds
{
public:
    TrackDetectionHolds() = default;
    ~TrackDetectionHolds();
    TrackDetectionHolds(const TrackDetectionHolds&) = delete;
    TrackDetectionHolds& operator=(const TrackDetectionHolds&) = delete;

    // Locks the track for this control unless it holds it already.
    void hold(const ulvo::refptr<ITrackData>& track);
    // Unlocks the track when this control holds it; false when it did not.
    bool release(const ulvo::refptr<ITrackData>& track);
    bool holds(const ITrackData* track) const;

private:
    std::vector<ulvo::refptr<ITrackData>> m_held;
};
