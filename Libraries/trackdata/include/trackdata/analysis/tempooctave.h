#pragma once
// The choice among the octaves of a one-octave tempo estimate. A bar of four
// beats has four positions halfway between its beats; the octave above is
// taken when most of them are played in most bars (a kick on every beat of
// the tempo above, a backbeat snare), and not when few are (a syncopated
// kick). How loud those hits are does not matter: a snare between two kicks
// carries far less onset weight than the kicks and is still a beat. When
// half of the positions are played, or none (the hits fit both octaves
// alike: a half-time beat), the octave nearer 120 BPM is taken.

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/tempoestimation.h"

#include <cstdint>
#include <vector>

namespace TempoOctave
{

// How many of a bar's four positions between the beats of `bpm` are played
// in at least half of the bars (0 to 4; 0 without candidates), from the
// beat line of `bpm` (BeatPositions::beatLine).
int playedPositionsBetweenBeats(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);
// The octaves of `bpm` inside [allowed.min, allowed.max], lowest first.
std::vector<float> octaves(float bpm, const Range<float>& allowed);
// The octave reported: `bpm` itself when it is the only one.
float choose(const BeatCandidates& candidates, float bpm, const Range<float>& allowed, std::uint64_t lastLocation);

} // namespace TempoOctave
