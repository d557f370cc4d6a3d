#pragma once
// Slot 14: the brake. While the deck moves under control (playing,
// scratched or previewing a held quick cue) it measures the beat's movement
// per frame; once the deck stops it keeps moving the beat by that amount,
// lowered linearly to zero over the ramp-down time, so a stop glides like a
// turntable's. RampDownEvents::InRampDown tells the mute guard and the
// platter while the deck brakes or a motorised platter ramps down. Stops
// that must not glide (a scratch's or a search's end, a cue, a held quick
// cue's release, most jumps) cancel the brake. Without a ramp time and a
// brake it runs no frames.
//
// Audio thread, apart from the ramp-time handler (idle side), which stores
// only the time; the audio side takes it up at the next block and fits a
// brake in progress to it there.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/position/positionmodifierbase.h"

#include <atomic>

class RampDownModifier : public PositionModifierBase
{
public:
    explicit RampDownModifier(PositionModifierStack* stack);
    ~RampDownModifier() override;

    void process(double const& beat) override;
    void reset() override;
    // Audio thread, once per block before the frames: takes up a ramp time
    // the idle side set.
    void preAudioUpdate() noexcept;
    // Called by the stack's jump and jumpEvent before it stores the new beat.
    virtual void jump(double const& delta, double const& target, PositionModifierBase* source);

    double velocity() const noexcept { return m_velocity; }
    double deceleration() const noexcept { return m_deceleration.load(std::memory_order_relaxed); }
    double rampDownTime() const noexcept { return m_rampTime.load(std::memory_order_relaxed); }
    bool inRampDownSent() const noexcept { return m_inRampDownSent; }
    // The stack's last jump call (its call step and target).
    const StageCall& lastCall() const noexcept { return m_lastCall; }

    // Idle side. A time that is not a finite number of seconds above 0
    // means no brake.
    void setRampDownTimeInSeconds(RampDownEvents::ChangeRampTime* e);
    void onSeekStop(SeekEvents::SeekStop*) { cancelBrake(); }
    void onScratchStart(ScratchEvents::Start*);
    void onScratchStop(ScratchEvents::Stop*);
    void onPlayStateChanged(PlaybackEvents::PlayStateChanged* e);
    void onCueTriggered(CueEvents::TriggerCue*);
    void tempoChange(PlaybackEvents::TempoChange* e);
    void directionChange(PlaybackEvents::DirectionChange* e);
    void quickCueChanged(CueEvents::StateChanged* e);
    void onRampDownStart(ScratchEvents::RampDownStart*);
    void onRampDownStop(ScratchEvents::RampDownStop*);

private:
    // The deceleration that brakes from velocity v to standstill over the ramp time.
    double decelerationFor(double v) const noexcept;
    void cancelBrake() noexcept;
    void announce(bool on) noexcept;
    bool movingUnderControl() const noexcept { return m_playing || m_scratching || m_quickCueHeld; }
    // Frames are wanted while the movement is measured for a brake, and
    // while the deck brakes.
    void updateFramesWanted() noexcept;

    double m_previousBeat = 0.0;
    double m_velocity = 0.0;
    // The velocity comes from a moving frame measured with a ramp time.
    bool m_velocityMeasured = false;
    std::atomic<double> m_deceleration { 0.0 };
    std::atomic<double> m_rampTime { 0.0 };
    // The ramp time the audio side last took up.
    double m_appliedRampTime = 0.0;
    bool m_scratching = false;
    bool m_playing = false;
    double m_tempo;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    bool m_inRampDownSent = false;
    bool m_quickCueHeld = false;
    bool m_platterRampDown = false;
    RampDownEvents::InRampDown m_inRampDownEvent;
    StageCall m_lastCall;
};
