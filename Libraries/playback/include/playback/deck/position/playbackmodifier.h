#pragma once
// Slot 3: makes the deck play. Once per frame it adds the beat increment,
// tempo x correction x nudge / 60 / rate, signed by the direction, and 0
// while stopped or scratched. A play starts once the reader has the
// position streamed (at once when forced); a stop runs the deck out until
// the fade's MuteFadeOutEvents::Stop, unless a brake time or the motor
// takes the movement over.
//
// Audio thread, apart from the ramp-time handler (idle side) and the motor
// handler (either side), which only store a flag, and the tempo and playing
// state, which other threads read as the audio side last left them.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/position/positionmodifierbase.h"

#include <atomic>

class PlaybackModifier : public PositionModifierBase
{
public:
    explicit PlaybackModifier(PositionModifierStack* stack);
    ~PlaybackModifier() override;

    void process(double const& beat) override;
    // Advancing touches only the stack; a play waiting for its buffer asks the reader.
    bool processTouchesOnlyTheStack() const noexcept override { return !m_waitingForBuffer; }
    // This stage's own process() for each frame (a stage with its own frame
    // step never touches only the stack, so never leads a run).
    void leadRun(double* beats, unsigned int count) noexcept override;
    void reset() override;
    void sampleRateChanged(double const&) override { calculateBeatIncrement(); }
    virtual void jumpEvent(double const& delta, double const& target, PositionModifierBase* source);
    virtual bool playing() const { return m_playing; }
    virtual void play(PlaybackEvents::Play* e);
    virtual void tempoCorrection(PlaybackEvents::TempoCorrection* e);
    virtual void onMuteFadeOutStop(MuteFadeOutEvents::Stop*);
    virtual void setPlaying(const bool& on);
    virtual void setScratching(const bool& on);
    virtual void calculateBeatIncrement();
    virtual void setDirection(const ulvoDj::PlayDirection& d, const bool& bleep);

    // Any thread: the tempo of the last tempo change the audio side took.
    double tempo() const noexcept { return m_tempo.load(std::memory_order_relaxed); }
    double beatIncrement() const noexcept { return m_beatIncrement; }
    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }
    double combinedTempo() const noexcept { return tempo() * m_tempoCorrection * m_nudge; }
    bool runningOut() const noexcept { return m_runningOut; }
    bool scratching() const noexcept { return m_scratching; }
    bool waitingForBuffer() const noexcept { return m_waitingForBuffer; }
    void processWaitingForBuffer(const double& beat);
    // The playing state for other threads.
    bool playingSnapshot() const noexcept { return m_playingSnapshot.load(std::memory_order_relaxed); }

    void stop(PlaybackEvents::Stop* e);
    void stopImmediately(PlaybackEvents::StopImmediately* e);
    void onQuickCueTriggered(CueEvents::TriggerQuickCue*);
    void directionChange(PlaybackEvents::DirectionChange* e);
    void tempoChange(PlaybackEvents::TempoChange* e);
    void onScratchStart(ScratchEvents::Start*) { setScratching(true); }
    void onScratchStop(ScratchEvents::Stop*) { setScratching(false); }
    void onRampUpStart(ScratchEvents::RampUpStart*) { setScratching(true); }
    void onRampUpStop(ScratchEvents::RampUpStop*) { setScratching(false); }
    void onRampDownStart(ScratchEvents::RampDownStart*) { setScratching(true); }
    void onRampDownStop(ScratchEvents::RampDownStop*) { setScratching(false); }
    void onMotorStateChanged(MotorStateChangeEvent* e);
    void onRampTimeChanged(RampDownEvents::ChangeRampTime* e);
    void onNudgeStart(NudgeEvents::Start*) { m_nudge = 1.0; }
    void onNudgeStop(NudgeEvents::Stop*);
    void onNudge(NudgeEvents::Nudge* e);

protected:
    // For a stage that computes its own increment.
    void setBeatIncrement(double increment) noexcept { m_beatIncrement = increment; }
    void setRunningOut(bool on) noexcept { m_runningOut = on; }

private:
    // The virtual handlers, reached through the subscription.
    void playHandler(PlaybackEvents::Play* e) { play(e); }
    void tempoCorrectionHandler(PlaybackEvents::TempoCorrection* e) { tempoCorrection(e); }
    void muteFadeOutStopHandler(MuteFadeOutEvents::Stop* e) { onMuteFadeOutStop(e); }

    // Written on the audio thread only; read on others (the sync controls).
    std::atomic<double> m_tempo;
    double m_tempoCorrection = 1.0;
    bool m_playing = false;
    bool m_runningOut = false;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    double m_beatIncrement = 0.0;
    bool m_skipNextAdvance = false;
    bool m_scratching = false;
    double m_nudge = 1.0;
    bool m_waitingForBuffer = false;
    bool m_runOutOnStop = true;
    std::atomic<bool> m_motorOn { false };
    std::atomic<bool> m_rampTimeSet { false };
    std::atomic<bool> m_playingSnapshot { false };
};
