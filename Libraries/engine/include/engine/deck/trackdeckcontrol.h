#pragma once
// The track side of a deck: the track it holds. Loading, playback and the
// deck's "Track" node join it later; today it holds the loaded track's data.

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

#include <utility>

class TrackDeckControl : public ulvo::refcounted
{
public:
    TrackDeckControl() = default;
    TrackDeckControl(const TrackDeckControl&) = delete;
    TrackDeckControl& operator=(const TrackDeckControl&) = delete;
    virtual ~TrackDeckControl() = default;

    // The data of the loaded track; null while the deck is empty.
    virtual ulvo::refptr<ITrackData> trackData() const { return m_trackData; }
    // Main thread, when a track is loaded (null when it is unloaded).
    void setTrackData(ulvo::refptr<ITrackData> trackData) { m_trackData = std::move(trackData); }

private:
    ulvo::refptr<ITrackData> m_trackData;
};
