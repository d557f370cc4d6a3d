#pragma once
// The choice among the octaves of a one-octave tempo estimate. The beat is
// the fastest octave whose beats are subdivided: more than half of the bars
// play at least two of the four positions between its beats (hi-hats on the
// eighths of a ballad, a half-time beat or drum & bass). Subdivisions about
// as strong as the weakest beat count before far quieter ones, among all
// hits or among the hits that carry the beat where those keep as many of its
// beats. The octave above is taken instead when all four positions between
// the beats are played, more regularly than the beats, by all hits and by the
// hits that carry the beat alike, or all positions sound alike (a metronome),
// or the hits that carry the beat sound alike on every half beat (kicks) and
// the octave above has hits between its own beats. With no subdivided
// octave, the octave above is taken when
// most positions between the beats are played, and when half of them are,
// or none (the hits fit both octaves alike), the octave nearer 120 BPM.
//
// Then (chooseAsDjReads) the octave is read as a DJ reads it. The user's tempo limits decide
// first: only the octaves inside [min, max] are choices. Among them the
// member nearest 120 BPM (kNearestTo120: nearest as octaves are, by ratio,
// 85 to 170 BPM; 85 against 170 is a tie the evidence alone decides) is
// preferred over the one the evidence above chose outside that band, unless
// the hits clearly speak for the latter: readings of 153 and 161 stay, one
// of 80 with 160 a choice reads 160 where hits play between its beats, one
// of 174 reads 87. A reading of 75 to
// 85 whose every beat is played in most bars, with nothing ever played
// between its beats, keeps its tempo, whichever octave the evidence took:
// the faster reading would leave every other beat silent (a tune on its
// beats alone). Otherwise a reading below the band keeps its tempo only when every
// position between its beats is played and not like the beats, and at most
// one position between the beats of the faster reading is, softly (no hit
// there as strong as the faster beats in a quarter of the bars), or when hits as
// strong as its beats fill those positions, three of its beats at least are
// played in most bars, the hits that carry the beat play two of those
// positions in most bars and nothing plays between the faster beats (the
// steady offbeats of a one drop, a ballad's eighths, a bass note on one
// "and"); half beats left silent or played now and then are a half-time
// feel, half beats like the beats a sparse four on the floor, hits between
// the faster beats a groove at the faster tempo. A reading above the band
// keeps its tempo, up to 180 BPM, when the hits that carry the beat (kicks,
// snares) play two or more of the positions between the slower reading's
// beats, or hits as strong as its beats do (the snares of a drum & bass
// break at 170-176), and hits play two of the positions between its own
// beats (a break's hats, its ghost notes; a tune's eighths at 90 leave them
// silent), or, where one of its beats is left unplayed in most bars, play
// one of them in most bars and two as strong as its beats in a quarter of
// the bars (a kit whose hats fall under the onsets' trigger now and then);
// faster readings take the slower one. A four on the floor with a sparse kick reads
// 119, not 59.5; a downtempo groove under busy hats 96, not 192; a half-time
// beat whose readings are both plausible the one in the band.
//
// The candidates should come from onsets down to quiet levels
// (QuietOnsets): the soft hits are what tell the octaves apart. Where they
// play fewer of an octave's beats than the hits that carry the beat, they
// have lost its beat line, and that octave is judged on the latter.

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/tempoestimation.h"

#include <cstdint>
#include <vector>

namespace TempoOctave
{

// Where dance music lives: the drums' patterns are weighed across its ends
// (byTheDrums) and a bar of 3/4 is counted in it.
constexpr Range<float> kDanceBand { 75.0f, 150.0f };
// The readings preferred among the octaves where the hits do not speak
// for another: each lies nearer 120 BPM than its octave on either side, by
// ratio (120 divided and multiplied by the square root of two).
constexpr Range<float> kNearestTo120 { 84.85f, 169.7f };

// A kick's hit: it carries the body of the two lowest bands (32 and 65 Hz).
bool isKick(const BeatCandidate& c);
// A snare's or a clap's hit: it sounds at 1 kHz and above, but not in the
// lowest band, where a kick's weight lies.
bool isSnare(const BeatCandidate& c);

// How many of a bar's four positions between the beats of `bpm` are played
// in at least half of the bars (0 to 4; 0 without candidates), from the
// beat line of `bpm` (BeatPositions::beatLine).
int playedPositionsBetweenBeats(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);
// How many of a bar's eight beats and half beats of `bpm` are played in at
// least half of the bars, on the same beat line.
int playedPositions(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation);
// The octaves of `bpm` inside [allowed.min, allowed.max], lowest first.
std::vector<float> octaves(float bpm, const Range<float>& allowed);
// The octave reported: `bpm` itself when it is the only one. `beatCarrying`
// are the candidates of the hits at ordinary levels (kicks, snares), which
// tell whether the positions between the beats are the pulse.
float choose(const BeatCandidates& candidates, const BeatCandidates& beatCarrying, float bpm,
    const Range<float>& allowed, std::uint64_t lastLocation);
// The octave of `choose`, then preferring the reading nearest 120 (kNearestTo120) as
// said above: the reading the analysis reports.
float chooseAsDjReads(const BeatCandidates& candidates, const BeatCandidates& beatCarrying, float bpm,
    const Range<float>& allowed, std::uint64_t lastLocation);

// Then (byTheDrums) the kick and snare pattern weighs the reading against
// the octave on either side, inside [min, max]: the pattern a drummer plays
// at the right tempo is the same in every bar. A backbeat that falls
// between the beats (snare cracks on the half beats, in most bars, far more
// than on the beats), or snares after every beat at a phase of their own,
// where hardly a kick lands (drum & bass read at half, told beat by beat
// without a beat line), are the faster reading's two and four. Kicks on
// every half beat alike, with no crack between them, are the faster
// reading's four on the floor. Below the dance band, with the faster
// reading in it, every beat struck in most bars and about alike (a kick
// and a backbeat beat by beat, whatever the kit sounds like) is two bars of
// the faster reading's half time (dubstep, trap). Each holds only where the
// bars of the faster reading do not alternate. Bars that alternate, each
// clearly less like the next than like the one after it (a one drop's drop
// on three read at twice its tempo, in every other bar, its bass answering
// it there), are the halves of the slower reading's bar, where that
// reading stays in the dance band: below it a phrase of two bars (a bass
// line, a fill, a kick pattern answering the bar before, over a backbeat in
// every bar) is as common in 4/4 as a one drop, and 126-140 read as 63-70.
// A reading below the band moves up into it only where the faster bars do
// not alternate clearly: a sparse four on the floor leaving out kicks and
// bars, or chords and fills changing every other bar, are not a one drop.
// Otherwise the reading stays.
float byTheDrums(
    const BeatCandidates& beatCarrying, float bpm, const Range<float>& allowed, std::uint64_t lastLocation);

} // namespace TempoOctave
