#include "engine/sync/speedslidercontrol.h"

#include <algorithm>
#include <cmath>

SpeedSliderControl::SpeedSliderControl(ulvo::INode*, StateMap*, unsigned int, VantorTimer*) { }

SpeedSliderControl::~SpeedSliderControl() = default;

double SpeedSliderControl::speedMultiplier() const noexcept
{
    return std::max(m_multiplier.load(std::memory_order_acquire), kMinimumMultiplier);
}

void SpeedSliderControl::setCurrentBPM(double bpm)
{
    const double original = originalBPM();
    if (!std::isfinite(bpm) || bpm <= 0.0 || original <= 0.0)
        return;
    m_multiplier.store(bpm / original, std::memory_order_release);
}

void SpeedSliderControl::setOriginalBPM(double bpm)
{
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return;
    m_originalBPM.store(bpm, std::memory_order_release);
}

void SpeedSliderControl::resetSoftTakeover() { }
