#pragma once
// The time display of a track deck. Today it follows the loaded track, the
// playing beat and direction; the elapsed and remaining times join it later.

#include "engine/deck/position/playdirection.h"

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

class RefcountedStateNode;
class StateMap;
class TrackDeckControl;

class TimeDisplayControl : public ulvo::refcounted
{
public:
    // `owner` is the deck's control (not kept as a reference: it owns this).
    TimeDisplayControl(RefcountedStateNode* node, StateMap* map, TrackDeckControl* owner);
    ~TimeDisplayControl() override;

    // Idle thread.
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    void beatChanged(double beat);
    void playbackStopped();
    void onTempoChanged();
    void setDirection(ulvoDj::PlayDirection direction);
    void idle();

    ulvo::refptr<ITrackData> trackData() const { return m_track; }
    double beat() const noexcept { return m_beat; }
    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }

private:
    TrackDeckControl* const m_owner;
    ulvo::refptr<ITrackData> m_track;
    double m_beat = 0.0;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
};
