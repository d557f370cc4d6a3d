#pragma once
// Slot 5: the deck's quick cues (hot cues). A press jumps to the cue: on a
// playing deck at the next quantisation point or at once, on a stopped deck
// at once and then previews (plays from the cue while the pad is held). A
// release of a preview ends it and returns the deck to the cue after the
// stop fade. It answers the beat to store a new quick cue at. A playback
// stage of its own: during a preview it, not the playback stage, moves the
// deck.
//
// Audio thread.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/deferredjumpaspect.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/playbackmodifier.h"

class QuickCueModifier : public PlaybackModifier, public DeferredJumpAspect
{
public:
    explicit QuickCueModifier(PositionModifierStack* stack);
    ~QuickCueModifier() override;

    void process(double const& beat) override;
    // Its own frame step (it jumps to its cue): never taken as the plain advance.
    bool processTouchesOnlyTheStack() const noexcept override { return false; }
    void reset() override;
    void play(PlaybackEvents::Play* e) override;
    void onMuteFadeOutStop(MuteFadeOutEvents::Stop* e) override;
    void calculateBeatIncrement() override;
    bool deferredJumpCondition() override { return !m_cueing; }

    // Called by the stack on every jump: drops an armed jump.
    void jumpTo(double const& beat);
    void setCueing(bool on);

    void playStateChangedEvent(PlaybackEvents::PlayStateChanged*) { setCueing(false); }
    void requestQuickCue(CueEvents::RequestQuickCue* e);
    void triggerQuickCue(CueEvents::TriggerQuickCue* e);
    void releaseQuickCue(CueEvents::ReleaseQuickCue* e);
    void loopChanged(LoopEvents::LoopChanged* e) { m_loop = e->loop; }

    bool cueing() const noexcept { return m_cueing; }
    bool held() const noexcept { return m_held; }
    bool returnPending() const noexcept { return m_returnPending; }
    double returnBeat() const noexcept { return m_returnBeat; }
    // The last jump call of the stack (its call step and target).
    const StageCall& lastCall() const noexcept { return m_lastCall; }

private:
    // Frames are wanted while a quantised jump is armed or the stage moves the deck.
    void updateFramesWanted() noexcept { wantFrames(isActive() || beatIncrement() != 0.0 || waitingForBuffer()); }
    // Reached through the subscription; the virtual override does the work.
    void muteFadeOutStopHandler(MuteFadeOutEvents::Stop* e) { onMuteFadeOutStop(e); }

    bool m_cueing = false;
    bool m_held = false;
    bool m_returnPending = false;
    double m_returnBeat = 0.0;
    ulvoDj::LoopRegion m_loop;
    CueEvents::StateChanged m_stateChanged;
    StageCall m_lastCall;
};
