#pragma once
// Refines a tempo close to the true one from the beat candidates' exact
// locations: walking through the track, candidates within an eighth of a
// beat of the running beat lines are taken as beats, and the beat period is
// their weighted least-squares fit. The lines follow the fit once it holds
// eight beats over eight beats of the track at least. The trial-tempo scores
// of the estimate are flat over a range of tempi on short or sparse tracks;
// the fit is not.

#include "trackdata/analysis/beatcandidates.h"

#include <cstdint>

namespace TempoRefinement
{

// The refined tempo, or `bpm` itself when too few candidates fall on beats
// or the fit strays more than 2 % from it. `phase` is a sample position of
// a beat line of the first estimate.
float refine(const BeatCandidates& candidates, float bpm, std::uint64_t phase);

} // namespace TempoRefinement
