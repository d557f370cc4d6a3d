#pragma once
// Which of the eight half-beat positions of a four-beat bar the beat
// candidates play regularly: a position counts when a candidate lies within
// a sixteenth of a beat of it in at least half of the bars. Regularity, not
// loudness: a backbeat snare counts as much as a kick, a syncopated kick
// that some bars leave out counts less.

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/tempoestimation.h"

#include <array>
#include <cstdint>
#include <optional>

namespace BeatPositions
{

constexpr int kHalfBeatsPerBar = 8;

// Position 0 lies at `origin` (a sample position), even positions on beats,
// odd ones halfway between. None is played without candidates or for a
// beat length that is not finite and above 0.
std::array<bool, kHalfBeatsPerBar> played(const BeatCandidates& candidates, double beatLength, double origin);
// Whether all eight positions are played by hits of about the same strength
// (mean RMS within a factor 3 of each other), each about as strong as the
// one half a bar later (within a factor 2): a plain pulse at twice the
// tempo, a metronome or kicks on every half beat.
bool evenlyPlayed(const BeatCandidates& candidates, double beatLength, double origin);
// How many of the four positions between the beats subdivide them. When
// `asStrongAsBeats`, a position counts when its hits are no weaker than half
// the weakest beat's (the layer that plays the beats plays between them
// too, as hi-hats on the eighths do; a far quieter layer only ornaments
// them), when it is played in more than half as many bars as the least
// played beat (soft hits drop out in noise, on the beats as much as between
// them) and in a quarter of all bars, and in odd and even bars alike (a hit
// in every other bar is a syncopation of the octave below). Otherwise a
// position counts when more than half of the bars play it.
int subdivisions(const BeatCandidates& candidates, double beatLength, double origin, bool asStrongAsBeats);
int countOnBeats(const std::array<bool, kHalfBeatsPerBar>& positions);
int countBetweenBeats(const std::array<bool, kHalfBeatsPerBar>& positions);

// A sample position of a beat line of `bpm`: the phase where the correlation
// of the candidates at `bpm` puts the beats (weighing each phase by count ×
// RMS, so the hits touching many bands, kicks, make the beats); none
// without candidates.
std::optional<double> beatLine(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);

// The share of the candidates' weight lying within a sixteenth of a beat of
// the half-beat grid of `bpm` through its beat line:
// 0 to 1, 0 without candidates.
double shareOnHalfBeats(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);
// The share of the candidates' weight lying within a 24th of a beat of the
// sixteenth-note grid of `bpm` through its beat line: 0 to 1, 0 without
// candidates. Music in 3/4 read at two thirds of its tempo has its eighths
// on the thirds of that reading's beats, between its sixteenths.
double shareOnSixteenths(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);
// The share of the broadband candidates (those touching kBroadBands of the
// nine octave bands at least: kicks with their click, snares and claps, not
// the hats or the notes of a tune) that the beats of `bpm` can hold: those
// within an eighth of a beat of its beats at the phase that holds the most
// of them, each counted once whatever its level (the kicks' weight would
// hide where the snares lie); none with fewer than kLeastBroadband such
// candidates. The phase is their own: the beat line of all candidates
// settles on any of the triplets where notes play every one of them, and
// the kicks and snares then lie between its beats.
constexpr int kBroadBands = 6;
constexpr std::size_t kLeastBroadband = 16;
std::optional<double> broadbandShareOnBeats(const BeatCandidates& candidates, float bpm);

// How alike the bars of `beatsPerBar` beats from `origin` are, each to the
// next and each to the one after it: the mean cosine of the candidates'
// weights binned on the sixteenths of each bar, over the pairs of bars
// that both hold hits. None with fewer than four such pairs.
struct BarLikeness {
    double next = 0.0;
    double after = 0.0;
};
std::optional<BarLikeness> barLikeness(
    const BeatCandidates& candidates, double beatLength, int beatsPerBar, double origin);

// `bpm` or the tempo a fifth above or below it (3/2, 2/3, 4/3, 3/4), folded
// into `range`, whose half-beat grid holds the larger share of the
// candidates: a syncopated pattern (kicks three sixteenths apart) leads the
// histogram of hit distances to such a tempo.
float meterOf(const BeatCandidates& candidates, float bpm, const Range<float>& range, std::uint64_t lastLocation);

// The events of the bars where the drums play in full: a run of at least
// four bars (a phrase) whose candidates weigh less than a third of the
// track's loud bars (the upper quartile of the bars with hits) is left out,
// chords or a riser keeping time alone in a breakdown, which may stress the
// offbeats; single quiet bars (the drums entering) stay. All the events
// when fewer than two bars would be left.
RmsEventCollection inFullBars(const RmsEventCollection& events, const BeatCandidates& candidates, float bpm);

// A downbeat moved by half a beat when the positions between its beats are
// played clearly more regularly than its beats, two of the four more at
// least (the beat phase was caught by syncopated hits: kicks on the offbeats
// of electro, the one drop); otherwise the downbeat itself. The result stays in the
// first bar when the downbeat was.
float onTheBeat(const BeatCandidates& candidates, float bpm, float downbeat);

// A downbeat moved onto the backbeat: when the cracks of snares and claps
// (hits in the bands of 1-2 kHz without a kick's body) play on two sixteenths
// half a bar apart that lie between the beats, each in a third of the bars
// at least (soft claps under loud kicks are often not heard as hits of their
// own), and weigh more than twice as much as on any other such pair, the beats were caught by a kick
// that lands off the beat more than on it (broken electro, two-step
// patterns): the cracks are the bar's second and fourth beats, and the bar
// opens a beat before the more heavily hit of the two. Otherwise the
// downbeat itself. The result stays in the first bar when the downbeat was.
float onTheBackbeat(const BeatCandidates& candidates, float bpm, float downbeat);

// A downbeat moved by at most 50 ms onto the onsets around its beat line: the
// shift where the candidates within that reach of the beats, weighed by RMS
// and by their distance (within 10 ms), lie densest. The beat line found by
// the bar's phases may sit on a hit that sounds late in some bars; the beats
// belong where most of them sound. Ties keep the smaller shift; the result
// stays in the first bar when the downbeat was. None when no candidate lies
// within that reach of the beats; the downbeat itself when the tempo or the
// downbeat is not a number or the beat is too short to centre on.
std::optional<float> centredOnOnsets(const BeatCandidates& candidates, float bpm, float downbeat);

} // namespace BeatPositions
