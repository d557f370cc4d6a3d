#pragma once
// The scratch source of a motor-driven platter: the controller mapping's
// platter messages (angle difference, host time stamp, the time the message
// covers) become one angle increment per sample, fed to the platter state
// detector, whose states become ramps, scratches, nudges and phase moves on
// the deck's receiver. It also phase-locks the motor to the deck through a
// corrected motor speed and publishes the platter flags.
//
// Threads: messages arrive on the MIDI thread through a lock-free queue, so
// neither side waits and a block takes every message queued before it
// starts, however busy the MIDI thread is. Play state, sync, motor and layer
// changes are published as flags and reach the detector at its update ticks
// on the audio thread. Property writes happen on the idle thread.

#include "playback/deck/scratch/platterstatedetector.h"
#include "engine/deck/scratch/scratchcontrolbase.h"

#include "ulvo/lockfreequeue.h"
#include "ulvo/timing.h"

#include <atomic>
#include <cstddef>

struct PlatterMessage {
    double diff = 0.0; // degrees
    double timeStampMs = 0.0; // host clock
    double motorTimeStampDiffMs = 0.0; // the time the message covers
};

class EnginePreferences;

class MotorizedPlatterScratchControl : public ScratchControlBase, public PlatterStateReceiver
{
public:
    static constexpr std::size_t kQueueCapacity = 1024;

    MotorizedPlatterScratchControl(ScratchControl* owner, const std::string& id, unsigned deckIndex, StateMap* map,
        const EnginePreferences& preferences);
    ~MotorizedPlatterScratchControl() override;

    void idle() override;
    void setSamplerate(float rate) override;
    void audio(float** outputs, unsigned frames, double beat) override;
    void setPlaying(bool playing) override;
    void setSpeedMultiplier(const double& v) override;
    void reset() override;
    void setPlayState(const PlayState& state) override;
    void stateChanged(Property* property) override;

    // PlatterStateReceiver, audio thread.
    void setState(const PlatterState& s) override;
    void update() override;

    // Any thread: queues one platter message; unusable ones are dropped and counted.
    void queueMessage(const PlatterMessage& m);
    // Offline renders run on a synthetic clock: milliseconds to use as "now"
    // (not a number: the host clock).
    void setClockOverrideMs(double ms) noexcept { m_clockOverrideMs.store(ms, std::memory_order_relaxed); }

    static double secondsToSamples(double seconds, double rate) { return seconds * rate; }
    static double timeMsToSamples(double ms, double rate) { return ms * 0.001 * rate; }

    const PlatterStateDetector& detector() const noexcept { return m_detector; }
    int currentPlatterState() const noexcept { return m_currentPlatterState.load(std::memory_order_relaxed); }
    int maxSamplesWithoutMessage() const noexcept { return m_maxSamplesWithoutMessage; }
    double totalReceived() const noexcept { return m_totalReceived; }
    double totalProduced() const noexcept { return m_totalProduced; }
    double phaseError() const noexcept { return m_phaseError.load(std::memory_order_relaxed); }
    bool motorControlled() const noexcept { return m_motorControlled.load(std::memory_order_relaxed); }
    bool speedOutOfRange() const noexcept { return m_outOfRange.load(std::memory_order_relaxed); }
    double angleIncrement() const noexcept { return m_angleIncrement.load(std::memory_order_relaxed); }

private:
    void updateAngleIncrement();
    void processSamples(unsigned& index, unsigned end);
    void updateMotorControlled();
    void updateLayerActive();
    void updateSpeedOutOfRange();
    void updateUserActionProperty();
    void updateExternalMotorSpeed();
    void resetCorrection() noexcept;
    void setCorrectionActive(bool active) noexcept;

    std::atomic<double> m_speedMultiplier { 1.0 };
    std::atomic<bool> m_reverse { false };
    std::atomic<double> m_angleIncrement { 0.0 };

    ulvo::thread::BoundedQueue<PlatterMessage> m_queue { kQueueCapacity };

    HighPerformanceTimer m_clock;
    std::atomic<double> m_clockOverrideMs;
    PlatterStateDetector m_detector;
    std::atomic<int> m_currentPlatterState { 0 };
    int m_userActionState = 0;

    // Published inputs for the detector, applied at its update ticks (-1: none).
    std::atomic<int> m_pendingPlayState { -1 };
    std::atomic<int> m_pendingHighNudge { -1 };
    std::atomic<int> m_pendingMotor { -1 };
    std::atomic<int> m_pendingLayer { -1 };
    std::atomic<double> m_pendingAdjustSpeed;
    std::atomic<double> m_pendingSpeed;
    std::atomic<int> m_pendingDirection { -1 };
    std::atomic<bool> m_resetPending { false };
    std::atomic<long> m_stopImmediatelyPulses { 0 };

    std::atomic<bool> m_platterModeOn { false };
    std::atomic<bool> m_synced { false };
    std::atomic<bool> m_editingBpm { false };
    std::atomic<bool> m_powerFail { false };
    std::atomic<bool> m_ignoreNextRamp { false };
    std::atomic<bool> m_outOfRange { false };

    double m_angleAtLastBlock = 0.0;
    double m_totalReceived = 0.0;
    double m_totalProduced = 0.0;
    double m_targetRate = 0.0;
    double m_smoothedRate = 0.0;
    double m_realRate = 0.0;
    std::uint32_t m_samplesSinceMessage = 0;
    int m_maxSamplesWithoutMessage = 1499;

    std::atomic<double> m_baseMotorSpeed { 1.0 };
    std::atomic<double> m_correctedMotorSpeed { 1.0 };
    std::atomic<bool> m_motorCorrectionActive { false };
    std::atomic<double> m_expectedSign { 1.0 };
    std::atomic<bool> m_motorControlled { false };
    double m_expectedAngleSum = 0.0;
    double m_platterAngleSum = 0.0;
    std::atomic<double> m_phaseError { 0.0 };
    std::atomic<int> m_lastPlatterState { 0 };

    ulvo::refptr<Property> m_move;
    ulvo::refptr<Property> m_corruptData;
    ulvo::refptr<Property> m_speedOutOfRange;
    ulvo::refptr<Property> m_stopImmediately;
    ulvo::refptr<Property> m_motorSpeed;
    ulvo::refptr<Property> m_motorOn;
    ulvo::refptr<Property> m_layerActive;
    ulvo::refptr<Property> m_userAction;
    ulvo::refptr<Property> m_scratchFlag;
    ulvo::refptr<Property> m_ignoreNextRampTrigger;
    ulvo::refptr<Property> m_showUserAction;
    ulvo::refptr<Property> m_syncMode;
    ulvo::refptr<Property> m_editBpm;
    ulvo::refptr<Property> m_direction;
    ulvo::refptr<Property> m_platterMode;
    ulvo::refptr<Property> m_powerFailProperty;
};
