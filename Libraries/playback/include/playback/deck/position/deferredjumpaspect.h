#pragma once
// Gives a stage a quantised jump: instead of jumping at once, the stage arms
// a jump to a target that fires when the play position reaches the next
// point of the deck's quantisation grid, so the music lands on the beat.
// The aspect follows the play, scratch, slip-pause and direction state on
// its own and drops an armed jump when one of them changes. The jump armed
// is told to the stretching stage, so the stretcher primes it ahead.
//
// Audio thread only: the handlers run in the stack's event processing, the
// queries inside the deriving stage's per-frame step.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/loopregion.h"

class PositionModifierStack;

class DeferredJumpAspect
{
public:
    explicit DeferredJumpAspect(PositionModifierStack* stack);
    DeferredJumpAspect(const DeferredJumpAspect&) = delete;
    DeferredJumpAspect& operator=(const DeferredJumpAspect&) = delete;
    virtual ~DeferredJumpAspect();

    // Whether a deck that neither plays nor is slip-paused jumps at once.
    virtual bool deferredJumpCondition() = 0;
    // An armed jump was dropped.
    virtual void deferredJumpGotDisabled() { }

    // Arms a jump to `target` at the next grid point and returns true; false
    // (nothing changed) when the caller must jump at once: quantisation off,
    // scratching, stopped (when the stage says so), the point outside the
    // track, or a loop that would wrap before the point is reached.
    bool jumpDeferred(double target, const ulvoDj::LoopRegion& loop);
    // True once, when an armed jump's point is reached in the play direction.
    bool beatReachedForJump(const double& beat) noexcept;
    double beatToJumpFrom() const noexcept { return m_from; }
    double beatToJumpTo() const noexcept { return m_to; }
    bool isActive() const noexcept { return m_active; }
    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }
    void disable();
    void reset() noexcept;

    void onScratchStart(ScratchEvents::Start*);
    void onScratchStop(ScratchEvents::Stop*);
    void onSlipModePauseChanged(SlipModeEvents::SlipModePause* e);
    void play(PlaybackEvents::Play*);
    void stop(PlaybackEvents::Stop*);
    void stopImmediately(PlaybackEvents::StopImmediately*);
    void directionChange(PlaybackEvents::DirectionChange* e);

private:
    // Tells the stretching stage the jump armed (NaN: none), which it primes ahead.
    void foresee(double beat) noexcept;

    PositionModifierStack* const m_stack;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    double m_from = 0.0;
    double m_to = 0.0;
    bool m_active = false;
    bool m_scratching = false;
    bool m_slipModePaused = false;
    bool m_playing = false;
};
