#pragma once
// Refines a tempo close to the true one from the hits' exact locations: the
// beat period is the weighted least-squares fit of the hits near the beat
// lines, each weighed down smoothly to nothing at an eighth of a beat from
// its line, fitted again on the lines it gives until they stay put (so that
// the fit ends where it would from any start near it). The trial
// tempi of the estimate score a line's neighbourhood; the fit places it.
// No hit enters or leaves the fit at once: a faint hit that one copy of a
// track has and another lacks, or one a window later, moves it by its
// weight alone.

#include "trackdata/analysis/rmsevent.h"

namespace TempoRefinement
{

// The refined tempo, or `bpm` itself when too few hits fall on beats or the
// fit strays more than 2 % from it.
float refine(const RmsEventCollection& hits, float sampleRate, float bpm);

} // namespace TempoRefinement
