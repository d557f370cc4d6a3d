#pragma once
// Slot 8: the deck's loop, and the only place it changes. The loop and
// auto-loop controls send LoopEvents; the stage carries them out on the
// audio thread, writes the resulting loop and its accepted flag back into
// the event (the controls read both on the idle side) and tells the other
// stages at once (LoopEvents::LoopChanged, LoopEvents::ActiveChangedEvent).
// Every frame it folds the beat back into an active loop at its end (not
// while a roll or a search runs), makes a quantised jump into a created
// loop when its point is reached, keeps the loop on the same samples when
// the grid changes, and drops the loop when a cue, jump, quick-cue or seek
// jump leaves it.
//
// Audio thread; loopRegion(), active() and the wrap count are read by the
// deck and by tools when no block renders.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/deferredjumpaspect.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/stacklisteners.h"

#include "ulvo/refcounted.h"

#include <memory>

class BeatGrid;

class LoopModifier : public LeastStage, public DeferredJumpAspect
{
public:
    explicit LoopModifier(PositionModifierStack* stack);
    ~LoopModifier() override;

    void process(double const& beat) override;
    void reset() override;
    bool deferredJumpCondition() override { return true; }
    void deferredJumpGotDisabled() override;

    // For every jump of the stack, before the new beat is stored.
    void jump(double const& delta, PositionModifierBase* source);
    // The stack's grid was replaced: the loop stays on the same samples.
    void beatGridUpdated(BeatGrid* newGrid, BeatGrid* oldGrid);

    ulvoDj::LoopRegion loopRegion() const noexcept { return m_region; }
    bool active() const noexcept { return m_region.active(); }
    double startBeat() const noexcept { return m_region.start(); }
    double endBeat() const noexcept { return m_region.end(); }
    bool loopEnabled() const noexcept { return m_loopEnabled; }
    void setActive(bool const& on);
    // Wraps made (audio thread).
    long wraps() const noexcept { return m_wraps; }

    void createAutoLoopEvent(LoopEvents::CreateAutoLoop* e);
    void enableLoopEvent(LoopEvents::Enable* e);
    void enableClosestLoopEvent(LoopEvents::EnableClosest* e);
    void disableLoopEvent(LoopEvents::Disable* e);
    void deleteLoopEvent(LoopEvents::Delete* e);
    void deleteLoopOutEvent(LoopEvents::DeleteLoopOut* e);
    void setLoopInEvent(LoopEvents::SetLoopIn* e);
    void setLoopOutEvent(LoopEvents::SetLoopOut* e);
    void halveLoopEvent(LoopEvents::HalveLoop* e);
    void doubleLoopEvent(LoopEvents::DoubleLoop* e);
    void playbackDirectionChangeEvent(PlaybackEvents::DirectionChange* e);
    void playStateChangedEvent(PlaybackEvents::PlayStateChanged* e) { m_playing = e->value; }
    void shiftLeftEvent(LoopEvents::ShiftLeft* e);
    void shiftRightEvent(LoopEvents::ShiftRight* e);
    void reloopEvent(LoopEvents::Reloop* e);
    void changeLengthEvent(LoopEvents::ChangeAutoLoopLength* e);
    void createLoopAt(LoopEvents::CreateLoopAt* e);
    void loopRollActiveChangedEvent(LoopRollEvents::ActiveChanged* e)
    {
        m_loopRollActive = e->value;
        updateFramesWanted();
    }
    void onSeekStart(SeekEvents::SeekStart*)
    {
        m_seeking = true;
        updateFramesWanted();
    }
    void onSeekStop(SeekEvents::SeekStop*)
    {
        m_seeking = false;
        updateFramesWanted();
    }
    void onSlicerActivated(SlicerEvents::Activate*);
    void onSlicerDeactivated(SlicerEvents::Deactivate*);
    void onHalveAutoLoop(LoopEvents::HalveAutoLoop* e);
    void onDoubleAutoLoop(LoopEvents::DoubleAutoLoop* e);
    void analyzed(BeatGridEvents::Analyzed*) { m_analysed = true; }

    // The almost-equal and fuzzy-equal comparisons of the length checks.
    static bool almostEqual(double a, double b) noexcept;
    static bool fuzzyEqual(double a, double b) noexcept;

private:
    ulvoDj::PlayDirection dir() const noexcept { return m_observer->direction(); }
    double beat() const noexcept;
    double quantized(double b) const noexcept;
    double firstValidBeat() const noexcept;
    double lastValidBeat() const noexcept;
    bool isBeatValid(double b) const noexcept;
    void jumpBy(double d);
    // Frames are wanted while a quantised jump is armed or the loop wraps.
    void updateFramesWanted() noexcept
    {
        wantFrames(isActive() || (m_region.active() && !m_loopRollActive && !m_seeking));
    }

    void updateLoopRegionInEvent(LoopEvents::LoopAspect& e) noexcept;
    void sendLoopChanged() noexcept;
    void updateLoopActive() noexcept;
    void createLoopFromEvent(double s, double e, LoopEvents::LoopAspect& event) noexcept;
    bool setLoopOut() noexcept;
    bool setLoopOutSmart() noexcept;
    void decreaseLoopLengthTo(double length) noexcept;
    void increaseLoopLengthTo(double length) noexcept;
    void shiftLoopBy(double d) noexcept;

    const std::unique_ptr<PlayDirectionObserver> m_observer;
    ulvoDj::LoopRegion m_region;
    bool m_playing = false;
    bool m_loopRollActive = false;
    bool m_seeking = false;
    bool m_slicerActive = false;
    bool m_loopEnabled = false;
    bool m_analysed = false;
    long m_wraps = 0;
    LoopEvents::LoopChanged m_changed;
    LoopEvents::ActiveChangedEvent m_activeChanged;
};
