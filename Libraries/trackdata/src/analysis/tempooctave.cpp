#include "trackdata/analysis/tempooctave.h"

#include "trackdata/analysis/beatpositions.h"
#include "trackdata/trackdatalogging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace TempoOctave
{

namespace
{

constexpr int kBeatsPerBar = 4;
constexpr float kPreferredBpm = 120.0f;
// How many of a bar's beats or half beats the hits that carry the beat must
// play between the slower reading's beats before they speak for a reading
// outside the preferred band (the faster above it, the slower below it).
constexpr int kCarriedPositions = 2;
// The fastest reading above the band the hits may keep: drum & bass, jungle
// and footwork breaks. Beyond it the slower reading is a groove's own
// (downtempo under busy hats read at twice its tempo).
constexpr float kFastestBreak = 180.0f;

double beatLengthOf(const BeatCandidates& candidates, float bpm)
{
    return 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
}

} // namespace

int playedPositionsBetweenBeats(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    const std::optional<double> line = BeatPositions::beatLine(candidates, bpm, lastLocation);
    if (!line)
        return 0;
    return BeatPositions::countBetweenBeats(BeatPositions::played(candidates, beatLengthOf(candidates, bpm), *line));
}

int playedPositions(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    const std::optional<double> line = BeatPositions::beatLine(candidates, bpm, lastLocation);
    if (!line)
        return 0;
    const auto positions = BeatPositions::played(candidates, beatLengthOf(candidates, bpm), *line);
    return BeatPositions::countOnBeats(positions) + BeatPositions::countBetweenBeats(positions);
}

std::vector<float> octaves(float bpm, const Range<float>& allowed)
{
    std::vector<float> result;
    if (!(bpm > 0.0f) || !std::isfinite(bpm))
        return result;
    while (bpm / 2.0f >= allowed.min)
        bpm /= 2.0f;
    for (; bpm <= allowed.max; bpm *= 2.0f)
        if (bpm >= allowed.min)
            result.push_back(bpm);
    return result;
}

namespace
{

// The octave choice when no octave has its half beats played: the hits fit
// the octaves alike (a half-time beat, a pattern without subdivisions).
float chooseWithoutSubdivision(
    const BeatCandidates& candidates, const std::vector<float>& choices, std::uint64_t lastLocation)
{
    float chosen = choices.front();
    for (std::size_t i = 1; i < choices.size(); ++i) {
        const int played = playedPositionsBetweenBeats(candidates, chosen, lastLocation);
        // Nothing between the beats: the hits fit both octaves alike.
        const bool tie = played == 0 || 2 * played == kBeatsPerBar;
        const bool nearer = std::abs(choices[i] - kPreferredBpm) < std::abs(chosen - kPreferredBpm);
        if (tie ? !nearer : 2 * played < kBeatsPerBar)
            break;
        chosen = choices[i];
    }
    return chosen;
}

struct OctaveView {
    int onBeats = 0;
    int betweenBeats = 0;
    int strongSubdivisions = 0;
    int subdivisions = 0;
    bool even = false;
};

OctaveView viewOnLine(const BeatCandidates& candidates, float bpm, const std::optional<double>& line)
{
    OctaveView result;
    if (!line)
        return result;
    const double beatLength = 60.0 * static_cast<double>(candidates.sampleRate()) / static_cast<double>(bpm);
    const auto positions = BeatPositions::played(candidates, beatLength, *line);
    result.onBeats = BeatPositions::countOnBeats(positions);
    result.betweenBeats = BeatPositions::countBetweenBeats(positions);
    result.strongSubdivisions = BeatPositions::subdivisions(candidates, beatLength, *line, true);
    result.subdivisions = BeatPositions::subdivisions(candidates, beatLength, *line, false);
    result.even = BeatPositions::evenlyPlayed(candidates, beatLength, *line);
    return result;
}

struct LineView {
    OctaveView view;
    std::optional<double> line;
};

// An octave seen on its own beat line, or on the line of the octave below
// when that holds more of its beats and no fewer of its half beats (a line
// half a beat off would trade the one for the other): every beat and half
// beat of the slower octave is a beat of this one, and a line fitted to the
// faster beats alone can settle between them when few hits play each one.
LineView view(
    const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation, const std::optional<double>& slowerLine)
{
    LineView result;
    result.line = BeatPositions::beatLine(candidates, bpm, lastLocation);
    result.view = viewOnLine(candidates, bpm, result.line);
    if (slowerLine) {
        const OctaveView onSlower = viewOnLine(candidates, bpm, slowerLine);
        if (onSlower.onBeats > result.view.onBeats && onSlower.betweenBeats >= result.view.betweenBeats)
            result = { onSlower, slowerLine };
    }
    return result;
}

// Each octave seen among all hits and among the hits that carry the beat.
struct Views {
    std::vector<OctaveView> all;
    std::vector<OctaveView> carrying;
    // The hits that carry the beat, on the line of the octave above where
    // that holds more of the octave's beats (all octaves but the fastest).
    std::vector<OctaveView> carryingOnFasterLine;
};

// Every beat of the slower reading played in most bars and nothing ever
// between them or between the faster beats, not even now and then: the
// faster reading would leave every other one of its beats silent in every
// bar. A tune or a part played on its beats alone at 75-85 BPM is read
// there, as it is heard. Below the dance band the drums weigh such beats
// (a half-time bar struck beat by beat).
bool onTheSlowerBeatsAlone(float slowerBpm, const OctaveView& slower, const OctaveView& faster)
{
    return slowerBpm >= kDanceBand.min && slower.onBeats == kBeatsPerBar && slower.betweenBeats == 0
        && slower.strongSubdivisions == 0 && 2 * faster.onBeats <= kBeatsPerBar && faster.betweenBeats == 0
        && faster.strongSubdivisions == 0;
}

// Hits between the beats of a reading above the band where its hits are
// thin, a beat of its bar left unplayed in most bars: one position between
// the beats played in most bars, and two as strong as its beats and played
// as often as its least played beat, in a quarter of the bars at least (a
// kit whose hats and ghost notes fall under the onsets' trigger now and
// then, the beats' too). Where every beat is played in most bars, hits
// between them in fewer are a tune's ornaments.
bool softKitBetween(const OctaveView& v)
{
    return v.onBeats < kBeatsPerBar && v.betweenBeats >= 1 && v.strongSubdivisions >= kCarriedPositions;
}

std::size_t nearestTo120(const std::vector<float>& choices, std::size_t evidence, const Views& views)
{
    const std::vector<OctaveView>& carryingViews = views.carrying;
    if (evidence >= choices.size() || carryingViews.size() != choices.size() || views.all.size() != choices.size())
        return evidence;
    const Range<float>& band = kNearestTo120;
    const auto inBand = [&](float bpm) { return bpm >= band.min && bpm <= band.max; };
    if (inBand(choices[evidence])) {
        // The evidence takes the faster reading where the hits fit both
        // alike, the one nearer 120 by difference (144 against 72).
        if (evidence > 0 && choices[evidence - 1] < band.min
            && onTheSlowerBeatsAlone(choices[evidence - 1], views.all[evidence - 1], views.all[evidence]))
            return evidence - 1;
        return evidence;
    }
    const std::size_t faster = evidence + 1;
    if (choices[evidence] < band.min && faster < choices.size() && inBand(choices[faster])) {
        // Below the band: the faster reading unless every position between
        // the slower beats is played, not alike, and hardly anything plays
        // between the faster beats (the steady offbeats of a one drop, a
        // ballad's eighths: the slower beat's half beats are the finest
        // pulse; a soft bass note on one "and" of the faster bar may sound,
        // but one as strong as the faster beats, in a quarter of the bars,
        // is a part played at the faster tempo).
        // Where only hits as strong as the beats fill the slower half beats,
        // nothing may play between the faster ones, three of the slower
        // beats at least are played in most bars (a one drop leaves out its
        // first), and the hits that carry the beat play two of those half
        // beats at least in most bars (a skank, an offbeat bass): such half
        // beats count in a quarter of the bars, so where the beats or the
        // half beats themselves are struck only now and then they are the
        // faster reading's beats struck alike, not a finer pulse. Half beats
        // left silent or played now and then are a half-time feel, half
        // beats like the beats a sparse four on the floor, and hits between
        // the faster beats a groove at the faster tempo.
        const OctaveView& slow = views.all[evidence];
        const int betweenFaster = views.all[faster].betweenBeats;
        const bool strongOffbeats = slow.strongSubdivisions == kBeatsPerBar && slow.onBeats >= kBeatsPerBar - 1
            && betweenFaster == 0 && views.carrying[evidence].betweenBeats >= kCarriedPositions;
        const bool softBetweenFaster
            = betweenFaster == 0 || (betweenFaster == 1 && views.all[faster].strongSubdivisions == 0);
        const bool slowGroove = (slow.betweenBeats == kBeatsPerBar && softBetweenFaster) || strongOffbeats;
        if (onTheSlowerBeatsAlone(choices[evidence], views.all[evidence], views.all[faster]))
            return evidence;
        if (!slowGroove || slow.even || views.carrying[evidence].even)
            return faster;
    }
    if (choices[evidence] > band.max && evidence > 0 && inBand(choices[evidence - 1])) {
        // Above the band: the slower reading unless hits play between its
        // beats, as strong as its beats or among those that carry the beat
        // (the snares of a drum & bass break), and between the faster beats
        // too (a break's hats or ghost notes). Where hardly anything plays
        // between the faster beats, they are the eighths of a groove at the
        // slower tempo.
        const std::size_t slower = evidence - 1;
        const int carriedBetween = std::max(carryingViews[slower].betweenBeats,
            slower < views.carryingOnFasterLine.size() ? views.carryingOnFasterLine[slower].betweenBeats : 0);
        const bool fasterBeatsFilled = views.all[evidence].betweenBeats >= kCarriedPositions
            || carryingViews[evidence].betweenBeats >= kCarriedPositions || softKitBetween(views.all[evidence]);
        if (choices[evidence] > kFastestBreak || !fasterBeatsFilled
            || (carriedBetween < kCarriedPositions && views.all[slower].strongSubdivisions < kCarriedPositions))
            return slower;
    }
    return evidence;
}

std::size_t byEvidence(const BeatCandidates& candidates, const BeatCandidates& beatCarrying,
    const std::vector<float>& choices, std::uint64_t lastLocation, Views& seenViews)
{
    std::vector<OctaveView>& carryingViews = seenViews.carrying;
    const auto indexOf = [&](float bpm) {
        return static_cast<std::size_t>(std::find(choices.begin(), choices.end(), bpm) - choices.begin());
    };
    // Each octave is judged on the quiet hits, unless they play fewer of its
    // beats than the hits that carry the beat: soft onsets crowding around
    // the louder hits have then lost that octave's beat line, which the
    // louder hits still keep.
    std::vector<OctaveView> views;
    std::optional<double> quietLine;
    std::optional<double> carryingLine;
    for (float choice : choices) {
        const LineView quiet = view(candidates, choice, lastLocation, quietLine);
        const LineView carrying = view(beatCarrying, choice, lastLocation, carryingLine);
        quietLine = quiet.line;
        carryingLine = carrying.line;
        carryingViews.push_back(carrying.view);
        OctaveView seen = carrying.view.onBeats > quiet.view.onBeats ? carrying.view : quiet.view;
        // Half beats as strong as the beats among the hits that carry them
        // (a syncopated kick on the "and", a clap) count wherever those hits
        // keep as many of the beats as all hits do. Among all hits, softer
        // onsets elsewhere can hide them: bars of soft hits alone before the
        // drums set in, or a beat line drawn a little off them.
        if (carrying.view.onBeats >= quiet.view.onBeats)
            seen.strongSubdivisions = std::max(seen.strongSubdivisions, carrying.view.strongSubdivisions);
        views.push_back(seen);
    }
    seenViews.all = views;
    // Each octave but the fastest seen on the line of the octave above too,
    // at the phase that holds more of its beats: every beat of the slower
    // octave is a beat of the faster one, whose line the hits between the
    // slower beats hold steady where the slower line can settle between the
    // sixteenths of a busy break.
    for (std::size_t i = 0; i + 1 < choices.size(); ++i) {
        OctaveView best = carryingViews[i];
        if (const std::optional<double> fast = BeatPositions::beatLine(beatCarrying, choices[i + 1], lastLocation)) {
            const double fasterBeat = beatLengthOf(beatCarrying, choices[i + 1]);
            for (const double phase : { 0.0, fasterBeat }) {
                const OctaveView v = viewOnLine(beatCarrying, choices[i], *fast + phase);
                if (v.onBeats > best.onBeats)
                    best = v;
            }
        }
        seenViews.carryingOnFasterLine.push_back(best);
    }
    // The beat is the fastest octave whose beats are subdivided: at least
    // half of the positions between its beats are played. Subdivisions as
    // strong as the beats count first, then quieter ones.
    int beat = -1;
    for (const bool strong : { true, false }) {
        for (int i = static_cast<int>(views.size()) - 1; i >= 0 && beat < 0; --i) {
            const OctaveView& v = views[static_cast<std::size_t>(i)];
            if (2 * (strong ? v.strongSubdivisions : v.subdivisions) >= kBeatsPerBar)
                beat = i;
        }
    }
    if (beat < 0)
        return indexOf(chooseWithoutSubdivision(candidates, choices, lastLocation));
    const OctaveView& v = views[static_cast<std::size_t>(beat)];
    // Unless the subdivision is itself the pulse: played at every position
    // between the beats, more regularly than the beats, by all hits and by
    // the part that carries the beat (kicks, snares) alike, or all positions
    // sound alike (a metronome, kicks on every half beat). Soft hi-hats on
    // every sixteenth do not lift the beat of a slow groove, nor does a skank
    // on the offbeats; half-beat hits that leave some of those positions out
    // are the syncopations of a swung groove, not a faster pulse.
    const OctaveView& carried = carryingViews[static_cast<std::size_t>(beat)];
    const auto above = static_cast<std::size_t>(beat) + 1;
    if (above >= choices.size())
        return static_cast<std::size_t>(beat);
    // The part that carries the beat may sound alike on every half beat
    // where all hits do not: kicks on every half beat under a line of toms
    // or percussion that crosses the bar. They are four on the floor at the
    // faster beat when that beat has hits between its own beats (hats, an
    // offbeat bass). With nothing between the faster beats, they are the
    // even half beats of a slow groove (a one drop's skank on the offbeats).
    const bool kicksOnEveryHalfBeat = carried.even && views[above].betweenBeats > 0;
    const bool pulseAbove
        = (v.betweenBeats == kBeatsPerBar && v.betweenBeats > v.onBeats && carried.betweenBeats > carried.onBeats)
        || v.even || kicksOnEveryHalfBeat;
    return pulseAbove ? above : static_cast<std::size_t>(beat);
}

// The octave by the evidence alone, or then preferring the reading nearest 120 BPM.
float chosen(const BeatCandidates& candidates, const BeatCandidates& beatCarrying, float bpm,
    const Range<float>& allowed, std::uint64_t lastLocation, bool danceBand)
{
    const std::vector<float> choices = octaves(bpm, allowed);
    if (choices.empty())
        return bpm;
    Views views;
    const std::size_t evidence = byEvidence(candidates, beatCarrying, choices, lastLocation, views);
    const std::size_t read = danceBand ? nearestTo120(choices, evidence, views) : evidence;
    for (std::size_t i = 0; i < choices.size() && i < views.all.size() && i < views.carrying.size(); ++i)
        qCDebug(log_vantor_analysis) << "octave" << choices[i] << "on" << views.all[i].onBeats << "between"
                                     << views.all[i].betweenBeats << "strong" << views.all[i].strongSubdivisions
                                     << "subdivisions" << views.all[i].subdivisions << "even" << views.all[i].even
                                     << "carried on" << views.carrying[i].onBeats << "between"
                                     << views.carrying[i].betweenBeats;
    qCDebug(log_vantor_analysis) << "octave by the evidence" << choices[evidence] << "read" << choices[read];
    return choices[read];
}

// A kick carries the body of the two lowest bands (32 and 65 Hz); a crack
// (a snare's, a clap's) sounds at 1 and 2 kHz without it.
constexpr std::uint32_t kBodyBands = 0x03;
constexpr std::uint32_t kCrackBands = 0x60;

} // namespace

bool isKick(const BeatCandidate& c)
{
    return (c.bands & kBodyBands) != 0;
}

namespace
{

bool isCrack(const BeatCandidate& c)
{
    return (c.bands & kCrackBands) != 0 && (c.bands & kBodyBands) == 0;
}

// A snare's or a clap's hit: it sounds at 1 kHz and above it, with or
// without a body (a recorded snare's shell, a room), but not in the lowest
// band, where a kick's weight lies. Hi-hats sound from 2 kHz up.
constexpr std::uint32_t kKickBand = 0x01;
constexpr std::uint32_t kSnareBand = 0x20;
constexpr std::uint32_t kAboveSnareBand = 0x1c0;

} // namespace

bool isSnare(const BeatCandidate& c)
{
    return (c.bands & kSnareBand) != 0 && (c.bands & kAboveSnareBand) != 0 && (c.bands & kKickBand) == 0;
}

namespace
{

// Per half-beat position of a four-beat bar: the bars of each parity that
// play a hit of a kind there, its weight, and the bars of each parity.
struct KindTally {
    std::array<std::array<long long, 8>, 2> bars {};
    std::array<double, 8> weight {};
    std::array<long long, 2> totalBars {};
};

template <typename Kind>
KindTally tallyOf(const BeatCandidates& candidates, double beatLength, double origin, Kind&& kind)
{
    KindTally t;
    if (!(beatLength > 0.0) || !std::isfinite(beatLength) || !std::isfinite(origin))
        return t;
    const double halfBeat = beatLength / 2.0;
    const double start = origin - std::ceil(std::max(0.0, origin) / (4.0 * beatLength)) * 4.0 * beatLength;
    std::array<long long, 8> lastBar;
    lastBar.fill(-1);
    long long previousBar = -1;
    for (const BeatCandidate& c : candidates.getAll()) {
        const double x = (static_cast<double>(c.location) - start) / halfBeat;
        if (!(x >= 0.0))
            continue;
        const double index = std::round(x);
        const auto half = static_cast<long long>(index);
        const long long bar = half / 8;
        if (bar != previousBar)
            ++t.totalBars[static_cast<std::size_t>(bar % 2)];
        previousBar = bar;
        // A sixteenth of a beat either side.
        if (std::abs(x - index) > 0.25 || !kind(c))
            continue;
        const auto position = static_cast<std::size_t>(half % 8);
        if (std::isfinite(c.rms) && c.rms > 0.0f)
            t.weight[position] += static_cast<double>(c.rms);
        if (lastBar[position] != bar) {
            lastBar[position] = bar;
            ++t.bars[static_cast<std::size_t>(bar % 2)][position];
        }
    }
    return t;
}

bool inside(float bpm, const Range<float>& allowed)
{
    return bpm >= allowed.min && bpm <= allowed.max;
}

// Cracks on the half beats of `bpm` in most bars, outweighing those on its
// beats three times over.
bool backbeatBetweenBeats(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    const std::optional<double> line = BeatPositions::beatLine(candidates, bpm, lastLocation);
    if (!line)
        return false;
    const KindTally t = tallyOf(candidates, beatLengthOf(candidates, bpm), *line, isCrack);
    const long long bars = t.totalBars[0] + t.totalBars[1];
    double onBeats = 0.0;
    double between = 0.0;
    int played = 0;
    for (std::size_t p = 0; p < 8; ++p) {
        (p % 2 ? between : onBeats) += t.weight[p];
        if (p % 2 && 2 * (t.bars[0][p] + t.bars[1][p]) >= bars)
            ++played;
    }
    return bars > 0 && played >= 2 && between > 3.0 * onBeats;
}

// The sixteenths of a beat the phases of the hits are told on.
constexpr int kPhaseSteps = 16;
// The share of the beats with hits that must play a snare at one phase for
// it to follow every beat.
constexpr double kEveryBeat = 0.5;
// The share of those beats that may play a kick at the snares' phase.
constexpr double kFewKicks = 0.25;

// Per phase of a beat of `beatLength` (sixteenths from the sample position
// 0), how many beats play a hit of a kind there or a sixteenth beside it,
// and the weight of those hits (half of it a sixteenth beside).
struct PhaseTally {
    std::array<int, kPhaseSteps> beats {};
    std::array<double, kPhaseSteps> weight {};
};

template <typename Kind> PhaseTally phasesOf(const BeatCandidates& candidates, double beatLength, Kind&& kind)
{
    PhaseTally t;
    std::array<long long, kPhaseSteps> lastBeat;
    lastBeat.fill(-1);
    for (const BeatCandidate& c : candidates.getAll()) {
        if (!kind(c) || !std::isfinite(c.rms) || !(c.rms > 0.0f))
            continue;
        const double x = static_cast<double>(c.location) / beatLength * kPhaseSteps;
        const auto step = static_cast<long long>(std::llround(x));
        const long long beat = step / kPhaseSteps;
        for (int d = -1; d <= 1; ++d) {
            const auto phase = static_cast<std::size_t>(((step + d) % kPhaseSteps + kPhaseSteps) % kPhaseSteps);
            t.weight[phase] += static_cast<double>(c.rms) * (d == 0 ? 1.0 : 0.5);
            if (lastBeat[phase] != beat) {
                lastBeat[phase] = beat;
                ++t.beats[phase];
            }
        }
    }
    return t;
}

// A snare after every beat of `bpm`: in half of the beats with hits at
// least, snares sound at one phase, where hardly any beat plays a kick (a
// quarter of them at most). Drum & bass read at half: its backbeat on two
// and four falls after every slower beat, where at the right tempo a
// backbeat shares its phase with the kicks of the other beats. Phases are
// told beat by beat, without a beat line, which a busy break can draw on
// its offbeats.
bool snareAfterEveryBeat(const BeatCandidates& candidates, float bpm)
{
    const double beatLength = beatLengthOf(candidates, bpm);
    if (!(beatLength > 0.0) || !std::isfinite(beatLength) || candidates.size() == 0)
        return false;
    long long beats = 0;
    long long previous = -1;
    for (const BeatCandidate& c : candidates.getAll()) {
        const auto beat = static_cast<long long>(static_cast<double>(c.location) / beatLength);
        if (beat != previous)
            ++beats;
        previous = beat;
    }
    const PhaseTally snares = phasesOf(candidates, beatLength, isSnare);
    const PhaseTally kicks
        = phasesOf(candidates, beatLength, [](const BeatCandidate& c) { return isKick(c) && !isSnare(c); });
    const auto snare
        = static_cast<int>(std::max_element(snares.weight.begin(), snares.weight.end()) - snares.weight.begin());
    const int kicksThere = kicks.beats[static_cast<std::size_t>(snare)];
    qCDebug(log_vantor_analysis) << "snares at" << bpm << "phase" << snare << "in"
                                 << snares.beats[static_cast<std::size_t>(snare)] << "of" << beats
                                 << "beats, kicks there in" << kicksThere;
    return beats > 0 && snares.beats[static_cast<std::size_t>(snare)] >= kEveryBeat * static_cast<double>(beats)
        && kicksThere < kFewKicks * static_cast<double>(beats);
}

// How much softer the kicks of one half beat may be than those of another
// for the kicks to be alike: a bass note held over a beat (on one and three
// of a sparse four on the floor) softens the onset of the kick under it.
constexpr double kKicksAlike = 8.0;

// Kicks at every half beat of `bpm`, in most bars, about alike (within a
// factor kKicksAlike), and no crack between the beats in most bars.
bool kicksOnEveryHalfBeat(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    const std::optional<double> line = BeatPositions::beatLine(candidates, bpm, lastLocation);
    if (!line)
        return false;
    const double beatLength = beatLengthOf(candidates, bpm);
    const KindTally kicks = tallyOf(candidates, beatLength, *line, isKick);
    const KindTally cracks = tallyOf(candidates, beatLength, *line, isCrack);
    const long long bars = kicks.totalBars[0] + kicks.totalBars[1];
    double lowest = INFINITY;
    double highest = 0.0;
    for (std::size_t p = 0; p < 8; ++p) {
        const long long played = kicks.bars[0][p] + kicks.bars[1][p];
        if (bars == 0 || 2 * played < bars)
            return false;
        if (p % 2 && 2 * (cracks.bars[0][p] + cracks.bars[1][p]) >= bars)
            return false;
        const double mean = kicks.weight[p] / static_cast<double>(played);
        lowest = std::min(lowest, mean);
        highest = std::max(highest, mean);
    }
    return lowest * kKicksAlike >= highest;
}

// How much less alike each bar of `bpm` is to the next than to the one
// after it, below which its bars alternate; and below which the faster
// reading's bars alternate clearly enough to keep a reading below the dance
// band from moving up into it (a one drop's drop falls in every other bar of
// the faster reading; a groove whose kicks leave out beats and bars, or
// whose fills and chords change every other bar, alternates less).
constexpr double kAlternatingBars = 0.8;
constexpr double kClearlyAlternatingBars = 0.6;
// The least likeness of bars two apart for that to count: a pattern that
// repeats at all.
constexpr double kRepeatingBars = 0.5;

// Whether the bars of `bpm` alternate: the hits that carry the beat, weighed
// on the sixteenths of each bar, make each bar clearly less like the next
// than like the one after it (a one drop's drop on three read at twice its
// tempo falls in every other bar, and its bass answers it there). At the
// right tempo a drummer plays the same pattern in every bar, its ghost notes
// and fills changing from bar to bar alike.
bool barsAlternate(
    const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation, double alternating = kAlternatingBars)
{
    const std::optional<double> line = BeatPositions::beatLine(candidates, bpm, lastLocation);
    if (!line)
        return false;
    const std::optional<BeatPositions::BarLikeness> likeness
        = BeatPositions::barLikeness(candidates, beatLengthOf(candidates, bpm), kBeatsPerBar, *line);
    qCDebug(log_vantor_analysis) << "bar likeness at" << bpm << "next" << (likeness ? likeness->next : -1.0) << "after"
                                 << (likeness ? likeness->after : -1.0);
    return likeness && likeness->after >= kRepeatingBars && likeness->next < alternating * likeness->after;
}

// The share of bars a position must be played in to count as played.
constexpr double kMostBars = 0.5;

bool inMost(const KindTally& t, std::size_t p)
{
    const long long bars = t.totalBars[0] + t.totalBars[1];
    return bars > 0 && static_cast<double>(t.bars[0][p] + t.bars[1][p]) >= kMostBars * static_cast<double>(bars);
}

// How much softer than the strongest beat of a bar the weakest may be for
// the bar's beats to be struck alike.
constexpr double kBeatsAlike = 2.5;

// A half-time bar read at half its tempo: every beat of `bpm` is struck in
// most bars, the weakest about as hard as the strongest (within a factor
// kBeatsAlike): a kick and a backbeat on every beat, each pair of them one
// bar of the faster reading (half-time dubstep, trap). A slow groove read
// below the dance band leaves some of its beats unstruck or far softer (a
// one drop: the drop on three, hats and a skank elsewhere).
bool halfTimeBar(const BeatCandidates& candidates, float bpm, std::uint64_t lastLocation)
{
    const std::optional<double> line = BeatPositions::beatLine(candidates, bpm, lastLocation);
    if (!line)
        return false;
    const KindTally hits
        = tallyOf(candidates, beatLengthOf(candidates, bpm), *line, [](const BeatCandidate&) { return true; });
    double weakest = INFINITY;
    double strongest = 0.0;
    for (std::size_t p = 0; p < 8; p += 2) {
        if (!inMost(hits, p))
            return false;
        const double mean = hits.weight[p] / static_cast<double>(hits.bars[0][p] + hits.bars[1][p]);
        weakest = std::min(weakest, mean);
        strongest = std::max(strongest, mean);
    }
    qCDebug(log_vantor_analysis) << "beats of the bar at" << bpm << "from" << weakest << "to" << strongest;
    return weakest * kBeatsAlike >= strongest;
}

// Kicks and snares between the beats of `bpm` in most bars, at two of a
// bar's positions at least (kCarriedPositions, as a break kept above the
// band needs): a kit played at that tempo, whose bars may alternate as a
// phrase of two bars does, the second answering the first. A one drop read
// at twice its tempo leaves those positions silent: its drop, its skank and
// its hats fall on the beats of that reading.
bool kitBetweenBeats(const BeatCandidates& beatCarrying, float bpm, std::uint64_t lastLocation)
{
    const int between = playedPositionsBetweenBeats(beatCarrying, bpm, lastLocation);
    qCDebug(log_vantor_analysis) << "kicks and snares between the beats of" << bpm << "at" << between << "positions";
    return between >= kCarriedPositions;
}

} // namespace

float byTheDrums(const BeatCandidates& beatCarrying, float bpm, const Range<float>& allowed, std::uint64_t lastLocation)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm) || beatCarrying.size() == 0)
        return bpm;
    const float faster = 2.0f * bpm;
    const float slower = bpm / 2.0f;
    const bool fasterInBand = bpm < kDanceBand.min && faster <= kDanceBand.max;
    if (inside(faster, allowed) && faster <= kFastestBreak
        && (backbeatBetweenBeats(beatCarrying, bpm, lastLocation) || snareAfterEveryBeat(beatCarrying, bpm)
            || kicksOnEveryHalfBeat(beatCarrying, bpm, lastLocation)
            || (fasterInBand && halfTimeBar(beatCarrying, bpm, lastLocation)))
        && !barsAlternate(
            beatCarrying, faster, lastLocation, fasterInBand ? kClearlyAlternatingBars : kAlternatingBars)) {
        qCDebug(log_vantor_analysis) << "octave by the drums" << bpm << "to" << faster;
        return faster;
    }
    // Bars that alternate do not take a reading in the band below it: a
    // phrase of two bars (a bass line, a fill, a kick pattern answering the
    // one before) is as common in 4/4 as in a one drop, and only the latter
    // is one slower bar. Nor do they halve a kit that plays between its
    // beats: a one drop's faster bars hold nothing there.
    const bool leavesBand = slower < kDanceBand.min && bpm >= kDanceBand.min;
    if (inside(slower, allowed) && !leavesBand && barsAlternate(beatCarrying, bpm, lastLocation)
        && !kitBetweenBeats(beatCarrying, bpm, lastLocation)) {
        qCDebug(log_vantor_analysis) << "octave by the drums" << bpm << "to" << slower;
        return slower;
    }
    return bpm;
}

float choose(const BeatCandidates& candidates, const BeatCandidates& beatCarrying, float bpm,
    const Range<float>& allowed, std::uint64_t lastLocation)
{
    return chosen(candidates, beatCarrying, bpm, allowed, lastLocation, false);
}

float chooseAsDjReads(const BeatCandidates& candidates, const BeatCandidates& beatCarrying, float bpm,
    const Range<float>& allowed, std::uint64_t lastLocation)
{
    return chosen(candidates, beatCarrying, bpm, allowed, lastLocation, true);
}

} // namespace TempoOctave
