#pragma once
// Decides, sample by sample, what a hand and a motor do to a motorised
// platter: turning at the deck's speed, nudged, scratched, ramping up after
// a start or down after a stop, or to be ignored. Fed one angle increment
// per sample plus the deck's play state, speed, direction, motor and layer;
// every period (32 samples at 44.1 kHz) it evaluates its conditions and
// steps a machine of 18 handlers, reporting the platter state to its receiver.
//
// No lock, no thread, nothing allocated after construction; its owner calls
// it on the audio thread.

#include <cstdint>
#include <memory>

// 0 stopped, 1 playing, 2 nudging, 3 platter ignored, 5 ramping down,
// 6 ramping up, 7 scratching (4 is not produced).
using PlatterState = int;

class PlatterStateReceiver
{
public:
    virtual void setState(const PlatterState& state) = 0;
    // At every update tick, before the evaluation: the owner applies its queued inputs.
    virtual void update() = 0;

protected:
    ~PlatterStateReceiver() = default;
};

struct PlatterInputs {
    double newSampleRate = 44100.0;
    double isPlaying = 0.0;
    double isCueing = 0.0;
    double layerActive = 0.0;
    double isStopImmediately = 0.0;
    double isSlipPaused = 0.0;
    double motorEnabled = 1.0;
    double directionFactor = 1.0;
    double speed = 1.0;
    double expectedAnglePerSample = 0.0;
    double smoothedDiff = 0.0;
    double smoothedAbsDiff = 0.0;
    double realAnglePerSample = 0.0;
    double deviationFromExpected = 0.0;
    double diffChange = 0.0;
    double nominalAnglePerSample = 0.0;
    double measuredToExpected = 1.0;
    double motorOffNudgeFactor = 1.0;
    double expectedScaled = 1.0;
    double diffToReal = 0.0;
    double reaccelerationThreshold = 0.0;
    double belowThreshold = 0.0;
    double sampleRate = 44100.0;
    bool smallChangeTolerance = false;
    bool largeChangeTolerance = false;
    bool highNudgeThreshold = false;
};

struct PlatterConditions {
    bool playing = false;
    bool cueing = false;
    bool layerActive = false;
    bool stopImmediately = false;
    bool slipPaused = false;
    bool playingAfterSlipPause = false;
    bool playingAfterCue = false;
    bool motorOn = false;
    bool atSpeed = false;
    bool offSpeed = false;
    bool nudgeDeviation = false;
    bool movingWhilePlaying = false;
    bool still = false;
    bool speedChanging = false;
    bool movingBackwards = false;
    bool speedSteady = false;
    bool movingWhileStopped = false;
    bool notReaccelerated = false;
};

struct PlatterStates;

class PlatterStateHandler
{
public:
    virtual ~PlatterStateHandler() = default;
    // On an update tick; returns the next handler (itself to stay).
    virtual PlatterStateHandler* handle(PlatterStates* states, const PlatterConditions& c) = 0;
    // On an input change.
    virtual PlatterStateHandler* handleConditionChange(PlatterStates* states, const PlatterConditions& c) = 0;
    virtual PlatterState platterState() const = 0;
    virtual void setActive(const PlatterConditions&) { }

    // Ticks counted towards a timed transition.
    struct WaitTimeAspect {
        std::uint64_t waitTicks = 0;
        // Counts a tick; true (and back to 0) when `n` is reached.
        bool count(std::uint64_t n) noexcept
        {
            if (++waitTicks < n)
                return false;
            waitTicks = 0;
            return true;
        }
    };
};

class PlatterStateDetector
{
public:
    // 0 forward, any other value backward.
    using Direction = int;
    // The deck's play state: 0 paused, 1 stop immediately, 2 slip paused, 3 cueing, 4 playing.
    using PlayStateValue = int;
    static constexpr std::uint64_t kHoldTicks = 151;
    static constexpr std::uint64_t kLongHoldTicks = 451;

    PlatterStateDetector();
    ~PlatterStateDetector();
    PlatterStateDetector(const PlatterStateDetector&) = delete;
    PlatterStateDetector& operator=(const PlatterStateDetector&) = delete;

    void setReceiver(PlatterStateReceiver* receiver) noexcept { m_receiver = receiver; }
    void setSampleRate(const double& rate);
    void setRealAnglePerSample(const double& v) noexcept { m_realAnglePerSample = v; }
    // One audio sample: two one-pole filters and the tick countdown.
    void updateDiff(const double& x)
    {
        m_realCopy = m_realAnglePerSample;
        m_runningDiff = m_runningDiff * (1.0 - m_smoothingCoefficient) + x * m_smoothingCoefficient;
        m_runningAbsDiff
            = m_runningAbsDiff * (1.0 - m_smoothingCoefficient) + (x < 0.0 ? -x : x) * m_smoothingCoefficient;
        if (--m_samplesUntilUpdate != 0)
            return;
        tick();
    }
    void setPlayState(const PlayStateValue& state);
    void setSpeed(const double& v);
    void adjustSpeed(const double& v);
    void setDirection(const Direction& d);
    void setHighNudgeThreshold(const bool& on);
    void setMotorEnabled(const bool& on);
    void setLayerActive(const bool& on);
    void updateChange() { evaluate(true, false); }
    void updateState(PlatterState s);
    void receiverUpdate();
    void updateNudgeFactor();
    double nudgeFactor() const noexcept { return m_currentNudgeFactor; }
    void setSamplesTillUpdate(const int& samples) noexcept { m_samplesTillUpdate = samples; }
    // The target angle per sample before ramp following.
    double anglePerSample() const noexcept;

    PlatterState reportedState() const noexcept { return m_reportedState; }
    PlatterState handlerState() const;
    int samplesTillUpdate() const noexcept { return m_samplesTillUpdate; }
    double smoothingCoefficient() const noexcept { return m_smoothingCoefficient; }
    const PlatterInputs& inputs() const noexcept { return m_inputs; }
    const PlatterConditions& conditions() const noexcept { return m_conditions; }

private:
    void tick();
    void rampFollowing();
    void evaluate(bool step, bool onTick);
    void computeConditions();

    PlatterState m_reportedState = 0;
    PlayStateValue m_playState = 0;
    Direction m_direction = 0;
    double m_realAnglePerSample = 0.0;
    PlatterStateReceiver* m_receiver = nullptr;
    int m_samplesUntilUpdate = 0;
    int m_samplesTillUpdate = 32;
    PlatterInputs m_inputs;
    double m_smoothingCoefficient = 0.004524879139899407;
    double m_runningDiff = 0.0;
    double m_runningAbsDiff = 0.0;
    double m_realCopy = 0.0;
    std::uint64_t m_toleranceHoldTicks = 0;
    bool m_followingSmallChange = false;
    bool m_followingLargeChange = false;
    PlatterConditions m_conditions;
    std::unique_ptr<PlatterStates> m_states;
    PlatterStateHandler* m_currentHandler = nullptr;
    PlatterInputs m_evaluatedInputs;
    double m_currentNudgeFactor = 1.0;
};
