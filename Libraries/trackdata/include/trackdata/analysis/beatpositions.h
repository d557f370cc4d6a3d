#pragma once
// Which of the eight half-beat positions of a four-beat bar the beat
// candidates play regularly: a position counts when a candidate lies within
// a sixteenth of a beat of it in at least half of the bars. Regularity, not
// loudness: a backbeat snare counts as much as a kick, a syncopated kick
// that some bars leave out counts less.

#include "trackdata/analysis/beatcandidates.h"

#include <array>

namespace BeatPositions
{

constexpr int kHalfBeatsPerBar = 8;

// Position 0 lies at `origin` (a sample position), even positions on beats,
// odd ones halfway between. None is played without candidates or for a
// beat length that is not finite and above 0.
std::array<bool, kHalfBeatsPerBar> played(const BeatCandidates& candidates, double beatLength, double origin);
int countOnBeats(const std::array<bool, kHalfBeatsPerBar>& positions);
int countBetweenBeats(const std::array<bool, kHalfBeatsPerBar>& positions);

// A downbeat moved by half a beat when the positions between its beats are
// played more regularly than its beats (the beat phase was caught by
// syncopated hits); otherwise the downbeat itself. The result stays in the
// first bar when the downbeat was.
float onTheBeat(const BeatCandidates& candidates, float bpm, float downbeat);

} // namespace BeatPositions
