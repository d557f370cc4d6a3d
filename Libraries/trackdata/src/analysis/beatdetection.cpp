#include "trackdata/analysis/beatdetection.h"

#include "trackdata/analysis/analysisunits.h"
#include "trackdata/analysis/beatpositions.h"
#include "trackdata/analysis/downbeatestimation.h"
#include "trackdata/analysis/steadypulse.h"
#include "trackdata/analysis/tempodrift.h"
#include "trackdata/analysis/tempooctave.h"
#include "trackdata/analysis/temporefinement.h"
#include "trackdata/trackdatalogging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

StatusCallbackInterface::~StatusCallbackInterface() = default;

namespace
{

float clampedMinimum(float minBpm)
{
    if (!(minBpm >= BeatDetection::kLowestMinimumBpm))
        return BeatDetection::kLowestMinimumBpm;
    return std::min(minBpm, BeatDetection::kHighestMinimumBpm);
}

bool finiteAboveZero(float value)
{
    return value > 0.0f && std::isfinite(value);
}

// The events that lie in the parts with a beat.
RmsEventCollection within(const RmsEventCollection& events, const std::vector<PulseSpan>& spans)
{
    RmsEventCollection kept;
    for (const RmsEvent& e : events)
        if (PulseAnalysis::inside(spans, e.location))
            kept.insert(kept.end(), e);
    return kept;
}

// The events of the bands set in `bands` (one bit a band).
RmsEventCollection inBands(const RmsEventCollection& events, std::uint16_t bands)
{
    RmsEventCollection kept;
    for (const RmsEvent& e : events)
        if (e.band < 16 && (bands & (1u << e.band)) != 0)
            kept.insert(kept.end(), e);
    return kept;
}

// The events with one more a second after the last: the grouping into
// candidates keeps the last group open for the events still to come, and
// leaves it out when they run out. The track's end closes it, so that its
// last hit counts as the others do; the one added opens a group of its own,
// which is left out.
RmsEventCollection closed(const RmsEventCollection& events, float sampleRate)
{
    RmsEventCollection withEnd = events;
    if (!events.empty())
        withEnd.insert(
            RmsEvent { events.lastEventLocation() + static_cast<std::uint64_t>(sampleRate), 0, 0.0f, 0.0f, 0 });
    return withEnd;
}

// A beat is played by hits: the parts with a beat hold one beat candidate a
// bar of four beats at least. Swelling pads, a tremolo or a chorus recur at
// a period too, but strike nothing.
constexpr double kLeastHitsPerBeat = 0.25;

// Whether the beat is struck is judged in one octave whatever tempo range
// the user chose (that of the default range): a range whose octave holds a
// faster member of the family finds no more beats in the track, and needs
// no more hits to strike them. The check of the grid's sixteenths, which
// may give the family back to the one the windows voted for, is made there
// too: taken at the members inside the range, the sixteenths of an arpeggio
// at 195 held its notes alike at 129 and at 193.5 in ranges from 68 BPM up,
// and the range changed the family (130 there, 97.5 in 58-195). So is the
// search for a pulse that keeps its tempo over the whole track: in the
// range's octave a beatless pad's swells kept one in some ranges only.
constexpr Range<float> kStruckOctave { 58.0f, 116.0f };

// The beats the spans hold, counted in kStruckOctave.
double beatsIn(const std::vector<PulseSpan>& spans, float bpm, float sampleRate)
{
    bpm = foldIntoRange(bpm, kStruckOctave);
    double seconds = 0.0;
    for (const PulseSpan& span : spans)
        seconds += static_cast<double>(span.end - span.begin) / static_cast<double>(sampleRate);
    return seconds * static_cast<double>(bpm) / 60.0;
}

// The beat candidates a beat of the spans where they strike it, at least
// kLeastHitsPerBeat of them; none otherwise.
std::optional<double> hitsPerBeat(
    const BeatCandidates& candidates, const std::vector<PulseSpan>& spans, float bpm, float sampleRate)
{
    const double beats = beatsIn(spans, bpm, sampleRate);
    const auto hits = static_cast<double>(candidates.getAll().size());
    if (!(hits >= kLeastHitsPerBeat * beats))
        return std::nullopt;
    return beats > 0.0 ? hits / beats : std::numeric_limits<double>::infinity();
}

bool struck(const BeatCandidates& candidates, const std::vector<PulseSpan>& spans, float bpm, float sampleRate)
{
    return hitsPerBeat(candidates, spans, bpm, sampleRate).has_value();
}

// A beat the octave bands hear that fewer hits than one a beat strike is
// played softly, by a tune or a bass line: its notes rise in time as well,
// in a window of them at least. A pad's swells recur in the bands' windows
// as a beat does, and its chords, changed now and then, give hits enough to
// strike it; but its notes rise only where the chords change, in no window
// in time.
constexpr double kFewHitsPerBeat = 1.0;

// How far a family must stand above the others in a window of note onsets
// for the window to have a beat: twice what the onset envelope needs.
// Chords changed now and then and a pad's swells reach the envelope's
// bound in a window or two of several.
constexpr float kNoteBeatContrast = 2.0f * PulseAnalysis::kBeatContrast;

// A beat line centred on the onsets moves onto a whole beat from the track's
// start only within a few milliseconds, closer than the ear parts two hits:
// the attack an onset is found on lags the beat a little, and a track made
// on a grid starts on a beat line. Farther off, the hits have the last word.
constexpr float kCentredSnapSeconds = 0.005f;

// How much more of the hits' weight the sixteenths of the family the
// windows voted for must hold than those of the reading that replaced it.
constexpr double kGridMargin = 0.2;

// How much more of the kicks and snares the beats of the slower reading
// must hold than those of a bar of 3/4 3/2 as fast for the triplets between
// them to be its subdivision.
constexpr double kBackbeatMargin = 0.1;

// How much less alike a bar of 3/4 may be to the next than to the one
// after it.
constexpr double kAlternatingBars = 0.8;

// The member of the family of `bpm` inside `allowed` nearest 120 BPM, by
// ratio (`bpm` where none lies inside).
float nearestTo120(float bpm, const Range<float>& allowed)
{
    float nearest = bpm;
    double distance = std::numeric_limits<double>::infinity();
    for (const float member : TempoOctave::octaves(bpm, allowed))
        if (const double d = std::abs(std::log(static_cast<double>(member) / 120.0)); d < distance) {
            distance = d;
            nearest = member;
        }
    return nearest;
}

// How far apart two readings of one family may lie (a share of the tempo):
// the windows' bins are a quarter of a BPM apart, and a window of a few
// seconds tells a family to a few of them.
constexpr double kSameFamilyReach = 0.02;

// Whether two tempi are members of one family, within kSameFamilyReach.
bool sameFamily(float a, float b)
{
    if (!(a > 0.0f && b > 0.0f))
        return false;
    const double octaves = std::log2(static_cast<double>(a) / static_cast<double>(b));
    return std::abs(octaves - std::round(octaves)) <= std::log2(1.0 + kSameFamilyReach);
}

// How many times as far beyond its own bound the notes' beat must stand as
// the octave bands' beat beyond theirs for the notes' family to replace
// the bands'.
constexpr float kClearerNotes = 2.0f;

// Whether the notes keep a beat of another family than the octave bands'
// pulse, far more clearly (kClearerNotes).
bool clearerInTheNotes(const Pulse& notes, const Pulse& bands)
{
    return notes.found && !sameFamily(notes.bpm, bands.bpm)
        && notes.clarity / kNoteBeatContrast > kClearerNotes * bands.clarity / PulseAnalysis::kBeatContrast;
}

// How much more a bar of four beats must recur than another reading's, in
// the octave bands' onsets and in the notes' alike, for the family of the
// one to replace the other: a tenth of the onsets, beyond the wobble of a
// lag, as the meter asks of a slower reading's bar.
constexpr double kClearerBar = 0.1;

// Whether the notes keep a beat of another family than the octave bands'
// pulse whose bar of four recurs clearly more than the bands' reading's
// bar, in the notes and in the bands too (kClearerBar). A tune whose notes
// fall on every second row of a grid, some rows left out, recurs at many
// lags: the bands' windows vote for a beat of six or ten rows (3/4 or 5/4
// of the grid's eight) on faint recurrences, but the tune repeats with its
// bar of four beats of eight rows, and the bar of six or ten rows holds no
// repeat. A track whose bands' beat is right has its own bar recur as much
// as any other, or more, in the bands or in the notes.
bool notesKeepTheBar(const Pulse& bands, const Pulse& notes)
{
    if (!(bands.found && notes.found) || sameFamily(notes.bpm, bands.bpm))
        return false;
    const double inBands
        = PulseAnalysis::barRecurrence(bands, notes.bpm) - PulseAnalysis::barRecurrence(bands, bands.bpm);
    const double inNotes
        = PulseAnalysis::barRecurrence(notes, notes.bpm) - PulseAnalysis::barRecurrence(notes, bands.bpm);
    qCDebug(log_vantor_analysis) << "bars of" << notes.bpm << "against" << bands.bpm << "lead by" << inBands
                                 << "in the bands and" << inNotes << "in the notes";
    return inBands > kClearerBar && inNotes > kClearerBar;
}

// A pulse the windows hear too little of and hardly a hit strikes (a line bowed in
// on every beat, struck by a drum once in two or four bars) is still kept
// in time by what hits there are: each falls at the same phase of its beat.
// How closely they must gather there (the length of the mean of their
// phases taken as unit vectors, 1 where every one falls at one phase), and
// how far that must stand above what as many hits at random phases reach
// (their count times the square of that length: random hits reach 1 on
// the average and pass 4 about one time in fifty; a pad's chord changes
// reach at most 2.7 against its swells' or tremolo's line).
constexpr double kHitsInTimeLength = 0.8;
constexpr double kHitsInTimeAboveChance = 4.0;

// Whether the hits keep the time of a beat of `bpm` over the whole track.
bool hitsKeepTime(const RmsEventCollection& hits, float bpm, float sampleRate)
{
    const BeatCandidates candidates(hits, sampleRate);
    const double period = 60.0 * static_cast<double>(sampleRate) / static_cast<double>(bpm);
    if (candidates.size() == 0 || !(period > 0.0))
        return false;
    double x = 0.0;
    double y = 0.0;
    for (const BeatCandidate& hit : candidates.getAll()) {
        const double phase = 2.0 * M_PI * std::fmod(static_cast<double>(hit.location), period) / period;
        x += std::cos(phase);
        y += std::sin(phase);
    }
    const auto count = static_cast<double>(candidates.size());
    const double length = std::hypot(x, y) / count;
    qCDebug(log_vantor_analysis) << "hits in time at" << bpm << count << "length" << length;
    return length >= kHitsInTimeLength && count * length * length >= kHitsInTimeAboveChance;
}

// The member of a family in the dance band.
float inDanceBand(float bpm)
{
    while (bpm < TempoOctave::kDanceBand.min)
        bpm *= 2.0f;
    while (bpm > TempoOctave::kDanceBand.max)
        bpm /= 2.0f;
    return bpm;
}

// The family of the pulse, or the one its windows voted for where that
// holds clearly more of the hits on its sixteenths and the bar of 3/4 it
// makes of two beats of the reading that replaced it repeats bar by bar:
// a bar of 3/4 whose kicks fall on one and on the "and" of two recurs as
// two beats of a reading two thirds as fast, on whose beats the hits of the
// bar's eighths fall at thirds, between the sixteenths. A shuffle in 4/4
// has its triplets on that grid too, but its pattern fills two such bars.
float onTheGrid(const BeatCandidates& candidates, const Pulse& pulse, const Range<float>& range, std::uint64_t last)
{
    const float replaced = foldIntoRange(pulse.bpm, range);
    const float voted = foldIntoRange(pulse.voted, range);
    const double replacedShare = BeatPositions::shareOnSixteenths(candidates, replaced, last);
    const double votedShare = BeatPositions::shareOnSixteenths(candidates, voted, last);
    qCDebug(log_vantor_analysis) << "sixteenths hold" << replacedShare << "at" << replaced << "and" << votedShare
                                 << "at" << voted;
    if (!(votedShare > replacedShare + kGridMargin))
        return pulse.bpm;
    // Three beats of the voted family's member 3/2 as fast as the reading
    // in the dance band.
    const float tripleBeat = 1.5f * inDanceBand(replaced);
    // The eighths of a bar of 3/4 are the triplets of the slower reading: a
    // 4/4 played on a triplet grid holds its hits there too, but keeps its
    // kicks and snares on its own beats, half of them between the beats of
    // the faster reading; a bar of 3/4 puts them on its own beats.
    const float straight = inDanceBand(replaced);
    const std::optional<double> onStraight = BeatPositions::broadbandShareOnBeats(candidates, straight);
    const std::optional<double> onTriple = BeatPositions::broadbandShareOnBeats(candidates, tripleBeat);
    // Hits spread over the triplets fall on the beats of either reading as
    // often as its beats lie on that grid, every third triplet of the slower
    // and every second of the faster: what counts is how far the kicks and
    // snares keep to the beats beyond that.
    const auto beyondTheGrid
        = [](double share, double beatsOfGrid) { return (share - beatsOfGrid) / (1.0 - beatsOfGrid); };
    qCDebug(log_vantor_analysis) << "kicks and snares on the beats" << onStraight.value_or(-1.0) << "at" << straight
                                 << "and" << onTriple.value_or(-1.0) << "at" << tripleBeat;
    if (onStraight && onTriple
        && beyondTheGrid(*onStraight, 1.0 / 3.0) > beyondTheGrid(*onTriple, 1.0 / 2.0) + kBackbeatMargin)
        return pulse.bpm;
    const std::optional<double> line = BeatPositions::beatLine(candidates, tripleBeat, last);
    if (!line)
        return pulse.bpm;
    const double beatLength = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(tripleBeat);
    const std::optional<BeatPositions::BarLikeness> bars = BeatPositions::barLikeness(candidates, beatLength, 3, *line);
    qCDebug(log_vantor_analysis) << "bars of 3/4 at" << tripleBeat << "next" << (bars ? bars->next : -1.0) << "after"
                                 << (bars ? bars->after : -1.0);
    return bars && !(bars->next < kAlternatingBars * bars->after) ? pulse.voted : pulse.bpm;
}

// The reading a fourth above the family the windows voted for, where its bar
// of four recurs clearly more (Pulse::fourthAbove) and the kicks and snares
// keep to its beats beyond the grid of its triplets more than to the voted
// family's: hits spread over the triplets fall on every third of them at the
// faster beats and every fourth at the slower. A bar of 3/4 at the voted
// tempo repeats at the same length but keeps its kicks and snares on its own
// beats, which fall between the faster ones. So does a bar of 3/4 at twice
// the voted tempo (above the counted octave, 170-180 BPM): its eighths are
// the faster reading's triplets, and its kicks and snares keep to its own
// beats, every second eighth, more than to the faster ones.
float keptToAFourthAbove(const BeatCandidates& candidates, const Pulse& pulse)
{
    if (!(pulse.fourthAbove > 0.0f) || pulse.bpm != pulse.voted)
        return pulse.bpm;
    // The voted family's beat as the windows' bars counted it, around 120.
    const float counted = foldIntoRange(pulse.voted, TempoOctave::kNearestTo120);
    const float faster = counted * 4.0f / 3.0f;
    const std::optional<double> onCounted = BeatPositions::broadbandShareOnBeats(candidates, counted);
    const std::optional<double> onFaster = BeatPositions::broadbandShareOnBeats(candidates, faster);
    const std::optional<double> onDouble = BeatPositions::broadbandShareOnBeats(candidates, 2.0f * counted);
    const auto beyondTheGrid
        = [](double share, double beatsOfGrid) { return (share - beatsOfGrid) / (1.0 - beatsOfGrid); };
    qCDebug(log_vantor_analysis) << "kicks and snares on the beats" << onCounted.value_or(-1.0) << "at" << counted
                                 << "and" << onFaster.value_or(-1.0) << "at" << faster << "a fourth above and"
                                 << onDouble.value_or(-1.0) << "at" << 2.0f * counted;
    if (onCounted && onFaster && onDouble
        && beyondTheGrid(*onFaster, 1.0 / 3.0) > beyondTheGrid(*onCounted, 1.0 / 4.0) + kBackbeatMargin
        && beyondTheGrid(*onFaster, 1.0 / 3.0) > beyondTheGrid(*onDouble, 1.0 / 2.0))
        return pulse.fourthAbove;
    return pulse.bpm;
}

// Where one kind of hit falls in a beat: its heaviest phase (a share of the
// beat, each hit weighed by its RMS, over phases a 48th of a beat apart,
// each holding the hits within a 24th of it) and the share of the kind's
// weight that phase holds.
struct HeaviestPhase {
    double phase = 0.0;
    double share = 0.0;
};

template <typename Kind>
std::optional<HeaviestPhase> heaviestPhase(const BeatCandidates& candidates, float bpm, Kind&& kind)
{
    constexpr int kPhases = 96;
    constexpr int kReach = 4;
    const double beat = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    if (!(beat > 0.0) || !std::isfinite(beat))
        return std::nullopt;
    std::array<double, kPhases> weight {};
    double all = 0.0;
    for (const BeatCandidate& c : candidates.getAll()) {
        if (!kind(c) || !(std::isfinite(c.rms) && c.rms > 0.0f))
            continue;
        const double x = static_cast<double>(c.location) / beat;
        const auto phase = static_cast<int>(std::llround((x - std::floor(x)) * kPhases)) % kPhases;
        weight[static_cast<std::size_t>(phase)] += static_cast<double>(c.rms);
        all += static_cast<double>(c.rms);
    }
    if (!(all > 0.0))
        return std::nullopt;
    // The heaviest reach of phases, and the phase at the centre of its weight:
    // a hit's weight lies within a phase or two, which many reaches hold alike.
    int best = 0;
    double most = -1.0;
    for (int phase = 0; phase < kPhases; ++phase) {
        double on = 0.0;
        for (int d = -kReach; d <= kReach; ++d)
            on += weight[static_cast<std::size_t>((phase + d + kPhases) % kPhases)];
        if (on > most) {
            most = on;
            best = phase;
        }
    }
    double centre = 0.0;
    for (int d = -kReach; d <= kReach; ++d)
        centre += d * weight[static_cast<std::size_t>((best + d + kPhases) % kPhases)];
    const double phase = (best + (most > 0.0 ? centre / most : 0.0)) / kPhases;
    HeaviestPhase heaviest { phase - std::floor(phase), most / all };
    return heaviest;
}

// How much of the kicks' and of the snares' weight their heaviest phases of
// the voted beat must hold together (the product of their shares) for the
// snares' place after the kicks to tell the bar: the kicks on the voted
// beats, the snares at one place after them (0.68-0.93 on such bars of
// 3/4). A 4/4 shuffle whose kicks fall before its backbeat and on its beats
// as well puts more of them elsewhere (0.55 on such a recording).
constexpr double kDrumsAtTheirPhases = 0.65;

// How near a third of the voted beat the snares must fall after the kicks,
// and how near a beat or half a beat of the faster reading (a share of the
// beat): half the distance between a third and a sixteenth.
constexpr double kPhaseReach = 1.0 / 24.0;

// The reading 3/2 as fast as the family the windows voted for, where its
// beat is half a bar of 3/4 whose kick falls on one and on the "and" of two
// and whose snare falls on three: the kicks recur at the voted beat, and
// the bar's half recurs as strongly as its whole, so the meter keeps the
// vote. The bar's eighths fall at thirds of the voted beat, on the
// sixteenths of the faster reading; every kick falls on a voted beat and
// every snare a third of it later, on a faster beat. A 4/4 on triplets at
// the voted tempo holds its hits on that grid too, but keeps its backbeat on
// its own beats, or its kicks a third of a beat before it.
// `tempo` is the voted family's, as its hits measure it: over a track a bin's
// width apart moves a phase by half a beat.
bool aBarOfThreeAbove(const BeatCandidates& candidates, float tempo, std::uint64_t last)
{
    const float voted = foldIntoRange(tempo, kStruckOctave);
    const float faster = foldIntoRange(1.5f * voted, kStruckOctave);
    const double votedShare = BeatPositions::shareOnSixteenths(candidates, voted, last);
    const double fasterShare = BeatPositions::shareOnSixteenths(candidates, faster, last);
    const float beat = inDanceBand(voted);
    const std::optional<HeaviestPhase> kicks = heaviestPhase(candidates, beat, TempoOctave::isKick);
    const std::optional<HeaviestPhase> snares = heaviestPhase(candidates, beat, TempoOctave::isSnare);
    const std::optional<HeaviestPhase> fasterKicks = heaviestPhase(candidates, 1.5f * beat, TempoOctave::isKick);
    const std::optional<HeaviestPhase> fasterSnares = heaviestPhase(candidates, 1.5f * beat, TempoOctave::isSnare);
    if (!(kicks && snares && fasterKicks && fasterSnares))
        return false;
    // The snares' place after the kicks, a share of the beat in [0, 1).
    const auto after = [](const HeaviestPhase& snare, const HeaviestPhase& kick) {
        const double d = snare.phase - kick.phase;
        return d - std::floor(d);
    };
    const double backbeat = after(*snares, *kicks);
    const double fasterBackbeat = after(*fasterSnares, *fasterKicks);
    // How far a phase lies from the nearest point of a grid of `steps` a beat (in beats).
    const auto offGrid
        = [](double phase, double steps) { return std::abs(phase * steps - std::round(phase * steps)) / steps; };
    qCDebug(log_vantor_analysis) << "sixteenths hold" << votedShare << "at" << voted << "and" << fasterShare << "at"
                                 << faster << "snares after the kicks" << backbeat << "of" << beat << "holding"
                                 << kicks->share << snares->share << "and" << fasterBackbeat << "of" << 1.5f * beat;
    const bool onTheTriplets = fasterShare > votedShare;
    // A third after the kicks, not two: a snare on the "and" before the
    // faster beats' kicks is another bar.
    const bool aThirdAfter
        = std::abs(backbeat - 1.0 / 3.0) <= kPhaseReach && kicks->share * snares->share >= kDrumsAtTheirPhases;
    const bool onAFasterBeat = offGrid(fasterBackbeat, 2.0) <= kPhaseReach;
    return onTheTriplets && aThirdAfter && onAFasterBeat;
}

// A reading of 75-90 BPM whose hits play fewer than half of the positions
// of its bar (its beats and half beats) in most bars: the hits tell its
// octave from the one twice as fast no better than nearness to 120 BPM
// does (strings, horns and choirs rise softly, and the candidates keep only
// their loudest entries; a one drop's skank and hats play every half beat).
// The notes tell it, by how alike they recur at the four beats of the
// faster reading (its first and third beats being the slower reading's half
// beats).
constexpr Range<float> kSlowerOfAFastPiece { TempoOctave::kDanceBand.min, 90.0f };
constexpr int kFewPositionsPlayed = 3;

// How alike the notes recur at the first and third beats of the faster
// reading as at its second and fourth, where the slower reading `slower`
// lies in kSlowerOfAFastPiece, the hits play few positions of its bar and
// the notes keep the family of `bpm`; nothing where the hits or the notes
// cannot tell the octave.
template <typename NotesPulse>
std::optional<float> fasterBeatsAlikeByTheNotes(float slower, float bpm, const BeatCandidates& quiet,
    const BeatCandidates& carrying, std::uint64_t lastQuiet, std::uint64_t lastCarrying, NotesPulse&& notesPulse)
{
    if (!(slower >= kSlowerOfAFastPiece.min && slower <= kSlowerOfAFastPiece.max))
        return std::nullopt;
    const int played = std::max(TempoOctave::playedPositions(quiet, slower, lastQuiet),
        TempoOctave::playedPositions(carrying, slower, lastCarrying));
    qCDebug(log_vantor_analysis) << "positions played at" << slower << played << "read" << bpm;
    if (played > kFewPositionsPlayed)
        return std::nullopt;
    const Pulse& notes = notesPulse();
    qCDebug(log_vantor_analysis) << "notes at" << notes.bpm << "faster beats alike" << notes.fasterBeatsAlike;
    if (!notes.found || !sameFamily(notes.bpm, bpm))
        return std::nullopt;
    return notes.fasterBeatsAlike;
}

// A slower reading whose faster beats the notes change on, as much at the
// first and third as at the second and fourth, moves at the faster reading
// (an orchestral piece at 150-180); a slow piece's notes change on its
// beats, or hold across them, and recur clearly more at two and four faster
// beats than at one and three.
constexpr float kFasterBeatsAlike = 0.8f;

template <typename NotesPulse>
bool fastPieceAtHalf(float bpm, const Range<float>& allowed, const BeatCandidates& quiet,
    const BeatCandidates& carrying, std::uint64_t lastQuiet, std::uint64_t lastCarrying, NotesPulse&& notesPulse)
{
    if (2.0f * bpm > allowed.max)
        return false;
    const std::optional<float> alike
        = fasterBeatsAlikeByTheNotes(bpm, bpm, quiet, carrying, lastQuiet, lastCarrying, notesPulse);
    return alike && *alike >= kFasterBeatsAlike;
}

// The other way round: a reading of 150-180 BPM where the notes hardly
// recur at its first and third beats beside its second and fourth: nothing
// in the music moves at that beat, whose every other beat no note marks (a
// slow tune over a brushed kit read at twice its tempo, its chords and
// melody on the slower beats). The fast recordings of the development sets
// hold 0.57 and more there, slow ones read at twice their tempo 0.5 too:
// only a reading whose odd beats the notes leave silent is halved.
constexpr float kFasterOffBeatsSilent = 0.25f;

template <typename NotesPulse>
bool slowTuneAtTwice(float bpm, const Range<float>& allowed, const BeatCandidates& quiet,
    const BeatCandidates& carrying, std::uint64_t lastQuiet, std::uint64_t lastCarrying, NotesPulse&& notesPulse)
{
    const float slower = bpm / 2.0f;
    if (slower < allowed.min)
        return false;
    const std::optional<float> alike
        = fasterBeatsAlikeByTheNotes(slower, bpm, quiet, carrying, lastQuiet, lastCarrying, notesPulse);
    return alike && *alike < kFasterOffBeatsSilent;
}
} // namespace

