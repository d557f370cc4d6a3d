#pragma once
// The rule for the user's tempo limits, which bound every tempo range: the
// limits' states and how every reader takes them. The limits are preferences
// (LibraryPreference::TempoMinLimit and TempoMaxLimit).

#include "state/property.h"
#include "state/state.h"

#include <utility>

namespace AnalysisPreferenceProperties
{

// The limits' initial values, in BPM.
constexpr float kDefaultTempoMinLimit = 30.0f;
constexpr float kDefaultTempoMaxLimit = 250.0f;

// The state of a tempo limit at `bpm` (a normalized float over 1 to 1000
// BPM, shown with one decimal).
State tempoLimitState(float bpm);

// The user's tempo limits (minimum, maximum) in BPM, as every reader takes
// them: the values the two limits hold, or both defaults when a limit is
// missing, not a positive finite number, or the minimum is not below the
// maximum. Main thread.
std::pair<float, float> tempoLimits(const Property* minimum, const Property* maximum);

} // namespace AnalysisPreferenceProperties
