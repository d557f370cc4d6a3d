#pragma once
// The tempo of a track whose tempo drifts (a ramp, a band speeding up). A
// grid has one tempo; a drifting beat fits it nowhere in full, and the beat
// periods that fit best move with every small difference in the onsets
// (a copy decoded at another rate, a lossy copy). The beats are followed
// instead from a hit on the beat line where the beat is first judged, both
// ways, each found near where the fit of the last beats puts it, until a
// bar passes without one. When the tempo of the first quarter of the beats
// and that of the last differ by more than a steady track's timing ever
// varies, the track's tempo is the straight line through all of them: its
// mean beat period.

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/pulseanalysis.h"

#include <optional>
#include <vector>

namespace TempoDrift
{

// The mean tempo of the beats followed from `bpm` when they drift, in the
// octave of `bpm`; nothing for a steady tempo or too few beats to tell.
// `line` is a sample position of the beat line of `bpm` (its phase will
// do); `spans` are the parts with a beat, the first of which holds the hit
// the beats are followed from (none: the whole track).
std::optional<float> meanOfDrifting(
    const BeatCandidates& candidates, float bpm, double line, const std::vector<PulseSpan>& spans);

} // namespace TempoDrift