BeatDetection::BeatDetection(float sampleRate, float minBpm, float maxBpm)
    : m_sampleRate(sampleRate)
    , m_range { clampedMinimum(minBpm), 2.0f * clampedMinimum(minBpm) }
    , m_allowed { m_range.min, std::isfinite(maxBpm) && maxBpm > m_range.max ? maxBpm : m_range.max }
    , m_asked { m_range.min,
        std::isfinite(maxBpm) && maxBpm >= m_range.min ? std::min(maxBpm, m_allowed.max) : m_allowed.max }
    , m_crackle(sampleRate)
    , m_onsetsAtLevel(std::make_unique<LevelledOnsets>(sampleRate))
    , m_noteOnsets(std::make_unique<NoteOnsets>(sampleRate))
    , m_snapDistance(sampleRate * 18.0f * 0.001f)
    , m_centredSnapDistance(sampleRate * kCentredSnapSeconds)
{
}

BeatDetection::~BeatDetection() = default;

void BeatDetection::processRMSOnBufferFromPosition(
    const float* samples, std::uint32_t count, std::uint32_t position, RmsInterface* consumer)
{
    const float* repaired = m_crackle.process(samples, count);
    m_onsetsAtLevel->process(repaired, count, position, consumer);
    m_noteOnsets->process(repaired, count);
}

