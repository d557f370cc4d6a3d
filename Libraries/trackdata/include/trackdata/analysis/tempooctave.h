#pragma once
// The choice among the octaves of a one-octave tempo estimate: every
// bpm * 2^k inside the allowed range is scored by how much more candidate
// weight lies on its beats than halfway between them, per beat and as a
// share of all the weight, so that the scores of different octaves compare.
// The best score wins; scores that tie go to the octave nearest 120 BPM.

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/tempoestimation.h"

#include <cstdint>
#include <vector>

namespace TempoOctave
{

struct Choice {
    float bpm = 0.0f;
    float score = 0.0f;
};

// Contrast between on-beat and off-beat weight at the tempo, in [-1, 1].
float score(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);
// The octaves of `bpm` inside [allowed.min, allowed.max], lowest first.
std::vector<float> octaves(float bpm, const Range<float>& allowed);
// The best octave; `bpm` itself when it is the only one.
Choice choose(const BeatCandidates& candidates, float bpm, const Range<float>& allowed, std::uint64_t lastLocation);

} // namespace TempoOctave
