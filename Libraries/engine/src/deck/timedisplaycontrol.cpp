#include "engine/deck/timedisplaycontrol.h"

TimeDisplayControl::TimeDisplayControl(RefcountedStateNode*, StateMap*, TrackDeckControl* owner)
    : m_owner(owner)
{
}

TimeDisplayControl::~TimeDisplayControl() = default;

void TimeDisplayControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    m_track = track;
}

void TimeDisplayControl::fileUnloaded()
{
    m_track = nullptr;
    m_beat = 0.0;
}

void TimeDisplayControl::beatChanged(double beat)
{
    m_beat = beat;
}

void TimeDisplayControl::playbackStopped() { }

void TimeDisplayControl::onTempoChanged() { }

void TimeDisplayControl::setDirection(ulvoDj::PlayDirection direction)
{
    m_direction = direction;
}

void TimeDisplayControl::idle() { }
