#pragma once
// The pitch fader of a deck: its speed multiplier and the track's original
// tempo, read by the deck's controls. Today it keeps the two values; the
// fader's properties, ranges and indicators join it later.

#include "ulvo/refcounted.h"

#include <atomic>

class VantorTimer;
class StateMap;
namespace ulvo
{
class INode;
}

class SpeedSliderControl : public ulvo::refcounted
{
public:
    static constexpr double kMinimumMultiplier = 0.0025;

    SpeedSliderControl(ulvo::INode* parent, StateMap* map, unsigned int deckIndex, VantorTimer* timer);
    ~SpeedSliderControl() override;

    // Any thread.
    double currentBPM() const noexcept { return originalBPM() * m_multiplier.load(std::memory_order_acquire); }
    double originalBPM() const noexcept { return m_originalBPM.load(std::memory_order_acquire); }
    double speedMultiplier() const noexcept;
    // Main thread. Tempi that are not finite and above 0 are refused.
    void setCurrentBPM(double bpm);
    void setOriginalBPM(double bpm);
    void resetSoftTakeover();

private:
    std::atomic<double> m_multiplier { 1.0 };
    std::atomic<double> m_originalBPM { 120.0 };
};
