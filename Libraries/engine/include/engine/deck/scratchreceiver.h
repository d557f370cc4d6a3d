#pragma once
// The receiving end of a deck's scratch controls: the deck type that takes
// the platter's moves. It holds the scratch control's audio interface the deck
// renders through; a dummy that does nothing until a real one is set.

#include "playback/deck/trackdeckinterfaces.h"

#include "ulvo/refcounted.h"

// The audio interface of a deck without a scratch control: every call does nothing.
class DummyScratchControlAudioInterface : public ScratchControlAudioInterface, public ulvo::refcounted
{
public:
    void idle() override { }
    void setSpeedMultiplier(const double&) override { }
    void setTimeStretching(bool) override { }
    void audio(float**, unsigned int, double) override { }
    void setPlayState(const PlayState&) override { }
    double tempo() const override { return m_tempo; }
    void setTempo(double bpm) override { m_tempo = bpm; }
    void trackLoaded() override { }

private:
    double m_tempo = 0.0;
};

class ScratchReceiver
{
public:
    ScratchReceiver();
    ScratchReceiver(const ScratchReceiver&) = delete;
    ScratchReceiver& operator=(const ScratchReceiver&) = delete;
    virtual ~ScratchReceiver();

    virtual void startScratching() = 0;
    virtual void sendScratchAngleData(double* angles, unsigned int count) = 0;
    virtual void stopScratching() = 0;
    virtual void startRampUp() = 0;
    virtual void stopRampUp() = 0;
    virtual void startRampDown() = 0;
    virtual void stopRampDown() = 0;
    virtual void startNudging() = 0;
    virtual void stopNudging() = 0;
    virtual void nudge(double factor) = 0;
    virtual void stopPausedMove() = 0;
    virtual void startPausedMove() = 0;
    virtual void stopPhaseMove() = 0;
    virtual void startPhaseMove() = 0;
    // Adds a platter step to the pending phase move; answers the new sum.
    virtual double phaseMove(double step) = 0;
    // Passes the pitch fader's multiplier on to the scratch interface.
    virtual void setSpeedMultiplier(const double& multiplier);
    // Replaces the scratch interface, taking a reference (null: the dummy again).
    virtual void setControlAudioInterface(ScratchControlAudioInterface* audioInterface);

    ulvo::refptr<ScratchControlAudioInterface> controlAudioInterface() const { return m_audioInterface; }

private:
    ulvo::refptr<ScratchControlAudioInterface> m_audioInterface;
};
