#pragma once
// Slot 4: slip mode. Keeps the slip position, the beat at which the deck
// would be had it simply kept playing. Without an action it follows the
// deck's beat; during one (a loop roll, a slice loop or a bleep while the
// deck plays; with slip mode on also a scratch, a held quick cue or a pause
// after playing) it advances on its own at the deck's tempo, and when the
// action ends the deck jumps there. A playback stage of its own: it hears
// the transport's events and computes its own increment, which keeps
// running through a scratch.
//
// Audio thread: the handlers, process, jump and jumpEvent. Idle thread:
// idle(), which publishes the in-action flag and the slip position; the
// deck reads the accessors the same way (a torn value is sent again at the
// next pass).

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"

#include <atomic>

class SlipModeModifier : public PlaybackModifier
{
public:
    explicit SlipModeModifier(PositionModifierStack* stack);
    ~SlipModeModifier() override;

    void process(double const& beat) override;
    // Its own frame step (it moves the slip position and its loop): never taken as the plain advance.
    bool processTouchesOnlyTheStack() const noexcept override { return false; }
    void idle() override;
    void play(PlaybackEvents::Play* e) override;
    void reset() override;
    void jumpEvent(double const& delta, double const& target, PositionModifierBase* source) override;
    void setPlaying(const bool& on) override;
    void setScratching(const bool& on) override;
    void calculateBeatIncrement() override;
    void setDirection(const ulvoDj::PlayDirection& d, const bool& bleep) override;
    // Called by the stack's jump before it stores the new beat.
    virtual void jump(double const& delta, double const& target, PositionModifierBase* source);

    // Audio thread (or while no block renders). Without an action the slip
    // position is the deck's beat.
    double slipModePosition() const noexcept
    {
        return inSlipModeAction() ? m_position.load(std::memory_order_relaxed) : stack()->beat();
    }
    double slipModeBeatSent() const noexcept { return m_beatSent; }
    bool active() const noexcept { return m_active.load(std::memory_order_relaxed); }
    bool inSlipModeAction() const noexcept { return m_inAction.load(std::memory_order_relaxed); }
    bool inSlipModeActionSent() const noexcept { return m_inActionSent; }
    bool wasPlayingSinceActivation() const noexcept { return m_wasPlayingSinceActivation; }
    bool slicerFixed() const noexcept { return m_slicerFixed; }
    // The stack's last jump call (its call step and target).
    const StageCall& lastCall() const noexcept { return m_lastCall; }

    void setWasPlayingSinceActivation(bool on);
    void updateInSlipModeAction();
    void updateSlipModePause();
    void sendUpdatedInSlipModeAction();
    void sendUpdatedSlipModeBeat();

    void activeChangeEvent(SlipModeEvents::ActiveChangeEvent* e);
    void loopRollActiveChangedEvent(LoopRollEvents::ActiveChanged* e);
    void quickCueChanged(CueEvents::StateChanged* e);
    void offsetSlipModePosition(SlipModeEvents::OffsetSlipModePosition* e);
    void loopChangedEvent(LoopEvents::LoopChanged* e);
    void slicerLoopChangedEvent(SlicerEvents::LoopChanged* e);
    void onActiveSliceLoopChangedEvent(SlicerEvents::ActiveSliceLoopChanged* e);
    void onSlicerDeactivate(SlicerEvents::Deactivate*);
    void releaseCue(CueEvents::ReleaseCue*);
    void slipModeEndChanged(SlipModeEvents::SlipModeEnd* e);
    void setSlicerFixed(SlicerEvents::Fixed* e) { m_slicerFixed = e->value; }

private:
    void note(double value) noexcept;
    void endRunningState();
    void reevaluateRegions() noexcept;
    // Frames are wanted while the slip position runs on its own or a play
    // waits for its buffer; otherwise it is the beat and costs nothing.
    void updateFramesWanted() noexcept { wantFrames(inSlipModeAction() || waitingForBuffer()); }
    void setPosition(double b) noexcept { m_position.store(b, std::memory_order_relaxed); }
    double position() const noexcept { return m_position.load(std::memory_order_relaxed); }

    // Written on the audio thread; the idle step and the deck read them.
    std::atomic<bool> m_active { false };
    std::atomic<double> m_position { 0.0 };
    double m_beatSent = 0.0;
    std::atomic<bool> m_inAction { false };
    bool m_inActionSent = false;
    bool m_loopRollActive = false;
    bool m_sliceLoopActive = false;
    bool m_quickCueHeld = false;
    bool m_bleep = false;
    ulvoDj::LoopRegion m_loop;
    ulvoDj::LoopRegion m_slicerLoop;
    bool m_wasPlayingSinceActivation = false;
    bool m_pauseSent = false;
    bool m_slicerFixed = true;
    bool m_skipNextAdvance = false;
    // Sent at once on the audio side; held here so that nothing is allocated.
    SlipModeEvents::SlipModePause m_pauseEvent;
    SlipModeEvents::InActionChanged m_inActionEvent;
    SlipModeEvents::LoopJumpEvent m_loopJumpEvent;
    StageCall m_lastCall;
};
