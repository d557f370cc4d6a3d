#pragma once
// Whether a stopped deck stands on its main cue point, and which transport
// event a position change while stopped fires: reaching the cue point moves
// Paused onto it, leaving it moves PausedOnCuePoint (and Analyzing) to Paused.

#include "engine/transport/playpausecuestuttermachine.h"

#include <optional>

namespace PlayPauseCueStutterMachine
{

// Near: closer than (120 / bpm) x 0.03 beats (0.03 beats at 120 BPM), or
// equal within the relative tolerance 1e-5 (far into a track the window
// widens). A tempo that is not a finite positive number has no beat window:
// only the relative test counts. Positions that are not finite are never near.
bool isNearCuePoint(double beat, double cueBeat, double bpm);

// The event for a new position while stopped, or none.
std::optional<EventId> eventForStoppedPosition(StateId current, bool nearCuePoint);

} // namespace PlayPauseCueStutterMachine
