#include "engine/transport/cuepointproximity.h"

#include <algorithm>
#include <cmath>

namespace PlayPauseCueStutterMachine
{

namespace
{

constexpr double kBeatWindowAt120 = 0.03;
constexpr double kRelativeTolerance = 1e-5;

} // namespace

bool isNearCuePoint(double beat, double cueBeat, double bpm)
{
    if (!std::isfinite(beat) || !std::isfinite(cueBeat))
        return false;
    const double distance = std::fabs(beat - cueBeat);
    if (std::isfinite(bpm) && bpm > 0.0 && distance < (120.0 / bpm) * kBeatWindowAt120)
        return true;
    const double a = std::fabs(beat);
    const double b = std::fabs(cueBeat);
    if (a == b)
        return beat == cueBeat;
    return distance / std::max(a, b) <= kRelativeTolerance;
}

std::optional<EventId> eventForStoppedPosition(StateId current, bool nearCuePoint)
{
    if (nearCuePoint && current == StateId::Paused)
        return EventId::CloseToCue;
    if (!nearCuePoint && (current == StateId::PausedOnCuePoint || current == StateId::Analyzing))
        return EventId::MovePaused;
    return std::nullopt;
}

} // namespace PlayPauseCueStutterMachine
