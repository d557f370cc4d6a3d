#pragma once
// Slot 9: the deck's main cue point on the audio side. It answers a cue
// request with the play position snapped to the quantisation grid (and has
// the audio there prepared), jumps to the cue point when triggered, holding
// the jump while a stop fade still sounds so the return is not heard as a
// click, and restarts from the cue point at once for a stutter.
//
// Audio thread; no per-frame work.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/positionmodifierbase.h"

class CueModifier : public PositionModifierBase
{
public:
    static constexpr int kPreBufferPurpose = 3;

    explicit CueModifier(PositionModifierStack* stack);
    ~CueModifier() override;

    void process(double const&) override { }
    void reset() override;

    void requestCue(CueEvents::RequestCue* e);
    void triggerCue(CueEvents::TriggerCue* e);
    void onPlayStutter(CueEvents::PlayStutter* e);
    void onMuteFadeOutStop(MuteFadeOutEvents::Stop*);
    void playStateChangedEvent(PlaybackEvents::PlayStateChanged* e);

    bool cueJumpPending() const noexcept { return m_cueJumpPending; }
    double pendingCueBeat() const noexcept { return m_pendingCueBeat; }

private:
    double m_pendingCueBeat = 0.0;
    bool m_cueJumpPending = false;
    bool m_playing = false;
    bool m_stopFadeRunning = false;
};
