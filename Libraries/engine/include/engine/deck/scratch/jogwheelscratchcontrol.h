#pragma once
// The deck's scratch source for an external jog wheel: its move, phase-ring
// move and touch sensor (written by a controller mapping) become scratches,
// spins, nudges of a playing deck and phase moves. Moves are hundredths of a
// degree. The wheel gives the connection back 300 ms after its last move.

#include "engine/deck/scratch/touchmovescratchcontrol.h"

#include <memory>

class JogWheelScratchControl : public TouchMoveScratchControl
{
public:
    static constexpr double kInterpolationFactor = 40.0;
    static constexpr double kMaxInterpolationLength = 1300.0;
    static constexpr float kScratchTimeoutMs = 300.0f;

    JogWheelScratchControl(
        ScratchControl* owner, const std::string& name, StateMap* map, const EnginePreferences& preferences);
    ~JogWheelScratchControl() override;

    // Input thread: a move of the wheel or of its phase ring.
    void move(float delta, AngleEvent::Type type);
    // 1 + c forward, 1 - c/2 backward, c = min(|turns per minute| / scaling x sensitivity, 1).
    double nudgeFactor() const;
    // 0.5, 0.75, 1 or 1.25 for "Low" to "High"; other indexes are ignored.
    void setNudgeSensitivity(unsigned index);
    // Audio thread, every block: a held wheel scratches a newly loaded
    // track from its start.
    void checkTrackStart() noexcept;
    // Audio thread: the deck's stack started on a newly loaded track.
    void onStart();

    void stateChanged(Property* property) override;
    void audio(float** outputs, unsigned frames, double beat) override;
    void reset() override;
    void startScratching() override;
    void setSamplerate(float rate) override;

    double nudgeWait() const noexcept { return m_nudgeWait.load(std::memory_order_relaxed); }
    double nudgeScaling() const noexcept { return m_nudgeScaling.load(std::memory_order_relaxed); }
    double sensitivityFactor() const noexcept { return m_sensitivity.load(std::memory_order_relaxed); }
    bool scratchEnabled() const noexcept { return m_scratchEnabled.load(std::memory_order_relaxed); }
    bool wheelTouched() const noexcept { return m_wheelTouched.load(std::memory_order_relaxed); }

protected:
    void checkForNudge(double time) override;
    double audioAngleInterpolationFactor() const override { return kInterpolationFactor; }
    double maxInterpolationLengthInSamples() const override { return kMaxInterpolationLength; }

private:
    void checkForScratchTimeout(unsigned frames);
    void onTouchProperty(bool touched);

    ulvo::refptr<Property> m_move;
    ulvo::refptr<Property> m_phaseMove;
    ulvo::refptr<Property> m_touch;
    ulvo::refptr<Property> m_nudgeWaitPreference;
    ulvo::refptr<Property> m_scratchEnable;
    ulvo::refptr<Property> m_nudgeScalingPreference;
    ulvo::refptr<Property> m_sensitivityPreference;

    std::atomic<double> m_nudgeWait { 0.0 };
    double m_nudgeStartTime = 0.0;
    bool m_nudgeArmed = false;
    std::atomic<double> m_nudgeScaling { 50.0 };
    std::atomic<double> m_sensitivity { 1.0 };
    double m_lastPhaseAngle = 0.0;
    std::atomic<bool> m_scratchEnabled { false };
    std::atomic<bool> m_wheelTouched { false };
    // The track deck's count of track starts (null without a deck) and the
    // count this source last saw; shared, so it outlives either side.
    std::shared_ptr<const std::atomic<unsigned>> m_trackStarts;
    unsigned m_seenTrackStarts = 0;
};
