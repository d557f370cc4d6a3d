#pragma once
// What a track deck's audio side calls on the controls around it: the
// track deck control, the deck's sync control and the scratch control. Each
// is handed to the deck by its owner; the deck calls them from the threads
// noted, so implementations only set flags or atomics there.

#include "ulvo/refcounted.h"

// The transport control as the deck sees it; its calls join it with the
// transport's state machine.
class PlayCueControlInjection : public ulvo::refcounted
{
public:
    // Asks for a pause on the next idle step of the control.
    virtual void schedulePauseForIdleCall() = 0;
};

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

// The deck's sync control. The scheduling calls come from the audio thread
// and only set flags that the control acts on in its idle step.
class DeckSyncControlInjection : public ulvo::refcounted
{
public:
    virtual void scheduleSwitchToTempoSyncForIdleCall() = 0;
    virtual void scheduleSwitchToTempoSyncForIdleCallIfNotMaster() = 0;
    virtual void scheduleDisableMasterAndRequestAutoMasterIfNeeded(bool requestAutoMaster) = 0;
    virtual void scheduleDisableMasterAndSwitchToTempoIfInBeatSync() = 0;
    virtual bool syncEnabled() const = 0;
    virtual bool isMaster() const = 0;
    virtual void stopScratching() = 0;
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
