#pragma once
// The preference properties the track analysis reads: the tempo limits of
// every tempo range, automatic analysis of new tracks, and the profile's BPM
// range. The preferences register them at start; a program part that runs
// without the preferences (a tool, a test) registers them here.

#include "state/property.h"
#include "state/state.h"

#include <utility>

class StateMap;

namespace AnalysisPreferenceProperties
{

constexpr const char* kTempoMinLimit = "/Client/Preferences/TempoMinLimit";
constexpr const char* kTempoMaxLimit = "/Client/Preferences/TempoMaxLimit";
constexpr const char* kAutoAnalysis = "/Client/Preferences/AutoAnalysis";
constexpr const char* kBPMRange = "/Client/Preferences/Profile/Application/BPMRange";

// The limits' initial values, in BPM.
constexpr float kDefaultTempoMinLimit = 30.0f;
constexpr float kDefaultTempoMaxLimit = 250.0f;

// The state of a tempo limit at `bpm` (a normalized float over 1 to 1000
// BPM, shown with one decimal).
State tempoLimitState(float bpm);

// The user's tempo limits (minimum, maximum) in BPM, as every reader takes
// them: the values the two limits hold, or both defaults when a limit is
// missing, not a positive finite number, or the minimum is not below the
// maximum. Main thread; never creates the preferences.
std::pair<float, float> tempoLimits(const Property* minimum, const Property* maximum);
std::pair<float, float> tempoLimits(const StateMap* map);

// Registers the four properties with their initial values where they do not
// exist yet (automatic analysis as given; the BPM range on its empty entry).
void registerDefaults(StateMap* map, bool autoAnalysis);

} // namespace AnalysisPreferenceProperties