namespace
{
// The whole number nearest a tempo that can be one.
std::optional<float> nearestWhole(float bpm)
{
    if (!(bpm >= 0.0f && bpm < 4.0e9f))
        return std::nullopt;
    return static_cast<float>(static_cast<std::uint32_t>(static_cast<double>(bpm) + 0.5));
}
} // namespace

float BeatDetection::roundBpm(float bpm)
{
    const std::optional<float> r = nearestWhole(bpm);
    if (!r)
        return bpm;
    const float off = std::abs(bpm - *r);
    if (off < kWholeNumberReach)
        return *r;
    if (!(off < kWholeNumberPull))
        return bpm;
    const float pulled = (off - kWholeNumberReach) * kWholeNumberPull / (kWholeNumberPull - kWholeNumberReach);
    return bpm > *r ? *r + pulled : *r - pulled;
}

float BeatDetection::snappedEstimate(float bpm)
{
    const std::optional<float> r = nearestWhole(bpm);
    return r && std::abs(bpm - *r) < kWholeNumberReach ? *r : bpm;
}

float BeatDetection::roundDownbeat(float downbeat, float bpm) const
{
    return snapped(downbeat, bpm, m_snapDistance);
}

const Range<float>& BeatDetection::toldRange(float bpm) const
{
    return TempoOctave::octaves(bpm, m_asked).empty() ? m_allowed : m_asked;
}

