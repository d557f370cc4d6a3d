#pragma once
// Where a track has a beat, and the tempo family of that beat.
//
// The onset strength (OnsetEnvelope) is cut into windows of about 6.5 s.
// In each, the autocorrelation tells how much of the onset energy recurs
// one period later; a tempo's family is the tempo with its octaves (half,
// double), so that the family is judged before its octave. A window has a
// beat when onsets recur at the family's periods clearly more than at those
// of other families: drums, a bass line or chords played in time. Pads and sustained chords,
// noise and silence recur at no period and have none. Only the windows with
// a beat vote for the family: a beatless intro or breakdown does not pull
// the tempo, and a track without any beat reports none.
// The tempo is then judged on the parts whose beat is as clear as the
// track's main one, a third of it at least: a run of fainter windows over
// several bars is an intro or a breakdown where chords keep time before the
// drums play the beat.

#include "trackdata/analysis/onsetenvelope.h"
#include "trackdata/analysis/tempoestimation.h"

#include <cstdint>
#include <vector>

struct PulseSpan {
    std::uint64_t begin = 0; // sample positions, end exclusive
    std::uint64_t end = 0;
};

struct Pulse {
    // False for a track too short to tell (a few seconds): it is taken whole.
    bool judged = false;
    bool found = false;
    float bpm = 0.0f; // the family's member inside the octave
    // The family the windows voted for, before a reading a fifth or a fourth
    // away replaced it (the bar of 3/4, of a syncopated figure): `bpm` when
    // none did.
    float voted = 0.0f;
    // The reading a fourth above the family whose bar of four beats (three of
    // the family's) recurs clearly more than the family's own and whose beat
    // most windows hear: a beat divided in three whose figure recurs every
    // two or four triplets, which the windows' vote lands on. 0 where none.
    float fourthAbove = 0.0f;
    float clarity = 0.0f; // the mean contrast of the windows with a beat
    // How much the onsets of the windows with a beat recur at one and three
    // beats of the reading twice as fast as the family's member in the dance
    // band (75-150 BPM), against two and four of them: about 1 where every
    // faster beat is played alike, clearly less where the slower beats hold
    // more than their half beats. 0 without windows with a beat.
    float fasterBeatsAlike = 0.0f;
    // Heard only over the whole track (a beat under loud noise): `bpm` is
    // measured there, more closely than its hits, lost in the noise, tell.
    bool overTheWholeTrack = false;
    // How much of the onsets recur at each lag (frames at `framesPerSecond`),
    // the mean over the windows that voted for the family: what a bar of any
    // reading is weighed by, later (PulseAnalysis::barRecurrence).
    std::vector<float> recurrence;
    double framesPerSecond = 0.0;
    // The parts with a beat, in order, not overlapping: all of them, and
    // those the tempo is judged on (not the parts whose beat is far fainter
    // than the main one's: chords keeping time before the drums come in).
    std::vector<PulseSpan> beatSpans;
    std::vector<PulseSpan> spans;
};

namespace PulseAnalysis
{

// How far the recurrence at a family's three periods must stand above that
// of the other families for a window to have a beat: onsets that recur at
// no period in particular (noise, swelling pads, chords changed now and
// then) stay below 0.1; sparse drums reach 0.2, steady ones 1 and more.
constexpr float kBeatContrast = 0.2f;
// The windows start this far apart (seconds).
constexpr double kHopSeconds = 1.6;
// A beat is heard over a few bars: it must last this long in all (seconds),
// or half of a shorter track.
constexpr double kShortestBeat = 8.0;

// `octave` is the one-octave range [min, 2 * min) of the estimate.
Pulse analyse(const OnsetEnvelope& envelope, const Range<float>& octave);
// The same on any onset strength (frame k at sample k * samplesPerFrame),
// where a window has a beat when its family stands `beatContrast` above
// the others.
Pulse analyse(const std::vector<float>& strength, double samplesPerFrame, double framesPerSecond,
    const Range<float>& octave, float beatContrast);

// The spans each begun up to one hop earlier, not before the track nor
// into the span before: where their beat may set in. A span begins with its
// first window with a beat; the window a hop earlier, which held the drums'
// entry, had too little of them to count.
std::vector<PulseSpan> withEntries(const std::vector<PulseSpan>& spans, double sampleRate);

// The onsets that stand out of their surroundings: each less the mean of
// those within `radius` frames either side, none below zero.
std::vector<float> standingOut(const std::vector<float>& onsets, std::size_t radius);

// How much of the onsets of the windows that voted for the pulse's family
// recur over a bar of four beats of `bpm` (its member around 120 BPM), the
// peak within half a bin of that lag. 0 where the pulse was not judged.
double barRecurrence(const Pulse& pulse, float bpm);

// Whether a sample position lies in one of the spans.
bool inside(const std::vector<PulseSpan>& spans, std::uint64_t position);

} // namespace PulseAnalysis
