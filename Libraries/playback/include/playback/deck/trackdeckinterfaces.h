#pragma once
// What a track deck's audio side calls on the controls around it: the
// track deck control, the deck's sync control and its transport (declared
// in playback/sync and playback/transport) and the scratch control. Each is handed to the deck
// by its owner; the deck calls them from the threads noted, so
// implementations only set flags or atomics there.

#include "playback/sync/decksynccontrolinjection.h"
#include "playback/transport/playcuecontrolinjection.h"

#include "ulvo/refcounted.h"

// The track deck control as its deck sees it.
class TrackDeckControlInjection
{
public:
    TrackDeckControlInjection() = default;
    TrackDeckControlInjection(const TrackDeckControlInjection&) = delete;
    TrackDeckControlInjection& operator=(const TrackDeckControlInjection&) = delete;
    virtual ~TrackDeckControlInjection() = default;

    // The deck's transport control (null when there is none).
    virtual ulvo::refptr<PlayCueControlInjection> playCueControlInjection() const { return nullptr; }
};

// The deck's play state as the transport tells the scratch control: 0 paused
// (also on the cue point), 1 stopped immediately, 2 paused with slip mode
// on, 3 cueing, 4 playing. Values above 2 play.
struct PlayState {
    int value = 0;

    bool playing() const noexcept { return value > 2; }
};

// The scratch control's audio side. idle() on the idle thread; the others on
// the audio thread, without allocating or locking.
class ScratchControlAudioInterface : public virtual ulvo::Irefcounted
{
public:
    virtual void idle() = 0;
    virtual void setSpeedMultiplier(const double& multiplier) = 0;
    virtual void setTimeStretching(bool on) = 0;
    virtual void audio(float** in, unsigned int frames, double beat) = 0;
    virtual void setPlayState(const PlayState& state) = 0;
    virtual double tempo() const = 0;
    virtual void setTempo(double bpm) = 0;
    virtual void trackLoaded() = 0;
};