float BeatDetection::snapped(float downbeat, float bpm, float distance) const
{
    const float L = static_cast<float>(analysis::beatLength32(bpm, m_sampleRate));
    if (!(L > 0.0f))
        return downbeat;
    const float rem = std::fmod(downbeat, L);
    if (distance > rem)
        downbeat -= rem;
    else if (distance > L - rem)
        downbeat += L - rem;
    return std::fmod(downbeat, 4.0f * L);
}

float BeatDetection::placedDownbeat(const BeatCandidates& candidates, float bpm, float beats) const
{
    // Without onsets in reach of the line, a line near a whole number of
    // beats from the track's start is taken there.
    const std::optional<float> centred = BeatPositions::centredOnOnsets(candidates, bpm, beats);
    return centred ? snapped(*centred, bpm, m_centredSnapDistance) : roundDownbeat(beats, bpm);
}

bool BeatDetection::estimateBeatGrid(float& bpm, float& downbeat, StatusCallbackInterface& statusCallback) const
{
    qCDebug(log_vantor_analysis) << "clicks bridged" << m_crackle.repaired();
    const RmsEventCollection& bandHits = transientDetection().rmsEvents();
    // The hits a beat where they strike the pulse's beat (none where they
    // strike none): in the parts with its main beat, or else (chords keeping
    // time more steadily than the drums play) in every part with a beat,
    // which are then the parts judged.
    const auto strikes = [&](const RmsEventCollection& hits, Pulse& pulse) -> std::optional<double> {
        const auto strikesIn = [&](const std::vector<PulseSpan>& spans) {
            return hitsPerBeat(BeatCandidates(within(hits, spans), m_sampleRate), spans,
                foldIntoRange(pulse.bpm, m_range), m_sampleRate);
        };
        if (!(pulse.judged && pulse.found))
            return std::nullopt;
        if (const std::optional<double> perBeat = strikesIn(pulse.spans))
            return perBeat;
        pulse.spans = pulse.beatSpans;
        return strikesIn(pulse.spans);
    };
    const auto struckBy
        = [&](const RmsEventCollection& hits, Pulse& pulse) { return strikes(hits, pulse).has_value(); };
    m_pulse = PulseAnalysis::analyse(onsetEnvelope(), m_range);
    const Pulse bandsPulse = m_pulse;
    // Where no beat rises across the octave bands, or none that hits
    // strike, the notes may rise in time: a tune, an arpeggio or a bass line
    // played at an even level. Their onsets rise in every window of music,
    // so only a beat that stands out clearly counts there; it is struck by
    // the hits of the octave bands, or else by the notes themselves.
    RmsEventCollection noteHits;
    bool byNotes = false;
    std::optional<Pulse> notePulse;
    const auto notesPulse = [&]() -> Pulse& {
        if (!notePulse)
            notePulse = PulseAnalysis::analyse(m_noteOnsets->strength(), m_noteOnsets->samplesPerFrame(),
                m_noteOnsets->framesPerSecond(), m_range, kNoteBeatContrast);
        return *notePulse;
    };
    const std::optional<double> bandHitsPerBeat = m_pulse.judged ? strikes(bandHits, m_pulse) : std::nullopt;
    bool heard = bandHitsPerBeat.has_value();
    std::optional<Pulse> notesNotStruck;
    if (heard && *bandHitsPerBeat < kFewHitsPerBeat && notesPulse().beatSpans.empty()) {
        qCDebug(log_vantor_analysis) << "hits a beat" << *bandHitsPerBeat << "and no note rises in time";
        heard = false;
        m_pulse.found = false;
    } else if (heard && *bandHitsPerBeat < kFewHitsPerBeat && clearerInTheNotes(notesPulse(), m_pulse)) {
        // A beat the notes keep far more clearly than the octave bands'
        // windows, at another family, is that of a soft line: its notes are
        // the beat, and the bands hear only the swells of their partials,
        // faintly, at another period (a bass on the eighths at 58 read
        // 154.67, at 120 read 100). It is taken where hits strike it.
        Pulse& notes = notesPulse();
        qCDebug(log_vantor_analysis) << "hits a beat" << *bandHitsPerBeat << "at" << m_pulse.bpm << "clarity"
                                     << m_pulse.clarity << "and the notes keep" << notes.bpm << "clarity"
                                     << notes.clarity;
        if (struckBy(bandHits, notes)) {
            m_pulse = std::move(notes);
        } else if (RmsEventCollection played = m_noteOnsets->hits(); struckBy(played, notes)) {
            noteHits = std::move(played);
            byNotes = true;
            m_pulse = std::move(notes);
        }
    } else if (heard) {
        // The notes may keep the bar the octave bands' beat leaves out: a
        // tune of even rows with no drums, whose faint recurrences the
        // bands vote for at a beat of six or ten rows (3/4 or 5/4 of the
        // grid's eight). It is taken where hits strike it.
        if (Pulse notes = notesPulse(); notesKeepTheBar(m_pulse, notes) && struckBy(bandHits, notes)) {
            qCDebug(log_vantor_analysis) << "bar of the notes" << notes.bpm << "for" << m_pulse.bpm;
            m_pulse = std::move(notes);
        }
    }
    if (m_pulse.judged && !heard) {
        Pulse& notes = notesPulse();
        qCDebug(log_vantor_analysis) << "note pulse" << notes.found << notes.bpm << "clarity" << notes.clarity;
        if (struckBy(bandHits, notes)) {
            m_pulse = std::move(notes);
            heard = true;
        } else if (notes.found) {
            noteHits = m_noteOnsets->hits();
            byNotes = struckBy(noteHits, notes);
            qCDebug(log_vantor_analysis) << "notes struck" << noteHits.size() << byNotes;
            if (byNotes) {
                m_pulse = std::move(notes);
                heard = true;
            } else {
                notesNotStruck = std::move(notes);
            }
        }
    }
    // Where no window tells a beat from the noise around it (a beat under
    // loud hiss), a pulse that keeps its tempo over the whole track still
    // rises above the noise in the onsets' spectrum; its hits must strike it
    // in the bands that carry it. A pad's swells keep time too, in the bands
    // of its notes, which swell without a hit: the hits of its chord changes,
    // or of a soft hiss under it, lie in the other bands.
    // A pulse that the octave bands' windows and the whole track's onsets
    // both keep, sharply, is played even where hardly a hit strikes it (a
    // line bowed in on every beat, struck once in two bars; a march played
    // legato): a pad's swells and chord changes keep no one family in both,
    // and a tremolo's throb that does lifts none of the sharp harmonics.
    // Where the windows hear too little of it (the drum struck once in two
    // or four bars outweighs the line in each), the few hits there are
    // falling in its time stand for them: a pad's chord changes fall at any
    // phase of its swells. Those hits are what a tremolo lacks, so there the
    // line need only rise as a beat heard over the whole track must, not
    // reach the sharp harmonics (notes bowed in rise over much of a beat).
    bool unstruck = false;
    if (m_pulse.judged && !heard) {
        std::uint16_t carriers = SteadyPulse::kEveryBand;
        Pulse steady = SteadyPulse::pulse(onsetEnvelope(), kStruckOctave, &carriers);
        // The sum's lines are measured once, and only where they decide.
        std::optional<SteadyPulse::InTheSum> sum;
        const auto inTheSum = [&]() -> const SteadyPulse::InTheSum& {
            if (!sum)
                sum = SteadyPulse::inTheSum(onsetEnvelope(), steady.bpm);
            return *sum;
        };
        if (struckBy(inBands(bandHits, carriers), steady)) {
            m_pulse = std::move(steady);
            heard = true;
        } else if (steady.found
            && ((bandsPulse.found && sameFamily(steady.bpm, bandsPulse.bpm) && inTheSum().sharpened())
                || (hitsKeepTime(bandHits, steady.bpm, m_sampleRate) && inTheSum().kept()))) {
            qCDebug(log_vantor_analysis) << "the windows and the whole track keep" << steady.bpm << "unstruck";
            m_pulse = std::move(steady);
            heard = true;
            unstruck = true;
        }
    }
    // Notes played legato rise from the last one's tail over a bowed or
    // blown attack, so their rise stands less far above that around them:
    // where nothing else strikes a beat, a clear pulse of notes is struck
    // by those.
    if (notesNotStruck && !heard) {
        RmsEventCollection joined = m_noteOnsets->hits(NoteOnsets::kJoinedStrikeOverMean);
        const bool struckByJoined = struckBy(joined, *notesNotStruck);
        qCDebug(log_vantor_analysis) << "notes joined struck" << joined.size() << struckByJoined;
        if (struckByJoined) {
            noteHits = std::move(joined);
            byNotes = true;
            m_pulse = std::move(*notesNotStruck);
        }
    }
    const RmsEventCollection& hits = byNotes ? noteHits : bandHits;
    // A track too short to judge is taken whole, with the tempo of its onsets.
    const bool whole = !m_pulse.judged;
    const RmsEventCollection events = whole ? hits : within(hits, m_pulse.spans);
    const BeatCandidates candidates(events, m_sampleRate);
    if ((!whole && !m_pulse.found)
        || (!unstruck
            && (events.size() <= 1
                || (!whole
                    && !struck(candidates, m_pulse.spans, foldIntoRange(m_pulse.bpm, m_range), m_sampleRate))))) {
        bpm = 0.0f;
        downbeat = 0.0f;
        m_octaveEstimate = 0.0f;
        m_pulse.found = false;
        // The estimate ran: its share of the progress is reported all the same
        // (a stop request changes nothing more).
        [[maybe_unused]] const bool goOn = statusCallback.onProgress(0.04f);
        return false;
    }
    m_pulse.found = true;
    if (!whole && m_pulse.voted != m_pulse.bpm)
        m_pulse.bpm = onTheGrid(candidates, m_pulse, kStruckOctave, events.lastEventLocation());
    else if (!whole)
        m_pulse.bpm = keptToAFourthAbove(candidates, m_pulse);
    // A pulse heard only over the whole track has its tempo measured there:
    // its hits, lost in the noise, would only pull it away.
    const bool measured = !whole && m_pulse.overTheWholeTrack;
    float t = whole ? TempoEstimation::estimate(events, m_sampleRate, m_range)
        : measured  ? foldIntoRange(m_pulse.bpm, m_range)
                    : TempoEstimation::ByHits::estimate(events, m_sampleRate, foldIntoRange(m_pulse.bpm, m_range));
    // The family the windows voted for, kept by every reading a fifth or a
    // fourth away, may be half a bar of 3/4 (aBarOfThreeAbove).
    if (!whole && !measured && m_pulse.bpm == m_pulse.voted && finiteAboveZero(t)
        && aBarOfThreeAbove(candidates, t, events.lastEventLocation())) {
        m_pulse.bpm *= 1.5f;
        t = foldIntoRange(1.5f * t, m_range);
    }
    const float rounded = snappedEstimate(t);
    bpm = finiteAboveZero(rounded) ? foldIntoRange(rounded, m_range) : (m_range.min + m_range.max) / 2.0f;
    if (whole)
        bpm = BeatPositions::meterOf(candidates, bpm, m_range, events.lastEventLocation());
    const RmsEventCollection& quietHits = byNotes ? noteHits : quietOnsets().events();
    const RmsEventCollection quiet = whole ? quietHits : within(quietHits, m_pulse.spans);
    const BeatCandidates quietCandidates(quiet, m_sampleRate);
    // Hits lost in the noise tell the octave no better than the tempo: a
    // pulse heard only over the whole track reads as a DJ reads a beat
    // whose hits fit both octaves alike, nearest 120 BPM, unless its hits
    // strike it and its bars there alternate over the whole track (a one
    // drop at twice its tempo): then at half that, where that lies in
    // kStruckOctave. A line bowed in on every beat and struck once in two
    // or four bars alternates too, at its own tempo.
    // A range of less than an octave (a profile's 78-155) is widened to one
    // for the families it holds no member of; a family with a member inside
    // is told there, never above the user's maximum.
    const Range<float>& told = toldRange(bpm);
    if (measured) {
        bpm = nearestTo120(bpm, told);
        if (const float slower = bpm / 2.0f; !unstruck && slower >= std::max(told.min, kStruckOctave.min)
            && SteadyPulse::barsAlternate(onsetEnvelope(), bpm))
            bpm = slower;
    } else {
        const float asRead
            = TempoOctave::chooseAsDjReads(quietCandidates, candidates, bpm, told, quiet.lastEventLocation());
        bpm = TempoOctave::byTheDrums(candidates, asRead, told, events.lastEventLocation());
        // A reading the drums halved stays: its faster bars alternate, as a
        // one drop's do, whose skank changes its notes on every half beat
        // as much as on the beats. The faster reading of a fast piece keeps
        // the tempo refined at the slower one, whose beats its sparse hits
        // play as often.
        const bool faster = !(bpm < asRead)
            && fastPieceAtHalf(bpm, told, quietCandidates, candidates, quiet.lastEventLocation(),
                events.lastEventLocation(), notesPulse);
        // A reading the drums took to the faster octave (a half-time bar
        // struck beat by beat) stays there.
        const bool slower = !faster && !(bpm > asRead)
            && slowTuneAtTwice(bpm, told, quietCandidates, candidates, quiet.lastEventLocation(),
                events.lastEventLocation(), notesPulse);
        if (slower) {
            qCDebug(log_vantor_analysis) << "octave by the notes" << bpm << "to" << bpm / 2.0f;
            bpm /= 2.0f;
        }
        bpm = roundBpm(TempoRefinement::refine(events, m_sampleRate, bpm));
        if (faster) {
            qCDebug(log_vantor_analysis) << "octave by the notes" << bpm << "to" << 2.0f * bpm;
            bpm *= 2.0f;
        }
    }
    // A drifting tempo is reported as its mean: the best fit of one beat line
    // to it changes from copy to copy of a recording. Its beats are followed
    // from the first part with a beat through all hits of the track, since
    // where the tempo has drifted away from that of the main part those
    // windows no longer count as having the beat.
    const BeatCandidates everyHit(whole ? RmsEventCollection() : closed(hits, m_sampleRate), m_sampleRate);
    if (const std::optional<float> mean = measured
            ? std::nullopt
            : TempoDrift::meanOfDrifting(whole ? candidates : everyHit, bpm,
                BeatPositions::beatLine(candidates, bpm, events.lastEventLocation()).value_or(0.0),
                whole ? std::vector<PulseSpan>() : m_pulse.spans);
        mean && *mean >= told.min && *mean <= told.max)
        bpm = roundBpm(*mean);
    if (!statusCallback.onProgress(0.04f))
        return true;
    // The beats are placed where the drums play, from where they set in
    // (music sets in on a beat), moved off syncopated hits and onto the
    // backbeat, then centred on the onsets around them.
    const RmsEventCollection placing
        = whole ? events : within(hits, PulseAnalysis::withEntries(m_pulse.spans, m_sampleRate));
    const BeatCandidates placed(placing, m_sampleRate);
    const BeatCandidates full(BeatPositions::inFullBars(placing, placed, bpm), m_sampleRate);
    const float beats = BeatPositions::onTheBackbeat(
        full, bpm, BeatPositions::onTheBeat(full, bpm, DownbeatEstimation::estimate(full, bpm)));
    const float found = placedDownbeat(full, bpm, beats);
    downbeat = std::isfinite(found) ? found : 0.0f;
    return true;
}
