#pragma once
// The deck's scratch source for the mouse over the waveform: press, release
// and pointer moves in millimetres. A release with the pointer still moving
// spins the platter on, slowed by the decay once per block (in proportion
// to its speed above the linear-decay threshold, by a fixed amount below).

#include "engine/deck/scratch/touchmovescratchcontrol.h"

class MouseScratchControl : public TouchMoveScratchControl
{
public:
    static constexpr double kInterpolationFactor = 22.0;
    static constexpr double kMaxInterpolationLength = 4600.0;

    MouseScratchControl(
        ScratchControl* owner, const std::string& name, StateMap* map, const EnginePreferences& preferences);

    void stateChanged(Property* property) override;
    void audio(float** outputs, unsigned frames, double beat) override;
    void reset() override;

    double anglePerMillimeter() const noexcept { return m_anglePerMillimeter.load(std::memory_order_relaxed); }
    double decay() const noexcept { return m_decay.load(std::memory_order_relaxed); }
    double linearDecayThreshold() const noexcept { return m_linearDecayThreshold.load(std::memory_order_relaxed); }
    double spinIncrement() const noexcept { return m_spinIncrement; }

protected:
    void handleForwardSpin(unsigned frames) override;
    void handleBackSpin(unsigned frames) override;
    double audioAngleInterpolationFactor() const override { return kInterpolationFactor; }
    double maxInterpolationLengthInSamples() const override { return kMaxInterpolationLength; }

private:
    void spin(unsigned frames);

    ulvo::refptr<Property> m_scratchOrNudge;
    ulvo::refptr<Property> m_touch;
    ulvo::refptr<Property> m_anglePerMillimeterPreference;
    ulvo::refptr<Property> m_decayPreference;
    ulvo::refptr<Property> m_linearDecayPreference;
    std::atomic<double> m_anglePerMillimeter { 0.0 };
    std::atomic<double> m_decay { 0.0 };
    std::atomic<double> m_linearDecayThreshold { 100.0 };
    double m_spinIncrement = 0.0;
};
