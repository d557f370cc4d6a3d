#pragma once
// The tempo of a track whose tempo drifts (a ramp, a band speeding up). A
// grid has one tempo; a drifting beat fits it nowhere in full, and the beat
// periods that fit best move with every small difference in the onsets
// (a copy decoded at another rate, a lossy copy). The beats are followed
// through the track instead, each found near where the last period puts
// it; when the tempo of the first quarter of the beats and that of the last
// differ by more than a steady track's timing ever varies, the track's
// tempo is the straight line through all of them: its mean beat period.

#include "trackdata/analysis/beatcandidates.h"

#include <optional>

namespace TempoDrift
{

// A share of the tempo that the first and last quarter of a steady track's
// beats never differ by: a tempo moving more than this has drifted.
constexpr double kLeastDrift = 0.01;

// The mean tempo of the beats followed from `bpm` when they drift, in the
// octave of `bpm`; nothing for a steady tempo or too few beats to tell.
std::optional<float> meanOfDrifting(const BeatCandidates& candidates, float bpm);

} // namespace TempoDrift
