#pragma once
// The time display of a track deck, under the deck's "Track" node: the
// played fraction ("SongPosition"), elapsed and remaining time, bars since
// the main cue's bar and bars left, and a flashing warning near the end of a
// playing track. Beats become seconds through the track's grid and, when the
// "TimeDisplayMode" preference is off, through the pitch fader's multiplier.

#include "playback/deck/position/playdirection.h"

#include "library/track/itrackdata.h"
#include "state/property.h"

#include "ulvo/refcounted.h"

#include <cstdint>

class EnginePreferences;
class RefcountedStateNode;
class StateMap;
class TrackDeckControl;

class TimeDisplayControl : public ulvo::refcounted, public Property::Observer
{
public:
    // `owner` is the deck's control (not kept as a reference: it owns this);
    // the properties are registered on `node`; the display modes follow
    // `preferences`.
    TimeDisplayControl(
        RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences, TrackDeckControl* owner);
    ~TimeDisplayControl() override;

    // Idle thread.
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    void beatChanged(double beat);
    void playbackStopped();
    void onTempoChanged();
    void setDirection(ulvoDj::PlayDirection direction);
    // Publishes on two of every three calls.
    void idle();
    void stateChanged(Property* property) override;

    ulvo::refptr<ITrackData> trackData() const { return m_track; }
    double beat() const noexcept { return m_beat; }
    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }
    int warningSeconds() const noexcept { return m_warningSeconds; }

    // The rules, apart for testing.
    // E / T; 0 when T is not above 0 or the quotient is not finite.
    static double songPosition(double elapsed, double length) noexcept;
    static bool trackEndWarning(
        int warningSeconds, bool playing, double elapsed, double length, ulvoDj::PlayDirection direction) noexcept;
    // Bar 1 starts at the cue's bar, the bar before it is -1: no bar 0.
    static int barsElapsed(double position, double cueBeats) noexcept;
    static int barsRemaining(double lengthInBeats, double position) noexcept;
    // Whole seconds of the preference's value; 0 when it is not finite or
    // out of range.
    static int warningSecondsFromPreference(float value) noexcept;
    // Hours, minutes, seconds and hundredths, each truncated toward zero.
    struct TimeParts {
        int hours, minutes, seconds, hundredths;
    };
    static TimeParts timeParts(double seconds) noexcept;

private:
    void setTimeDisplays(double position);
    void updateBarsElapsedRemaining(double position);
    void updateTimeFlashing(double elapsed, double length);
    void toggleTimeFlashing(bool on);
    void updateTimeProperty(const ulvo::refptr<Property>& property, double seconds);
    void takeBeatFromReader();

    TrackDeckControl* const m_owner;
    const ulvo::refptr<StateMap> m_map;
    ulvo::refptr<Property> m_pSongPosition;
    ulvo::refptr<Property> m_pElapsed;
    ulvo::refptr<Property> m_pRemaining;
    ulvo::refptr<Property> m_pBarsElapsed;
    ulvo::refptr<Property> m_pBarsRemaining;
    ulvo::refptr<Property> m_pTimeDisplayMode;
    ulvo::refptr<Property> m_pWarningTime;
    ulvo::refptr<ITrackData> m_track;
    double m_beat = 0.0;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    int m_warningSeconds = 0;
    bool m_trackTimeMode = true;
    std::uint32_t m_idleCalls = 0;
    bool m_dirty = false;
    double m_lastPosition = -1.0;
    double m_lastElapsed = -1.0;
    double m_lastLength = -1.0;
    double m_lastCueSamples = -1.0;
    double m_lastCueBeats = -1.0;
};
