#pragma once
// The choice among the octaves of a one-octave tempo estimate. Beat
// candidates are weighed at the beats of a tempo and halfway between them;
// the octave above is taken when its added beats carry at least half the
// weight of the beats already there (music puts weaker beats between strong
// ones, and far less between beats). Both measures are shares of one
// weight, so octaves compare; an answer within the tie margin of that half
// goes to the octave nearer 120 BPM.

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/tempoestimation.h"

#include <cstdint>
#include <vector>

namespace TempoOctave
{

// Candidate weight on the beats of a tempo and halfway between them.
struct Levels {
    float onBeats = 0.0f;
    float betweenBeats = 0.0f;
};

Levels levels(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);
// The weaker of the two levels as a share of the stronger (0 for no
// weight): above about one half the tempo above fits better.
float doublingEvidence(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);
// The octaves of `bpm` inside [allowed.min, allowed.max], lowest first.
std::vector<float> octaves(float bpm, const Range<float>& allowed);
// The octave reported: `bpm` itself when it is the only one.
float choose(const BeatCandidates& candidates, float bpm, const Range<float>& allowed, std::uint64_t lastLocation);

} // namespace TempoOctave
