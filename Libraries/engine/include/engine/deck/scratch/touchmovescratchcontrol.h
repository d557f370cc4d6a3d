#pragma once
// The scratch source for inputs that report a touch and time-stamped angle
// moves (the jog wheel and the mouse). Input threads queue events; the audio
// thread places each at its own time in the block and turns the accumulated
// target angle into a smooth per-sample increment. At release the measured
// turns per minute decide whether the platter spins on, and a spin ends at
// play speed or at the stop speed.

#include "engine/deck/scratch/angleeventqueue.h"
#include "playback/deck/scratch/geometricseries.h"
#include "engine/deck/scratch/scratchcontrolbase.h"

#include <atomic>

class EnginePreferences;

class TouchMoveScratchControl : public ScratchControlBase
{
public:
    // Play speed in turns per minute (one turn in 1.8 s).
    static constexpr double kPlaySpeedTurnsPerMinute = 33.333332;
    // Dead band each side of the target angle, degrees.
    static constexpr double kDeadBand = 0.3;

    // The spin stops follow the scratching preferences of `preferences`.
    TouchMoveScratchControl(
        ScratchControl* owner, const std::string& name, StateMap* map, const EnginePreferences& preferences);

    // Any thread: queue a move or phase move (hundredths of a degree, time in
    // seconds), or a touch. Non-finite values are dropped and counted.
    // Without a generation, the current one is taken.
    void createAngleEventAtTime(double delta, double time, AngleEvent::Type type);
    void createAngleEventAtTime(double delta, double time, AngleEvent::Type type, unsigned generation);
    void createTouchEvent(bool touched);
    void createTouchEvent(bool touched, unsigned generation);
    // Stale moves dropped since the last call; any thread.
    long staleMoves() const noexcept { return m_staleMoves.load(std::memory_order_relaxed); }

    void setSamplerate(float rate) override;
    void audio(float** outputs, unsigned frames, double beat) override;
    // Any thread: published; the audio thread acts on a change in its next block.
    void setPlaying(bool playing) override;
    void reset() override;
    void setPlayState(const PlayState& state) override;
    void stateChanged(Property* property) override;

    bool touched() const noexcept { return m_touched; }
    bool reverse() const noexcept { return m_reverse.load(std::memory_order_relaxed); }
    double spinStopSpeedWhenPlaying() const noexcept { return m_spinStopSpeed.load(std::memory_order_relaxed); }
    double stopTurnsPerMinute() const noexcept { return m_stopTurnsPerMinute.load(std::memory_order_relaxed); }
    int maxInterpolationLength() const noexcept { return m_maxInterpolationLength; }
    int nextInterpolationLength() const noexcept { return m_nextInterpolationLength; }
    double stepTarget() const noexcept { return m_stepTarget; }
    double currentStep() const noexcept { return m_currentStep; }

protected:
    virtual void prepareEventBufferDeferred(unsigned frames);
    virtual void handleForwardSpin(unsigned frames);
    virtual void handleBackSpin(unsigned frames);
    virtual void checkForNudge(double) { }
    virtual double audioAngleInterpolationFactor() const = 0;
    virtual double maxInterpolationLengthInSamples() const = 0;

    void onTouch(bool touched);
    void checkStatusFromEvent(const AngleEvent& e);
    // Audio thread: an event of the source's own, placed before the queue's
    // in this block (the mouse's spin); no lock, no allocation.
    void placeOwnEvent(const AngleEvent& e) noexcept
    {
        m_ownEvent = e;
        m_hasOwnEvent = true;
    }
    double accumulatedDelta() const noexcept { return m_accumulatedDelta; }
    // Playing as the audio thread last applied it.
    bool playingApplied() const noexcept { return m_playingApplied; }

private:
    void applyPlaying();
    void handleFirstEvent();
    void handleEvents(unsigned frames, unsigned& position);
    // Whether the event is due in this block (at `offset` samples after the
    // last event); an event far ahead is re-timed to the block's end.
    bool eventFits(unsigned frames, unsigned position, const AngleEvent& e, unsigned& offset);
    void consumeEvent(const AngleEvent& e, unsigned& position, unsigned offset);
    void processSamples(unsigned& position, unsigned count);
    // Audio thread: the decay tables for the current rate (rebuilt only on a change).
    void prepareDecayTables() noexcept;
    void calculateNewTargetAngle(const AngleEvent& e, bool anchor);
    void clearQueueAndCheckForTouches();
    // A move queued under an earlier connection (touches always count).
    bool isStale(const AngleEvent& e) noexcept;

    ulvo::refptr<Property> m_play;
    ulvo::refptr<Property> m_direction;
    ulvo::refptr<Property> m_spinStopPreference;
    ulvo::refptr<Property> m_stopTurnsPreference;

    bool m_touched = false;
    double m_stepTarget = 0.0;
    std::atomic<bool> m_reverse { false };
    std::atomic<double> m_spinStopSpeed { 0.0 };
    std::atomic<double> m_stopTurnsPerMinute { 0.0 };
    std::atomic<bool> m_playingPublished { false };
    bool m_playingApplied = false;
    bool m_firstEvent = true;
    int m_samplesSinceLastEvent = 0;
    double m_lastEventTime = 0.0;
    int m_nextInterpolationLength = 0;
    int m_maxInterpolationLength = 0;
    float m_interpolationLength = 0.0f;
    int m_eventsInWindow = 0;
    int m_interpolationCounter = 0;
    double m_currentStep = 0.0;
    int m_samplesInWindow = 0;
    double m_accumulatedDelta = 0.0;
    double m_lastTarget = 0.0;
    // Per sample, the step's distance to its target and the interpolation
    // length's distance to the next one shrink by these ratios.
    GeometricSeries<kMaxFrames> m_stepDecay;
    GeometricSeries<kMaxFrames> m_lengthDecay;
    float m_decayTablesRate = 0.0f;
    AngleEventQueue m_queue;
    AngleEvent m_ownEvent;
    bool m_hasOwnEvent = false;
    std::atomic<long> m_staleMoves { 0 };
};
